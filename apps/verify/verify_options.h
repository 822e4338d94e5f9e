// The options of `kestrin verify`: one table for its parser, its --help and
// the shell completions.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace CLI {
class App;
}

namespace kestrin::verify {

struct VerifyArguments {
    std::vector<std::string> files;
    std::string expectText, expectFile, expectBytes;
    bool noMargin = false;
    bool json = false;
    double timeout = 10;  // seconds
};

void defineVerifyOptions(CLI::App& app, VerifyArguments& a);

// The names of those options.
std::vector<cli::OptionName> verifyOptionNames();

}  // namespace kestrin::verify
