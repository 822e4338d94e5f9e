/*
 * Reads the user's input and turns it into the code text or byte array the control takes. Input
 * comes whole through readInput or line by line through LineReader, and both open it with
 * openInput and hold a message to MAX_MESSAGE_BYTES. prepareMessage then picks a path by input
 * mode: it checks the UTF-8, settles the character set and rewrites tildes so that an ECI escape
 * can stand in front. prepareSegments does the same for text that arrives already split by ECI.
 * Both keep the text as the user gave it, with its set name, beside the encoded form.
 */
#include "text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "eci_charsets.h"
#include "kestrin/core/error.h"
#include "kestrin/encoder/gs1.h"
#include "kestrin/encoder/segments.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin::cli {

namespace {

// True for 0x80 to 0xBF, the bytes that follow the first byte of a UTF-8 character.
bool isContinuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

// Tilde processing is on and an ECI goes in front: the user's escapes are
// kept as they are, the literal text between them is converted to the
// ECI's character set, and any tilde byte the conversion yields is
// doubled.  The escape syntax is that of the control's tilde processing.
std::string convertAroundEscapes(std::string_view text, int32_t eci) {
    std::string out;
    std::string run;  // literal UTF-8 text waiting to be converted
    // Converts the pending run and doubles its tildes. It has to run before an escape is appended,
    // or the literal text would land behind that escape.
    auto flush = [&] {
        if (!run.empty()) out += escapeTildes(convertForEci(run, eci));
        run.clear();
    };
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Going byte by byte is enough here, since no byte of a multi-byte UTF-8 character equals
        // '~'.
        if (text[i] != '~') {
            run += text[i++];
            continue;
        }
        if (i + 1 >= n) {  // a trailing tilde is dropped
            ++i;
            continue;
        }
        const char c2 = text[i + 1];
        std::size_t escape = 0;
        // A doubled tilde joins the run as one literal tilde, and flush doubles it again after the
        // conversion. So "a~~b~F" collects "a~b", gives "a~~b" and then takes ~F over unchanged.
        if (c2 == '~') {
            run += '~';
            i += 2;
            continue;
        }
        // Only the letter and the length are tested, not the digits. An escape cut short by the
        // end of the text, such as "~d12", keeps length 0 and loses its tilde, leaving "d12" as
        // literal text.
        if ((c2 == 'E' || c2 == 'e') && i + 8 <= n)
            escape = 8;
        else if (c2 == 'F' || c2 == 'f')
            escape = 2;
        else if ((c2 == 'D' || c2 == 'd') && i + 5 <= n)
            escape = 5;
        if (escape == 0) {  // not an escape: the tilde is dropped
            ++i;
            continue;
        }
        flush();
        out.append(text.substr(i, escape));
        i += escape;
    }
    flush();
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
    const bool standardInput = fileName == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throwError(ErrorKind::Io, sourceName(fileName) + ": cannot open the file: " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno before the message is built.
        const int error = errno;
        if (!standardInput) ::close(fd);
        throwError(ErrorKind::Io, "cannot read " + sourceName(fileName) + ": " + std::strerror(error));
    }
    if (S_ISDIR(st.st_mode)) {
        if (!standardInput) ::close(fd);
        throwError(ErrorKind::Io, sourceName(fileName) + ": is a folder, not a file");
    }
    // The size is a hint for reserving memory; the readers still go on until read reports the end.
    size = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    return fd;
}

constexpr std::size_t CHUNK = 64 * 1024;

}  // namespace

std::string readInput(const std::string& fileName) {
    std::size_t size = 0;
    const int fd = openInput(fileName, size);
    // Closes the file on each way out, the throws in the loop included. Standard input belongs to
    // the process and stays open.
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, fileName != "-"};

    std::string content;
    // Capped so that a huge file does not claim its full size in memory before the length check
    // refuses it.
    content.reserve(std::min(size, MAX_MESSAGE_BYTES + 1));
    std::string chunk(CHUNK, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A signal merely repeats the read here, unlike in LineReader::fill, where it ends the
        // input.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwError(ErrorKind::Io, "cannot read " + sourceName(fileName) + ": " + std::strerror(errno));
        if (n == 0) break;
        content.append(chunk.data(), static_cast<std::size_t>(n));
        // Checked after each chunk, so an endless pipe is refused once it passes the limit, with
        // at most one chunk held beyond it.
        if (content.size() > MAX_MESSAGE_BYTES) {
            throwError(ErrorKind::MessageTooLong, "message too long: " + sourceName(fileName) +
                                                      " holds more than " + std::to_string(MAX_MESSAGE_BYTES) +
                                                      " bytes, more than any symbol can hold");
        }
    }
    return content;
}

