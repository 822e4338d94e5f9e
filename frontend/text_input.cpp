/*
 * Reads a message's bytes from a file or standard input and turns them into the code text, with
 * its ECI and FNC1 escapes, that the encoder takes. readInput takes the whole input at once and
 * LineReader one line per call; both refuse folders and bound what they keep by MAX_MESSAGE_BYTES.
 * prepareMessage then picks one path by input mode, ECI and tilde setting, and prepareSegments
 * does the same for text already cut into segments. Wherever an ECI is written it travels as a
 * tilde escape, so those paths need tilde processing on, and turn it on where the user left it off
 * after doubling the literal tildes. EscapeLexer is the shared reader of the user's own escapes.
 */
#include "text_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "eci_charsets.h"
#include "kestrin/core/error.h"
#include "kestrin/core/utf8.h"
#include "kestrin/encoder/gs1.h"
#include "kestrin/encoder/segments.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin::cli {

namespace {

// True for the 10xxxxxx bytes of UTF-8. Counting the bytes that fail this test counts characters:
// C3 A9 is two bytes but one character.
bool isContinuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

// The tilde escapes of a text as tilde processing reads them: each call of
// next() gives the next piece, a literal character run (the ~~ escapes made
// tildes) or one escape, as the control's lenient reading cuts them.
class EscapeLexer {
public:
    // Other is an escape copied through without a look inside; in next() only ~F gives it.
    enum class Piece { End, Literal, Eci, Byte, Other };

    // Only a view is kept, so the text must outlive the lexer and any view taken from escape().
    explicit EscapeLexer(std::string_view text) : text_(text) {}

    // Collects literal text until an escape or the end. If an escape turns up while literal text
    // is pending, the literal is returned and i_ stays on the tilde, so the next call finds the
    // same escape with literal_ empty. "a~~b~F" gives Literal "a~b", then Other "~F", then End;
    // further calls give End again.
    Piece next() {
        literal_.clear();
        const std::size_t n = text_.size();
        start_ = i_;
        while (i_ < n) {
            if (text_[i_] != '~') {
                if (!isContinuation(static_cast<unsigned char>(text_[i_]))) ++character_;
                literal_ += text_[i_++];
                continue;
            }
            if (i_ + 1 >= n) {  // a trailing tilde is dropped
                ++i_;
                continue;
            }
            const char c2 = text_[i_ + 1];
            if (c2 == '~') {
                literal_ += '~';
                ++character_;
                i_ += 2;
                continue;
            }
            std::size_t length = 0;
            Piece piece = Piece::Other;
            // An ECI escape is ~E and six more bytes. Their content is not looked at here, only
            // that they exist: "~E12" is too short, so its tilde is dropped and "E12" becomes
            // literal text.
            if ((c2 == 'E' || c2 == 'e') && i_ + 8 <= n) {
                length = 8, piece = Piece::Eci;
            } else if (c2 == 'F' || c2 == 'f') {
                length = 2;
            } else if ((c2 == 'D' || c2 == 'd') && i_ + 5 <= n) {
                length = 5, piece = Piece::Byte;
            }
            if (length == 0) {  // not an escape: the tilde is dropped
                ++i_;
                continue;
            }
            if (!literal_.empty()) return Piece::Literal;  // the escape comes next time
            escape_ = text_.substr(i_, length);
            escapeCharacter_ = character_ + 1;
            character_ += length;
            i_ += length;
            return piece;
        }
        return literal_.empty() ? Piece::End : Piece::Literal;
    }

