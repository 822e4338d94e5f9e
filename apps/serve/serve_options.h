// The options of `kestrin serve`: one table for its parser, its --help and
// the shell completions.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "serve/config.h"

namespace CLI {
class App;
}

namespace kestrin::serve {

// What the options fill: the configuration, and the texts parsed after
// (the address and the durations).
struct ServeArguments {
    ServerConfig config;
    std::string listen = config.host + ":" + std::to_string(config.port);
    std::string idle = "60s", header = "5s", request = "15s", grace = "10s";
};

void defineServeOptions(CLI::App& app, ServeArguments& a);

// The names of those options.
std::vector<cli::OptionName> serveOptionNames();

}  // namespace kestrin::serve
