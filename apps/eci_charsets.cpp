/*
 * Looks up an ECI number in a fixed table of iconv names and converts UTF-8 text to that character
 * set. convertForEci() opens an iconv descriptor for one call, feeds it the text and gathers the
 * output in pieces; Converter closes the descriptor when the call ends, also by a thrown error. A
 * character that iconv cannot convert ends the call with an error that names its code point and
 * place.
 */
#include "eci_charsets.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "kestrin/core/error.h"

namespace kestrin::cli {

namespace {

struct EciSet {
    int32_t eci;
    const char* charset;
};

// The registered ECI assignments for character sets.
constexpr EciSet ECI_SETS[] = {
    {2, "CP437"},        {3, "ISO-8859-1"},   {4, "ISO-8859-2"},   {5, "ISO-8859-3"},   {6, "ISO-8859-4"},
    {7, "ISO-8859-5"},   {8, "ISO-8859-6"},   {9, "ISO-8859-7"},   {10, "ISO-8859-8"},  {11, "ISO-8859-9"},
    {12, "ISO-8859-10"}, {13, "ISO-8859-11"}, {15, "ISO-8859-13"}, {16, "ISO-8859-14"}, {17, "ISO-8859-15"},
    {18, "ISO-8859-16"}, {20, "SHIFT_JIS"},   {21, "CP1250"},      {22, "CP1251"},      {23, "CP1252"},
    {24, "CP1256"},      {25, "UTF-16BE"},    {26, "UTF-8"},       {27, "ASCII"},       {28, "BIG5"},
    {29, "GB2312"},      {30, "EUC-KR"},      {32, "GB18030"},     {33, "UTF-16LE"},    {34, "UTF-32BE"},
    {35, "UTF-32LE"},    {170, "ASCII"},
};

// The code point that starts at utf8[pos] (the text is valid UTF-8).
uint32_t codePointAt(std::string_view utf8, std::size_t pos) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    // The lead byte tells how many bytes follow, and the masks keep its payload bits. For E2 82 AC
    // two follow: 0x2 grows to 0x82 and then to 0x20AC.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
    for (int i = 1; i <= extra && pos + static_cast<std::size_t>(i) < utf8.size(); ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(utf8[pos + static_cast<std::size_t>(i)]) & 0x3Fu);
    }
    return cp;
}

// Owns one iconv descriptor; copying is off because two owners would close it twice.
class Converter {
public:
    explicit Converter(const char* to) : cd_(iconv_open(to, "UTF-8")) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as -1, not null, and that value must not reach iconv_close.
    bool ok() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const noexcept { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

const char* eciCharset(int32_t eci) noexcept {
    for (const EciSet& s : ECI_SETS) {
        if (s.eci == eci) return s.charset;
    }
    return nullptr;
}

std::string convertForEci(std::string_view utf8, int32_t eci) {
    const char* charset = eciCharset(eci);
    if (charset == nullptr) {
        throwError(ErrorKind::TypeMismatch, "--eci " + std::to_string(eci) +
                                                ": kestrin does not know that character set; give the bytes "
                                                "with --bytes --eci " +
                                                std::to_string(eci));
    }
    // Text for ECI 26 is UTF-8 already and is returned unchanged, without iconv.
    if (eci == 26) return std::string(utf8);
    const Converter converter(charset);
    if (!converter.ok()) {
        throwError(ErrorKind::TypeMismatch, std::string("--eci ") + std::to_string(eci) +
                                                ": the C library cannot "
                                                "convert to " +
                                                charset + "; give the bytes with --bytes");
    }
    std::string out;
    // Four bytes out for each byte in covers ASCII text in UTF-32, and the 16 spare bytes keep the
    // buffer non-empty. A longer result goes through the E2BIG branch.
    std::vector<char> buffer(4 * utf8.size() + 16);
    // iconv takes a non-const input pointer; it does not write through it.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    while (inLeft > 0) {
        if (iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            // The buffer is full: iconv has moved in and inLeft past what it converted, so the
            // output is saved and the loop goes on from there.
            if (errno == E2BIG) {
                out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
                outPtr = buffer.data();
                outLeft = buffer.size();
                continue;
            }
            // On other errors iconv leaves in at the start of the sequence it could not convert,
            // which gives the offset; the message counts bytes from 1.
            const std::size_t pos = static_cast<std::size_t>(in - utf8.data());
            char cp[16];
            std::snprintf(cp, sizeof cp, "U+%04X", static_cast<unsigned>(codePointAt(utf8, pos)));
            throwError(ErrorKind::TypeMismatch, std::string("message: the character ") + cp + " at byte " +
                                                    std::to_string(pos + 1) + " is not in " + charset +
                                                    " (ECI " + std::to_string(eci) + ")");
        }
    }
    out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
    return out;
}

}  // namespace kestrin::cli
