// What `kestrin serve` is told: where to listen, how many threads, and the
// limits that keep it answering.  Each default, and why, is in the README's
// service section.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "request_encoder.h"

namespace kestrin::serve {

struct ServerConfig {
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    unsigned threads = 0;  // 0: one per core

    std::size_t maxBody = 64 * 1024;    // bytes of a POST body
    std::size_t maxQuery = 16 * 1024;   // bytes of the request target (path and query)
    std::size_t maxHeaders = 8 * 1024;  // bytes of the header fields, beyond the target
    std::size_t maxConnections = 10000;
    std::size_t maxUnread = 256 * 1024 * 1024;  // bytes of answers made and not yet written, in all
    std::chrono::milliseconds idleTimeout{60'000};     // keep-alive wait for the next request
    std::chrono::milliseconds headerTimeout{5'000};    // the whole header, from its first byte; and the
                                                       // wait for a new connection's first byte
    std::chrono::milliseconds requestTimeout{15'000};  // first byte to the answer's last byte
    std::chrono::milliseconds shutdownGrace{10'000};   // in-flight requests at SIGINT/SIGTERM/SIGHUP
    int maxAge = 86400;                                // Cache-Control max-age of symbols, seconds
    std::string corsOrigin;                            // empty: no CORS headers
    frontend::PictureLimits render;
};

}  // namespace kestrin::serve
