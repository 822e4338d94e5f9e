// A fuzzer finding: what went wrong, printed before the run stops.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrin::fuzz {

[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "\n==== kestrin fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// A kestrin::Error must say what happened.
inline void checkErrorText(const char* text) {
    if (text == nullptr || *text == '\0') finding("a kestrin::Error with an empty message");
}

}  // namespace kestrin::fuzz
