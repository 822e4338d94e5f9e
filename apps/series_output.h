// --split: the message as a structured-append series (kestrin/encoder/series.h),
// each symbol written to the file the --output pattern names for its number
// (1 to 26), drawn in the terminal, or dumped.
#pragma once

#include "host.h"
#include "options.h"

namespace kestrin::cli {

// The series of the host's message under its control's settings.  Every
// file is checked before the first is written, and all are written or
// none.  --dump series lists the symbols ("series:", then "count N",
// "file-id ID" or "none", "size SIZE" and a line "symbol I FIRST-LAST" of
// the message positions each carries, 1-based); the other sections follow
// for each symbol, after a line "symbol I of N:".  Errors: those of
// encodeSeriesParts (the figures of a message that needs more than 26
// symbols), and those of the files.  `colour`: the terminal drawings in
// black-on-white escapes.
int writeSeries(const Options& options, Host& host, bool colour);

}  // namespace kestrin::cli
