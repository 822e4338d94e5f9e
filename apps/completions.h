// Shell completions for kestrin, made from the option table: the options,
// the values of those that take a fixed set, and file names where a file
// is asked for.
#pragma once

#include <string>

namespace kestrin::cli {

std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();

}  // namespace kestrin::cli
