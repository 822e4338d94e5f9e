// The input of kestrin: reading it, and turning the user's text into the
// control's message (the code text, or the CodeBinary array).
//
// The code text is ISO-8859-1, one byte per character.  UTF-8 text whose
// characters all lie in U+0000..U+00FF becomes those bytes.  Text with any
// other character is sent as its UTF-8 bytes behind the escape ~E000026
// (ECI 26, UTF-8), so that readers show the original text; --eci N puts ECI
// N in front and converts the text to that character set.  An ECI escape
// needs tilde processing: when it is off, it is switched on and every
// literal tilde is written as ~~, so the symbol carries the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/utils.h"
#include "options.h"

namespace kestrin::cli {

// The whole content of a file, or of standard input for "-".  Io error
// naming the file and the system's reason.
std::string readInput(const std::string& fileName);

// The text without one final "\n" or "\r\n".
std::string_view dropFinalLineEnd(std::string_view text);

struct InputLine {
    long number;       // 1-based
    std::string text;  // without its line end ("\n" or "\r\n")
};

// The lines of a text; a final line end does not start another line.
std::vector<InputLine> splitLines(std::string_view text);

// What decides how the text becomes the message.
struct MessageRules {
    InputMode mode = InputMode::Text;
    std::optional<int32_t> eci;  // --eci
    bool processTilde = true;    // the control's ProcessTilde
    bool binaryEncoder = false;  // the control's encoding is ENC_BINARY
};

// What the control is given.
struct PreparedMessage {
    std::string code;          // the code text (unused with CodeBinary)
    bool processTilde = true;  // ProcessTilde to set (switched on for an ECI)
    bool useCodeBinary = false;
    CodeArray codeBinary;
};

// Errors: TypeMismatch (kestrin::Error) for text that is not UTF-8 or a
// character the ECI's set cannot hold; UsageError for an ECI or GS1 FNC1
// that the binary encoder cannot carry; InvalidArgument for a GS1 element
// string that its checks refuse.
PreparedMessage prepareMessage(std::string_view input, const MessageRules& rules);

// The message of --seg segments: each text converted to its ECI's set,
// behind its ECI (tilde processing switched on).  Errors: TypeMismatch for
// an ECI whose set kestrin does not know or a character the set cannot
// hold, naming the segment; UsageError with the binary encoder.
PreparedMessage prepareSegments(const std::vector<SegmentOption>& segments, const MessageRules& rules);

// The first offending byte position (0-based) of text that is not UTF-8,
// or nullopt for valid UTF-8 (overlong forms and surrogates are invalid).
std::optional<std::size_t> invalidUtf8At(std::string_view text) noexcept;

// ISO-8859-1 bytes of UTF-8 text, or nullopt when a character lies beyond
// U+00FF.  The text must be valid UTF-8.
std::optional<std::string> utf8ToLatin1(std::string_view utf8);

}  // namespace kestrin::cli
