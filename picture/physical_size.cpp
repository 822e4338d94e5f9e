/*
 * Reads lengths written as text and works out how large a symbol is drawn. parseLength yields a
 * value with its unit; resolveSize takes such a length, as the whole width or as one module,
 * together with the module counts. Vector output scales it freely in millimetres, while raster
 * output converts it to dots through dotsOf and settles on whole dots per module. Nothing here
 * throws: bad text gives nullopt, and an unworkable request comes back with its problem field set.
 */
#include "kestrin/picture/physical_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestrin::picture {

namespace {

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Dots asked for a length; nullopt when a physical length meets no dpi.
std::optional<double> dotsOf(const Length& length, double dpi) noexcept {
    if (length.unit == LengthUnit::Pixel) return length.value;
    if (dpi <= 0) return std::nullopt;
    return toMillimetres(length, dpi) * dpi / MM_PER_INCH;
}

// A tolerance for lengths that are whole dots in decimal but not quite in
// binary (10 mm at 254 dpi is 100 dots, computed as 99.99999999999999).
constexpr double SNAP_EPSILON = 1e-9;

// Larger modules than this are refused by every surface long before; the
// cap only keeps the products below in range.
constexpr double MODULE_DOTS_CAP = 1e6;

}  // namespace

// Trims spaces only, so a tab makes the text invalid. The fixed format takes no exponent: "1e3"
// stops after the 1 and leaves "e3", which is no unit.
std::optional<Length> parseLength(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    double value = 0;
    const char* const first = text.data();
    const char* const last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec != std::errc{} || end == first) return std::nullopt;
    // from_chars also accepts "inf" and "nan", and a NaN would slip past the comparison with zero.
    if (!std::isfinite(value) || value <= 0) return std::nullopt;
    std::string_view unit(end, static_cast<std::size_t>(last - end));
    while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    Length length{value, LengthUnit::Pixel};
    if (unit.empty() || equalsIgnoringCase(unit, "px")) {
        length.unit = LengthUnit::Pixel;
    } else if (equalsIgnoringCase(unit, "mm")) {
        length.unit = LengthUnit::Millimetre;
    } else if (equalsIgnoringCase(unit, "in")) {
        length.unit = LengthUnit::Inch;
    } else {
        return std::nullopt;
    }
    return length;
}

double toMillimetres(const Length& length, double dpi) noexcept {
    switch (length.unit) {
        case LengthUnit::Millimetre: return length.value;
        case LengthUnit::Inch: return length.value * MM_PER_INCH;
        // Without a dpi a pixel has no physical size, and 0 stands for that.
        case LengthUnit::Pixel: return dpi > 0 ? length.value * MM_PER_INCH / dpi : 0;
    }
    return 0;
}

PhysicalSize resolveSize(const SizeRequest& request, int32_t symbolModules, int32_t quietZoneModules,
                         bool raster) noexcept {
    PhysicalSize size;
    if (request.width && request.module) {
        size.problem = SizeProblem::BothGiven;
        return size;
    }
    const std::optional<Length>& asked = request.width ? request.width : request.module;
    // Widened before the arithmetic so that doubling the quiet zone cannot overflow 32 bits.
    const int64_t total = int64_t{symbolModules} + 2 * int64_t{quietZoneModules};
    if (!asked || symbolModules <= 0 || quietZoneModules < 0) return size;
    // A width is shared by all modules, quiet zone included: 21 modules with 4 on each side divide
    // it by 29. A module length is already the share of one.
    const double per = request.width ? static_cast<double>(total) : 1.0;

    if (!raster) {
        // The fallback matters only for lengths in pixels, since the other units convert without a
        // dpi.
        const double dpi = request.dpi > 0 ? request.dpi : 96.0;
        size.askedMm = toMillimetres(*asked, dpi);
        size.moduleMm = size.askedMm / per;
        size.widthMm = size.moduleMm * static_cast<double>(total);
        return size;
    }

    const std::optional<double> dots = dotsOf(*asked, request.dpi);
    if (!dots) {
        size.problem = SizeProblem::NeedsDpi;
        return size;
    }
    const double perModule = std::min(*dots / per, MODULE_DOTS_CAP);
    // Within rounds down so the modules fit: 300 dots over 29 modules is 10.34, hence 10 dots
    // each. The epsilon keeps a value a hair below a whole number from losing a dot.
    double whole = request.fit == Fit::Within ? std::floor(perModule + SNAP_EPSILON) : std::round(perModule);
    // Nearest never fails for being small: 10 dots over 29 modules rounds to 0 and is raised to 1,
    // where Within reports TooSmall.
    if (request.fit == Fit::Nearest) whole = std::max(whole, 1.0);
    if (whole < 1) {
        size.problem = SizeProblem::TooSmall;
        return size;
    }
    const int64_t module = static_cast<int64_t>(whole);
    int64_t margin = module * quietZoneModules;
    if (request.width && request.fit == Fit::Within) {
        // What the symbol leaves of the width goes to the quiet zone, split
        // evenly: the picture comes within a dot of the width asked.
        const double spare = std::min(*dots, MODULE_DOTS_CAP * per) - static_cast<double>(module * symbolModules);
        // With 300 dots, 21 modules of 10 and a quiet zone of 4, the spare 90 gives margins of 45
        // instead of 40. The maximum keeps the requested quiet zone as the floor.
        margin = std::max(margin, static_cast<int64_t>(std::llround(spare / 2)));
    }
    const int64_t widthDots = module * symbolModules + 2 * margin;
    constexpr int64_t LIMIT = std::numeric_limits<int32_t>::max();
    size.moduleDots = static_cast<int32_t>(module);
    size.marginDots = static_cast<int32_t>(std::min(margin, LIMIT));
    size.widthDots = static_cast<int32_t>(std::min(widthDots, LIMIT));
    if (request.dpi > 0) {
        size.moduleMm = static_cast<double>(module) * MM_PER_INCH / request.dpi;
        // Taken from the whole dots before clamping, so it can differ from askedMm, which holds
        // the request unrounded.
        size.widthMm = static_cast<double>(widthDots) * MM_PER_INCH / request.dpi;
        size.askedMm = toMillimetres(*asked, request.dpi);
    }
    return size;
}

}  // namespace kestrin::picture
