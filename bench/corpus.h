// The messages the benchmark and the memory probe encode.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kestrin/encoder/pipeline.h"

namespace kestrin::bench {

// The settings kestrin encodes the corpus with: no tilde escapes (the peers
// take the bytes as they stand), everything else at the creation values
// (23 per cent error correction, smallest fitting size).
EncodeOptions benchOptions();

struct CorpusEntry {
    std::string name;                       // short id used in benchmark names
    std::string message;                    // one byte per character (ISO-8859-1)
    EncodeOptions options = benchOptions();  // kestrin's settings for it
};

// The name with the settings that differ from benchOptions(), for the table.
std::string tableLabel(const CorpusEntry& entry);

// The fixed part of the corpus: a short text, a URL, mixed text, digits,
// binary bytes and a page of prose.
std::vector<CorpusEntry> fixedCorpus();

// `length` characters of a repeated upper-case sentence.
std::string upperText(std::size_t length);

// Largest length n >= 1 with accepts(n) true, for a predicate that is true up
// to some length and false beyond (found by doubling, then bisection).
// Returns 0 when even one character is refused.
std::size_t largestAccepted(const std::function<bool(std::size_t)>& accepts);

// True when kestrin encodes the text with benchOptions().
bool kestrinAccepts(const std::string& message);

// The largest upper-case text kestrin accepts at all; its symbol is the
// largest there is, 151x151.
std::string largestKestrinText();

}  // namespace kestrin::bench
