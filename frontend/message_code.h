// One message and its settings as the front ends without a control take
// them (the Python module and the WebAssembly package): the code text the
// message becomes, and its symbol, with the too-long error in the
// message's own terms.  Each front end checks its own arguments and fills
// an EncodeCall; from there on they share every rule.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kestrin/encode_options.h"
#include "kestrin/encoder/segments.h"
#include "kestrin/kestrin.h"
#include "text_input.h"
#include "too_long.h"

namespace kestrin::cli {

struct EncodeCall {
    EncodeOptions encode;  // everything but the message
    MessageRules rules;    // how text and bytes become the code text
    bool gs1 = false;      // rules.mode is Gs1 or Gs1Raw: messages are element strings
};

// A message as the library takes it: text (UTF-8, or its Latin-1 form when
// every character lies in U+0000..U+00FF) or bytes.  `text` points into
// memory the caller keeps alive, or into `copy`.
struct MessageView {
    std::string_view text;
    bool isStr = false;
    bool latin1 = false;  // text whose characters all lie in U+0000..U+00FF: `text` is that form
    std::shared_ptr<const std::string> copy;  // bytes the view owns; moves keep `text` valid
};

// The code text of one message, and its tilde setting in `options`: the
// message itself when it needs no conversion, else the converted text kept
// in `storage`.  Errors (kestrin::Error): InvalidArgument for a faulty tilde
// escape (with the hint, worded for `surface`, to take tildes literally) or
// a GS1 string the checks refuse; TypeMismatch for text an ECI's character
// set cannot hold, or text with an ECI whose set kestrin does not know.
std::string_view prepareCode(const MessageView& message, const EncodeCall& call, EncodeOptions& options,
                             std::string& storage, Surface surface);

// One part of a message of segments (`which` names it in errors, "segment
// 2"): text converted to ECI `eci`'s character set, bytes taken as they are.
// Errors: InvalidArgument for an ECI outside 0 to 999999; TypeMismatch for
// text with an ECI whose set kestrin does not know or a character the set
// cannot hold.
Segment segmentOf(int64_t eci, const MessageView& part, const std::string& which);

// The symbol of the message.  A message too long for the symbol throws
// TooLongError, worded for `surface`, with how many of its characters (or
// bytes) fit, found by encoding prefixes as prepareCode makes them.
Symbol encodeMessage(const MessageView& message, const EncodeCall& call, Surface surface);

}  // namespace kestrin::cli
