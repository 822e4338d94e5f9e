// Reads back the pictures that the C and Python tests of libkestrin.so wrote,
// with zxing-wasm (tests/decoders/read.mjs), and checks each against what
// was encoded.
//
//   read_back MANIFEST
//
// Each line of the manifest: a picture's path, "bytes" or "text", and the
// content in hexadecimal: the bytes the reader must give, or the UTF-8 of
// the text it must show (ECIs applied).  PNG and PGM files go to the reader
// as they are; an SVG is read back into its modules (support/pictures.h)
// and drawn as a PGM beside it.  Exit status 0 when every picture reads as
// expected, 1 otherwise (with one line per fault), 2 when the reader cannot
// run.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/decode.h"
#include "support/pictures.h"

#ifndef KESTRIN_NODE
#define KESTRIN_NODE "node"
#endif
#ifndef KESTRIN_DECODERS_DIR
#error "KESTRIN_DECODERS_DIR must name tests/decoders"
#endif

namespace {

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

struct Expected {
    std::string picture;  // the file given to the reader
    std::string source;   // the manifest's file
    bool text = false;
    std::string hex;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: read_back MANIFEST\n";
        return 2;
    }
    std::ifstream manifest(argv[1]);
    if (!manifest) {
        std::cerr << "read_back: cannot open " << argv[1] << "\n";
        return 2;
    }
    std::vector<Expected> expected;
    std::string line;
    int faults = 0;
    while (std::getline(manifest, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        Expected e;
        std::string kind;
        fields >> e.source >> kind >> e.hex;
        e.text = kind == "text";
        e.picture = e.source;
        if (e.source.size() > 4 && e.source.substr(e.source.size() - 4) == ".svg") {
            std::ifstream in(e.source, std::ios::binary);
            const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const kestrin::test::ModuleMatrix modules = kestrin::test::modulesFromSvg(svg);
            if (modules.size == 0) {
                std::cout << e.source << ": not an SVG of dark runs\n";
                ++faults;
                continue;
            }
            e.picture = e.source + ".pgm";
            kestrin::test::writePgm(kestrin::test::render(modules), e.picture);
        }
        expected.push_back(e);
    }
    if (expected.empty()) {
        std::cerr << "read_back: the manifest " << argv[1] << " names no picture\n";
        return 2;
    }

    std::string command = "cd " + shellQuote(KESTRIN_DECODERS_DIR) + " && " + shellQuote(KESTRIN_NODE) + " read.mjs";
    for (const Expected& e : expected) {
        command += ' ';
        command += shellQuote(e.picture);
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::cerr << "read_back: cannot run " << command << "\n";
        return 2;
    }
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "read_back: the reader failed (" << command << "); is npm ci done in tests/decoders?\n";
        return 2;
    }
    const nlohmann::json read = nlohmann::json::parse(out);
    const auto& images = read.at("images");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const auto& image = images.at(i);
        const auto& results = image.at("results");
        if (results.empty() || !results[0].value("valid", false)) {
            std::cout << e.source << ": " << read.value("reader", "the reader") << " found no valid symbol";
            if (image.contains("error")) std::cout << " (" << image["error"].get<std::string>() << ")";
            std::cout << "\n";
            ++faults;
            continue;
        }
        const std::string got = e.text ? hexOf(results[0].at("text").get<std::string>())
                                       : results[0].at("bytes").get<std::string>();
        if (got != e.hex) {
            std::cout << e.source << ": read " << (e.text ? "text " : "bytes ") << got << ", encoded " << e.hex << "\n";
            ++faults;
        } else {
            std::cout << e.source << ": ok\n";
        }
    }
    return faults == 0 ? 0 : 1;
}
