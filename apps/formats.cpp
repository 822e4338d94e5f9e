/*
 * Holds the table of output formats and the functions that produce them. Lookups by value, by name
 * or by file name scan that table, and the writer in the row found turns a Drawing into the output
 * text. A Drawing measures in pixels, so the writers convert: PNG, BMP and ZPL stay in pixels or
 * dots, SVG takes its margin in modules, EPS and PDF also need points. The table's order decides
 * the order of lists, which row wins a lookup and which row is the fallback.
 */
#include "formats.h"

#include <algorithm>
#include <vector>

#include "kestrin/core/ascii.h"
#include "kestrin/picture/save_picture.h"
#include "writers/eps_writer.h"
#include "writers/pdf_writer.h"
#include "writers/png_writer.h"
#include "writers/svg_writer.h"
#include "writers/terminal_writer.h"
#include "writers/text_writer.h"

namespace kestrin::cli {

namespace {

// The margin in modules, as the pixels give it.
double marginModules(const Drawing& d) {
    // A module size of 0 or less counts as one pixel, which keeps the division defined. The result
    // may be a fraction: a margin of 10 pixels with modules of 4 gives 2.5.
    const double module = d.module > 0 ? d.module : 1;
    return std::max(0, d.margin) / module;
}

std::string writePng(const Drawing& d) {
    PngStyle style;
    style.module = d.module;
    style.margin = d.margin;
    style.dark = d.dark;
    style.light = d.light;
    style.lightAlpha = d.lightAlpha;
    style.dpi = d.dpi;
    return encodeSymbolPng(d.grid, style);
}

// The grid painted as the control paints it: `margin` light pixels on every
// side, each module `module` pixels square.
runtime::Picture paintGrid(const Drawing& d) {
    // Clamped so that a picture always has at least one pixel per module and no negative margin,
    // on which the offsets below rely.
    const int32_t module = std::max(1, d.module), margin = std::max(0, d.margin);
    runtime::Picture p;
    // A grid of 21 modules at 3 pixels with a margin of 4 is 8 + 63 = 71 pixels wide.
    p.width = p.height = 2 * margin + d.grid.size * module;
    const auto side = static_cast<std::size_t>(p.width);
    p.pixels.assign(side * side, d.light);
    for (int y = 0; y < d.grid.size; ++y) {
        for (int x = 0; x < d.grid.size; ++x) {
            // The picture starts out light all over, so light modules need no painting.
            if (!d.grid.at(x, y)) continue;
            for (int32_t dy = 0; dy < module; ++dy) {
                // Pixels lie row after row. With side 71, margin 4 and module 3, the module at x
                // 2, y 1 starts in pixel row 7, at 7 * 71 = 497, plus 4 + 6 across: 507 to 509 are
                // filled, then the same in the next two rows.
                const auto row = static_cast<std::size_t>(margin + y * module + dy) * side;
                const auto from = p.pixels.begin() + static_cast<std::ptrdiff_t>(row + static_cast<std::size_t>(margin + x * module));
                std::fill(from, from + module, d.dark);
            }
        }
    }
    return p;
}

// A painted picture supplied with the drawing is preferred; the grid is painted here when there is
// none.
std::string writeBmp(const Drawing& d) { return runtime::encodeBmp(d.painted ? d.painted() : paintGrid(d)); }

std::string writeSvg(const Drawing& d) {
    SvgStyle style;
    const double module = d.module > 0 ? d.module : 1;
    style.marginModules = marginModules(d);
    // The full side with both margins, in pixels, while the margin above is in modules; both use
    // the same fallback module size, so they agree.
    style.pixelSide = 2 * std::max(0, d.margin) + d.grid.size * module;
    style.dark = d.dark;
    style.light = d.light;
    style.lightAlpha = d.lightAlpha;
    style.dpi = d.dpi;
    return renderSvg(d.grid, style);
}

// A pixel is 1/dpi inch; without a resolution, the CSS pixel of 1/96 inch.
PrintStyle printStyle(const Drawing& d) {
    PrintStyle style;
    style.marginModules = marginModules(d);
    // There are 72 points to an inch: a module of 4 pixels at 300 dpi is 0.96 points wide, and
    // without a resolution 4 * 72 / 96 = 3 points.
    style.pointsPerModule = std::max(1, d.module) * 72.0 / (d.dpi > 0 ? d.dpi : 96);
    style.dark = d.dark;
    style.light = d.light;
    style.lightAlpha = d.lightAlpha;
    return style;
}

std::string writeEps(const Drawing& d) { return renderEps(d.grid, printStyle(d)); }
std::string writePdf(const Drawing& d) { return renderPdf(d.grid, printStyle(d)); }
// A pixel is a printer dot.
std::string writeZpl(const Drawing& d) {
    ZplStyle style;
    style.module = d.module;
    style.margin = d.margin;
    style.dpi = d.dpi;
    style.placement = d.zpl;
    return renderZpl(d.grid, style);
}

std::string writeText(const Drawing& d) { return renderText(d.grid); }
std::string writeHalfBlocks(const Drawing& d) { return renderHalfBlocks(d.grid, d.terminal); }

using T = Transparency;

// The order is the order of every list shown to users.
constexpr FormatRow TABLE[] = {
    {Format::Png, "png", {}, {"png"}, "image/png", true, T::Any, true, "PNG",
     "1-bit grey for black on white, a palette otherwise", writePng},
    {Format::Bmp, "bmp", {}, {"bmp"}, "image/bmp", false, T::None, true, "",
     "24-bit, painted by the control", writeBmp},
    {Format::Svg, "svg", {}, {"svg"}, "image/svg+xml", true, T::Any, false, "SVG",
     "one path, in modules, scalable", writeSvg},
    {Format::Eps, "eps", {}, {"eps"}, "application/postscript", true, T::ClearOnly, false, "",
     "vector, one square per dark run of modules, for print", writeEps},
    {Format::Pdf, "pdf", {}, {"pdf"}, "application/pdf", true, T::Any, false, "",
     "the same as a one-page PDF", writePdf},
    {Format::Zpl, "zpl", {}, {"zpl"}, "application/x-zpl", true, T::Uncoloured, true, "",
     "a label for thermal printers: the picture as a ^GFA graphic, one dot a pixel, at 203 (the default), 300 "
     "or 600 dpi",
     writeZpl},
    {Format::Txt, "txt", {"text"}, {"txt"}, "text/plain; charset=utf-8", false, T::Uncoloured, false, "",
     "rows of 0 and 1, dark = 1, no margin", writeText},
    {Format::Term, "term", {"terminal", "utf8"}, {}, "", false, T::Uncoloured, false, "",
     "Unicode half blocks", writeHalfBlocks},
};

// Empty entries in the table stand for no name, so they must not match an empty request, such as
// the extension of "code.".
bool sameName(std::string_view a, std::string_view b) { return !a.empty() && equalsIgnoringCase(a, b); }

}  // namespace

std::span<const FormatRow> formatTable() noexcept { return TABLE; }

// A value without a row falls back to the first one, PNG, so the reference returned is valid for
// any argument.
const FormatRow& formatRow(Format format) noexcept {
    for (const FormatRow& row : TABLE) {
        if (row.format == format) return row;
    }
    return TABLE[0];
}

// Names and aliases match in any letter case. The pointer leads into the constant table, so it
// stays valid and is not the caller's to free.
const FormatRow* formatNamed(std::string_view name) noexcept {
    for (const FormatRow& row : TABLE) {
        if (sameName(row.name, name)) return &row;
        for (std::string_view alias : row.aliases) {
            if (sameName(alias, name)) return &row;
        }
    }
    return nullptr;
}

const FormatRow* formatOfFile(std::string_view fileName) noexcept {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "out.d/code" has no extension, while
    // "out.d/code.PNG" is found as png.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
    const std::string_view ext = fileName.substr(dot + 1);
    for (const FormatRow& row : TABLE) {
        for (std::string_view e : row.extensions) {
            if (sameName(e, ext)) return &row;
        }
    }
    return nullptr;
}

// Joins the rows that keep accepts, with last as the word before the final item: with "or", three
// items read "png, bmp or svg", two "png or bmp", and one stands alone. No match gives an empty
// string.
std::string formatList(const std::function<bool(const FormatRow&)>& keep, std::string_view last, bool dotted) {
    std::vector<std::string_view> items;
    for (const FormatRow& row : TABLE) {
        const std::string_view item = dotted ? row.extensions[0] : row.name;
        // With dotted, a format without a file extension, such as term, has an empty item and is
        // left out.
        if (keep(row) && !item.empty()) items.push_back(item);
    }
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 == items.size() && i > 0) {
            out.append(" ").append(last).append(" ");
        } else if (i > 0) {
            out.append(", ");
        }
        if (dotted) out.append(".");
        out.append(items[i]);
    }
    return out;
}

// Every format is written through its row, so a new one needs a table entry and a writer but no
// change here.
std::string writeFormat(Format format, const Drawing& drawing) { return formatRow(format).write(drawing); }

}  // namespace kestrin::cli
