#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "kestrin/core/error.h"
#include "kestrin/runtime/atomic_file.h"
#include "kestrin/runtime/save_picture.h"
#include "writers/eps_writer.h"
#include "writers/pdf_writer.h"
#include "writers/png_writer.h"
#include "writers/svg_writer.h"
#include "writers/terminal_writer.h"
#include "writers/text_writer.h"

namespace kestrin::cli {

namespace {

TerminalStyle terminalStyle(const Presentation& p, bool colour) {
    TerminalStyle style;
    style.colour = colour;
    style.invert = p.invert;
    if (p.quietZone) style.quietZone = *p.quietZone;
    return style;
}

// The painted picture turned clockwise like the grid.
runtime::Picture rotatedPicture(runtime::Picture picture, int degrees) {
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    for (int t = 0; t < turns; ++t) {
        runtime::Picture turned;
        turned.width = picture.height;
        turned.height = picture.width;
        turned.pixels.resize(picture.pixels.size());
        const auto w = static_cast<std::size_t>(picture.width), h = static_cast<std::size_t>(picture.height);
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) turned.pixels[x * h + (h - 1 - y)] = picture.pixels[y * w + x];
        }
        picture = std::move(turned);
    }
    return picture;
}

// The margin in modules, as the control's pixels give it.
double marginModules(const RKestrin& c) {
    const double module = c.ModuleSize() > 0 ? c.ModuleSize() : 1;
    return std::max(0, int{c.Margin()}) / module;
}

// A pixel is 1/dpi inch; without --dpi, the CSS pixel of 1/96 inch.
double pointsPerPixel(const Presentation& p) { return 72.0 / p.dpi.value_or(96); }

}  // namespace

std::string symbolBytes(Host& host, Format format) {
    const RKestrin& c = host.control();
    const Presentation& p = host.presentation();
    switch (format) {
        case Format::Png: {
            // The control paints nothing but its modules on its background,
            // so the rows come straight from the (turned) matrix; the margin
            // is the same on every side, so turning the matrix turns the
            // picture.
            host.pictureSide();  // the same bounds as a painted picture
            PngStyle style;
            style.module = c.ModuleSize();
            style.margin = c.Margin();
            style.dark = c.BarColor();
            style.light = c.BackColor();
            style.lightAlpha = p.backgroundAlpha;
            style.dpi = p.dpi.value_or(0);
            return encodeSymbolPng(rotated(host.grid(), p.rotate), style);
        }
        case Format::Bmp:
            return runtime::encodeBmp(rotatedPicture(host.paint(), p.rotate));
        case Format::Svg: {
            SvgStyle style;
            const ModuleGrid grid = rotated(host.grid(), p.rotate);
            const double module = c.ModuleSize() > 0 ? c.ModuleSize() : 1;
            style.marginModules = marginModules(c);
            style.pixelSide = 2 * std::max(0, int{c.Margin()}) + grid.size * module;
            style.dark = c.BarColor();
            style.light = c.BackColor();
            style.lightAlpha = p.backgroundAlpha;
            style.dpi = p.dpi.value_or(0);
            return renderSvg(grid, style);
        }
        case Format::Eps:
        case Format::Pdf: {
            PrintStyle style;
            style.marginModules = marginModules(c);
            style.pointsPerModule = std::max<int>(1, c.ModuleSize()) * pointsPerPixel(p);
            style.dark = c.BarColor();
            style.light = c.BackColor();
            style.lightAlpha = p.backgroundAlpha;
            const ModuleGrid grid = rotated(host.grid(), p.rotate);
            return format == Format::Eps ? renderEps(grid, style) : renderPdf(grid, style);
        }
        case Format::Txt:
            return renderText(rotated(host.grid(), p.rotate));
        case Format::Term:
            return renderHalfBlocks(rotated(host.grid(), p.rotate), terminalStyle(p, false));
    }
    return {};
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
    const Presentation& p = host.presentation();
    out << renderHalfBlocks(rotated(host.grid(), p.rotate), terminalStyle(p, colour));
    out.flush();
}

namespace {

// The path a name ends at: absolute, its folders resolved, and a link at
// the end followed (up to 40 links, as the system follows them).
std::filesystem::path resolvedPath(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    for (int links = 0; links < 40; ++links) {
        const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
        p = folder / p.filename();
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        p = to.is_absolute() ? to : folder / to;
    }
    return p.lexically_normal();
}

bool statOf(const std::string& name, struct stat& st) {
    return name == "-" ? ::fstat(STDOUT_FILENO, &st) == 0 : ::stat(name.c_str(), &st) == 0;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (statOf(a, sa) && statOf(b, sb)) {
        return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    if (a == "-" || b == "-") return false;
    return resolvedPath(a) == resolvedPath(b);
}

}  // namespace kestrin::cli
