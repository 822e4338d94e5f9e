/*
 * Builds the table of characters by code value and set, and answers which set holds a character
 * and which code it has there. The table and a lookup for byte codes are each built once, on first
 * use. Byte codes are answered from the lookup, other values by scanning the table.
 */
#include "kestrin/encoder/charsets.h"

#include <string>

#include "kestrin/core/error.h"

namespace kestrin {

namespace {

// The character table of ISO/IEC 24778: code value r of each set.
CharTable buildCharTable() {
    CharTable t{};
    for (int16_t r = 0; r < 32; ++r) {
        // Column 0 repeats the row number, so a scan can return its code straight from the row; -1
        // marks a cell without a character.
        t[r][0] = r;
        for (int s = 1; s <= 5; ++s) t[r][s] = -1;
    }
    for (int16_t r = 2; r <= 27; ++r) {
        t[r][SET_UPPER] = static_cast<int16_t>('A' + r - 2);
        t[r][SET_LOWER] = static_cast<int16_t>('a' + r - 2);
    }
    t[1][SET_UPPER] = t[1][SET_LOWER] = t[1][SET_MIXED] = t[1][SET_DIGIT] = 32;

    for (int16_t r = 2; r <= 14; ++r) t[r][SET_MIXED] = static_cast<int16_t>(r - 1);    // ^A .. ^M
    for (int16_t r = 15; r <= 19; ++r) t[r][SET_MIXED] = static_cast<int16_t>(r + 12);  // ^[ .. ^_
    const int16_t mixedTail[] = {64, 92, 94, 95, 96, 124, 126, 127};
    for (int16_t k = 0; k < 8; ++k) t[20 + k][SET_MIXED] = mixedTail[k];

    t[1][SET_PUNCT] = 13;
    // Pairs are stored as first * 256 + second, here 3338. They lie above 255 and so are found by
    // the scan, not by the byte lookup.
    t[2][SET_PUNCT] = 13 * 256 + 10;   // CR LF
    t[3][SET_PUNCT] = '.' * 256 + ' ';
    t[4][SET_PUNCT] = ',' * 256 + ' ';
    t[5][SET_PUNCT] = ':' * 256 + ' ';
    for (int16_t r = 6; r <= 20; ++r) t[r][SET_PUNCT] = static_cast<int16_t>(r + 27);  // ! .. /
    for (int16_t r = 21; r <= 26; ++r) t[r][SET_PUNCT] = static_cast<int16_t>(r + 37);  // : .. ?
    t[27][SET_PUNCT] = '[';
    t[28][SET_PUNCT] = ']';
    t[29][SET_PUNCT] = '{';
    t[30][SET_PUNCT] = '}';

    for (int16_t r = 2; r <= 11; ++r) t[r][SET_DIGIT] = static_cast<int16_t>('0' + r - 2);
    t[12][SET_DIGIT] = ',';
    t[13][SET_DIGIT] = '.';
    return t;
}

// Goes row by row, so a character found in several sets gets the one where its code is lowest,
// with the lower column winning a tie. A comma is 12 in the digit set and 17 in punctuation, so
// the digit set is returned.
int16_t scanCharSet(const CharTable& t, int16_t c) {
    for (const auto& row : t) {
        for (int s = 1; s <= 5; ++s) {
            if (row[s] == c) return static_cast<int16_t>(s);
        }
    }
    return -1;
}

// With cset 0 this searches the code column itself and returns c for 0 to 31. No match gives -1.
int16_t scanInSet(const CharTable& t, int16_t c, int16_t cset) {
    for (const auto& row : t) {
        if (row[cset] == c) return row[0];
    }
    return -1;
}

// The answers of both scans for the byte codes 0..255, computed once by the
// scans themselves so that the fast path cannot disagree with them.
struct ByteLookup {
    // int8_t is enough: the answers are sets 1 to 5, codes 0 to 31, or -1.
    int8_t charSet[256];
    int8_t inSet[6][256];
};

const ByteLookup& byteLookup() {
    // A local static is initialized once, even with several threads calling, and charTable() is
    // complete before the scans read it.
    static const ByteLookup lookup = [] {
        ByteLookup l{};
        const CharTable& t = charTable();
        for (int16_t c = 0; c < 256; ++c) {
            l.charSet[c] = static_cast<int8_t>(scanCharSet(t, c));
            for (int16_t s = 0; s <= 5; ++s) l.inSet[s][c] = static_cast<int8_t>(scanInSet(t, c, s));
        }
        return l;
    }();
    return lookup;
}

}  // namespace

const CharTable& charTable() {
    static const CharTable table = buildCharTable();
    return table;
}

int16_t findCharSet(int16_t c) {
    if (c >= 0 && c <= 255) return byteLookup().charSet[c];
    return scanCharSet(charTable(), c);
}

int16_t findInSet(int16_t c, int16_t cset) {
    // Checked before either path, since cset indexes both the lookup and the table rows directly.
    if (cset < 0 || cset > 5) {
        throwError(ErrorKind::Subscript, "subscript out of range: character set " + std::to_string(cset) +
                                             " (the table has columns 0 to 5)");
    }
    if (c >= 0 && c <= 255) return byteLookup().inSet[cset][c];
    return scanInSet(charTable(), c, cset);
}

}  // namespace kestrin
