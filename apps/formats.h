// The output formats, one row each: the names and file extensions that the
// command line, the service and the Python module take, the MIME type the
// service answers with, what the picture options do in the format, and its
// writer.  Every front end reads this table; a new format is one row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrin/picture/color.h"
#include "kestrin/picture/picture.h"
#include "writers/module_grid.h"
#include "writers/terminal_writer.h"

namespace kestrin::cli {

enum class Format { Png, Bmp, Svg, Eps, Pdf, Txt, Term };

// What a writer draws: the symbol's modules, already turned, and the style
// of the picture, in the pixels of the control's ModuleSize and Margin.
struct Drawing {
    ModuleGrid grid;
    int32_t module = 4;  // pixels per module side
    int32_t margin = 0;  // light pixels on each side
    runtime::OleColor dark = runtime::COLOR_BLACK;
    runtime::OleColor light = runtime::COLOR_WHITE;
    uint8_t lightAlpha = 255;  // the light colour's opacity
    double dpi = 0;            // 0: not given (the vector formats then take 96, the CSS pixel)
    TerminalStyle terminal;    // the half-block drawing's quiet zone and inversion
    // The picture as a host's control paints it, for a format that stores
    // the painted pixels (BMP); unset, the writer paints the grid itself.
    std::function<runtime::Picture()> painted;
};

// What the background's opacity can be in a format.
enum class Transparency {
    Uncoloured,  // the format has no colours (rows of 0 and 1, half blocks): --fg and --bg do not apply
    None,        // always opaque
    ClearOnly,   // opaque or wholly transparent
    Any,         // any opacity
};

struct FormatRow {
    Format format;
    std::string_view name;                     // --format, the service's format=, Python's format=
    std::array<std::string_view, 2> aliases;   // other names of it ("" for none)
    std::array<std::string_view, 2> extensions;  // file name endings that name it, without the dot
    std::string_view mimeType;                 // the service's Content-Type; "" when it does not serve it
    bool dpi;                                  // --dpi applies
    Transparency transparency;
    bool pixels;             // a raster picture, held to the drawing surface's size
    std::string_view label;  // on the preview page's download button; "" for no button
    std::string_view help;   // what --format says of it
    std::string (*write)(const Drawing&);
};

std::span<const FormatRow> formatTable() noexcept;
const FormatRow& formatRow(Format format) noexcept;

// The row a name (or alias) gives, case ignored; nullptr for none.
const FormatRow* formatNamed(std::string_view name) noexcept;

// The row a file name's extension gives, case ignored; nullptr for none.
const FormatRow* formatOfFile(std::string_view fileName) noexcept;

// The names of the rows `keep` accepts, "png, bmp or svg" (`last` joins the
// final two); with `dotted`, their first extensions instead, ".png, .bmp".
std::string formatList(const std::function<bool(const FormatRow&)>& keep, std::string_view last = "or",
                       bool dotted = false);

// The symbol in a format, by its row's writer.
std::string writeFormat(Format format, const Drawing& drawing);

}  // namespace kestrin::cli
