// --dump: the stages of the encoding as text, for inspection and scripts.
// Each section starts with its name and a colon on a line of its own:
//
//   bits:       the data bit stream, one line of 0 and 1
//   codewords:  "data" and the data codewords, "check" and the check
//               codewords, one line each
//   mode:       the mode-message bits, one line
//   matrix:     the painted area, one line of 0 and 1 per row, dark = 1
//   config:     "key value" lines: the chosen row and its figures
#pragma once

#include <string>
#include <vector>

#include "host.h"
#include "options.h"

namespace kestrin::cli {

// The sections in the order given, for the host's current settings (the
// stages are those of the library pipeline; the matrix is the control's).
std::string renderDump(const std::vector<DumpSection>& sections, const Host& host);

}  // namespace kestrin::cli
