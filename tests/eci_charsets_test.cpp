// The library's character sets against the C library's iconv converters,
// code point by code point, and the lookups and conversion around them.
#include "kestrin/encoder/eci_charsets.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/encoder/eci_charset_pages.h"

namespace kestrin {
namespace {

// iconv's name for each canonical name.
const std::map<std::string_view, const char*> ICONV_NAMES = {
    {"windows-1250", "CP1250"}, {"windows-1251", "CP1251"}, {"windows-1252", "CP1252"},
    {"windows-1256", "CP1256"}, {"GB2312", "EUC-CN"},       {"US-ASCII", "ASCII"},
};

const char* iconvName(const EciCharset& set) {
    const auto it = ICONV_NAMES.find(set.name);
    return it != ICONV_NAMES.end() ? it->second : set.name.data();  // the names are literals
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The converted bytes, or nothing when iconv refuses the whole input.
    std::string convert(const std::string& in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[64];
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return {};
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
        return std::string(buffer, static_cast<std::size_t>(outPtr - buffer));
    }

private:
    iconv_t cd_;
};

std::string utf32le(char32_t cp) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((cp >> (8 * i)) & 0xFF);
    return s;
}

std::string encoded(const EciCharset& set, char32_t cp) {
    uint8_t out[4] = {};
    const std::size_t n = encodeCodePoint(set, cp, out);
    EXPECT_LE(n, set.maxBytes);
    return std::string(reinterpret_cast<const char*>(out), n);
}

// The byte sequences the tables read otherwise than glibc, because readers
// do: Shift JIS 0x5C and 0x7E are the ASCII characters there.
const std::set<std::pair<std::string_view, std::string>> READ_OTHERWISE = {{"Shift_JIS", "\x5C"}, {"Shift_JIS", "\x7E"}};

// Six two-byte codes of GB 18030 that glibc reads beyond the BMP; the
// library gives those code points their four-byte codes instead, which
// every reader computes alike.
const std::set<std::string> GB18030_LEFT_OUT = {"\xFE\x51", "\xFE\x52", "\xFE\x53", "\xFE\x6C", "\xFE\x76", "\xFE\x91"};

// The sequences that readers read otherwise than glibc, which the tables
// leave out: {canonical name, bytes}.
std::set<std::pair<std::string, std::string>> readerExclusions() {
    std::set<std::pair<std::string, std::string>> out;
    std::ifstream in(KESTRIN_ECI_EXCLUSIONS);
    EXPECT_TRUE(in) << KESTRIN_ECI_EXCLUSIONS;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, hex;
        fields >> name >> hex;
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        out.insert({name, bytes});
    }
    EXPECT_FALSE(out.empty());
    return out;
}

// Every code point of every set: the library's bytes read back through iconv
// as that code point, and where iconv gives a code point bytes that read back
// as it, the library gives the same bytes.  Where they differ, iconv's bytes
// read as another code point (a one-way mapping that a reader would not give
// back), or the readers' exceptions above apply, or readers read iconv's
// bytes otherwise (the exclusions file).
TEST(EciCharsetsAgainstIconv, EveryCodePointOfEverySet) {
    const auto excluded = readerExclusions();
    for (const EciCharset& set : eciCharsets()) {
        SCOPED_TRACE(std::string(set.name));
        Iconv to(iconvName(set), "UTF-32LE");
        Iconv back("UTF-32LE", iconvName(set));
        ASSERT_TRUE(to.ok() && back.ok());
        const char32_t last = set.maxBytes == 1 ? 0xFFFF : 0x10FFFF;
        std::size_t held = 0;
        for (char32_t cp = 0; cp <= last; ++cp) {
            const std::string ours = encoded(set, cp);
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                EXPECT_TRUE(ours.empty()) << "a surrogate";
                continue;
            }
            const std::string theirs = to.convert(utf32le(cp));
            const bool oursOtherwise = READ_OTHERWISE.contains({set.name, ours});
            if (!ours.empty()) {
                ++held;
                if (!oursOtherwise) {
                    ASSERT_EQ(back.convert(ours), utf32le(cp)) << std::hex << "U+" << static_cast<uint32_t>(cp);
                }
            }
            if (ours == theirs || oursOtherwise || READ_OTHERWISE.contains({set.name, theirs})) continue;
            if (ours.empty() && excluded.contains({std::string(set.name), theirs})) continue;
            if (set.eci == 32 && GB18030_LEFT_OUT.contains(theirs)) {
                EXPECT_EQ(ours.size(), 4u);
                continue;
            }
            // iconv's bytes do not read back as cp; the library leaves such a code point out
            // unless another sequence reads back as it.
            ASSERT_FALSE(theirs.empty()) << std::hex << "U+" << static_cast<uint32_t>(cp) << " only in the library";
            ASSERT_NE(back.convert(theirs), utf32le(cp)) << std::hex << "U+" << static_cast<uint32_t>(cp);
        }
        EXPECT_GE(held, 128u);
    }
}