// True for a pipe, a regular file or a socket. A terminal, a closed descriptor and a device such
// as /dev/null give false, so a caller does not take them for a message.
bool standardInputCarriesMessage() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0 || ::isatty(STDIN_FILENO)) return false;
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Takes off one line end at most: "a\r\n" gives "a", "a\n\n" gives "a\n", and a lone "\r" at the
// end stays. The result is a view into the caller's text, which must outlive it.
std::string_view dropFinalLineEnd(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    return text;
}

std::string_view dropByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// If openInput throws, the destructor does not run; openInput has by then closed what it opened
// itself.
LineReader::LineReader(const std::string& fileName)
    : name_(sourceName(fileName)), fd_(openInput(fileName, size_)), ownFd_(fileName != "-") {}

LineReader::~LineReader() {
    if (ownFd_) ::close(fd_);
}

// Appends what one read gives.  A read interrupted by a signal ends the
// input, so that a batch told to stop does not wait for more lines.
bool LineReader::fill() {
    // The buffer grows by a chunk, the read goes behind the bytes already there, and the second
    // resize cuts off what was not filled. A failed read counts as 0 bytes, which restores the old
    // length.
    const std::size_t old = buffer_.size();
    buffer_.resize(old + CHUNK);
    const ssize_t n = ::read(fd_, buffer_.data() + old, CHUNK);
    buffer_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno != EINTR) throwError(ErrorKind::Io, "cannot read " + name_ + ": " + std::strerror(errno));
    if (n <= 0) end_ = true;
    return n > 0;
}

// Gives the next line, or nullopt at the end. Bytes before start_ have been returned already;
// those from start_ on are waiting. The loop looks for a line end in them and calls fill until it
// finds one or the input ends, so "a\nb" gives "a" and then "b" although the second has no line
// end.
std::optional<InputLine> LineReader::next() {
    const auto tooLong = [&] {
        throwError(ErrorKind::MessageTooLong, "message too long: line " + std::to_string(number_ + 1) + " of " +
                                                  name_ + " has more than " + std::to_string(MAX_MESSAGE_BYTES) +
                                                  " bytes, more than any symbol can hold");
    };
    // Where the search resumes. After a fill only the new bytes are searched, so a long line is
    // not scanned again from its start with each chunk.
    std::size_t searched = start_;
    for (;;) {
        const std::size_t lineEnd = buffer_.find('\n', searched);
        const bool complete = lineEnd != std::string::npos;
        if (complete || end_) {
            // Nothing is left behind the last line end, so no empty extra line is reported.
            if (!complete && start_ == buffer_.size()) return std::nullopt;
            const std::size_t stop = complete ? lineEnd : buffer_.size();
            std::string text = buffer_.substr(start_, stop - start_);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            // Measured without the line end, so a line of exactly MAX_MESSAGE_BYTES is accepted
            // with "\n" or "\r\n" behind it.
            if (text.size() > MAX_MESSAGE_BYTES) tooLong();
            const std::size_t next = complete ? stop + 1 : stop;
            // Counts the line end too, so consumed_ follows the position in the input and not the
            // length of the texts.
            consumed_ += next - start_;
            start_ = next;
            return InputLine{++number_, std::move(text)};
        }
        // No line end yet: the line so far must leave room for one.
        if (buffer_.size() - start_ > MAX_MESSAGE_BYTES + 1) tooLong();
        // Returned lines are dropped only when more input is needed, which leaves just the
        // unfinished line to move. The search position must be taken before fill makes the buffer
        // longer.
        buffer_.erase(0, start_);
        start_ = 0;
        searched = buffer_.size();
        fill();
    }
}

