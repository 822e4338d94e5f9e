// encode() of bytes taken as they are: tilde escapes are not read, whatever
// options.processTilde says, so a caller with literal bytes need not copy
// the options to turn the setting off.
#pragma once

#include <string_view>

#include "kestrin/encoder/tilde.h"
#include "kestrin/kestrin.h"

namespace kestrin {

Symbol encodeLiteral(std::string_view bytes, const EncodeOptions& options);

// encode() of a message whose escapes are already read: its bytes and their
// markers, as applyTilde gives them from the code text.
Symbol encodeMarked(std::string_view processed, const ControlChars& controlChars, const EncodeOptions& options);

}  // namespace kestrin
