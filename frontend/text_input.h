// The input of kestrin: reading it, and turning the user's text into the
// control's message (the code text, or the CodeBinary array).
//
// The code text is ISO-8859-1, one byte per character.  UTF-8 text whose
// characters all lie in U+0000..U+00FF becomes those bytes.  Text with any
// other character is sent in the character sets that make its stream
// shortest, each stretch behind its ECI (kestrin/encoder/charset_search.h),
// so that readers show the original text; --charset utf-8 sends it instead
// as its UTF-8 bytes behind the escape ~E000026 (ECI 26, UTF-8), and
// --charset LIST keeps the search to the sets named.  Text with tilde
// escapes other than ~~ is sent the UTF-8 way.  --eci N puts ECI N in front
// and converts the text to that character set.  An ECI escape
// needs tilde processing: when it is off, it is switched on and every
// literal tilde is written as ~~, so the symbol carries the same text.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/utils.h"
#include "kestrin/encoder/charset_search.h"
#include "symbol_request.h"
#include "usage_error.h"

namespace kestrin::cli {

// The most bytes read as one message, from a file, standard input or a
// batch line: the largest symbol holds 19,968 bits, and no message text,
// escapes and all, takes more than two bytes per bit ("~d013~d010" is a
// CR LF pair, five bits), so every message that fits is shorter than 40 KB.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 64 * 1024;

// The whole content of a file, or of standard input for "-", reading at
// most MAX_MESSAGE_BYTES + 1 bytes.  Errors: Io naming the file and the
// system's reason (a missing file, a folder, a closed standard input, a
// failed read); MessageTooLong for more than MAX_MESSAGE_BYTES.
std::string readInput(const std::string& fileName);

// Whether standard input carries a message when none is given: it is a
// pipe, a FIFO, a socket or a regular file.  A terminal is not read, nor is
// another device such as /dev/null, nor a closed standard input.
bool standardInputCarriesMessage();

// The text without one final "\n" or "\r\n".
std::string_view dropFinalLineEnd(std::string_view text);

// The text without a UTF-8 byte-order mark (EF BB BF) at its start.
std::string_view dropByteOrderMark(std::string_view text);

// The text as the message takes it: in Text mode without a byte-order
// mark, in the other modes every byte.  (A batch line that is empty here
// is an empty line.)
std::string_view messageText(std::string_view text, InputMode mode);

struct InputLine {
    long number;           // 1-based
    std::string text;      // without its line end ("\n" or "\r\n")
    bool tooLong = false;  // more than MAX_MESSAGE_BYTES: text is empty, the line was read past
    std::string_view end;  // the line end taken off: "\r\n" or "\n"; at the end of the input "\r" or ""
};

// The lines of a file or of standard input ("-"), read as they are asked
// for, so that a batch holds only the lines in hand.  A line is complete
// when its line end, or the end of the input, has been read; a final line
// end does not start another line.
class LineReader {
public:
    // Io error when the file cannot be opened or is a folder.
    explicit LineReader(const std::string& fileName);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reading stops once *flag is non-zero.  The reader waits for input in
    // a poll on the input and on wakeFd (-1: none), which the signal
    // handler that sets the flag writes to, so that a signal ends the wait
    // whichever thread it is delivered to.
    void stopWhen(const volatile std::sig_atomic_t* flag, int wakeFd) noexcept {
        stop_ = flag;
        wakeFd_ = wakeFd;
    }

    // The next complete line, or nullopt at the end of the input or once
    // told to stop (a line whose end has not been read is dropped).  A line
    // of more than MAX_MESSAGE_BYTES comes with tooLong set, once its end
    // has been read, and the lines after it follow.  Errors: Io for a
    // failed read, and for a line that runs on for MAX_SKIPPED_LINE bytes
    // without a line end (an endless source without line ends stops too).
    std::optional<InputLine> next();

    // Whether reading stopped because the stop flag was set.
    bool stopped() const noexcept { return stopped_; }

    // Bytes taken so far, and the size of a regular file (0 otherwise).
    std::size_t consumed() const noexcept { return consumed_; }
    std::size_t size() const noexcept { return size_; }

    // The most bytes an over-long line may run on before reading stops.
    static constexpr std::size_t MAX_SKIPPED_LINE = std::size_t{16} << 20;

private:
    bool fill();

    std::string name_;  // as errors name it
    int fd_ = -1;
    bool ownFd_ = false;
    std::string buffer_;
    std::size_t start_ = 0;  // first byte of buffer_ not yet taken
    bool end_ = false;
    bool stopped_ = false;
    const volatile std::sig_atomic_t* stop_ = nullptr;
    int wakeFd_ = -1;
    long number_ = 0;
    std::size_t consumed_ = 0;
    std::size_t size_ = 0;
};

// Checks the tilde escapes of a message the user gave: ~~, ~F, ~d with
// three digits 000 to 255 and ~E with six digits (the letters in either
// case).  Anything else after a tilde, a lone tilde at the end included, is
// a UsageError that names the escape and its position (1-based, counted in
// characters).  The control itself reads escapes leniently; this check keeps
// a mistyped escape from giving an unexpected byte.  `literally` tells how
// to switch tilde processing off ("drop --tilde to take tildes literally"),
// for the error's hint.
void checkTildeEscapes(std::string_view text, std::string_view literally);

// What decides how the text becomes the message.
struct MessageRules {
    InputMode mode = InputMode::Text;
    std::optional<int32_t> eci;  // --eci
    bool processTilde = true;    // the control's ProcessTilde
    bool binaryEncoder = false;  // the control's encoding is ENC_BINARY
    TextCharsets charsets;       // --charset: the sets text beyond ISO-8859-1 may use
};

// One segment of the message as --dump segments shows it.
struct ShownSegment {
    std::optional<int32_t> eci;  // none: read in the readers' default, ISO-8859-1
    std::string set;             // the character set's name, or "bytes" for bytes sent as given
    std::string text;            // UTF-8 (bytes sent as given: as they are)
};


// What the control is given.
struct PreparedMessage {
    std::string code;          // the code text (unused with CodeBinary)
    bool processTilde = true;  // ProcessTilde to set (switched on for an ECI)
    bool useCodeBinary = false;
    CodeArray codeBinary;
    std::vector<ShownSegment> segments;  // what the code text carries, for --dump segments
};

// In Text mode a UTF-8 byte-order mark at the start is dropped first (an
// editor's mark, not part of the message).  Errors: TypeMismatch
// (kestrin::Error) for text that is not UTF-8 or a character the ECI's set
// cannot hold; UsageError for an ECI or GS1 FNC1 that the binary encoder
// cannot carry; InvalidArgument for a GS1 element string that its checks
// refuse.
PreparedMessage prepareMessage(std::string_view input, const MessageRules& rules);

// The message of --seg segments: each text converted to its ECI's set,
// behind its ECI (tilde processing switched on).  Errors: TypeMismatch for
// an ECI whose set kestrin does not know or a character the set cannot
// hold, naming the segment; UsageError with the binary encoder.
PreparedMessage prepareSegments(const std::vector<SegmentOption>& segments, const MessageRules& rules);

// The first offending byte position (0-based) of text that is not UTF-8,
// or nullopt for valid UTF-8 (overlong forms and surrogates are invalid).
std::optional<std::size_t> invalidUtf8At(std::string_view text) noexcept;

// UTF-8 of ISO-8859-1 text (every byte is a character).
std::string latin1ToUtf8(std::string_view latin1);

}  // namespace kestrin::cli
