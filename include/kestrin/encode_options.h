// The settings of one encode, with the control's creation values.
#pragma once

#include <cstdint>
#include <string>

#include "kestrin/core/export.h"
#include "kestrin/core/utils.h"
#include "kestrin/encoder/configurations.h"

KESTRIN_PUBLIC_BEGIN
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

// The structured-append header that marks a symbol as one of a set.
struct StructuredAppendSettings {
    bool enabled = false;       // StructuredAppend
    std::string fileId = "ABC"; // FileId
    int16_t index = 1;          // StructuredAppendIndex, 1..counter
    int16_t counter = 1;        // StructuredAppendCounter, 1..26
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

}  // namespace kestrin
KESTRIN_PUBLIC_END
