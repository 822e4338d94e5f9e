/*
 * Builds a PDF in memory: the drawing commands are written as text, compressed, and wrapped as the
 * content stream of a single page. The objects are then joined while their byte offsets are noted,
 * and the cross-reference table and trailer are made from those offsets. Nothing may be inserted
 * ahead of an object once its offset is taken.
 */
#include "writers/pdf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "kestrin/core/error.h"

namespace kestrin::cli {

namespace {

std::string deflate(const std::string& data) {
    // compressBound gives the worst-case length, so the buffer cannot be too short. compress2
    // replaces size with the length it used, and the string is cut to that below.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throwError(ErrorKind::Io, "zlib could not compress the PDF page");
    }
    out.resize(size);
    return out;
}

std::string offset10(std::size_t offset) {
    std::string digits = std::to_string(offset);
    // Cross-reference entries have a fixed width of 20 bytes, ten of them for the offset: 17
    // becomes 0000000017.
    return std::string(10 - std::min<std::size_t>(10, digits.size()), '0') + digits;
}

}  // namespace

std::string renderPdf(const ModuleGrid& grid, const PrintStyle& style) {
    const double s = style.pointsPerModule;
    const double side = (grid.size + 2 * style.marginModules) * s;
    const std::string w = printNumber(side);
    const bool translucent = style.lightAlpha > 0 && style.lightAlpha < 255;

    std::string page;
    if (style.lightAlpha > 0) {
        // q and Q confine the opacity to the background, so the dark modules are painted opaque.
        if (translucent) page += "q /Light gs ";
        page += printColour(style.light) + " rg 0 0 " + w + " " + w + " re f";
        page += translucent ? " Q\n" : "\n";
    }
    // Module units from the symbol's top-left corner, y downwards; all runs
    // in one path and one fill, so that no seams show between them.
    const double offset = style.marginModules * s;
    // The negative scale turns y downwards: with 15 modules, a margin of 4 and 2 points per
    // module, side is 46 and the origin lands at (8, 38).
    page += printNumber(s) + " 0 0 " + printNumber(-s) + " " + printNumber(offset) + " " +
            printNumber(side - offset) + " cm\n" + printColour(style.dark) + " rg\n";
    page += printRuns(grid, "1 re");
    page += "f\n";
    const std::string stream = deflate(page);

    std::string resources;
    if (translucent) {
        resources = " /Resources << /ExtGState << /Light << /ca " + printNumber(style.lightAlpha / 255.0) +
                    " >> >> >>";
    }
    // An object's number is its place in this list plus one, and the references such as 4 0 R rely
    // on that order.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + w + "]" + resources + " /Contents 4 0 R >>",
        "<< /Length " + std::to_string(stream.size()) + " /Filter /FlateDecode >>\nstream\n" + stream +
            "\nendstream",
        "<< /Title (Aztec Code) /Creator (kestrin) >>",
    };
    // The four bytes above 127 in the second line mark the file as binary for tools that would
    // otherwise treat it as text.
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) out += offset10(o) + " 00000 n \n";
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace kestrin::cli
