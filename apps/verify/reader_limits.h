// What the reader (zxing-cpp 1.4, Debian's) cannot judge, for the manuals
// of `kestrin verify` and --verify.
#pragma once

#include <string>
#include <vector>

namespace kestrin::verify {

// One line each: where the reader crashes ("cannot verify") or misreads.
const std::vector<std::string>& readerLimits();

}  // namespace kestrin::verify
