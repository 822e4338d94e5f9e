#include "host.h"

#include <algorithm>

#include "kestrin/control/dispatch.h"
#include "kestrin/core/ascii.h"
#include "kestrin/core/error.h"
#include "kestrin/runtime/surface.h"
#include "picture_defaults.h"
#include "request_encoder.h"
#include "too_long.h"

namespace kestrin::cli {

namespace {

// The quiet zone a settings file keeps under QUIET_ZONE_KEY, taken out of
// the bag (the control knows no such key); nullopt when it holds none.
std::optional<int16_t> takeQuietZone(runtime::PropertyBag& bag) {
    if (!bag.contains(QUIET_ZONE_KEY)) return std::nullopt;
    const runtime::Variant value = bag.ReadProperty(QUIET_ZONE_KEY);
    bag.remove(QUIET_ZONE_KEY);
    const bool number =
        value.type() == runtime::VariantType::Integer || value.type() == runtime::VariantType::Long;
    if (!number) {
        throwError(ErrorKind::TypeMismatch, "type mismatch: the key \"" + std::string(QUIET_ZONE_KEY) +
                                                "\" holds " + shownValue(value.describe(), 40) +
                                                " where a whole number belongs");
    }
    const int32_t modules = value.toLong();
    if (modules < QUIET_ZONE_MIN || modules > QUIET_ZONE_MAX) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: the key \"" + std::string(QUIET_ZONE_KEY) +
                                                   "\" holds " + std::to_string(modules) +
                                                   "; the quiet zone is " + quietZoneRange());
    }
    return static_cast<int16_t>(modules);
}

}  // namespace

Host::Host(const Options& options, const runtime::PropertyBag* settings, std::string settingsName)
    : site_(std::make_unique<runtime::Site>()), control_(std::make_unique<RKestrin>(*site_)) {
    // The program's defaults, which a settings file and the options override.
    control_->Compaction(static_cast<int16_t>(Compaction::Optimal));
    control_->ProcessTilde(TILDE_ESCAPES_DEFAULT);
    control_->ModuleSize(MODULE_DEFAULT);
    std::optional<int16_t> savedQuietZone;
    bool savedMargin = false;
    if (settings != nullptr) {
        runtime::PropertyBag bag = *settings;  // ReadProperties takes the bag by reference
        try {
            savedQuietZone = takeQuietZone(bag);
            savedMargin = bag.contains("azMargin");
            checkSavedSettings(bag);
            site_->raiseReadProperties(bag);
        } catch (const Error& e) {
            throw Error(e.kind(), "--load-settings " + settingsName + ": " + e.what());
        }
    }
    applyOptions(options);
    applyAssignments(options);
    refuseContradictions(options, settingsName);
    presentation_.rotate = options.rotate;
    presentation_.dpi = options.dpi;
    presentation_.width = options.width;
    presentation_.moduleSize = options.moduleSize;
    presentation_.fit = options.fit;
    presentation_.backgroundAlpha = options.backgroundAlpha;
    presentation_.invert = options.invert;
    presentation_.zpl = options.zpl;
    applyQuietZone(options, savedQuietZone, savedMargin, settingsName);
    literalTildes_ = literalTildes(options, settingsName);

    rules_.mode = options.inputMode;
    rules_.eci = options.eci;
    rules_.processTilde = control_->ProcessTilde();
    rules_.binaryEncoder = control_->encodingValue() == ENC_BINARY;
    rules_.charsets = options.charsets;

    if (options.message || options.inputFile || options.batch || !options.segments.empty()) {
        for (const std::string& a : options.assignments) {
            if (equalsIgnoringCase(assignedName(a), "code") || equalsIgnoringCase(assignedName(a), "CodeBinary")) {
                throw UsageError("--set " + shownValue(a) + " and a message both give the message; give it once");
            }
        }
    } else if (options.eci || options.inputMode == InputMode::CodeBinary) {
        // No message given: the control's own message (ISO-8859-1 bytes)
        // takes the ECI or becomes CodeBinary.
        MessageRules own = rules_;
        if (own.mode == InputMode::Text) own.mode = InputMode::Bytes;
        const PreparedMessage m = prepareMessage(control_->code(), own);
        segments_ = m.segments;
        if (m.useCodeBinary) {
            control_->CodeBinary(m.codeBinary);
            control_->UseBinary(true);
        } else {
            control_->code(m.code);
        }
        control_->ProcessTilde(m.processTilde);
    }
}

