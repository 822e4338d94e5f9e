// The host: kestrin's placement of the Aztec control.  It creates the
// control on a site of its own, sets the program's defaults on it
// (optimal compaction, literal tildes), loads saved settings through
// ReadProperties,
// sets the properties the options name (friendly options first, then --set
// through the dispatch table), gives it the message, has it encode, sizes
// the surface to the painted symbol plus the margin on the right and at the
// bottom, and paints.
//
// One Host serves any number of messages in turn (the batch gives each
// thread its own); the options and settings are applied once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestrin/control/rkestrin.h"
#include "kestrin/picture/picture.h"
#include "kestrin/runtime/property_bag.h"
#include "kestrin/runtime/site.h"
#include "options.h"
#include "text_input.h"
#include "too_long.h"
#include "writers/module_grid.h"

namespace kestrin::cli {

// How the symbol is shown, beyond the control's properties.
struct Presentation {
    int16_t rotate = 0;               // clockwise degrees
    std::optional<double> dpi;        // dots per inch
    std::optional<picture::Length> width;       // a physical size asked, of the whole picture
    std::optional<picture::Length> moduleSize;  // or of one module
    picture::Fit fit = picture::Fit::Within;
    uint8_t backgroundAlpha = 255;    // opacity of BackColor in PNG, SVG, EPS, PDF
    bool invert = false;              // terminal drawing as a negative
    std::optional<int16_t> quietZone;  // modules, unless the margin is given in pixels
    ZplPlacement zpl;                  // the ZPL label's origin and size
};

// The key a settings file keeps a quiet zone in, in modules, beside the
// control's azMargin in pixels; kestrin's own, so it is taken out before
// the control reads the file.  A file without it keeps azMargin's pixels.
inline constexpr std::string_view QUIET_ZONE_KEY = "kestrinQuietZone";

// The property a --set NAME=VALUE names, blanks around it dropped.
std::string_view assignedName(std::string_view assignment);

class Host {
public:
    // Errors: UsageError for a --set that names no property or gives a value
    // the property cannot take, and for what the command line refuses as a
    // contradiction when the settings or --set bring it in (a rune beside a
    // message, UseBinary beside a message); kestrin::Error from
    // checkSavedSettings and ReadProperties (an unknown key, a settings value
    // of the wrong kind or out of range), naming the settings file.
    Host(const Options& options, const runtime::PropertyBag* settings, std::string settingsName = {});
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Gives the control the message (see text_input.h).  With tilde
    // processing on (--tilde, --set ProcessTilde or a settings file), its
    // escapes are checked strictly first (checkTildeEscapes), and the error
    // says how that processing was switched on.
    void setMessage(std::string_view input);
    // Gives the control the message of --seg segments.
    void setSegments(const std::vector<SegmentOption>& segments);

    // Runs the control's encoding (encodeBitmap) and keeps the matrix for
    // painting (Redraw off).  A message that fits no admissible size is a
    // TooLongError (too_long.h) with its figures, worded for the command
    // line; how many of its characters fit is found by encoding prefixes of
    // the message as setMessage prepared it.
    void encode();

    // Pixels per side of the picture: Margin + symbol + Margin.  Io error
    // when that is more than the drawing surface can hold.
    int32_t pictureSide() const;

    // Sizes the surface and paints the symbol through the Paint event into
    // the retained image, which it returns.
    runtime::Picture paint();

    // The matrix of the last encoding, in modules.
    ModuleGrid grid() const;

    const Presentation& presentation() const noexcept { return presentation_; }

    // The segments of the message last given (setMessage, setSegments), or
    // of the control's own message: one in ISO-8859-1.
    std::vector<ShownSegment> segments() const;

    // The control's settings as a property bag (WriteProperties), and the
    // quiet zone under QUIET_ZONE_KEY when the margin is counted in modules.
    runtime::PropertyBag settings();

    RKestrin& control() noexcept { return *control_; }
    const RKestrin& control() const noexcept { return *control_; }

private:
    void applyOptions(const Options& options);
    void applyAssignments(const Options& options);
    void applyQuietZone(const Options& options, std::optional<int16_t> saved, bool savedMargin,
                        const std::string& settingsName);
    std::string literalTildes(const Options& options, const std::string& settingsName) const;
    void refuseContradictions(const Options& options, const std::string& settingsName) const;
    void sizeSurface();
    std::optional<TooLongFacts> tooLongFacts(const std::string& libraryMessage) const;

    std::unique_ptr<runtime::Site> site_;
    std::unique_ptr<RKestrin> control_;
    MessageRules rules_;  // from the options and the settings, for every message
    std::string literalTildes_;  // how to turn tilde processing off, for its errors
    std::vector<ShownSegment> segments_;
    std::optional<std::string> input_;  // what setMessage was given last (not for segments)
    Presentation presentation_;
};

}  // namespace kestrin::cli
