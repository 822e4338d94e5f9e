// kestrin --help: a manual page made from the option definitions, the
// configuration table and the control's dispatch table.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace kestrin::cli {

std::string renderHelp(const CLI::App& app);

}  // namespace kestrin::cli