namespace {

// Where the message comes from, and what shapes its symbol, among the
// options: the rune leaves all of these out, UseBinary the first group.
struct Given {
    bool given;
    const char* shown;
};

std::vector<Given> messageOptions(const Options& o) {
    return {{o.message.has_value(), "a message"},
            {o.inputFile.has_value(), "--input"},
            {o.batch, "--batch"},
            {!o.segments.empty(), "--seg"},
            {o.eci.has_value(), "--eci"},
            {o.inputMode == InputMode::Bytes, "--bytes"},
            {o.inputMode == InputMode::CodeBinary, "--code-binary"},
            {o.inputMode == InputMode::Gs1, "--gs1"},
            {o.inputMode == InputMode::Gs1Raw, "--gs1-raw"}};
}

std::vector<Given> symbolOptions(const Options& o) {
    return {{o.structuredAppend.has_value(), "--structapp"}, {o.size.has_value(), "--size"},
            {o.fixedSize, "--fixed-size"},                   {o.compact, "--compact"},
            {o.full, "--full"},                              {o.ecc.has_value(), "--ecc"},
            {o.binary, "--binary"}};
}

// The properties behind those options, which --set may give as well.
constexpr std::string_view MESSAGE_PROPERTIES[] = {"code", "CodeBinary", "UseBinary"};
constexpr std::string_view SYMBOL_PROPERTIES[] = {
    "StructuredAppend",       "StructuredAppendCounter", "StructuredAppendIndex", "FileId",
    "PreferredConfiguration", "AutoConfigurate",         "ConfigurationType",     "ErrorCorrectionLevel",
    "encoding"};

template <std::size_t N>
bool namedIn(std::string_view name, const std::string_view (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::string_view n) { return equalsIgnoringCase(name, n); });
}

// The last --set of `property`, or nullptr.
const std::string* lastAssignment(const Options& o, std::string_view property) {
    const std::string* last = nullptr;
    for (const std::string& a : o.assignments) {
        if (equalsIgnoringCase(assignedName(a), property)) last = &a;
    }
    return last;
}

}  // namespace

