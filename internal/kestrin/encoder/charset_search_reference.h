// The search over character sets as it is without the narrowing that is
// proved to leave its choice as it is: every set that no other set serves
// at least as well on every character keeps its line.  For the tests, which
// hold the narrowed search to it.
#pragma once

#include <string_view>
#include <vector>

#include "kestrin/encoder/charset_search.h"

namespace kestrin {

std::vector<TextSegment> charsetSegmentsUnnarrowed(std::string_view utf8, const TextCharsets& charsets = {});

}  // namespace kestrin
