// Texts in many scripts and mixtures of them, as UTF-8: the Unicode part of
// the density benchmark, the non-Latin messages of the speed benchmark and
// the read-back tests of the default text encoding.
#pragma once

#include <string>
#include <vector>

namespace kestrin::bench {

struct UnicodeText {
    std::string script;  // "Russian", "Japanese", "mixed", ...
    std::string name;
    std::string text;    // UTF-8
};

std::vector<UnicodeText> unicodeCorpus();

}  // namespace kestrin::bench
