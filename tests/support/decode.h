// Test support: render a symbol to a grey image and read it back with a real
// decoder (the system's zxing-cpp, in-process).
//
//     auto img = kestrin::test::render(kestrin::encode("HELLO"));
//     auto got = kestrin::test::decode(img);
//     EXPECT_TRUE(got.ok) << got.error;
//     EXPECT_EQ(got.bytes, "HELLO");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin/kestrin.h"

namespace kestrin::test {

// A square matrix of modules, true = dark, addressed from the top-left.
struct ModuleMatrix {
    int size = 0;
    std::vector<bool> dark;  // row-major, size * size

    ModuleMatrix() = default;
    explicit ModuleMatrix(int n) : size(n), dark(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) {}

    bool at(int x, int y) const { return dark[index(x, y)]; }
    void set(int x, int y, bool value) { dark[index(x, y)] = value; }
    void flip(int x, int y) { dark[index(x, y)] = !dark[index(x, y)]; }

private:
    std::size_t index(int x, int y) const;  // throws std::out_of_range
};

// The painted modules of a symbol.
ModuleMatrix modulesOf(const Symbol& symbol);

// An 8-bit grey image, 0 black .. 255 white, row-major.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

struct RenderOptions {
    int pixelsPerModule = 3;
    int quietZone = 2;  // light modules on each side
};

GreyImage render(const ModuleMatrix& modules, const RenderOptions& options = {});
GreyImage render(const Symbol& symbol, const RenderOptions& options = {});

// Writes the image as binary PGM (P5); throws std::runtime_error on failure.
void writePgm(const GreyImage& image, const std::string& path);

// What the decoder read.
struct Decoded {
    bool ok = false;           // a valid Aztec symbol was found
    std::string error;         // the decoder's message when not ok
    std::string format;        // "Aztec", ...
    std::string bytes;         // content bytes, ECI switches left out
    std::string text;          // content as UTF-8, honouring ECIs (ISO-8859-1 elsewhere)
    std::string symbologyIdentifier;  // "]z0", "]z1" (FNC1 first), "]z3" (ECI), ...
    bool hasECI = false;
    // The content as the ECI protocol transmits it: the symbology identifier,
    // then the bytes, with each ECI as a backslash and six digits in the place
    // where the symbol has it (and a literal backslash doubled).  Empty
    // without withText (zxing-cpp 1.4 fails on it where it fails on text).
    std::string bytesECI;
    std::string contentType;  // "Text", "Binary", "GS1", ...
    bool readerInit = false;
    int sequenceIndex = -1;    // structured append: 0-based position, -1 if none
    int sequenceSize = -1;     // structured append: symbols in the set, -1 if none
    std::string sequenceId;    // structured append: the file ID
};

struct DecodeOptions {
    bool pure = true;      // the image holds one crisp, aligned symbol
    bool thorough = true;  // try harder and rotated; off for speed
    // The ECI-aware text and bytesECI; off where zxing-cpp 1.4's text conversion itself
    // crashes (structured append together with an ECI).
    bool withText = true;
};

Decoded decode(const GreyImage& image, const DecodeOptions& options = {});

// Renders with the default options and decodes.
Decoded decode(const Symbol& symbol);
Decoded decode(const ModuleMatrix& modules);

// Bytes as "41 42 0d ..." for failure messages.
std::string hexBytes(const std::string& bytes, std::size_t limit = 64);

}  // namespace kestrin::test
