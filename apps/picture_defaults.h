// The defaults and ranges that every front end shares: the command line
// (and its batch lines), the service, its preview page and the Python
// module read them here, so that one request means one picture wherever
// it is made.
#pragma once

#include <string>

namespace kestrin::cli {

// Tildes are taken as typed unless the escapes are asked for (--tilde,
// tilde=true, tilde=True, or a settings file holding azProcessTilde true).
inline constexpr bool TILDE_ESCAPES_DEFAULT = false;

// The side of a module in pixels.
inline constexpr int MODULE_MIN = 1;
inline constexpr int MODULE_MAX = 200;
inline constexpr int MODULE_DEFAULT = 4;

// The light border on all four sides, counted in modules, so that it keeps
// its proportion when the module size changes.  Aztec symbols need none
// (the finder is in the middle); two modules keep print and camera crops
// clear of the symbol's edge.
inline constexpr int QUIET_ZONE_MIN = 0;
inline constexpr int QUIET_ZONE_MAX = 1000;
inline constexpr int QUIET_ZONE_DEFAULT = 2;

// A border given in pixels instead (the control's Margin), and the largest
// a quiet zone may come to in pixels.
inline constexpr int MARGIN_MIN = 0;
inline constexpr int MARGIN_MAX = 10000;

// "0 to 1000 modules": the ranges as the messages and the manual state them.
inline std::string quietZoneRange() {
    return std::to_string(QUIET_ZONE_MIN) + " to " + std::to_string(QUIET_ZONE_MAX) + " modules";
}
inline std::string marginRange() {
    return std::to_string(MARGIN_MIN) + " to " + std::to_string(MARGIN_MAX) + " pixels";
}
inline std::string moduleRange() {
    return std::to_string(MODULE_MIN) + " to " + std::to_string(MODULE_MAX) + " pixels";
}

}  // namespace kestrin::cli
