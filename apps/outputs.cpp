#include "outputs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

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

std::string folderOf(const std::string& target) {
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TerminalStyle terminalStyle(const Presentation& p, bool colour) {
    TerminalStyle style;
    style.colour = colour;
    style.invert = p.invert;
    if (p.quietZone) style.quietZone = *p.quietZone;
    return style;
}

// A name in the target's folder that no other writer of this process
// uses.
std::string temporaryStem(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return target + ".kestrin-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// BMP through the control's saveToBMP, which always appends ".bmp": a
// target ending in ".bmp" is written directly; any other name through a
// temporary file renamed over it.
void writeBmp(Host& host, const std::string& target) {
    if (endsWith(target, ".bmp")) {
        host.saveBmp(target.substr(0, target.size() - 4));
        return;
    }
    const std::string stem = temporaryStem(target);
    host.saveBmp(stem);
    const std::string written = stem + ".bmp";
    std::error_code ec;
    std::filesystem::rename(written, target, ec);
    if (ec) {
        std::filesystem::remove(written, ec);
        throwError(ErrorKind::Io, "cannot write " + target + ": " + ec.message());
    }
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
            PngOptions png;
            png.dpi = p.dpi.value_or(0);
            if (p.backgroundAlpha != 255) png.translucent = c.BackColor();
            png.alpha = p.backgroundAlpha;
            return encodePng(rotatedPicture(host.paint(), p.rotate), png);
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

Format outputFormat(const Options& options, const std::string& target) {
    if (options.format) return *options.format;
    if (const auto f = formatFromExtension(target)) return *f;
    return Format::Png;
}

void checkOutputFolder(const std::string& target) {
    const std::string folder = folderOf(target);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        throwError(ErrorKind::Io, "cannot write " + target + ": the folder " + folder + " does not exist");
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throwError(ErrorKind::Io, "cannot write " + target + ": the folder " + folder + " is not writable (" +
                                      std::strerror(errno) + ")");
    }
}

void writeStandardOutput(const std::string& bytes) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) {
        throwError(ErrorKind::Io, std::string("cannot write to standard output") +
                                      (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    }
}

void writeSymbol(Host& host, Format format, const std::string& target) {
    if (target == "-") {
        writeStandardOutput(symbolBytes(host, format));
        return;
    }
    checkOutputFolder(target);
    // The control writes BMP files as painted; a turned one is written
    // from the turned picture.
    if (format == Format::Bmp && host.presentation().rotate == 0) {
        writeBmp(host, target);
        return;
    }
    runtime::writeFileAtomically(target, symbolBytes(host, format));
}

void drawInTerminal(const Host& host, std::ostream& out, bool colour) {
    const Presentation& p = host.presentation();
    out << renderHalfBlocks(rotated(host.grid(), p.rotate), terminalStyle(p, colour));
    out.flush();
}

}  // namespace kestrin::cli
