// The encoding pipeline: message and settings to a finished symbol matrix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/bitstring.h"
#include "kestrin/core/small_vector.h"
#include "kestrin/core/utils.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/structured_append.h"
#include "kestrin/encoder/tilde.h"
#include "kestrin/layout/bitmap.h"

namespace kestrin {

enum AztecEncoding : int16_t {
    ENC_NORMAL = 0,
    ENC_BINARY = 1,
};

// How text becomes data bits: Exact follows the control's own switching rules
// bit for bit; Optimal writes the shortest stream for the same code text.
enum class Compaction : int16_t {
    Exact = 0,
    Optimal = 1,
};

// Every setting that steers the pipeline, with the control's creation values
// (except compaction: the library's default is Optimal, the control's Exact).
struct EncodeOptions {
    bool processTilde = true;                         // ProcessTilde
    int32_t encoding = ENC_NORMAL;                    // encoding: ENC_BINARY or text
    bool useBinary = false;                           // UseBinary: encode codeBinary
    CodeArray codeBinary;                             // CodeBinary
    int16_t errorCorrectionLevel = 23;                // ErrorCorrectionLevel, 0..99 per cent
    int16_t preferredConfiguration = 0;               // PreferredConfiguration, -1..35 (<0 = 0)
    bool autoConfigurate = true;                      // AutoConfigurate
    int16_t configurationType = CONFIGURATION_ANY;    // ConfigurationType
    StructuredAppendSettings structuredAppend;        // StructuredAppend, FileId, index, counter
    bool readerInitialization = false;                // ReaderInitilization
    int16_t rune = -1;                                // rune: 0..255 builds a Rune
    Compaction compaction = Compaction::Optimal;      // Compaction (the control's creation value is Exact)
};

// The codewords of a symbol, data then check words; those of the one-layer
// symbols stay inside the result.
using CodewordList = SmallVector<int16_t, 24>;

// What one run leaves behind, and the intermediate stages for inspection.
// A symbol of one layer is this one block: the inline room of the matrix
// and the codewords is chosen so that it stays within the small blocks that
// allocators hand out fastest (about 1 KB).
struct EncodeResult {
    Bitmap bitmap;                      // the finished matrix
    int16_t selectedConfiguration = -1; // row used (-1 for a Rune)
    ControlChars controlChars;          // markers of the processed message
    Bitstring dataBits;                 // data bit stream before stuffing
    CodewordList codewords;             // data codewords then check codewords
    int32_t dataCodewords = 0;          // how many of them are data
    Bitstring modeMessage;              // mode message bits
};

// The data bit stream of the message (tilde escapes, text or binary encoder,
// structured-append header); fills controlChars.
Bitstring encodeData(std::string_view code, const EncodeOptions& options, ControlChars& controlChars);

// Whether a reader honours the reader-initialisation flag in a row (ISO/IEC
// 24778): the one-layer compact symbol and full range up to 22 layers.
bool allowsReaderInitialization(int16_t row);

// Whether ConfigurationType lets the search take a row.
bool admitsConfiguration(int16_t configurationType, int16_t row);

// The largest row the search may reach with these settings: the last one at
// or above the preferred row that ConfigurationType and reader
// initialisation admit (the preferred row when none is).
int16_t largestAdmissibleConfiguration(const EncodeOptions& options);

// The row the pipeline uses for a data stream of these bits.  Throws
// message-too-long (with the figures) when no admissible row holds it,
// invalid-argument for settings out of range.
int16_t selectConfiguration(const Bitstring& data, const EncodeOptions& options);

// The whole road: data stream, configuration, codewords, check words, mode
// message, matrix.  A Rune when options.rune >= 0.
EncodeResult encodeSymbol(std::string_view code, const EncodeOptions& options);

// encodeSymbol into a result made by the caller (default-constructed), so
// that a symbol can be built in the block that keeps it.
void encodeSymbolInto(std::string_view code, const EncodeOptions& options, EncodeResult& result);

}  // namespace kestrin
