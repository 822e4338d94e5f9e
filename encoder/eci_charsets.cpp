/*
 * Turns UTF-8 text into the bytes of a character set chosen by its ECI number or by name. One
 * table, ENTRIES, drives it, and a set's position there is the index shared by SETS, BY_ECI, the
 * reverse tables and the bits of the page masks. convertUtf8 decodes one code point at a time and
 * hands it to encodeCodePoint, which either computes the bytes or looks them up in a reverse
 * table. The reverse tables are derived from the forward ones on first use and then kept.
 */
#include "kestrin/encoder/eci_charsets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/core/utf8.h"
#include "kestrin/encoder/eci_charset_pages.h"

#include "eci_tables/big5.inc"
#include "eci_tables/cp1250.inc"
#include "eci_tables/cp1251.inc"
#include "eci_tables/cp1252.inc"
#include "eci_tables/cp1256.inc"
#include "eci_tables/cp437.inc"
#include "eci_tables/euc_kr.inc"
#include "eci_tables/gb18030.inc"
#include "eci_tables/gb2312.inc"
#include "eci_tables/iso8859_10.inc"
#include "eci_tables/iso8859_11.inc"
#include "eci_tables/iso8859_13.inc"
#include "eci_tables/iso8859_14.inc"
#include "eci_tables/iso8859_15.inc"
#include "eci_tables/iso8859_16.inc"
#include "eci_tables/iso8859_2.inc"
#include "eci_tables/iso8859_3.inc"
#include "eci_tables/iso8859_4.inc"
#include "eci_tables/iso8859_5.inc"
#include "eci_tables/iso8859_6.inc"
#include "eci_tables/iso8859_7.inc"
#include "eci_tables/iso8859_8.inc"
#include "eci_tables/iso8859_9.inc"
#include "eci_tables/shift_jis.inc"

