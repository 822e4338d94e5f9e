/*
 * Sorts every observed time, status or error kind into a slot of a fixed array, and prints the
 * slots as Prometheus text on demand. The recording methods walk a small constant table, fall
 * through to its last slot when nothing matched, and add to an atomic there. render() loads the
 * same atomics one after another while other threads may be adding, so its text is not a snapshot
 * of a single moment.
 */
#include "metrics.h"

#include <cstdio>

namespace kestrin::serve {

namespace {

// Nine significant digits give a bound back as it was written, without the tail of its binary
// value: 0.00025 prints as 0.00025 and 0.00005 as 5e-05.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

}  // namespace

void Histogram::observe(std::chrono::nanoseconds elapsed) noexcept {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::size_t i = 0;
    while (i < BOUNDS.size() && seconds > BOUNDS[i]) ++i;
    // 3 ms passes the first six bounds, up to 0.0025, and lands in slot 6, le 0.005. A time equal
    // to a bound stays in that bound's slot; one over 10 s ends in slot 12, +Inf.
    buckets_[i].fetch_add(1, std::memory_order_relaxed);
    sumNanoseconds_.fetch_add(static_cast<uint64_t>(elapsed.count()), std::memory_order_relaxed);
}

void Histogram::write(std::string& out, std::string_view name) const {
    const std::string n(name);
    // The slots are disjoint, but each le line must count every time up to its bound, hence the
    // running sum. _count reuses it, so it equals the +Inf line even if observe() runs meanwhile.
    uint64_t cumulative = 0;
    for (std::size_t i = 0; i <= BOUNDS.size(); ++i) {
        cumulative += buckets_[i].load(std::memory_order_relaxed);
        const std::string le = i < BOUNDS.size() ? number(BOUNDS[i]) : "+Inf";
        out += n + "_bucket{le=\"" + le + "\"} " + std::to_string(cumulative) + "\n";
    }
    out += n + "_sum " + number(static_cast<double>(sumNanoseconds_.load(std::memory_order_relaxed)) * 1e-9) + "\n";
    out += n + "_count " + std::to_string(cumulative) + "\n";
}

void Metrics::countRequest(int status) noexcept {
    std::size_t i = 0;
    while (i + 1 < STATUSES.size() && STATUSES[i] != status) ++i;
    // The walk stops at the last entry without comparing it, so a status missing from the table,
    // say 418, is counted there and shown as "other".
    requests_[i].fetch_add(1, std::memory_order_relaxed);
}

void Metrics::countError(std::string_view kind) noexcept {
    std::size_t i = 0;
    while (i + 1 < KINDS.size() && KINDS[i] != kind) ++i;
    errors_[i].fetch_add(1, std::memory_order_relaxed);
}

bool Metrics::holdAnswer(std::size_t bytes, std::size_t limit) noexcept {
    std::size_t now = held_.load(std::memory_order_relaxed);
    do {
        // Testing bytes first keeps limit - bytes from wrapping below zero. With a limit of 100
        // and 70 held, 30 more fit and 31 do not. A failed exchange reloads now, so the test is
        // repeated on the fresh total.
        if (bytes > limit || now > limit - bytes) return false;
    } while (!held_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

std::string Metrics::render() const {
    std::string out;
    out += "# HELP kestrin_http_requests_total Requests answered, by HTTP status.\n";
    out += "# TYPE kestrin_http_requests_total counter\n";
    for (std::size_t i = 0; i < STATUSES.size(); ++i) {
        const std::string code = STATUSES[i] != 0 ? std::to_string(STATUSES[i]) : "other";
        out += "kestrin_http_requests_total{status=\"" + code + "\"} " +
               std::to_string(requests_[i].load(std::memory_order_relaxed)) + "\n";
    }
    out += "# HELP kestrin_errors_total Error answers, by kind.\n";
    out += "# TYPE kestrin_errors_total counter\n";
    for (std::size_t i = 0; i < KINDS.size(); ++i) {
        out += "kestrin_errors_total{kind=\"" + std::string(KINDS[i]) + "\"} " +
               std::to_string(errors_[i].load(std::memory_order_relaxed)) + "\n";
    }
    out += "# HELP kestrin_encode_seconds Time to parse the settings, encode and draw one symbol.\n";
    out += "# TYPE kestrin_encode_seconds histogram\n";
    encode_.write(out, "kestrin_encode_seconds");
    out += "# HELP kestrin_request_seconds Time from a request's first byte to its answer written.\n";
    out += "# TYPE kestrin_request_seconds histogram\n";
    request_.write(out, "kestrin_request_seconds");
    out += "# HELP kestrin_timeouts_total Connections closed because a client was too slow.\n";
    out += "# TYPE kestrin_timeouts_total counter\n";
    out += "kestrin_timeouts_total " + std::to_string(timeouts_.load(std::memory_order_relaxed)) + "\n";
    out += "# HELP kestrin_open_connections Connections open now.\n";
    out += "# TYPE kestrin_open_connections gauge\n";
    out += "kestrin_open_connections " + std::to_string(open_.load(std::memory_order_relaxed)) + "\n";
    out += "# HELP kestrin_held_answer_bytes Bytes of answers made and not yet written to their clients.\n";
    out += "# TYPE kestrin_held_answer_bytes gauge\n";
    out += "kestrin_held_answer_bytes " + std::to_string(held_.load(std::memory_order_relaxed)) + "\n";
    out += "# HELP kestrin_refused_connections_total Connections refused at the connection cap or the open-file limit.\n";
    out += "# TYPE kestrin_refused_connections_total counter\n";
    out += "kestrin_refused_connections_total " + std::to_string(refused_.load(std::memory_order_relaxed)) +
           "\n";
    return out;
}

}  // namespace kestrin::serve