    // Overwritten by the following next(), so copy it to keep it. escape() is a view of the
    // original text instead and survives later calls.
    const std::string& literal() const noexcept { return literal_; }
    std::string_view escape() const noexcept { return escape_; }
    std::size_t start() const noexcept { return start_; }                      // byte of the piece, 0-based
    std::size_t escapeCharacter() const noexcept { return escapeCharacter_; }  // 1-based

private:
    std::string_view text_;
    std::size_t i_ = 0;
    std::size_t start_ = 0;
    std::size_t character_ = 0;  // characters before i_
    std::size_t escapeCharacter_ = 0;
    std::string literal_;
    std::string_view escape_;
};

// The ECI number an ~E escape stands for, as tilde processing reads it.
int32_t escapedEci(std::string_view escape) {
    // Runs the real tilde processing on the one escape, so number parsing lives in one place. ECI
    // 0 has a mark value of its own, turned back into 0 here; an escape that leaves no mark gives
    // MARK_NONE.
    ControlChars marks;
    applyTilde(escape, marks);
    const int32_t value = marks.empty() ? MARK_NONE : marks[0];
    return value == MARK_ECI_ZERO ? 0 : value;
}

// Goes through the lexer, not a search for "~E", because in "~~E000026" the tildes are a pair and
// the rest is plain text.
bool hasEciEscape(std::string_view text) {
    EscapeLexer lexer(text);
    for (auto piece = lexer.next(); piece != EscapeLexer::Piece::End; piece = lexer.next()) {
        if (piece == EscapeLexer::Piece::Eci) return true;
    }
    return false;
}

// The Unicode forms of two and four bytes a unit, where a lone byte breaks the text.
bool unitsOfSeveralBytes(int32_t eci) noexcept {
    // In the ECI register 25 and 33 are UTF-16 and 34 and 35 are UTF-32, big-endian first in each
    // pair.
    return eci == 25 || eci == 33 || eci == 34 || eci == 35;
}

// Tilde processing is on: the user's escapes are kept as they are, and each
// stretch of literal text is converted to the character set of the ECI in
// force there: `first` (nullopt: ISO-8859-1, with no ECI written) up to the
// first ~E escape, then the set of each escape's ECI.  Tilde bytes the
// conversion yields are doubled.  After an ECI without a known set only
// ASCII text may follow (its bytes are the same in any reading); a ~dNNN
// byte inside UTF-16 or UTF-32 text is refused, since one byte is not a
// whole unit there.
std::string convertAroundEscapes(std::string_view text, std::optional<int32_t> first) {
    // With no first ECI, "é~E000026é" becomes byte E9, the escape, then C3 A9: the same letter is
    // written in the set in force at each place.
    std::string out = first ? eciEscape(*first) : std::string();
    // 3 is the ECI of ISO-8859-1. It only steers the conversion here; nothing is written for it.
    int32_t eci = first.value_or(3);
    EscapeLexer lexer(text);
    for (auto piece = lexer.next(); piece != EscapeLexer::Piece::End; piece = lexer.next()) {
        switch (piece) {
            case EscapeLexer::Piece::Literal:
                if (eciCharset(eci) != nullptr) {
                    // Doubling must come after conversion: U+7E41 in UTF-16BE is the bytes 7E 41,
                    // and the first would otherwise be read as a tilde. The user's own ~~ pairs,
                    // which the lexer made single, are doubled again by the same call.
                    out += escapeTildes(convertForEci(lexer.literal(), eci, lexer.start()));
                } else if (std::any_of(lexer.literal().begin(), lexer.literal().end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
                    throwError(ErrorKind::TypeMismatch,
                               "message: the text after the escape " + eciEscape(eci) +
                                   " has characters beyond ASCII, and kestrin does not know the character set of "
                                   "ECI " +
                                   std::to_string(eci) + "; give them as ~dNNN bytes, or use --bytes");
                } else {
                    out += escapeTildes(lexer.literal());
                }
                break;
            case EscapeLexer::Piece::Eci:
                // Only the tracking variable needs the number; the escape itself goes out exactly
                // as the user wrote it.
                eci = escapedEci(lexer.escape());
                out.append(lexer.escape());
                break;
            case EscapeLexer::Piece::Byte:
                if (unitsOfSeveralBytes(eci)) {
                    // The set's name goes straight into a std::string, so eciCharset must know
                    // each number that unitsOfSeveralBytes lists; a null pointer is not allowed
                    // there.
                    throw UsageError("the escape '" + std::string(lexer.escape()) + "' at character " +
                                     std::to_string(lexer.escapeCharacter()) + ": a single byte cannot stand in " +
                                     std::string(eciCharset(eci)) + " text (ECI " + std::to_string(eci) +
                                     "); write the character itself");
                }
                out.append(lexer.escape());
                break;
            case EscapeLexer::Piece::Other:
                out.append(lexer.escape());
                break;
            case EscapeLexer::Piece::End:
                // The loop condition stops before this value; the case keeps the switch complete.
                break;
        }
    }
    return out;
}

}  // namespace

namespace {

std::string sourceName(const std::string& fileName) {
    return fileName == "-" ? std::string("standard input") : "--input " + shownValue(fileName, 120);
}

// Opens the input (standard input for "-") and learns the size of a
// regular file (0 for anything else).  A folder is refused here, before
// any read.
int openInput(const std::string& fileName, std::size_t& size) {
    // The caller owns the returned descriptor and closes it, except for standard input. The error
    // paths below follow the same rule.
    const bool standardInput = fileName == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throwError(ErrorKind::Io, sourceName(fileName) + ": cannot open the file: " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        if (!standardInput) ::close(fd);
        throwError(ErrorKind::Io, "cannot read " + sourceName(fileName) + ": " + std::strerror(error));
    }
    if (S_ISDIR(st.st_mode)) {
        if (!standardInput) ::close(fd);
        throwError(ErrorKind::Io, sourceName(fileName) + ": is a folder, not a file");
    }
    // Only a hint for reserving memory: a file can grow while it is read, and pipes give 0.
    size = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    return fd;
}

constexpr std::size_t CHUNK = 64 * 1024;

}  // namespace

// Reads until read reports the end instead of trusting the size, so pipes and growing files come
// in whole.
std::string readInput(const std::string& fileName) {
    std::size_t size = 0;
    const int fd = openInput(fileName, size);
    // Closes the descriptor on the normal return and on each throw below; standard input is left
    // open.
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, fileName != "-"};

