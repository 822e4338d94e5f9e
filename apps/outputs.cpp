#include "outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "kestrin/core/error.h"
#include "kestrin/runtime/atomic_file.h"
#include "kestrin/runtime/save_picture.h"
#include "writers/png_writer.h"
#include "writers/svg_writer.h"
#include "writers/terminal_writer.h"
#include "writers/text_writer.h"

namespace kestrin::cli {

std::string symbolBytes(Host& host, Format format) {
    const RKestrin& c = host.control();
    switch (format) {
        case Format::Png: {
            // The control paints nothing but its modules on its background,
            // so the rows come straight from the matrix.
            host.pictureSide();  // the same bounds as a painted picture
            PngStyle style;
            style.module = c.ModuleSize();
            style.margin = c.Margin();
            style.dark = c.BarColor();
            style.light = c.BackColor();
            return encodeSymbolPng(host.grid(), style);
        }
        case Format::Bmp:
            return runtime::encodeBmp(host.paint());
        case Format::Svg: {
            SvgStyle style;
            const ModuleGrid grid = host.grid();
            const double module = c.ModuleSize() > 0 ? c.ModuleSize() : 1;
            style.marginModules = std::max(0, int{c.Margin()}) / module;
            style.pixelSide = 2 * std::max(0, int{c.Margin()}) + grid.size * module;
            style.dark = c.BarColor();
            style.light = c.BackColor();
            return renderSvg(grid, style);
        }
        case Format::Txt:
            return renderText(host.grid());
        case Format::Term:
            return renderHalfBlocks(host.grid());
    }
    return {};
}

Format outputFormat(const Options& options, const std::string& target) {
    if (options.format) return *options.format;
    if (const auto f = formatFromExtension(target)) return *f;
    return Format::Png;
}

void checkOutputFolder(const std::string& target) {
    runtime::FileWriter writer;
    writer.checkFolder(target);
}

void writeStandardOutput(const std::string& bytes) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) {
        throwError(ErrorKind::Io, std::string("cannot write to standard output") +
                                      (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    }
}

void writeSymbol(Host& host, Format format, const std::string& target, runtime::FileWriter& writer) {
    if (target == "-") {
        writeStandardOutput(symbolBytes(host, format));
        return;
    }
    writer.checkFolder(target);
    writer.write(target, symbolBytes(host, format));
}

void writeSymbol(Host& host, Format format, const std::string& target) {
    runtime::FileWriter writer(runtime::FileWriter::Sync::EachFile);
    writeSymbol(host, format, target, writer);
}

void drawInTerminal(const Host& host, std::ostream& out, bool colour) {
    TerminalStyle style;
    style.colour = colour;
    out << renderHalfBlocks(host.grid(), style);
    out.flush();
}

}  // namespace kestrin::cli
