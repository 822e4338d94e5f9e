// A setting the request layer refuses, typed: what is wrong (the fault),
// which setting, the value as given and the figures (a range), so that each
// front end words it with its own names for the settings: the command line
// its flags ("--ecc 150: out of range; ..."), the service its keys ("ecc
// 150 is out of range 0..99; ..."), Python its keyword arguments
// ("ecc=150 is out of range 0..99; ...").  The fault and the figures are
// the same on every surface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "symbol_request.h"
#include "usage_error.h"

namespace kestrin::cli {
// How a front end names the settings.
enum class Surface { CommandLine, Service, Python, JavaScript };
}  // namespace kestrin::cli

namespace kestrin::frontend {

using cli::Surface;

enum class Fault : uint8_t {
    OutOfRange,     // a whole number outside the setting's range
    NotANumber,     // a number setting given something else
    BadValue,       // a value the setting's parser refuses (detail says why)
    BadColour,      // not a colour
    BadSize,        // no symbol size, or an ambiguous side
    BadEscape,      // a tilde escape the strict grammar refuses (detail: which, where)
    UnknownSetting, // a name the table does not hold (detail: the nearest name)
    GivenTwice,     // a setting given more than once
    Contradiction,  // two settings that cannot go together (other: the second)
    Missing,        // a setting that needs another (other)
    PictureTooLarge,  // a raster picture beyond the limits (detail: the figures)
};

// `text` in double quotes, whole: a quote or backslash with a backslash
// before it, NUL, other control characters and DEL as \xNN, so that an
// error text shows a value as it came, on one line.
std::string quoteText(std::string_view text);

// The short name of a fault for programs: "out_of_range", "given_twice", ...
const char* faultName(Fault fault) noexcept;

class RequestError : public cli::UsageError {
public:
    // what() is the command line's wording.
    RequestError(Fault fault, SettingId setting, std::string value, std::string detail = {},
                 std::optional<SettingId> other = std::nullopt, std::string otherValue = {});

    Fault fault() const noexcept { return fault_; }
    SettingId setting() const noexcept { return setting_; }
    std::optional<SettingId> other() const noexcept { return other_; }
    const std::string& value() const noexcept { return value_; }
    const std::string& detail() const noexcept { return detail_; }

    // The one-line message in a surface's words.
    std::string wording(Surface surface) const;

private:
    Fault fault_;
    SettingId setting_;
    std::string value_;
    std::string detail_;
    std::optional<SettingId> other_;
    std::string otherValue_;
};

}  // namespace kestrin::frontend