    std::string content;
    // The cap keeps a huge file from reserving its full size before the length check refuses it.
    content.reserve(std::min(size, MAX_MESSAGE_BYTES + 1));
    std::string chunk(CHUNK, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A signal interrupted the read before any byte came; nothing is lost by asking again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwError(ErrorKind::Io, "cannot read " + sourceName(fileName) + ": " + std::strerror(errno));
        if (n == 0) break;
        content.append(chunk.data(), static_cast<std::size_t>(n));
        // Checked after each chunk, so no more than the bound plus one chunk is ever held. Exactly
        // MAX_MESSAGE_BYTES is accepted.
        if (content.size() > MAX_MESSAGE_BYTES) {
            throwError(ErrorKind::MessageTooLong, "message too long: " + sourceName(fileName) +
                                                      " holds more than " + std::to_string(MAX_MESSAGE_BYTES) +
                                                      " bytes, more than any symbol can hold");
        }
    }
    return content;
}

bool standardInputCarriesMessage() {
    struct stat st {};
    // True for a pipe, a redirected file or a socket; false for a terminal, for other devices such
    // as /dev/null and for a closed standard input. Nothing is read, so the call does not block,
    // and true does not promise that any bytes will come.
    if (::fstat(STDIN_FILENO, &st) != 0 || ::isatty(STDIN_FILENO)) return false;
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

std::string_view dropFinalLineEnd(std::string_view text) {
    // Takes off one line end at most: "a\r\n\n" becomes "a\r\n". A final "\r" without "\n" stays.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    return text;
}

std::string_view dropByteOrderMark(std::string_view text) {
    // substr shortens itself on texts under three bytes, so no length check is needed.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

std::string_view messageText(std::string_view text, InputMode mode) {
    // Only in Text mode is EF BB BF a mark; in the other modes these bytes belong to the message.
    return mode == InputMode::Text ? dropByteOrderMark(text) : text;
}

LineReader::LineReader(const std::string& fileName)
    : name_(sourceName(fileName)), fd_(openInput(fileName, size_)), ownFd_(fileName != "-") {}

LineReader::~LineReader() {
    if (ownFd_) ::close(fd_);
}

// Waits for input and appends what one read gives: false at the end of the
// input, or once the stop flag is set.  The wait is a poll that the wake
// descriptor ends, so that a signal is never waited past.
bool LineReader::fill() {
    // Takes the error number as an argument, so it is read from errno before the message is built.
    const auto failed = [&](int error) {
        throwError(ErrorKind::Io, "cannot read " + name_ + ": " + std::strerror(error));
    };
    for (;;) {
        // Looked at on every pass, so an interrupted or woken poll comes back here before it waits
        // again. A signal landing between this check and poll causes no EINTR; the wake descriptor
        // covers that gap.
        if (stop_ != nullptr && *stop_ != 0) {
            stopped_ = true;
            return false;
        }
        pollfd waits[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Waits without a time limit; the second entry counts only when a wake descriptor has been
        // set.
        if (::poll(waits, wakeFd_ >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            failed(errno);
        }
        // Any event on the input goes on to read, not just POLLIN: a closed pipe may report only
        // POLLHUP, and read then gives the end or the error.
        if (waits[0].revents == 0) continue;  // woken: the flag is looked at above
        const std::size_t old = buffer_.size();
        // The buffer grows by a chunk for read to fill, then shrinks to what arrived (nothing on
        // an error), so its size always equals the valid bytes.
        buffer_.resize(old + CHUNK);
        const ssize_t n = ::read(fd_, buffer_.data() + old, CHUNK);
        buffer_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n > 0) return true;
        if (n == 0) {
            end_ = true;
            return false;
        }
        // EAGAIN comes from a non-blocking descriptor with nothing ready; the loop returns to poll
        // for it.
        if (errno != EINTR && errno != EAGAIN) failed(errno);
    }
}

// start_ marks the first byte of buffer_ not yet handed out. "ab\r\ncd" gives "ab" with end
// "\r\n", then "cd" with an empty end, then nullopt. nullopt means either the end of the input or
// a stop.
std::optional<InputLine> LineReader::next() {
    // Moves start_ and consumed_ together, so consumed_ keeps counting bytes, line ends included,
    // while the buffer is cut and refilled.
    const auto taken = [&](std::size_t next) {
        consumed_ += next - start_;
        start_ = next;
    };
    // Where the search for "\n" resumes. Bytes already searched are not scanned again when a long
    // line arrives in many chunks.
    std::size_t searched = start_;
    for (;;) {
        const std::size_t lineEnd = buffer_.find('\n', searched);
        const bool complete = lineEnd != std::string::npos;
        if (complete || end_) {
            // Nothing left after the last line end is no line, so "a\n" gives one line, not two.
            // Empty lines between others are still returned.
            if (!complete && start_ == buffer_.size()) return std::nullopt;
            const std::size_t stop = complete ? lineEnd : buffer_.size();
            std::size_t length = stop - start_;
            InputLine line{++number_, {}, false, {}};
            line.end = complete ? "\n" : "";
            if (length > 0 && buffer_[stop - 1] == '\r') {
                --length;
                line.end = complete ? "\r\n" : "\r";
            }
            // A line found here can still exceed the bound, as one chunk may bring both the excess
            // and the line end. It is returned numbered but without text, and reading can go on
            // with the next line.
            if (length > MAX_MESSAGE_BYTES) {
                line.tooLong = true;
            } else {
                line.text.assign(buffer_, start_, length);
            }
            taken(complete ? stop + 1 : stop);
            return line;
        }
        // No line end yet.  A line past the bound (with room for "\r") is
        // read on to its end without being kept.
        if (buffer_.size() - start_ > MAX_MESSAGE_BYTES + 1) {
            // From here the line is only counted. Each round clears the buffer, so memory stays at
            // one chunk, while taken() still advances consumed_.
            std::size_t skipped = buffer_.size() - start_;
            taken(buffer_.size());
            for (;;) {
                buffer_.clear();
                start_ = 0;
                // fill gives false for both a stop and the end; end_ tells them apart. At the end
                // the buffer is empty, and the overlong line is reported below.
                if (!fill() && !end_) return std::nullopt;  // told to stop
                const std::size_t end = buffer_.find('\n');
                if (end != std::string::npos || end_) {
                    // Bytes after the line end stay in the buffer, with start_ on them, for the
                    // next call.
                    const std::size_t next = end != std::string::npos ? end + 1 : buffer_.size();
                    taken(next);
                    return InputLine{++number_, {}, true, {}};
                }
                skipped += buffer_.size();
                taken(buffer_.size());
                // Bounds the skipping, so an endless input without line ends cannot hold the
                // reader forever.
                if (skipped > MAX_SKIPPED_LINE) {
                    throwError(ErrorKind::MessageTooLong,
                               "message too long: line " + std::to_string(number_ + 1) + " of " + name_ +
                                   " has more than " + std::to_string(MAX_MESSAGE_BYTES) + " bytes and no line end in " +
                                   std::to_string(MAX_SKIPPED_LINE >> 20) + " MiB; reading stops there");
                }
            }
        }
        // Drops the lines already handed out, so the buffer holds just the open line, and
        // positions restart at 0.
        buffer_.erase(0, start_);
        start_ = 0;
        searched = buffer_.size();
        // When the input has ended, the loop goes round once more to return the last line, which
        // has no line end.
        if (!fill() && !end_) return std::nullopt;  // told to stop: a line not ended is dropped
    }
}

void checkTildeEscapes(std::string_view text, std::string_view literally) {
    // Stricter than EscapeLexer, which silently drops a tilde that starts no escape: whatever
    // findTildeFault reports is thrown as an error. `literally` is the caller's wording of the
    // other way to send the text as it stands.
    if (const auto fault = findTildeFault(text)) {
        throw UsageError(describeTildeFault(text, *fault) + "; write ~~ for a tilde, or " +
                         std::string(literally));
    }
}

std::optional<std::size_t> invalidUtf8At(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        // A decoded length of 0 marks the bad byte; testing it before the addition also keeps the
        // loop from standing still. The result is 0-based, and callers add one for their messages.
        const std::size_t len = decodeUtf8At(text, i).second;
        if (len == 0) return i;
        i += len;
    }
    return std::nullopt;
}

// Each byte from 0x80 up becomes two: E9 gives C0 | 3 = C3 and 80 | 29 = A9. Twice the input size
// is therefore the largest result.
std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size() * 2);
    for (const char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

namespace {

// Whether text has a tilde that is not half of "~~" (an escape, or a tilde
// that tilde processing drops).
bool hasEscapes(std::string_view text) {
    // Pairs are skipped from the left: "~~F" has no escape, while in "~~~F" the third tilde starts
    // one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '~') continue;
        if (i + 1 < text.size() && text[i + 1] == '~') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// Call only when hasEscapes is false: the byte after a tilde is skipped unseen, so a lone tilde
// would swallow the character behind it.
std::string undoubledTildes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '~') ++i;  // the second tilde of the pair
    }
    return out;
}

// Falls through from the table's name to the name eciCharset knows, and to "bytes" for an ECI with
// neither.
std::string setName(int32_t eci) {
    if (const EciCharset* s = eciCharsetByEci(eci)) return std::string(s->name);
    if (const char* name = eciCharset(eci)) return name;
    return "bytes";
}

}  // namespace

