// The messages of the density benchmark: everyday payloads of several kinds.
#pragma once

#include <string>
#include <vector>

namespace kestrin::bench {

struct DensityMessage {
    std::string kind;  // url, text, digits, label, lines, binary
    std::string name;
    std::string bytes;  // one byte per character (ISO-8859-1), as every encoder takes it
};

std::vector<DensityMessage> densityCorpus();

}  // namespace kestrin::bench