namespace {

bool isDigits(std::string_view s, std::size_t count) {
    return s.size() == count && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The bytes from `from` up to `to`, widened to whole UTF-8 characters.
std::string_view wholeCharacters(std::string_view text, std::size_t from, std::size_t to) {
    // The end is clamped to the text and then moved past continuation bytes, so that an error
    // message does not show half a character.
    to = std::min(to, text.size());
    while (to < text.size() && isContinuation(static_cast<unsigned char>(text[to]))) ++to;
    return text.substr(from, to - from);
}

}  // namespace

// Throws UsageError at the first tilde that starts no valid escape. Positions in the message count
// characters, not bytes: continuation bytes add nothing, and an escape counts with its full
// written length.
void checkTildeEscapes(std::string_view text) {
    std::size_t character = 0;  // 1-based position of text[i]
    for (std::size_t i = 0; i < text.size();) {
        if (!isContinuation(static_cast<unsigned char>(text[i]))) ++character;
        if (text[i] != '~') {
            ++i;
            continue;
        }
        const auto refuse = [&](std::string_view escape, const std::string& rule) {
            throw UsageError("the escape '" + shownValue(escape, 16) + "' at character " +
                             std::to_string(character) + ": " + rule +
                             "; write ~~ for a tilde, or give --no-tilde to take tildes literally");
        };
        if (i + 1 == text.size()) refuse("~", "a tilde at the end starts no escape");
        const char c2 = text[i + 1];
        // The tilde was counted at the top of the loop, so two-character escapes add one more
        // here; ~dNNN adds 4 and ~ENNNNNN adds 7 in the same way.
        if (c2 == '~' || c2 == 'F' || c2 == 'f') {
            i += 2;
            ++character;
        } else if (c2 == 'd' || c2 == 'D') {
            // Near the end of the text substr gives fewer than three characters, and isDigits
            // refuses them by length before stoi runs. ~d255 passes and ~d256 is refused.
            const std::string_view field = text.substr(i + 2, 3);
            if (!isDigits(field, 3) || std::stoi(std::string(field)) > 255) {
                refuse(wholeCharacters(text, i, i + 5), "~d takes three digits, 000 to 255");
            }
            i += 5;
            character += 4;
        } else if (c2 == 'E' || c2 == 'e') {
            if (!isDigits(text.substr(i + 2, 6), 6)) {
                refuse(wholeCharacters(text, i, i + 8), "~E takes six digits, 000000 to 999999");
            }
            i += 8;
            character += 7;
        } else {
            refuse(wholeCharacters(text, i, i + 2), "no such escape (the escapes are ~~, ~F, ~dNNN and ~ENNNNNN)");
        }
    }
}

// Decodes character by character and returns the position of the first byte of a bad character,
// even when a later byte of it is the wrong one.
std::optional<std::size_t> invalidUtf8At(std::string_view text) noexcept {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        uint32_t cp = 0;
        // The smallest code point that needs this many bytes; a lower result is an overlong form.
        uint32_t min = 0;
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 lie
        // beyond U+10FFFF, so they fall through to the refusal, as does a stray continuation byte.
        if (b >= 0xC2 && b <= 0xDF)
            extra = 1, cp = b & 0x1Fu, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF)
            extra = 2, cp = b & 0x0Fu, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4)
            extra = 3, cp = b & 0x07u, min = 0x10000;
        else
            return i;
        // The character is cut off by the end of the text.
        if (i + extra >= n) return i;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(c)) return i;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // E0 80 80 decodes to 0, below 0x800, and is overlong; ED A0 80 gives the surrogate
        // U+D800; F4 90 80 80 gives 0x110000, past the last code point.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += extra + 1;
    }
    return std::nullopt;
}

// A byte from 0x80 up becomes two: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). That is why
// twice the length is reserved.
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

// The reverse of latin1ToUtf8. Only the lead bytes 0xC2 and 0xC3 encode U+0080 to U+00FF, so C3 A9
// gives (3 << 6) | 0x29 = 0xE9 and another lead byte ends in nullopt. The second byte is not
// checked, hence the need for valid UTF-8.
std::optional<std::string> utf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
            const auto c = static_cast<unsigned char>(utf8[++i]);
            out += static_cast<char>(((b & 0x03u) << 6) | (c & 0x3Fu));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