// The order of the branches matters: CodeBinary and GS1 return before any ECI is considered, and
// past the Text and Bytes branches an ECI is always set. m.segments stays empty where the text
// goes through convertAroundEscapes.
PreparedMessage prepareMessage(std::string_view input, const MessageRules& rules) {
    input = messageText(input, rules.mode);
    PreparedMessage m;
    m.processTilde = rules.processTilde;

    if (rules.mode == InputMode::CodeBinary) {
        std::vector<int16_t> values;
        values.reserve(input.size());
        // The step through unsigned char keeps high bytes positive: E9 becomes 233, not -23, where
        // char is signed.
        for (char c : input) values.push_back(static_cast<int16_t>(static_cast<unsigned char>(c)));
        m.codeBinary = CodeArray(std::move(values));
        m.useCodeBinary = true;
        return m;
    }

    if (rules.mode == InputMode::Gs1 || rules.mode == InputMode::Gs1Raw) {
        const bool raw = rules.mode == InputMode::Gs1Raw;
        if (rules.binaryEncoder) {
            throw UsageError(std::string(raw ? "--gs1-raw" : "--gs1") +
                             " cannot be combined with binary encoding (--binary or encoding 1): the binary "
                             "encoder writes no FNC1");
        }
        m.code = gs1CodeText(input, raw ? Gs1Syntax::Raw : Gs1Syntax::Bracketed);
        m.processTilde = true;  // the code text marks FNC1 with ~F
        m.segments = {{std::nullopt, "GS1", std::string(input)}};
        return m;
    }

    std::optional<int32_t> eci = rules.eci;
    if (rules.mode == InputMode::Text) {
        // Comes before every conversion of the text, since the steps after it read it as UTF-8.
        if (const auto bad = invalidUtf8At(input)) {
            char hex[8];
            // Without the cast to unsigned char a signed char would be sign-extended and print as
            // 0xFFFFFFE9.
            std::snprintf(hex, sizeof hex, "0x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(input[*bad])));
            throwError(ErrorKind::TypeMismatch, "message: not UTF-8 text at byte " +
                                                    std::to_string(*bad + 1) + " (" + hex +
                                                    "); give --bytes to send the bytes as they are");
        }
        // Text after an ECI escape is converted to that ECI's set.
        if (!eci && rules.processTilde && !rules.binaryEncoder && hasEciEscape(input)) {
            // Only the text before the first ECI escape decides how the message opens: if it fits
            // ISO-8859-1 no ECI is written, otherwise ECI 26 goes in front. What follows the
            // escape has its own set and has no say.
            EscapeLexer lexer(input);
            std::string head;  // the literal text before the first ECI escape
            for (auto piece = lexer.next(); piece != EscapeLexer::Piece::End && piece != EscapeLexer::Piece::Eci;
                 piece = lexer.next()) {
                if (piece == EscapeLexer::Piece::Literal) head += lexer.literal();
            }
            m.code = convertAroundEscapes(input, utf8AsLatin1(head) ? std::nullopt : std::optional<int32_t>(26));
            return m;
        }
        if (!eci) {
            // Text that fits ISO-8859-1 needs no ECI at all. The user's tildes pass unchanged, to
            // be processed or not as the rules say.
            if (auto latin1 = utf8AsLatin1(input)) {
                m.code = std::move(*latin1);
                m.segments = {{std::nullopt, "ISO-8859-1", std::string(input)}};
                return m;
            }
            // Text with live escapes is kept out, because undoubling would damage them and the
            // search would take them for characters. It falls to ECI 26 below, as does text asked
            // to stay in one segment.
            if (!rules.binaryEncoder && !rules.charsets.oneSegment && !(rules.processTilde && hasEscapes(input))) {
                // The text as it reads, in the sets of the shortest stream.
                const std::string text = rules.processTilde ? undoubledTildes(input) : std::string(input);
                const std::vector<TextSegment> segments = charsetSegments(text, rules.charsets);
                m.code = textSegmentsCodeText(segments);
                m.processTilde = true;
                // begin and end index `text`, the copy with single tildes, not `input`; the two
                // differ in length once a pair was undone.
                for (const TextSegment& g : segments) {
                    m.segments.push_back({g.eci ? std::optional<int32_t>(g.set->eci) : std::nullopt,
                                          std::string(g.set->name), text.substr(g.begin, g.end - g.begin)});
                }
                return m;
            }
            eci = 26;  // UTF-8
        }
    } else if (!eci) {
        // Bytes without an ECI pass through as they are; with tilde processing on, the escapes
        // among them are live.
        m.code = std::string(input);
        m.segments = {{std::nullopt, "bytes", std::string(input)}};
        return m;
    }

    // Reached with an ECI set, either asked for or chosen above because the text does not fit
    // ISO-8859-1; rules.eci tells which of the two messages applies.
    if (rules.binaryEncoder) {
        throw UsageError(
            rules.eci ? "--eci cannot be combined with binary encoding (--binary or encoding 1): the "
                        "binary encoder writes no ECI"
                      : "the message has characters beyond U+00FF, which need ECI 26 (UTF-8), but the "
                        "binary encoder (--binary or encoding 1) writes no ECI; drop --binary, or give "
                        "--bytes to send the UTF-8 bytes unmarked");
    }
    std::string body;
    if (rules.processTilde) {
        if (rules.mode != InputMode::Bytes) {
            m.code = convertAroundEscapes(input, *eci);
            return m;
        }
        // Bytes keep the user's escapes and are never converted; the ECI put in front only labels
        // them.
        body = std::string(input);
    } else {
        // Processing was off, but the ECI in front needs it on, so literal tildes are doubled to
        // survive: the bytes "a~b" go out as the ECI's escape and "a~~b".
        body = escapeTildes(rules.mode == InputMode::Bytes ? std::string(input) : convertForEci(input, *eci));
        m.processTilde = true;
    }
    m.code = eciEscape(*eci) + body;
    m.segments = {{*eci, rules.mode == InputMode::Bytes ? "bytes" : setName(*eci), std::string(input)}};
    return m;
}

PreparedMessage prepareSegments(const std::vector<SegmentOption>& segments, const MessageRules& rules) {
    if (rules.binaryEncoder) {
        throw UsageError(
            "--seg cannot be combined with binary encoding (--binary or encoding 1): the binary encoder "
            "writes no ECI");
    }
    std::vector<Segment> converted;
    for (const SegmentOption& s : segments) {
        const std::string option = "--seg " + std::to_string(s.eci) + "," + s.text;
        // Checked first, so the conversion has a set to work with and setName below does not fall
        // back to "bytes".
        if (eciCharset(s.eci) == nullptr) {
            throwError(ErrorKind::TypeMismatch, option + ": kestrin does not know the character set of ECI " +
                                                    std::to_string(s.eci));
        }
        if (const auto bad = invalidUtf8At(s.text)) {
            throwError(ErrorKind::TypeMismatch, option + ": not UTF-8 text at byte " + std::to_string(*bad + 1));
        }
        try {
            converted.push_back({s.eci, convertForEci(s.text, s.eci)});
        } catch (const Error& e) {
            // "message: the character ..." names the segment instead.
            std::string what = e.what();
            const std::string prefix = "message: ";
            if (what.rfind(prefix, 0) == 0) what.erase(0, prefix.size());
            // Thrown anew with the same kind, so a caller that sorts errors by kind sees no
            // difference.
            throw Error(e.kind(), option + ": " + what);
        }
    }
    PreparedMessage m;
    m.code = segmentsCodeText(converted);
    m.processTilde = true;
    // Records the text as the user gave it, in UTF-8, not the converted bytes.
    for (const SegmentOption& s : segments) m.segments.push_back({s.eci, setName(s.eci), s.text});
    return m;
}

}  // namespace kestrin::cli
