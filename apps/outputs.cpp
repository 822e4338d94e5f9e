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

}  // namespace

std::string symbolBytes(Host& host, Format format) {
    const RKestrin& c = host.control();
    switch (format) {
        case Format::Png:
            return encodePng(host.paint());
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
    if (format == Format::Bmp) {
        writeBmp(host, target);
        return;
    }
    runtime::writeFileAtomically(target, symbolBytes(host, format));
}

void drawInTerminal(const Host& host, std::ostream& out, bool colour) {
    TerminalStyle style;
    style.colour = colour;
    out << renderHalfBlocks(host.grid(), style);
    out.flush();
}

}  // namespace kestrin::cli
