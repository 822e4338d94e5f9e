#include "symbol_request.h"

#include <algorithm>

#include "settings.h"

namespace kestrin::frontend {

int16_t shiftedPreferredSize(int16_t row, bool compact) {
    // The preferred size is used whenever it is large enough, whatever the
    // type, so a type restriction moves it: a full-range one to a compact
    // one, a compact one to the full-range size of the same width or the
    // next larger.
    const int16_t p = std::max<int16_t>(row, 0);
    if (compact && !isCompactConfiguration(p)) {
        return p < CONFIGURATION_31X31 ? static_cast<int16_t>(p + 1)
                                       : static_cast<int16_t>(CONFIGURATION_15X15_COMPACT);
    }
    if (!compact && isCompactConfiguration(p)) return static_cast<int16_t>(p + 1);
    return row;
}

EncodeOptions encodeOptions(const SymbolRequest& r) {
    EncodeOptions o;
    o.processTilde = r.tilde;
    o.errorCorrectionLevel = r.ecc.value_or(static_cast<int16_t>(settingRow(SettingId::Ecc).fallback));
    if (r.size) o.preferredConfiguration = *r.size;
    if (r.fixedSize) o.autoConfigurate = false;
    if (r.compact || r.full) {
        o.configurationType = r.compact ? CONFIGURATION_COMPACT : CONFIGURATION_FULL;
        if (!r.size) o.preferredConfiguration = shiftedPreferredSize(o.preferredConfiguration, r.compact);
    }
    if (r.binary) o.encoding = ENC_BINARY;
    if (r.structuredAppend) {
        o.structuredAppend.enabled = true;
        o.structuredAppend.counter = r.structuredAppend->count;
        o.structuredAppend.index = r.structuredAppend->index;
        if (r.structuredAppend->id) o.structuredAppend.fileId = *r.structuredAppend->id;
    }
    o.readerInitialization = r.readerInit;
    if (r.rune) o.rune = *r.rune;
    o.compaction = r.compaction;
    return o;
}

int32_t moduleOf(const SymbolRequest& r) {
    return r.module.value_or(static_cast<int16_t>(settingRow(SettingId::Module).fallback));
}

int32_t marginOf(const SymbolRequest& r) {
    if (r.margin) return *r.margin;
    const int64_t zone = r.quietZone.value_or(static_cast<int16_t>(settingRow(SettingId::QuietZone).fallback));
    return static_cast<int32_t>(zone * moduleOf(r));
}

}  // namespace kestrin::frontend
