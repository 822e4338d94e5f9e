// The side of a symbol from its data layers: the one fact of geometry that
// both the configuration table and the placement tables need.
#pragma once

#include <cstdint>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// Modules per side of a symbol of this many data layers: a compact core is
// 11 modules wide, a full-range one 15, and full-range symbols gain a
// reference-grid line on each side every 16 modules.
constexpr int32_t symbolSide(int32_t layers, bool compact) noexcept {
    return compact ? 11 + 4 * layers : 15 + 4 * layers + 2 * ((2 * layers + 6) / 15);
}

// The side of the largest symbol (32 full-range layers): 151.
inline constexpr int32_t kLargestSymbolSide = symbolSide(32, false);

}  // namespace kestrin
KESTRIN_PUBLIC_END
