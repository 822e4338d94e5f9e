// The service's counters in the Prometheus text format: requests by
// status, errors by kind, encode and request time histograms, open and
// refused connections.  Every counter is a relaxed atomic, so any thread
// records without a lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::serve {

class Histogram {
public:
    // Upper bounds in seconds, ascending; one more bucket is +Inf.
    static constexpr std::array<double, 12> BOUNDS = {0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025,
                                                      0.005,   0.01,   0.025,   0.1,    1.0,   10.0};

    void observe(std::chrono::nanoseconds elapsed) noexcept;
    // "name_bucket{le=...} n" lines, then _sum and _count.
    void write(std::string& out, std::string_view name) const;

private:
    std::array<std::atomic<uint64_t>, BOUNDS.size() + 1> buckets_{};
    std::atomic<uint64_t> sumNanoseconds_{0};
};

class Metrics {
public:
    // The statuses the service answers with; any other counts as "other".
    static constexpr std::array<int, 15> STATUSES = {200, 204, 304, 400, 404, 405, 408, 413,
                                                     415, 417, 431, 500, 501, 503, 0};
    static constexpr std::array<std::string_view, 21> KINDS = {
        "bad_setting",    "bad_query",          "bad_json",         "message_too_long",
        "empty_message",  "invalid_argument",   "type_mismatch",    "overflow",
        "picture_too_large", "body_too_large",  "query_too_long",   "headers_too_large",
        "method_not_allowed", "unsupported_media_type", "not_found", "timeout",
        "overloaded", "bad_request", "expectation_failed", "not_implemented", "other"};

    void countRequest(int status) noexcept;
    void countError(std::string_view kind) noexcept;
    void observeEncode(std::chrono::nanoseconds elapsed) noexcept { encode_.observe(elapsed); }
    void observeRequest(std::chrono::nanoseconds elapsed) noexcept { request_.observe(elapsed); }
    void countTimeout() noexcept { timeouts_.fetch_add(1, std::memory_order_relaxed); }
    void connectionOpened() noexcept { open_.fetch_add(1, std::memory_order_relaxed); }
    void connectionClosed() noexcept { open_.fetch_sub(1, std::memory_order_relaxed); }
    void connectionRefused() noexcept { refused_.fetch_add(1, std::memory_order_relaxed); }
    int64_t openConnections() const noexcept { return open_.load(std::memory_order_relaxed); }
    // Answer bytes made and not yet written: a hold on `bytes` more, when
    // the total stays within `limit`.
    bool holdAnswer(std::size_t bytes, std::size_t limit) noexcept;
    void releaseAnswer(std::size_t bytes) noexcept { held_.fetch_sub(bytes, std::memory_order_relaxed); }

    std::string render() const;

private:
    std::array<std::atomic<uint64_t>, STATUSES.size()> requests_{};
    std::array<std::atomic<uint64_t>, KINDS.size()> errors_{};
    Histogram encode_;
    Histogram request_;
    std::atomic<uint64_t> timeouts_{0};
    std::atomic<int64_t> open_{0};
    std::atomic<uint64_t> refused_{0};
    std::atomic<std::size_t> held_{0};
};

}  // namespace kestrin::serve
