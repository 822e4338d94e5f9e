// Memory probe: encodes one upper-case text once, so that /usr/bin/time -v or
// valgrind --tool=massif can report the peak of a single encode.
//
//   kestrin-peak-memory --largest       print the length of the largest text
//   kestrin-peak-memory N               encode N upper-case characters once
//   kestrin-peak-memory --baseline N    build the text only (the process floor)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"
#include "kestrin/kestrin.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--largest") == 0) {
        std::printf("%zu\n", kestrin::bench::largestKestrinText().size());
        return 0;
    }
    const bool baseline = argc == 3 && std::strcmp(argv[1], "--baseline") == 0;
    if (argc != 2 && !baseline) {
        std::fprintf(stderr, "usage: %s --largest | N | --baseline N\n", argv[0]);
        return 2;
    }
    const std::string text = kestrin::bench::upperText(std::strtoul(argv[argc - 1], nullptr, 10));
    if (baseline) {
        std::printf("%zu characters, not encoded\n", text.size());
        return 0;
    }
    try {
        const kestrin::Symbol s = kestrin::encode(text, kestrin::bench::benchOptions());
        std::printf("%zu characters -> %dx%d, %d data codewords\n", text.size(), s.size(), s.size(),
                    static_cast<int>(s.dataCodewords()));
    } catch (const kestrin::Error& e) {
        std::fprintf(stderr, "refused: %s\n", e.what());
        return 1;
    }
    return 0;
}
