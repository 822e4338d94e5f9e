// --batch: one symbol per input line, written to the file the output
// pattern names for the line number, spread over worker threads.  Each
// thread hosts its own control.  A failing line is reported with its
// number and the others go on; a summary closes the run.
#pragma once

#include <iosfwd>

#include "kestrin/runtime/property_bag.h"
#include "options.h"

namespace kestrin::cli {

// Exit status: 0 when every non-empty line was written, 1 otherwise.
// Usage errors of the options (a bad --set) are thrown before any thread
// starts.
int runBatch(const Options& options, const runtime::PropertyBag* settings, const std::string& settingsName,
             std::ostream& err);

}  // namespace kestrin::cli
