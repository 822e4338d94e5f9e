// A message too long for one symbol, or a message asked for in N symbols,
// as a structured-append series: each symbol carries the header "index of
// count" (and a file ID if given) and one slice of the message, and a
// reader that joins the series in index order gets the message back.
//
//     kestrin::SeriesOptions series;
//     series.fileId = "TICKET";
//     for (const kestrin::Symbol& s : kestrin::encodeSeries(longText, {}, series)) print(s);
//
// The message is split on whole characters of the character set in force
// (a UTF-8, Shift JIS, UTF-16 ... character is never cut), never inside a
// tilde escape, and a slice that starts where an ECI is in force begins
// with that ECI, so that each symbol reads as exactly its slice.  A GS1
// message (FNC1 first) has FNC1 first in every symbol, so that each reads
// as GS1 and a later FNC1 as its separator; elsewhere a later FNC1 stays
// behind at least two characters of its symbol (a reader takes FNC1 in
// the first or second place for a flag).  The binary encoder's bytes and
// a CodeBinary array are split anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/export.h"
#include "kestrin/kestrin.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// The most symbols a series has: the header counts in the letters A to Z.
inline constexpr int16_t MAX_SERIES_SYMBOLS = 26;

struct SeriesOptions {
    // 0: as few symbols as the message needs (a message that fits one
    // symbol is that one symbol, without a header); 2..26: exactly that
    // many symbols.
    int16_t count = 0;
    // The file ID every symbol's header carries: printable ASCII without
    // a space; empty for none.
    std::string fileId;
};

// One symbol of a series and the slice of the message it carries.
struct SeriesPart {
    Symbol symbol;
    // The slice [begin, end) of the message after tilde processing (one
    // position per byte, FNC1 or ECI), or of the CodeBinary array.
    std::size_t begin = 0;
    std::size_t end = 0;
    // The slice as code text to be read with tilde processing on: its
    // bytes with tildes doubled, ~F for FNC1 and ~ENNNNNN for each ECI,
    // behind what it carries (GS1's FNC1, the ECI in force at its start).
    // Empty with UseBinary.
    std::string code;
};

// The series of `message`, the code text as encode() takes it, with
// `options` for every symbol (its structuredAppend is replaced by the
// series' headers).  Every symbol has the size of the largest slice: the
// smallest size the options admit (from PreferredConfiguration up, or
// that size alone without AutoConfigurate) that holds the message in the
// fewest symbols, or in `count` symbols; the header's bits are counted in
// each.  Throws kestrin::Error of kind
//   InvalidArgument  a count outside 0 and 2..26, a message of fewer
//                    characters than the count, a file ID with a space or
//                    a character outside printable ASCII, a Rune, and what
//                    encode() refuses of the options;
//   MessageTooLong   a message that needs more than 26 symbols of the
//                    largest admissible size, or does not fit `count`
//                    symbols of it (with the figures);
//   EmptyMessage, Overflow as encode() throws them.
std::vector<SeriesPart> encodeSeriesParts(std::string_view message, const EncodeOptions& options = {},
                                          const SeriesOptions& series = {});

// The symbols of encodeSeriesParts, in index order.
std::vector<Symbol> encodeSeries(std::string_view message, const EncodeOptions& options = {},
                                 const SeriesOptions& series = {});

}  // namespace kestrin
KESTRIN_PUBLIC_END
