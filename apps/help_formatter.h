// kestrin --help and the man page kestrin(1): one manual, made from the
// option definitions, the configuration table and the control's dispatch
// table, rendered as plain text or as roff.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace kestrin::cli {

std::string renderHelp(const CLI::App& app);

// The same manual as a man page (roff, man macros).
std::string renderManPage(const CLI::App& app, const std::string& version);

}  // namespace kestrin::cli