std::string_view assignedName(std::string_view assignment) {
    std::string_view name = assignment.substr(0, assignment.find('='));
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

// What the command line refuses as a contradiction is refused whichever
// way it arrives: a rune (from --rune, --set or the settings file) beside a
// message or an option of a message's symbol, and UseBinary by --set
// beside a message, which it would not encode.
void Host::refuseContradictions(const Options& o, const std::string& settingsName) const {
    const RKestrin& c = *control_;
    if (c.rune() >= 0) {
        std::string rune;
        if (const std::string* a = lastAssignment(o, "rune")) {
            rune = "--set " + shownValue(*a);
        } else if (o.rune) {
            rune = "--rune " + std::to_string(*o.rune);
        } else {
            rune = "--load-settings " + shownValue(settingsName) + " (azRune " + std::to_string(c.rune()) + ")";
        }
        for (const std::vector<Given>& group : {messageOptions(o), symbolOptions(o)}) {
            for (const Given& g : group) {
                if (g.given) throw runeContradiction(rune, g.shown);
            }
        }
        for (const std::string& a : o.assignments) {
            const std::string_view name = assignedName(a);
            if (namedIn(name, MESSAGE_PROPERTIES) || namedIn(name, SYMBOL_PROPERTIES)) {
                throw runeContradiction(rune, "--set " + shownValue(a));
            }
        }
    }
    const std::string* useBinary = lastAssignment(o, "UseBinary");
    if (c.UseBinary() && useBinary != nullptr && o.inputMode != InputMode::CodeBinary) {
        std::string other;
        for (const Given& g : messageOptions(o)) {
            if (g.given && other.empty()) other = g.shown;
        }
        if (const std::string* code = lastAssignment(o, "code"); code != nullptr && other.empty()) {
            other = "--set " + shownValue(*code);
        }
        if (!other.empty()) {
            throw UsageError("--set " + shownValue(*useBinary) + " and " + other +
                             " contradict: UseBinary encodes the CodeBinary array instead of the message; "
                             "give the message with --code-binary to send its bytes");
        }
    }
}

void Host::applyOptions(const Options& o) {
    RKestrin& c = *control_;
    if (o.ecc) c.ErrorCorrectionLevel(*o.ecc);
    if (o.size) c.PreferredConfiguration(*o.size);
    if (o.fixedSize) c.AutoConfigurate(false);
    if (o.compact || o.full) {
        c.ConfigurationType(o.compact ? CONFIGURATION_COMPACT : CONFIGURATION_FULL);
        // The preferred size (the settings file's, or the control's own)
        // moves to the type asked for, as on every surface.
        if (!o.size) c.PreferredConfiguration(preferredRowOfType(c.PreferredConfiguration(), o.compact));
    }
    if (o.binary) c.encoding(ENC_BINARY);
    if (o.tilde) c.ProcessTilde(*o.tilde);
    if (o.structuredAppend) {
        c.StructuredAppend(true);
        c.StructuredAppendCounter(o.structuredAppend->count);
        c.StructuredAppendIndex(o.structuredAppend->index);
        if (o.structuredAppend->id) c.FileId(*o.structuredAppend->id);
    }
    if (o.readerInit) c.ReaderInitilization(true);
    if (o.rune) c.rune(*o.rune);
    if (o.compaction) c.Compaction(static_cast<int16_t>(*o.compaction));
    if (o.module) c.ModuleSize(*o.module);
    if (o.margin) c.Margin(*o.margin);
    if (o.fg) c.BarColor(*o.fg);
    if (o.bg) c.BackColor(*o.bg);
}

// The border: a quiet zone in modules becomes the margin in pixels, from
// the module size that the settings, the options and --set left.  In
// order: --quiet-zone; a margin in pixels by --margin or --set Margin; the
// settings file's quiet zone, else its azMargin in pixels (a file from
// before quiet zones were kept); the default quiet zone.
void Host::applyQuietZone(const Options& o, std::optional<int16_t> saved, bool savedMargin,
                          const std::string& settingsName) {
    const std::string* marginSet = lastAssignment(o, "Margin");
    std::string source;
    if (o.quietZone) {
        if (marginSet != nullptr) {
            throw UsageError("--quiet-zone " + std::to_string(*o.quietZone) + " and --set " +
                             shownValue(*marginSet) + " both set the margin; give one");
        }
        presentation_.quietZone = o.quietZone;
        source = "--quiet-zone " + std::to_string(*o.quietZone);
    } else if (o.margin || marginSet != nullptr) {
        return;
    } else if (saved) {
        presentation_.quietZone = saved;
        source = "--load-settings " + shownValue(settingsName) + " (" + std::string(QUIET_ZONE_KEY) + " " +
                 std::to_string(*saved) + ")";
    } else if (savedMargin) {
        return;
    } else {
        presentation_.quietZone = static_cast<int16_t>(QUIET_ZONE_DEFAULT);
        source = "the default quiet zone";
    }
    // A module size below one paints nothing; the picture's own check says so.
    if (control_->ModuleSize() < 1) return;
    const int16_t modules = *presentation_.quietZone;
    const int64_t margin = int64_t{modules} * control_->ModuleSize();
    if (margin < MARGIN_MIN || margin > MARGIN_MAX) {
        throw UsageError(source + ": " + std::to_string(modules) + " modules of " +
                         std::to_string(control_->ModuleSize()) + " pixels is a margin beyond " +
                         marginRange());
    }
    control_->Margin(static_cast<int16_t>(margin));
}

// How the user turns tilde processing off again, for the error of an
// escape: it is on by --set ProcessTilde, --tilde or the settings file.
std::string Host::literalTildes(const Options& o, const std::string& settingsName) const {
    const char* literally = " to take tildes literally";
    if (const std::string* a = lastAssignment(o, "ProcessTilde"))
        return "drop --set " + shownValue(*a) + literally;
    if (o.tilde == true) return std::string("drop --tilde") + literally;
    return std::string("give --no-tilde") + literally + " (--load-settings " + shownValue(settingsName) +
           " holds azProcessTilde true)";
}

void Host::applyAssignments(const Options& o) {
    for (const std::string& a : o.assignments) {
        try {
            applyAssignment(*control_, a);
        } catch (const Error& e) {
            // Whatever kind of error the assignment raised, it leaves as a usage error, which main
            // turns into exit status 2.
            throw UsageError("--set " + shownValue(a) + ": " + e.what());
        }
    }
}

void Host::setMessage(std::string_view input) {
    // Escapes the user wrote are checked; a GS1 element string becomes code
    // text whose escapes kestrin writes itself.
    const bool userEscapes = rules_.mode == InputMode::Text || rules_.mode == InputMode::Bytes;
    if (rules_.processTilde && userEscapes) checkTildeEscapes(input, literalTildes_);
    const PreparedMessage m = prepareMessage(input, rules_);
    segments_ = m.segments;
    input_.emplace(input);
    control_->ProcessTilde(m.processTilde);
    if (m.useCodeBinary) {
        control_->CodeBinary(m.codeBinary);
        control_->UseBinary(true);
    } else {
        control_->code(m.code);
    }
}

void Host::setSegments(const std::vector<SegmentOption>& segments) {
    const PreparedMessage m = prepareSegments(segments, rules_);
    segments_ = m.segments;
    input_.reset();
    control_->ProcessTilde(m.processTilde);
    control_->code(m.code);
}

void Host::encode() {
    const RKestrin& c = *control_;
    // The control refuses a longer text as an overflow of its 16-bit
    // indexes; for the user it is a message too long.
    const std::size_t length =
        c.UseBinary() ? static_cast<std::size_t>(std::max(c.CodeBinary().count(), 0)) : c.code().size();
    if (c.rune() < 0 && length > MAX_MESSAGE_CHARACTERS) {
        throw Error(ErrorKind::MessageTooLong, explainTooLongText(c.encodeOptions(), length));
    }
    try {
        control_->encodeBitmap();
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::MessageTooLong) throw;
        if (auto facts = tooLongFacts(e.what())) throw TooLongError(std::move(*facts), Surface::CommandLine);
        throw;
    }
    // The next paint draws this matrix without encoding again.
    control_->Redraw(false);
}

