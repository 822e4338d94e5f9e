/*
 * Turns the host's encoded grid into the bytes of one output format and delivers them to a file,
 * standard output or the terminal. For a file or standard output, the physical size is settled
 * first, since that can rewrite the control's module and margin; a drawing is then filled from the
 * control and the turned grid, a writer renders it, and the bytes are optionally read back before
 * delivery. The control inside the host is the shared state, so its module and margin must be read
 * after the sizing step. A separate helper tells whether two output names end at one file.
 */
#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "formats.h"
#include "kestrin/core/error.h"
#include "kestrin/picture/atomic_file.h"
#include "verify/symbol_check.h"
#include "request_encoder.h"
#include "writers/terminal_writer.h"

namespace kestrin::cli {

namespace {

// A length as the user wrote it, for the errors: "10mm".
std::string lengthText(const picture::Length& length) {
    // %g keeps six significant digits and drops trailing zeros, so 10.0 millimetres gives "10mm"
    // and 0.5 inches "0.5in"; the longest such number and its unit fit easily in 48 characters.
    char buffer[48];
    const char* unit = length.unit == picture::LengthUnit::Millimetre ? "mm"
                       : length.unit == picture::LengthUnit::Inch    ? "in"
                                                                     : "px";
    std::snprintf(buffer, sizeof buffer, "%g%s", length.value, unit);
    return buffer;
}

// An unset quiet zone leaves the one TerminalStyle starts with.
TerminalStyle terminalStyle(const Presentation& p, bool colour) {
    TerminalStyle style;
    style.colour = colour;
    style.invert = p.invert;
    if (p.quietZone) style.quietZone = *p.quietZone;
    return style;
}

// The painted picture turned clockwise like the grid.
runtime::Picture rotatedPicture(runtime::Picture picture, int degrees) {
    // Brings any multiple of 90 into 0..3 quarter turns, negatives included: -90 gives (-1 + 4) %
    // 4 = 3, and 450 gives 1.
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    for (int t = 0; t < turns; ++t) {
        runtime::Picture turned;
        turned.width = picture.height;
        turned.height = picture.width;
        turned.pixels.resize(picture.pixels.size());
        const auto w = static_cast<std::size_t>(picture.width), h = static_cast<std::size_t>(picture.height);
        for (std::size_t y = 0; y < h; ++y) {
            // Source row y becomes column h - 1 - y of a picture h wide. With w = 3 and h = 2, the
            // top left pixel (index 0) moves to index 1, the top right, and the bottom left (index
            // 3) to index 0.
            for (std::size_t x = 0; x < w; ++x) turned.pixels[x * h + (h - 1 - y)] = picture.pixels[y * w + x];
        }
        picture = std::move(turned);
    }
    return picture;
}

}  // namespace

// Not a pure query: for a raster format with a physical size it stores the resulting module and
// margin in the control, after reading the old ones into the request.
frontend::PictureScale physicalScale(Host& host, Format format) {
    RKestrin& c = host.control();
    const Presentation& p = host.presentation();
    frontend::SymbolRequest request;
    request.module = c.ModuleSize();
    request.margin = c.Margin();
    request.quietZone = p.quietZone;
    request.dpi = p.dpi;
    request.width = p.width;
    request.moduleSize = p.moduleSize;
    request.fit = p.fit;
    request.format = format;
    if (p.width) request.shown.emplace_back(frontend::SettingId::Width, lengthText(*p.width));
    if (p.moduleSize) request.shown.emplace_back(frontend::SettingId::ModuleSize, lengthText(*p.moduleSize));
    const int modules = host.grid().size;
    frontend::PictureScale scale = frontend::pictureScale(request, modules);
    if (scale.physical && formatRow(format).pixels) {
        // The control paints the raster formats: it takes the whole-dot
        // module and margin, within the drawing surface's bounds.
        frontend::checkPictureSide(2 * int64_t{scale.margin} + int64_t{modules} * scale.module, scale.module, 32767,
                                   runtime::Surface::MAX_PIXELS, &request);
        c.ModuleSize(static_cast<int16_t>(scale.module));
        c.Margin(static_cast<int16_t>(scale.margin));
    }
    return scale;
}

// Goes through physicalScale, so asking for the report can also change the control's module and
// margin.
std::string sizeReport(Host& host, Format format) {
    const Presentation& p = host.presentation();
    frontend::SymbolRequest request;
    request.dpi = p.dpi;
    request.width = p.width;
    request.moduleSize = p.moduleSize;
    return frontend::describeSize(request, physicalScale(host, format));
}

std::string symbolBytes(Host& host, Format format) {
    // Must come before the control is read below, or a raster drawing would carry the module and
    // margin from before the sizing.
    const frontend::PictureScale scale = physicalScale(host, format);
    const RKestrin& c = host.control();
    const Presentation& p = host.presentation();
    // The raster formats keep the bounds of a painted picture.
    if (formatRow(format).pixels) host.pictureSide();
    Drawing d;
    d.grid = rotated(host.grid(), p.rotate);
    d.module = c.ModuleSize();
    d.margin = c.Margin();
    d.dark = c.BarColor();
    d.light = c.BackColor();
    d.lightAlpha = p.backgroundAlpha;
    d.dpi = scale.dpi;
    d.terminal = terminalStyle(p, false);
    d.zpl = p.zpl;
    // The control paints nothing but its modules on its background, so
    // most writers draw straight from the (turned) matrix; the margin is
    // the same on every side, so turning the matrix turns the picture.
    const int rotate = p.rotate;
    // Painting is put off until a writer asks for it. The control paints the unturned grid, hence
    // the turn here; host is held by reference, which is enough because the drawing ends with this
    // call.
    d.painted = [&host, rotate] { return rotatedPicture(host.paint(), rotate); };
    return writeFormat(format, d);
}

void writeStandardOutput(const std::string& bytes) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the test, since a write may only fill the buffer and a full disk or closed
    // pipe would show up later.
    std::cout.flush();
    if (!std::cout) {
        throwError(ErrorKind::Io, std::string("cannot write to standard output") +
                                      (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    }
}

void writeSymbol(Host& host, Format format, const std::string& target, runtime::FileWriter& writer,
                 bool verify) {
    // The bytes are complete, and checked if asked, before the target is touched, so an exception
    // up to here leaves an existing file as it was.
    const std::string bytes = symbolBytes(host, format);
    if (verify) verifyWritten(host, format, bytes, target);
    if (target == "-") {
        writeStandardOutput(bytes);
        return;
    }
    writer.checkFolder(target);
    writer.write(target, bytes);
}

void writeSymbol(Host& host, Format format, const std::string& target) {
    runtime::FileWriter writer(runtime::FileWriter::Sync::EachFile);
    writeSymbol(host, format, target, writer);
}

// Works from the grid alone, without the sizing step, so the control stays unchanged.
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
    // Each pass resolves the folder but keeps the last name, so a link there is seen as a link,
    // even one whose target does not exist yet. A relative target counts from the link's folder:
    // /a/x.png pointing to ../b/y.png becomes /a/../b/y.png, then /b/y.png. The cap ends a circle
    // of links.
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
    // When both exist, device and inode decide, which also catches hard links and standard output
    // redirected into the named file. Terminals, pipes and devices such as /dev/null never count
    // as the same file. Otherwise the resolved paths are compared, for names still to be created.
    if (statOf(a, sa) && statOf(b, sb)) {
        return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    if (a == "-" || b == "-") return false;
    return resolvedPath(a) == resolvedPath(b);
}

}  // namespace kestrin::cli
