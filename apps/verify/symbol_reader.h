// The symbol reader: zxing-cpp, in this process.  Only the reader's child
// process calls it (reader_process.h), because the zxing-cpp 1.4 that
// Debian ships crashes on some valid symbols.
#pragma once

#include <functional>
#include <string>

#include "verify/grey_image.h"
#include "verify/reading.h"

namespace kestrin::verify {

// Reads one Aztec symbol from `image` and hands each finished stage of the
// reading to `report` (the whole Reading so far): first the symbol's bytes
// and structure, then the text and ECIs.
void readSymbol(const GreyImage& image, const std::function<void(const Reading&, bool finalStage)>& report);

// The zxing-cpp version the reader was built with, "1.4.0".
std::string readerVersion();

}  // namespace kestrin::verify