namespace kestrin {

namespace {

// Decides how encodeCodePoint gets the bytes: Single, Double and Gb18030 look them up in a reverse
// table, the other kinds compute them from the code point alone.
enum class Kind : uint8_t { Latin1, Ascii, Single, Double, Gb18030, Utf8, Utf16be, Utf16le, Utf32be, Utf32le };

// What the forward tables of a set are: single-byte sets have `single` only.
struct Source {
    const char16_t* single = nullptr;  // 256 code points, 0xFFFF for none
    const char16_t* pairs = nullptr;   // two-byte codes, row by row
    // Both ranges include their last value; trailFirst and trailLast also fix the row length of
    // `pairs`.
    uint8_t leadFirst = 0, leadLast = 0, trailFirst = 0, trailLast = 0;
};

struct Entry {
    EciCharset set;
    Kind kind;
    Source source;
};

// The null `pairs` makes buildReverse stop after the single bytes.
#define KESTRIN_SINGLE(t) Source{eci_tables::t, nullptr, 0, 0, 0, 0}
#define KESTRIN_DOUBLE(t)                                                                           \
    Source{eci_tables::t##_single, eci_tables::t##_pairs, eci_tables::t##_lead_first, eci_tables::t##_lead_last, \
           eci_tables::t##_trail_first, eci_tables::t##_trail_last}
#define KESTRIN_COMPUTED() Source{}

constexpr Entry ENTRIES[] = {
#define KESTRIN_ECI_SET(eci, name, most, kind, source) Entry{EciCharset{eci, name, most}, Kind::kind, source},
#include "eci_tables/sets.inc"
#undef KESTRIN_ECI_SET
};

#undef KESTRIN_SINGLE
#undef KESTRIN_DOUBLE
#undef KESTRIN_COMPUTED

// Doubles as the "no such set" result of entryIndex, being one past the last valid index.
constexpr std::size_t SET_COUNT = std::size(ENTRIES);

// Copies the public part of the entries into an array of its own, so that eciCharsets() can hand
// out a contiguous span without kinds and tables.
constexpr std::array<EciCharset, SET_COUNT> makeSets() {
    std::array<EciCharset, SET_COUNT> sets{};
    for (std::size_t i = 0; i < SET_COUNT; ++i) sets[i] = ENTRIES[i].set;
    return sets;
}

constexpr std::array<EciCharset, SET_COUNT> SETS = makeSets();

// Must be at least the largest ECI number in ENTRIES: a larger one would index past the array in
// makeByEci, which fails to compile because BY_ECI is a constant.
constexpr int32_t LARGEST_ECI = 170;

// The entry of each ECI number up to LARGEST_ECI, -1 for none.
constexpr std::array<int8_t, LARGEST_ECI + 1> makeByEci() {
    std::array<int8_t, LARGEST_ECI + 1> byEci{};
    // Index 0 is a real entry, so the zeros of the initialisation cannot mean "none".
    for (auto& e : byEci) e = -1;
    for (std::size_t i = 0; i < SET_COUNT; ++i) byEci[static_cast<std::size_t>(ENTRIES[i].set.eci)] = static_cast<int8_t>(i);
    return byEci;
}

constexpr std::array<int8_t, LARGEST_ECI + 1> BY_ECI = makeByEci();

// The reverse of a table set: for each code point of the Basic Multilingual
// Plane a 16-bit code, 0 when the set lacks it, b + 1 for the single byte b,
// and lead << 8 | trail for a two-byte code (leads are 0x81 or more).  The
// planes are cut in pages of 256 code points; pages without any code share
// page 0.
struct Reverse {
    std::array<uint16_t, 256> pageOf{};
    // Page 0 exists from the start and stays all zeros, so get() needs no test for a missing page.
    std::vector<uint16_t> codes = std::vector<uint16_t>(256, 0);

    // Needs cp below 0x10000. A page is added when its first code point arrives: if U+20AC is the
    // first of all, page 0x20 becomes page 1, `codes` grows from 256 to 512 and the slot is 256 +
    // 0xAC = 428.
    void put(char32_t cp, uint16_t code) {
        const std::size_t page = cp >> 8;
        if (pageOf[page] == 0) {
            pageOf[page] = static_cast<uint16_t>(codes.size() / 256);
            codes.resize(codes.size() + 256, 0);
        }
        // The reference is taken after the resize, which may move the storage.
        uint16_t& slot = codes[pageOf[page] * std::size_t{256} + (cp & 0xFF)];
        // The first code put for a code point stays. As buildReverse goes upwards and puts single
        // bytes before pairs, a code point with several codes gets its single byte, or else its
        // lowest pair.
        if (slot == 0) slot = code;
    }

    uint16_t get(char32_t cp) const noexcept {
        return codes[pageOf[cp >> 8] * std::size_t{256} + (cp & 0xFF)];
    }
};

constexpr char16_t NO_CODE_POINT = 0xFFFF;

std::vector<Reverse> buildReverse() {
    // Computed sets keep an empty Reverse, so that the index still matches ENTRIES.
    std::vector<Reverse> all(SET_COUNT);
    for (std::size_t i = 0; i < SET_COUNT; ++i) {
        const Source& s = ENTRIES[i].source;
        if (ENTRIES[i].kind != Kind::Single && ENTRIES[i].kind != Kind::Double && ENTRIES[i].kind != Kind::Gb18030) {
            continue;
        }
        Reverse& r = all[i];
        for (unsigned b = 0; b < 256; ++b) {
            // The + 1 keeps byte 0 apart from "no code": byte 0x00 is stored as 1 and byte 0xFF as
            // 0x100.
            if (s.single[b] != NO_CODE_POINT) r.put(s.single[b], static_cast<uint16_t>(b + 1));
        }
        if (s.pairs == nullptr) continue;
        // Length of a row, with trails that have no character included. For trails 0x40 to 0xFE it
        // is 191, so the second lead with trail 0x41 is found at 1 * 191 + 1 = 192.
        const unsigned width = unsigned{s.trailLast} - s.trailFirst + 1;
        for (unsigned lead = s.leadFirst; lead <= s.leadLast; ++lead) {
            for (unsigned trail = s.trailFirst; trail <= s.trailLast; ++trail) {
                const char16_t cp = s.pairs[(lead - s.leadFirst) * width + (trail - s.trailFirst)];
                if (cp != NO_CODE_POINT) r.put(cp, static_cast<uint16_t>(lead << 8 | trail));
            }
        }
    }
    return all;
}

const std::vector<Reverse>& reverseTables() {
    static const std::vector<Reverse> tables = buildReverse();
    return tables;
}

// Goes by the ECI number alone, so a caller's own copy of an EciCharset works as well; the name
// plays no part.
std::size_t entryIndex(const EciCharset& set) noexcept {
    if (set.eci >= 0 && set.eci <= LARGEST_ECI) {
        const int8_t i = BY_ECI[static_cast<std::size_t>(set.eci)];
        if (i >= 0) return static_cast<std::size_t>(i);
    }
    return SET_COUNT;
}

// The four bytes of GB 18030's linear index `index` from 81 30 81 30.
std::size_t fourBytes(uint32_t index, uint8_t* out) noexcept {
    // The index is split into mixed-radix digits, last byte first, with 10, 126 and 10 values for
    // the three lower bytes. Index 189000 leaves 0, 0 and 0 and then 15, which gives 90 30 81 30.
    out[3] = static_cast<uint8_t>(0x30 + index % 10);
    index /= 10;
    out[2] = static_cast<uint8_t>(0x81 + index % 126);
    index /= 126;
    out[1] = static_cast<uint8_t>(0x30 + index % 10);
    index /= 10;
    out[0] = static_cast<uint8_t>(0x81 + index);
    return 4;
}

std::size_t gb18030FourBytes(char32_t cp, uint8_t* out) noexcept {
    // Beyond the BMP the codes count on from 90 30 81 30.
    if (cp >= 0x10000) return fourBytes(189000 + static_cast<uint32_t>(cp - 0x10000), out);
    // The last run that starts at or before cp.
    const auto* runs = eci_tables::gb18030_quad_runs;
    const auto* end = runs + std::size(eci_tables::gb18030_quad_runs);
    // Each run holds its first code point, its last one and the linear index of the first. The
    // search relies on the runs being sorted by first code point.
    const auto* it = std::upper_bound(runs, end, cp, [](char32_t c, const uint16_t (&run)[3]) { return c < run[0]; });
    if (it == runs) return 0;
    --it;
    // Code points in a gap between two runs have no four-byte code here.
    if (cp > (*it)[1]) return 0;
    return fourBytes((*it)[2] + static_cast<uint32_t>(cp - (*it)[0]), out);
}

std::size_t put16(char16_t unit, bool bigEndian, uint8_t* out) noexcept {
    out[bigEndian ? 0 : 1] = static_cast<uint8_t>(unit >> 8);
    out[bigEndian ? 1 : 0] = static_cast<uint8_t>(unit & 0xFF);
    return 2;
}

// Code points from 0x10000 up become a surrogate pair, high half first in both byte orders; only
// the bytes inside each unit swap. U+1F600 gives v = 0xF600 and the units D83D DE00, so D8 3D DE
// 00 or 3D D8 00 DE.
std::size_t utf16(char32_t cp, bool bigEndian, uint8_t* out) noexcept {
    if (cp < 0x10000) return put16(static_cast<char16_t>(cp), bigEndian, out);
    const char32_t v = cp - 0x10000;
    put16(static_cast<char16_t>(0xD800 + (v >> 10)), bigEndian, out);
    put16(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), bigEndian, out + 2);
    return 4;
}

std::size_t utf32(char32_t cp, bool bigEndian, uint8_t* out) noexcept {
    // Here i counts from the lowest byte, so big-endian output is filled from the back.
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<uint8_t>(cp >> (8 * i));
        out[bigEndian ? 3 - i : i] = byte;
    }
    return 4;
}

// Does not check cp; encodeCodePoint has already refused surrogates and values above 0x10FFFF.
// U+20AC becomes E2 82 AC.
std::size_t utf8(char32_t cp, uint8_t* out) noexcept {
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

// A name folded for comparison: lower case, without '-', '_', ' ' and '.'.
std::string folded(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '.') continue;
        // Only ASCII letters are lowered, so the result does not depend on the locale:
        // "ISO-8859-1" becomes "iso88591".
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// The lookup compares `name` as it stands with the folded key, so an alias written with a capital
// or a hyphen would never match.
struct Alias {
    std::string_view name;  // folded
    int32_t eci;
};

// Other names of the sets (the canonical names match too, folded).
constexpr Alias ALIASES[] = {
    {"latin1", 3},       {"l1", 3},          {"iso88591", 3},    {"latin2", 4},      {"l2", 4},
    {"latin3", 5},       {"l3", 5},          {"latin4", 6},      {"l4", 6},          {"cyrillic", 7},
    {"arabic", 8},       {"greek", 9},       {"hebrew", 10},     {"latin5", 11},     {"l5", 11},
    {"latin6", 12},      {"l6", 12},         {"thai", 13},       {"tis620", 13},     {"latin7", 15},
    {"l7", 15},          {"latin8", 16},     {"l8", 16},         {"latin9", 17},     {"l9", 17},
    {"latin10", 18},     {"l10", 18},        {"cp1250", 21},     {"win1250", 21},    {"cp1251", 22},
    {"win1251", 22},     {"cp1252", 23},     {"win1252", 23},    {"cp1256", 24},     {"win1256", 24},
    {"cp437", 2},        {"ibm437", 2},      {"437", 2},         {"ascii", 27},      {"usascii", 27},
    {"sjis", 20},        {"shiftjis", 20},   {"big5", 28},       {"euccn", 29},      {"gb2312", 29},
    {"euckr", 30},       {"gb18030", 32},    {"utf8", 26},       {"utf16be", 25},    {"utf16le", 33},
    {"utf32be", 34},     {"utf32le", 35},
};

}  // namespace

std::span<const EciCharset> eciCharsets() noexcept { return SETS; }

// The pointer leads into the constant SETS and stays valid for the whole run; null means that no
// set has this number.
const EciCharset* eciCharsetByEci(int32_t eci) noexcept {
    if (eci < 0 || eci > LARGEST_ECI) return nullptr;
    const int8_t i = BY_ECI[static_cast<std::size_t>(eci)];
    return i < 0 ? nullptr : &SETS[static_cast<std::size_t>(i)];
}

const EciCharset* eciCharsetByName(std::string_view name) noexcept {
    if (name.size() > 40) return nullptr;
    std::string key;
    try {
        key = folded(name);
    } catch (...) {
        return nullptr;
    }
    // Canonical names are tried first, so an alias cannot take over the name of a set.
    for (const EciCharset& set : SETS) {
        if (folded(set.name) == key) return &set;
    }
    for (const Alias& a : ALIASES) {
        if (a.name == key) return eciCharsetByEci(a.eci);
    }
    return nullptr;
}

// Bit i stands for the set at position i of eciCharsets(). A clear bit is certain, a set bit only
// a hint, because a whole page of 256 code points shares one mask: the ASCII bit is set for U+00E9
// too, though encodeCodePoint returns 0 there.
uint64_t eciCharsetsMayHold(char32_t cp) noexcept {
    // The masks have one bit per set in 64 bits.
    static_assert(SET_COUNT <= 64);
    // Per page of the Basic Multilingual Plane, and for the planes beyond.
    static const auto pages = [] {
        std::array<uint64_t, 257> masks{};
        const std::vector<Reverse>& reverse = reverseTables();
        for (std::size_t i = 0; i < SET_COUNT; ++i) {
            const uint64_t bit = uint64_t{1} << i;
            switch (ENTRIES[i].kind) {
                case Kind::Latin1:
                case Kind::Ascii:
                    masks[0] |= bit;
                    break;
                case Kind::Single:
                case Kind::Double:
                    for (std::size_t p = 0; p < 256; ++p) {
                        // Page number 0 marks a page in which the set has no code.
                        if (reverse[i].pageOf[p] != 0) masks[p] |= bit;
                    }
                    break;
                case Kind::Gb18030:
                case Kind::Utf8:
                case Kind::Utf16be:
                case Kind::Utf16le:
                case Kind::Utf32be:
                case Kind::Utf32le:
                    // Reaches the extra element 256 as well, the one for code points beyond the
                    // BMP.
                    for (auto& m : masks) m |= bit;
                    break;
            }
        }
        return masks;
    }();
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return pages[cp < 0x10000 ? cp >> 8 : 256];
}

// Returns the number of bytes written, 1 to 4, or 0 when the set lacks cp or is unknown. `out`
// needs room for 4 bytes whatever the set.
std::size_t encodeCodePoint(const EciCharset& set, char32_t cp, uint8_t* out) noexcept {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    const std::size_t i = entryIndex(set);
    if (i == SET_COUNT) return 0;
    switch (ENTRIES[i].kind) {
        case Kind::Latin1:
        case Kind::Ascii:
            if (cp >= (ENTRIES[i].kind == Kind::Latin1 ? 0x100u : 0x80u)) return 0;
            out[0] = static_cast<uint8_t>(cp);
            return 1;
        case Kind::Utf8:
            return utf8(cp, out);
        case Kind::Utf16be:
            return utf16(cp, true, out);
        case Kind::Utf16le:
            return utf16(cp, false, out);
        case Kind::Utf32be:
            return utf32(cp, true, out);
        case Kind::Utf32le:
            return utf32(cp, false, out);
        case Kind::Single:
        case Kind::Double:
        case Kind::Gb18030:
            break;
    }
    // The reverse tables cover only the BMP; larger code points must not reach get().
    if (cp < 0x10000) {
        const uint16_t code = reverseTables()[i].get(cp);
        if (code != 0) {
            // Single bytes are stored as 1 to 0x100 and pairs start at 0x8100, so the value alone
            // tells them apart: 0x42 is the byte 0x41.
            if (code <= 0x100) {
                out[0] = static_cast<uint8_t>(code - 1);
                return 1;
            }
            out[0] = static_cast<uint8_t>(code >> 8);
            out[1] = static_cast<uint8_t>(code & 0xFF);
            return 2;
        }
    }
    // Four bytes are tried only after the one- and two-byte codes, so GB 18030 text gets the
    // shorter code where there is one.
    return ENTRIES[i].kind == Kind::Gb18030 ? gb18030FourBytes(cp, out) : 0;
}

// Gives one byte per code point, or nothing at all as soon as one is malformed or above U+00FF.
// The leads C2 and C3 cover exactly U+0080 to U+00FF.
std::optional<std::string> utf8AsLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // The ++i consumes the continuation byte. C3 A9 gives 0xC0 | 0x29 = 0xE9.
            out += static_cast<char>(((b & 0x03u) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Stops with an error at the first byte sequence or character it cannot convert, so no partial
// text is returned; empty text gives an empty string.
std::string convertUtf8(std::string_view utf8Text, const EciCharset& set) {
    std::string out;
    // Only a first guess: in UTF-32 an ASCII text grows to four times its size.
    out.reserve(utf8Text.size());
    uint8_t bytes[4];
    for (std::size_t pos = 0; pos < utf8Text.size();) {
        const auto [cp, len] = decodeUtf8At(utf8Text, pos);
        // A length of 0 marks malformed input; going on with it would leave `pos` where it is and
        // never end the loop.
        if (len == 0) {
            throwError(ErrorKind::InvalidArgument,
                       "the text is not UTF-8 at byte " + std::to_string(pos + 1));
        }
        const std::size_t n = encodeCodePoint(set, cp, bytes);
        if (n == 0) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
            throwError(ErrorKind::TypeMismatch, std::string("the character ") + name + " at byte " +
                                                    std::to_string(pos + 1) + " is not in " + std::string(set.name) +
                                                    " (ECI " + std::to_string(set.eci) + ")");
        }
        out.append(reinterpret_cast<const char*>(bytes), n);
        // Advances by the bytes read, not by the n bytes written; the two often differ.
        pos += len;
    }
    return out;
}

}  // namespace kestrin