namespace {

// Whether text has a tilde that is not half of "~~" (an escape, or a tilde
// that tilde processing drops).
bool hasEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '~') continue;
        if (i + 1 < text.size() && text[i + 1] == '~') {
            // Steps over the pair, so that in "~~~F" the third tilde is seen as the start of an
            // escape.
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// Call this only when hasEscapes is false: it skips whatever follows a tilde, which is right only
// if that is the second of a pair.
std::string undoubledTildes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '~') ++i;  // the second tilde of the pair
    }
    return out;
}

std::string setName(int32_t eci) {
    if (const EciCharset* s = eciCharsetByEci(eci)) return std::string(s->name);
    if (const char* name = eciCharset(eci)) return name;
    return "bytes";
}

}  // namespace

PreparedMessage prepareMessage(std::string_view input, const MessageRules& rules) {
    // Left in place, the mark U+FEFF would lie beyond U+00FF and force an ECI on plain text. Byte
    // positions in later errors count from behind it.
    if (rules.mode == InputMode::Text) input = dropByteOrderMark(input);
    PreparedMessage m;
    m.processTilde = rules.processTilde;

    if (rules.mode == InputMode::CodeBinary) {
        std::vector<int16_t> values;
        values.reserve(input.size());
        // The step through unsigned char keeps bytes in 0 to 255; a signed char 0xFF would
        // otherwise become -1.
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
        // Must come before utf8ToLatin1, which relies on valid UTF-8.
        if (const auto bad = invalidUtf8At(input)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(input[*bad])));
            throwError(ErrorKind::TypeMismatch, "message: not UTF-8 text at byte " +
                                                    std::to_string(*bad + 1) + " (" + hex +
                                                    "); give --bytes to send the bytes as they are");
        }
        if (!eci) {
            // Text that fits ISO-8859-1 goes out without an ECI. The caller's tilde setting stays,
            // and escapes survive the conversion because they are ASCII.
            if (auto latin1 = utf8ToLatin1(input)) {
                m.code = std::move(*latin1);
                m.segments = {{std::nullopt, "ISO-8859-1", std::string(input)}};
                return m;
            }
            // The text is split into several sets only when it holds no escapes of the user. With
            // escapes, with oneSegment or with the binary encoder it goes on as a single ECI 26
            // segment, which the check below refuses for the binary encoder.
            if (!rules.binaryEncoder && !rules.charsets.oneSegment && !(rules.processTilde && hasEscapes(input))) {
                // The text as it reads, in the sets of the shortest stream.
                const std::string text = rules.processTilde ? undoubledTildes(input) : std::string(input);
                const std::vector<TextSegment> segments = charsetSegments(text, rules.charsets);
                m.code = textSegmentsCodeText(segments);
                m.processTilde = true;
                for (const TextSegment& g : segments) {
                    // The segment offsets count in the undoubled text, so the pieces are cut from
                    // that and not from input.
                    m.segments.push_back({g.eci ? std::optional<int32_t>(g.set->eci) : std::nullopt,
                                          std::string(g.set->name), text.substr(g.begin, g.end - g.begin)});
                }
                return m;
            }
            eci = 26;  // UTF-8
        }
    } else if (!eci) {
        m.code = std::string(input);
        m.segments = {{std::nullopt, "bytes", std::string(input)}};
        return m;
    }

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
        // With tilde processing on, bytes pass unchanged and their own escapes take effect, while
        // text is converted only between its escapes.
        body = rules.mode == InputMode::Bytes ? std::string(input) : convertAroundEscapes(input, *eci);
    } else {
        // With it off, literal tildes are doubled before processing is switched on for the ECI
        // escape: "a~b" with ECI 26 becomes "~E000026a~~b".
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
        // An unknown set is refused before convertForEci is asked to convert to it.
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
            // The general prefix is cut only when it stands at the very start. The rethrown error
            // keeps its kind, so callers that sort errors by kind see no difference.
            if (what.rfind(prefix, 0) == 0) what.erase(0, prefix.size());
            throw Error(e.kind(), option + ": " + what);
        }
    }
    PreparedMessage m;
    m.code = segmentsCodeText(converted);
    m.processTilde = true;
    // These entries carry the text as typed, not the converted bytes that went into the code.
    for (const SegmentOption& s : segments) m.segments.push_back({s.eci, setName(s.eci), s.text});
    return m;
}

}  // namespace kestrin::cli
