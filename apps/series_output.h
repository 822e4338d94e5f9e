// --split: the message as a structured-append series (kestrin/encoder/series.h),
// each symbol written to the file the --output pattern names for its number
// (1 to 26), drawn in the terminal, or dumped.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "host.h"
#include "kestrin/encoder/series.h"
#include "options.h"

namespace kestrin::cli {

// The series of the host's message under its control's settings (--split,
// --series-id): each symbol in turn is set on the host's control and
// encoded there, then handed to `visit` with its number (0-based) and the
// whole series.  The errors of encodeSeriesParts and Host::encode.
void forEachSeriesSymbol(const Options& options, Host& host,
                         const std::function<void(std::size_t index, const std::vector<SeriesPart>& parts)>& visit);

// --dump series: "series:", then "count N", "file-id ID" or "none", "size
// SIZE" and a line "symbol I FIRST-LAST" of the message positions each
// carries, 1-based.
std::string seriesSection(const std::vector<SeriesPart>& parts, const std::string& fileId);

// The series written to the files of the --output pattern: every file is
// checked before the first is written, and all are written or none.
// With --verify, every symbol is read back first and must hold its slice
// at its place in the series (VerifyFailure otherwise, nothing written).
// --dump series lists the symbols; the other sections follow for each
// symbol, after a line "symbol I of N:".  Errors: those of
// encodeSeriesParts (the figures of a message that needs more than 26
// symbols), and those of the files.  `colour`: the terminal drawings in
// black-on-white escapes.
int writeSeries(const Options& options, Host& host, bool colour);

}  // namespace kestrin::cli
