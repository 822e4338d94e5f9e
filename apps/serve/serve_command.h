// `kestrin serve`: its own options, then the server until SIGINT/SIGTERM.
#pragma once

namespace kestrin::serve {

// argv[0] is "serve".  Exit status as the command line's: 0, 1 when the
// server cannot start, 2 for a usage error.
int runServe(int argc, const char* const* argv);

}  // namespace kestrin::serve
