// Settings drawn from fuzzer input.  Each number is usually drawn from its
// valid range and now and then from the whole of its type, so that both the
// encoding paths and the range checks get exercised.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "kestrin/kestrin.h"

namespace kestrin::fuzz {

// Mostly lo..hi, one time in eight any value of T.
template <typename T>
T drawSetting(FuzzedDataProvider& in, T lo, T hi) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeIntegral<T>();
    return in.ConsumeIntegralInRange<T>(lo, hi);
}

inline StructuredAppendSettings drawStructuredAppend(FuzzedDataProvider& in) {
    StructuredAppendSettings sa;
    sa.enabled = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    sa.counter = drawSetting<int16_t>(in, 1, 26);
    sa.index = drawSetting<int16_t>(in, 1, 26);
    sa.fileId = in.ConsumeRandomLengthString(12);
    return sa;
}

inline EncodeOptions drawOptions(FuzzedDataProvider& in) {
    EncodeOptions o;
    o.processTilde = in.ConsumeBool();
    o.encoding = drawSetting<int32_t>(in, 0, 1);
    o.errorCorrectionLevel = drawSetting<int16_t>(in, 0, 99);
    o.preferredConfiguration = drawSetting<int16_t>(in, -1, 35);
    // Small rows most of the time: large symbols cost the decoder most.
    if (o.preferredConfiguration > 12 && in.ConsumeBool()) o.preferredConfiguration %= 13;
    o.autoConfigurate = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    o.configurationType = drawSetting<int16_t>(in, 0, 2);
    o.readerInitialization = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    o.structuredAppend = drawStructuredAppend(in);
    o.rune = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? drawSetting<int16_t>(in, 0, 255) : int16_t{-1};
    o.compaction = in.ConsumeBool() ? Compaction::Optimal : Compaction::Exact;
    o.useBinary = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    if (o.useBinary) {
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 300);
        const bool wild = in.ConsumeIntegralInRange<int>(0, 7) == 0;
        for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
            o.codeBinary.elements.push_back(wild ? in.ConsumeIntegral<int16_t>()
                                                 : static_cast<int16_t>(in.ConsumeIntegral<uint8_t>()));
        }
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) o.codeBinary.lowerBound = in.ConsumeIntegralInRange<int32_t>(-2, 2);
    }
    return o;
}

}  // namespace kestrin::fuzz