std::optional<TooLongFacts> Host::tooLongFacts(const std::string& libraryMessage) const {
    const RKestrin& c = *control_;
    const EncodeOptions o = c.encodeOptions();
    if (!input_) return measureTooLong(c.code(), o, 0, false, {}, libraryMessage);
    const bool bytes = rules_.mode == InputMode::Bytes || rules_.mode == InputMode::CodeBinary;
    // A prefix of a GS1 element string is seldom one; it gets the estimate.
    PrefixCheck fits;
    if (rules_.mode != InputMode::Gs1 && rules_.mode != InputMode::Gs1Raw) {
        fits = [this, &o](std::string_view prefix) -> std::optional<bool> {
            try {
                if (rules_.processTilde && rules_.mode != InputMode::CodeBinary) checkTildeEscapes(prefix, literalTildes_);
                const PreparedMessage m = prepareMessage(prefix, rules_);
                EncodeOptions probe = o;
                probe.processTilde = m.processTilde;
                if (m.useCodeBinary) probe.codeBinary = m.codeBinary;
                return fitsSymbol(m.useCodeBinary ? std::string_view() : std::string_view(m.code), probe);
            } catch (const std::exception&) {
                return std::nullopt;  // a cut inside an escape or a character
            }
        };
    }
    return measureInput(messageText(*input_, rules_.mode), bytes, bytes, fits, c.code(), o, libraryMessage);
}

int32_t Host::pictureSide() const {
    const RKestrin& c = *control_;
    const int32_t modules = grid().size;
    const int64_t side = 2 * int64_t{c.Margin()} + int64_t{modules} * c.ModuleSize();
    if (c.ModuleSize() < 1 || c.Margin() < 0) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: ModuleSize " + std::to_string(c.ModuleSize()) + " and Margin " +
                       std::to_string(c.Margin()) +
                       " paint no picture (ModuleSize must be 1 or more, Margin 0 or more)");
    }
    // The drawing surface's own bounds.
    frontend::checkPictureSide(side, c.ModuleSize(), 32767, runtime::Surface::MAX_PIXELS);
    return static_cast<int32_t>(side);
}

void Host::sizeSurface() {
    const auto side = static_cast<int16_t>(pictureSide());
    control_->setSize(side, side);
}

runtime::Picture Host::paint() {
    sizeSurface();
    runtime::Surface& surface = site_->surface();
    // AutoRedraw is on only around the Paint event, so that the drawing lands in the retained
    // image, and the picture is taken before it goes off again.
    surface.AutoRedraw(true);
    site_->raisePaint();
    runtime::Picture picture = surface.Image();
    surface.AutoRedraw(false);
    return picture;
}

ModuleGrid Host::grid() const {
    // Before any encoding there may be no bitmap, and the caller gets a value-initialised grid
    // instead of an error.
    const auto bitmap = control_->bitmap();
    return bitmap ? gridOf(*bitmap) : ModuleGrid{};
}

std::vector<ShownSegment> Host::segments() const {
    if (!segments_.empty()) return segments_;
    if (control_->UseBinary()) return {{std::nullopt, "CodeBinary", ""}};
    return {{std::nullopt, "ISO-8859-1", latin1ToUtf8(control_->code())}};
}

runtime::PropertyBag Host::settings() {
    runtime::PropertyBag bag;
    site_->raiseWriteProperties(bag);
    if (presentation_.quietZone)
        bag.WriteProperty(QUIET_ZONE_KEY, runtime::Variant::integer(*presentation_.quietZone));
    return bag;
}

}  // namespace kestrin::cli
