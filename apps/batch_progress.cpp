/*
 * Turns a batch's counters into progress text and writes it to one stream with the errors of its
 * lines. LineErrors holds an error until no smaller sequence is in work, then hands it to
 * BatchReport::print, which keeps it clear of a terminal's progress line. LineErrors calls print
 * with its own lock held, so that lock comes before BatchReport's; taking them the other way round
 * could deadlock.
 */
#include "batch_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrin::cli {

namespace {

// "0:24", "12:05", "3:07:40".
std::string clockTime(double seconds) {
    // Rounded up, so that a remaining 0.2 s reads 0:01 and 3599.5 s becomes 1:00:00.
    const auto s = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

// The bar drawn before the figures on a terminal.
std::string bar(std::size_t done, std::size_t total) {
    constexpr std::size_t WIDTH = 30;
    // A total of zero fills the bar instead of dividing by zero, and the min keeps WIDTH - filled
    // from wrapping; 50 of 200 gives 1500 / 200 = 7 marks.
    const std::size_t filled = total == 0 ? WIDTH : std::min(done, total) * WIDTH / total;
    std::string text = "[";
    text.append(filled, '#');
    text.append(WIDTH - filled, ' ');
    text += "] ";
    return text;
}

}  // namespace

std::string progressText(std::size_t done, std::optional<std::size_t> total, double seconds,
                         std::string_view unit) {
    // A file that grew since it was counted has more than its total.
    if (total) total = std::max(*total, done);
    std::string text = std::to_string(done);
    if (total) {
        text += '/';
        text += std::to_string(*total);
    }
    text += " ";
    text += unit;
    char figure[64];
    if (total) {
        const double share = *total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(*total);
        std::snprintf(figure, sizeof figure, ", %.1f%%", share);
        text += figure;
    }
    // Both tests keep the rate above zero for the division below: 100 of 400 in 5 s is 20/s, so
    // 300 / 20 shows 0:15 left. The total was raised to at least done, so the difference cannot
    // wrap.
    if (done > 0 && seconds > 0) {
        const double rate = static_cast<double>(done) / seconds;
        std::snprintf(figure, sizeof figure, ", %.0f ", rate);
        text += figure;
        text += unit;
        text += "/s";
        if (total) {
            text += ", ";
            text += clockTime(static_cast<double>(*total - done) / rate);
            text += " left";
        }
    }
    return text;
}

void BatchReport::print(const std::string& line) {
    const std::lock_guard hold(lock_);
    if (!shown_.empty()) {
        err_ << "\r\x1b[K" << line;
        err_ << "\r" << shown_ << "\x1b[K" << std::flush;
    } else {
        err_ << line << std::flush;
    }
}

void BatchReport::draw(const std::string& text) {
    shown_ = text;
    // Clearing to the end of the row removes the tail of a longer earlier text.
    err_ << "\r" << text << "\x1b[K" << std::flush;
}

void BatchReport::update(std::size_t done, std::optional<std::size_t> total, double seconds) {
    if (!progress_) return;
    const std::string text = progressText(done, total, seconds, unit_);
    const std::lock_guard hold(lock_);
    if (terminal_) {
        draw((total ? bar(done, *total) : std::string()) + text);
    } else if (seconds - lastPrinted_ >= 1.0) {
        lastPrinted_ = seconds;
        err_ << "progress: " << text << "\n" << std::flush;
    }
}

void BatchReport::finish(std::size_t done, std::optional<std::size_t> total, double seconds) {
    if (!progress_) return;
    const std::lock_guard hold(lock_);
    if (terminal_) {
        if (!shown_.empty()) err_ << "\r\x1b[K" << std::flush;
        shown_.clear();
    } else {
        err_ << "progress: " << progressText(done, total, seconds, unit_) << "\n" << std::flush;
    }
}

void LineErrors::started(std::size_t sequence) {
    const std::lock_guard hold(lock_);
    working_.insert(sequence);
}

void LineErrors::settle(std::size_t sequence, std::string error) {
    const std::lock_guard hold(lock_);
    // A line that failed before reaching a worker was never started; the erase then does nothing.
    working_.erase(sequence);
    if (!error.empty()) held_.emplace(sequence, std::move(error));
    printReady();
}

void LineErrors::printReady() {
    const bool any = !working_.empty();
    const std::size_t first = any ? *working_.begin() : 0;
    auto e = held_.begin();
    // With 3 and 5 in work and errors 2 and 4 held, 2 is printed and 4 stays until 3 settles.
    for (; e != held_.end() && (!any || e->first < first); ++e) report_.print(e->second);
    held_.erase(held_.begin(), e);
}

void LineErrors::flush() {
    const std::lock_guard hold(lock_);
    working_.clear();
    printReady();
}

}  // namespace kestrin::cli
