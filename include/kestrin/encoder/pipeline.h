// The encoding pipeline: message and settings to a finished symbol matrix.
#pragma once

#include <cstdint>
#include <string_view>

#include "kestrin/core/bitstring.h"
#include "kestrin/core/export.h"
#include "kestrin/encode_options.h"
#include "kestrin/encoder/tilde.h"
#include "kestrin/stages.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// The data bit stream of the message (tilde escapes, text or binary encoder,
// structured-append header); fills controlChars.  Throws kestrin::Error:
// InvalidArgument for a bad escape or structured-append setting or a
// CodeBinary code out of range, Overflow for a text or CodeBinary longer
// than 32767, MessageTooLong for more bytes than one Binary Shift run counts,
// Subscript for a CodeBinary whose lower bound is above 0.
Bitstring encodeData(std::string_view code, const EncodeOptions& options, ControlChars& controlChars);

// Whether a reader honours the reader-initialisation flag in a row (ISO/IEC
// 24778): the one-layer compact symbol and full range up to 22 layers.
bool allowsReaderInitialization(int16_t row);

// The fewest check words the sizing rule leaves any data in a row at an
// error-correction level: the row's codewords less those of the longest
// data stream the rule takes there.  A searched size always keeps them
// (counted after bit stuffing); a fixed size, or the preferred size kept when
// no admissible size is large enough, may not.  Subscript error for a row
// outside 0..35, InvalidArgument for a level outside 0..99.
int32_t checkWordsAsked(int16_t row, int16_t level);

// The most data bits a searched size takes in a row at an error-correction
// level (the sizing rule's capacity; the stuffed codewords are held to it
// as well).  0 for a row outside 0..35 or a level outside 0..99.
int32_t dataCapacityBits(int16_t row, int16_t level);

// Whether ConfigurationType lets the search take a row.
bool admitsConfiguration(int16_t configurationType, int16_t row);

// The largest row the search may reach with these settings: the last one at
// or above the preferred row that ConfigurationType and reader
// initialisation admit (the preferred row when none is).
int16_t largestAdmissibleConfiguration(const EncodeOptions& options);

// The row the pipeline uses for a data stream of these bits.  Throws
// kestrin::Error: MessageTooLong (with the figures) when no admissible row
// holds it, InvalidArgument for settings out of range or reader
// initialisation where it cannot be flagged, EmptyMessage for no bits.
int16_t selectConfiguration(const Bitstring& data, const EncodeOptions& options);

// The whole road: data stream, configuration, codewords, check words, mode
// message, matrix.  A Rune when options.rune >= 0.  Throws what encodeData
// and selectConfiguration throw, EmptyMessage for an empty data stream, and
// InvalidArgument for a rune above 255.
EncodeResult encodeSymbol(std::string_view code, const EncodeOptions& options);

// encodeSymbol into a result made by the caller (default-constructed), so
// that a symbol can be built in the block that keeps it.
void encodeSymbolInto(std::string_view code, const EncodeOptions& options, EncodeResult& result);
// The same with tilde escapes read or not as `readTildes` says, in place of
// options.processTilde.
void encodeSymbolInto(std::string_view code, const EncodeOptions& options, bool readTildes, EncodeResult& result);
// The same for a message whose escapes are already read: `processed` and its
// markers as applyTilde gives them (positions past the markers' end are
// ordinary), whatever options.processTilde says.
void encodeMarkedSymbolInto(std::string_view processed, const ControlChars& controlChars, const EncodeOptions& options,
                            EncodeResult& result);

}  // namespace kestrin
KESTRIN_PUBLIC_END