// The four-byte part of GB 18030 beyond the BMP counts on from 90 30 81 30.
TEST(EciCharsets, Gb18030FourByteCodes) {
    const EciCharset& gb = *eciCharsetByEci(32);
    struct Case {
        char32_t cp;
        std::string bytes;
    } cases[] = {
        {0x80, "\x81\x30\x81\x30"},     {0xA5, "\x81\x30\x84\x36"}, {0xFFFF, "\x84\x31\xA4\x39"},
        {0x10000, "\x90\x30\x81\x30"},  {0x1F600, "\x94\x39\xFC\x36"}, {0x10FFFF, "\xE3\x32\x9A\x35"},
        {0x4E00, "\xD2\xBB"},           {'A', "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(gb, c.cp), c.bytes) << std::hex << static_cast<uint32_t>(c.cp);
}

// The quick test of which sets may hold a code point never rules out a set
// that holds it: the character-set search asks only the sets it lets through.
TEST(EciCharsets, MayHoldNeverMissesACodePoint) {
    const std::span<const EciCharset> sets = eciCharsets();
    uint8_t bytes[4];
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 61) {
        const uint64_t may = eciCharsetsMayHold(cp);
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if ((may >> i & 1) == 0) {
                ASSERT_EQ(encodeCodePoint(sets[i], cp, bytes), 0u) << sets[i].name << " " << std::hex << uint32_t{cp};
            }
        }
    }
    // It does rule sets out: Cyrillic is in no Greek, Hebrew or Arabic set.
    const uint64_t cyrillic = eciCharsetsMayHold(U'Ж');
    for (const int32_t eci : {9, 10, 8}) {
        EXPECT_EQ(cyrillic >> (eciCharsetByEci(eci) - sets.data()) & 1, 0u) << eci;
    }
    EXPECT_EQ(eciCharsetsMayHold(0xD800), 0u);
    EXPECT_EQ(eciCharsetsMayHold(0x110000), 0u);
}

TEST(EciCharsets, LookupsByNumberAndName) {
    std::set<int32_t> ecis;
    for (const EciCharset& set : eciCharsets()) {
        EXPECT_TRUE(ecis.insert(set.eci).second) << set.eci;
        EXPECT_EQ(eciCharsetByEci(set.eci), &set);
        EXPECT_EQ(eciCharsetByName(set.name)->name, set.name);
    }
    EXPECT_EQ(eciCharsets().front().eci, 3);
    struct Case {
        std::string_view name;
        int32_t eci;  // 0: no set
    } cases[] = {
        {"utf8", 26},         {"UTF-8", 26},        {"latin1", 3},      {"ISO8859-5", 7},  {"iso_8859-15", 17},
        {"sjis", 20},         {"SHIFT_JIS", 20},    {"cp1251", 22},     {"Windows-1251", 22}, {"big5", 28},
        {"gb2312", 29},       {"gb18030", 32},      {"EUC-KR", 30},     {"utf-16be", 25},  {"ascii", 27},
        {"cp437", 2},         {"latin9", 17},       {"", 0},            {"utf-16", 0},     {"iso-8859-12", 0},
        {"klingon", 0},       {"gbk", 0},
    };
    for (const auto& c : cases) {
        const EciCharset* set = eciCharsetByName(c.name);
        if (c.eci == 0) {
            EXPECT_EQ(set, nullptr) << c.name;
        } else {
            ASSERT_NE(set, nullptr) << c.name;
            EXPECT_EQ(set->eci, c.eci) << c.name;
        }
    }
    for (const int32_t eci : {-1, 0, 1, 14, 19, 31, 36, 169, 171, 899, 999999}) EXPECT_EQ(eciCharsetByEci(eci), nullptr) << eci;
    EXPECT_EQ(eciCharsetByEci(170)->name, "US-ASCII");
}

TEST(EciCharsets, ConvertUtf8) {
    EXPECT_EQ(convertUtf8("Привет", *eciCharsetByEci(7)), "\xBF\xE0\xD8\xD2\xD5\xE2");
    EXPECT_EQ(convertUtf8("日本", *eciCharsetByEci(20)), "\x93\xFA\x96\x7B");
    EXPECT_EQ(convertUtf8("A€", *eciCharsetByEci(25)), std::string("\0A\x20\xAC", 4));
    EXPECT_EQ(convertUtf8("", *eciCharsetByEci(7)), "");
    try {
        convertUtf8("Aé Ж", *eciCharsetByEci(3));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::TypeMismatch);
        EXPECT_STREQ(e.what(), "the character U+0416 at byte 5 is not in ISO-8859-1 (ECI 3)");
    }
    for (const std::string_view bad : {"A\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
        try {
            convertUtf8(bad, *eciCharsetByEci(26));
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
        }
    }
}

TEST(EciCharsets, Utf8AsLatin1) {
    EXPECT_EQ(utf8AsLatin1("A\xC2\xA0\xC3\xA9\xC3\xBF"), std::string("A\xA0\xE9\xFF"));
    EXPECT_EQ(utf8AsLatin1(std::string_view("\0~", 2)), std::string("\0~", 2));
    EXPECT_EQ(utf8AsLatin1(""), std::string());
    // U+0100, a cut sequence, a lead byte without its continuation, a bare
    // continuation byte and an overlong form.
    for (const std::string_view beyond : {"A\xC4\x80", "A\xC3", "\xC3" "A", "\xA9", "\xC1\xBF"})
        EXPECT_EQ(utf8AsLatin1(beyond), std::nullopt) << beyond;
}

}  // namespace
}  // namespace kestrin
