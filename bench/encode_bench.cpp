// Side-by-side encode times of kestrin (with its default optimal compaction,
// and with the exact one), libzint and zxing-cpp on one corpus, in one run.
// Each library encodes to its own in-memory matrix (no rendering, no files).
// After the run a table gives, per message, the four times, the ratios of
// kestrin's default to zint and zxing, and the symbol size each chose.
//
// Extra flags (besides Google Benchmark's own):
//   --kestrin-only   register and prepare only the kestrin cases (profiling)
//   --no-table       skip the table after the run
#include <benchmark/benchmark.h>
#include <zint.h>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.h"
#include "kestrin/encoder/charset_search.h"
#include "kestrin/kestrin.h"
#include "unicode_corpus.h"

namespace {

using kestrin::bench::CorpusEntry;

// Ratios of CPU times: 0.25 means kestrin may take at most a quarter of zint's time. Missing a
// target only marks the row and the closing line; the exit code stays 0.
constexpr double kZintTarget = 0.25;   // kestrin/zint at most
constexpr double kZxingTarget = 0.05;  // kestrin/zxing at most

// KESTRIN is the library's default (optimal compaction), EXACT the same
// settings with the exact compaction.
enum Peer { KESTRIN = 0, EXACT = 1, ZINT = 2, ZXING = 3, PEERS = 4 };
// Indexed by Peer, so the order must follow the enum. The names are also the first part of each
// benchmark name, which a --benchmark_filter pattern can match.
const char* const kPeerNames[PEERS] = {"kestrin", "kestrin_exact", "zint", "zxing"};

// Takes the options by value, so the caller's copy stays as it was and every setting except the
// compaction carries over.
kestrin::EncodeOptions exactly(kestrin::EncodeOptions o) {
    o.compaction = kestrin::Compaction::Exact;
    return o;
}

// What one library made of one message, found once before timing.
struct Outcome {
    // A fresh Outcome counts as not encoded. With --kestrin-only the zint and zxing entries keep
    // this state, so later code must test the flag before reading them as refusals.
    bool ok = false;
    int size = 0;        // modules per side
    std::string why;     // the refusal when not ok
};

// ---- libzint -------------------------------------------------------------------
// One zint_symbol reused across calls (cleared before each encode), so the
// per-call cost is the encode itself, not the allocation of the structure.
class ZintEncoder {
public:
    // The symbology and input mode are set once here, and encode() relies on ZBarcode_Clear
    // leaving them alone. DATA_MODE makes zint take the input as raw bytes rather than as UTF-8.
    ZintEncoder() : symbol_(ZBarcode_Create()) {
        if (!symbol_) throw std::runtime_error("ZBarcode_Create failed");
        symbol_->symbology = BARCODE_AZTEC;
        symbol_->input_mode = DATA_MODE;
    }
    ~ZintEncoder() { ZBarcode_Delete(symbol_); }
    // The object owns its zint_symbol; a copy would lead to a second ZBarcode_Delete on the same
    // pointer.
    ZintEncoder(const ZintEncoder&) = delete;
    ZintEncoder& operator=(const ZintEncoder&) = delete;

    // Modules per side, or -1 when zint refuses (the reason in error()).
    int encode(const std::string& message) {
        // Must come before each encode: zint adds to a symbol that still holds output, so the next
        // message would be stacked onto the previous one.
        ZBarcode_Clear(symbol_);
        const int rc = ZBarcode_Encode(symbol_, reinterpret_cast<const unsigned char*>(message.data()),
                                       static_cast<int>(message.size()));
        // Zint's warnings are codes below ZINT_ERROR and still yield a symbol, so they count as
        // accepted. Aztec symbols are square, so the width alone gives the size.
        if (rc >= ZINT_ERROR) return -1;
        return symbol_->width;
    }
    std::string error() const { return symbol_->errtxt; }

private:
    zint_symbol* symbol_;
};

// ---- zxing-cpp -----------------------------------------------------------------
std::wstring widen(const std::string& bytes) {
    std::wstring w;
    w.reserve(bytes.size());
    // The step through unsigned char prevents sign extension. Where char is signed, byte 0xFC is
    // -4 and would widen to a value far outside Latin-1; this way it becomes 252.
    for (char c : bytes) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

// ISO8859_1 matches widen(), which maps each byte to the character of the same value, so the
// writer gets back the original bytes. Without a margin the matrix width is the module count,
// comparable with the other libraries.
ZXing::MultiFormatWriter zxingWriter() {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Aztec);
    writer.setEncoding(ZXing::CharacterSet::ISO8859_1).setMargin(0);
    return writer;
}

// ---- outcomes (and a decoder check of kestrin's symbol) ------------------------
Outcome kestrinOutcome(const std::string& message, const kestrin::EncodeOptions& options) {
    Outcome o;
    try {
        // Only kestrin::Error counts as a refusal. Any other exception leaves this function, and
        // main does not catch it, so the program ends before timing starts.
        const kestrin::Symbol s = kestrin::encode(message, options);
        o.ok = true;
        o.size = s.size();
    } catch (const kestrin::Error& e) {
        o.why = e.what();
    }
    return o;
}

Outcome zintOutcome(const std::string& message) {
    ZintEncoder zint;
    Outcome o;
    const int size = zint.encode(message);
    if (size < 0) {
        o.why = zint.error();
    } else {
        o.ok = true;
        o.size = size;
    }
    return o;
}

Outcome zxingOutcome(const std::string& message) {
    Outcome o;
    try {
        // Zero width and height ask for the smallest matrix, one cell per module; a larger request
        // would scale the symbol and m.width() would no longer be its size.
        const ZXing::BitMatrix m = zxingWriter().encode(widen(message), 0, 0);
        o.ok = true;
        o.size = m.width();
    } catch (const std::exception& e) {
        o.why = e.what();
    }
    return o;
}

// Renders kestrin's symbol (3 px per module, 4 modules of quiet zone) and
// reads it back with zxing-cpp's reader: "yes" when the bytes come back.
std::string kestrinDecodes(const std::string& message, const kestrin::EncodeOptions& options) {
    try {
        const kestrin::Symbol s = kestrin::encode(message, options);
        constexpr int px = 3, quiet = 4;
        // The quiet zone is added on both sides before scaling: a 151-module symbol gives (151 +
        // 8) * 3 = 477 pixels per side.
        const int side = (s.size() + 2 * quiet) * px;
        std::vector<uint8_t> image(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
        // The image starts all white (255), and each dark module blackens px runs of px bytes.
        // Module (0, 0) starts at pixel (12, 12), just inside the quiet zone.
        for (int y = 0; y < s.size(); ++y)
            for (int x = 0; x < s.size(); ++x)
                if (s.isDark(x, y))
                    for (int dy = 0; dy < px; ++dy)
                        std::memset(&image[static_cast<std::size_t>((y + quiet) * px + dy) * side +
                                           static_cast<std::size_t>((x + quiet) * px)],
                                    0, px);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::Aztec).setIsPure(true).setCharacterSet("ISO-8859-1");
        const ZXing::Result r = ZXing::ReadBarcode({image.data(), side, side, ZXing::ImageFormat::Lum}, hints);
        if (!r.isValid()) return "NO (not read)";
        const ZXing::ByteArray& b = r.bytes();
        // Compares the reader's raw bytes, not its decoded text, so a character set conversion
        // cannot hide or cause a difference.
        const std::string got(b.begin(), b.end());
        return got == message ? "yes" : "NO (bytes differ)";
    } catch (const std::exception&) {
        // Reached when kestrin refuses the message as well as when the reader throws, so the dash
        // means that nothing was compared.
        return "-";
    }
}

// ---- the timed loops ---------------------------------------------------------
void timeKestrin(benchmark::State& state, const std::string& message, const kestrin::EncodeOptions& options,
                 const Outcome& outcome) {
    // The outcome found beforehand keeps a refused message out of the loop, where encode() would
    // throw. The skipped run is reported as an error, and TableReporter then stores no time for
    // it.
    if (!outcome.ok) {
        state.SkipWithError(("refused: " + outcome.why).c_str());
        return;
    }
    for (auto _ : state) {
        // The symbol is built and destroyed in each iteration, so both are part of the measured
        // time. DoNotOptimize keeps the compiler from dropping the unused result.
        kestrin::Symbol s = kestrin::encode(message, options);
        benchmark::DoNotOptimize(s);
    }
    state.counters["size"] = outcome.size;
    state.counters["bytes"] = static_cast<double>(message.size());
}

// A message with tilde escapes, where the work up to a refusal (too long
// for any symbol) counts as well: that is what a caller waits for.
void timeKestrinMarked(benchmark::State& state, const std::string& message, const kestrin::EncodeOptions& options) {
    for (auto _ : state) {
        try {
            kestrin::Symbol s = kestrin::encode(message, options);
            benchmark::DoNotOptimize(s);
        } catch (const kestrin::Error&) {
        }
    }
    state.counters["bytes"] = static_cast<double>(message.size());
}

void timeZint(benchmark::State& state, const std::string& message, const Outcome& outcome) {
    if (!outcome.ok) {
        state.SkipWithError(("refused: " + outcome.why).c_str());
        return;
    }
    // Created outside the loop, so that allocating the structure is not timed; clearing it inside
    // encode() is.
    ZintEncoder zint;
    for (auto _ : state) {
        int size = zint.encode(message);
        benchmark::DoNotOptimize(size);
    }
    state.counters["size"] = outcome.size;
    state.counters["bytes"] = static_cast<double>(message.size());
}

void timeZxing(benchmark::State& state, const std::string& message, const Outcome& outcome) {
    if (!outcome.ok) {
        state.SkipWithError(("refused: " + outcome.why).c_str());
        return;
    }
    const ZXing::MultiFormatWriter writer = zxingWriter();
    // Widening happens once before the loop, so zxing is not charged for converting the input. The
    // matrix it returns is still allocated and freed in each iteration.
    const std::wstring wide = widen(message);
    for (auto _ : state) {
        ZXing::BitMatrix m = writer.encode(wide, 0, 0);
        benchmark::DoNotOptimize(m);
    }
    state.counters["size"] = outcome.size;
    state.counters["bytes"] = static_cast<double>(message.size());
}

// ---- texts beyond ISO-8859-1 ---------------------------------------------------
// kestrin's text entry point (the character sets of the shortest stream),
// libzint in Unicode mode (it tries its sets for one that holds the text)
// and zxing-cpp's writer told to take UTF-8.
const char* const kUnicodeNames[] = {"ru-paragraph", "el-sentence", "he-sentence", "ar-sentence", "th-sentence",
                                     "ja-label",     "zh-sentence", "ko-sentence", "emoji-message",
                                     "mix-greek-russian", "mix-japanese-english"};

struct UnicodeCase {
    std::string name;
    std::string text;
    std::array<Outcome, PEERS> outcome;
};

Outcome kestrinTextOutcome(const std::string& text) {
    Outcome o;
    try {
        o.size = kestrin::encodeText(text).size();
        o.ok = true;
    } catch (const kestrin::Error& e) {
        o.why = e.what();
    }
    return o;
}

int zintUnicode(zint_symbol* z, const std::string& text) {
    ZBarcode_Clear(z);
    z->symbology = BARCODE_AZTEC;
    z->input_mode = UNICODE_MODE;
    const int rc = ZBarcode_Encode(z, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return rc >= ZINT_ERROR ? -1 : z->width;
}

std::wstring widenUtf8(const std::string& utf8) {
    std::wstring w;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        w.push_back(static_cast<wchar_t>(cp));
        i += n;
    }
    return w;
}

ZXing::MultiFormatWriter zxingUtf8Writer() {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Aztec);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(0);
    return writer;
}

// ---- the table -------------------------------------------------------------------
// Keeps the console output and remembers, per benchmark name, the CPU time
// (µs) of the median when there are repetitions, else of the single run.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A skipped benchmark carries no usable time; leaving it out makes micros() return
            // nothing and the table show a dash.
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            // Repetitions also produce aggregates such as mean and standard deviation, of which
            // only the median is kept. run_name lacks the aggregate suffix, so the median and its
            // single runs share one key.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") median_[name] = run.GetAdjustedCPUTime();
            } else {
                single_[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<double> micros(const std::string& name) const {
        // The median wins when present, because single_ then holds merely the last repetition,
        // each one having overwritten the one before.
        if (auto it = median_.find(name); it != median_.end()) return it->second;
        if (auto it = single_.find(name); it != single_.end()) return it->second;
        return std::nullopt;
    }
    bool hadRepetitions() const { return !median_.empty(); }

private:
    std::map<std::string, double> median_, single_;
};

// Used both to register a benchmark and to look up its time afterwards, so the two always agree.
// Message names must be unique, or later times replace earlier ones.
std::string benchName(Peer peer, const std::string& message) {
    return std::string(kPeerNames[peer]) + "/" + message;
}

// The format must consume exactly one double. Output beyond 31 characters is cut off by snprintf,
// not written past the buffer.
std::string cell(const std::optional<double>& v, const char* format) {
    if (!v) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, format, *v);
    return buf;
}

std::string sizeCell(const Outcome& o) {
    if (!o.ok) return "refused";
    return std::to_string(o.size) + "x" + std::to_string(o.size);
}

}  // namespace

int main(int argc, char** argv) {
    bool kestrinOnly = false, table = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kestrin-only") == 0) {
            kestrinOnly = true;
        } else if (std::strcmp(argv[i], "--no-table") == 0) {
            table = false;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    // The corpus: the fixed messages, kestrin's largest 151x151 text and, with
    // the peers, the largest text all three put into 151x151.
    std::vector<CorpusEntry> corpus = kestrin::bench::fixedCorpus();
    corpus.push_back({"max151", kestrin::bench::largestKestrinText()});
    if (!kestrinOnly) {
        const std::size_t common = kestrin::bench::largestAccepted([](std::size_t n) {
            const std::string text = kestrin::bench::upperText(n);
            return kestrin::bench::kestrinAccepts(text) && zintOutcome(text).ok && zxingOutcome(text).ok;
        });
        corpus.push_back({"max151_all", kestrin::bench::upperText(common)});
    }

    std::vector<std::array<Outcome, PEERS>> outcomes(corpus.size());
    std::vector<kestrin::EncodeOptions> exactOptions;
    for (const CorpusEntry& e : corpus) exactOptions.push_back(exactly(e.options));
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        outcomes[i][KESTRIN] = kestrinOutcome(corpus[i].message, corpus[i].options);
        outcomes[i][EXACT] = kestrinOutcome(corpus[i].message, exactOptions[i]);
        if (!kestrinOnly) {
            outcomes[i][ZINT] = zintOutcome(corpus[i].message);
            outcomes[i][ZXING] = zxingOutcome(corpus[i].message);
        }
    }

    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string& m = corpus[i].message;
        const kestrin::EncodeOptions& ko = corpus[i].options;
        const std::array<Outcome, PEERS>& o = outcomes[i];
        benchmark::RegisterBenchmark(benchName(KESTRIN, corpus[i].name).c_str(),
                                     [&m, &ko, &o](benchmark::State& s) { timeKestrin(s, m, ko, o[KESTRIN]); })
            ->Unit(benchmark::kMicrosecond);
        const kestrin::EncodeOptions& eo = exactOptions[i];
        benchmark::RegisterBenchmark(benchName(EXACT, corpus[i].name).c_str(),
                                     [&m, &eo, &o](benchmark::State& s) { timeKestrin(s, m, eo, o[EXACT]); })
            ->Unit(benchmark::kMicrosecond);
        if (kestrinOnly) continue;
        benchmark::RegisterBenchmark(benchName(ZINT, corpus[i].name).c_str(),
                                     [&m, &o](benchmark::State& s) { timeZint(s, m, o[ZINT]); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(benchName(ZXING, corpus[i].name).c_str(),
                                     [&m, &o](benchmark::State& s) { timeZxing(s, m, o[ZXING]); })
            ->Unit(benchmark::kMicrosecond);
    }

    // FNC1 and ECI escapes in long texts, kestrin alone (not in the table).
    std::string digitsMarked;
    for (int i = 0; i < 800; ++i) digitsMarked += "12~F";
    const std::vector<CorpusEntry> marked = {
        {"marked_letters32000_F", std::string(32000, 'a') + "~F"},
        {"marked_12F_x800", digitsMarked},
        {"marked_upper1500_E26", "~E000026" + kestrin::bench::upperText(1500)},
    };
    std::vector<std::array<kestrin::EncodeOptions, 2>> markedOptions;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        kestrin::EncodeOptions o;  // tilde escapes on
        markedOptions.push_back({o, exactly(o)});
    }
    for (std::size_t i = 0; i < marked.size(); ++i) {
        for (int p = KESTRIN; p <= EXACT; ++p) {
            const std::string& m = marked[i].message;
            const kestrin::EncodeOptions& mo = markedOptions[i][static_cast<std::size_t>(p)];
            benchmark::RegisterBenchmark(benchName(static_cast<Peer>(p), marked[i].name).c_str(),
                                         [&m, &mo](benchmark::State& s) { timeKestrinMarked(s, m, mo); })
                ->Unit(benchmark::kMicrosecond);
        }
    }

    std::vector<UnicodeCase> unicode;
    for (const kestrin::bench::UnicodeText& t : kestrin::bench::unicodeCorpus()) {
        if (std::find_if(std::begin(kUnicodeNames), std::end(kUnicodeNames),
                         [&](const char* n) { return t.name == n; }) == std::end(kUnicodeNames)) {
            continue;
        }
        UnicodeCase c{"text/" + t.name, t.text, {}};
        c.outcome[KESTRIN] = kestrinTextOutcome(t.text);
        if (!kestrinOnly) {
            zint_symbol* z = ZBarcode_Create();
            const int size = zintUnicode(z, t.text);
            c.outcome[ZINT].ok = size > 0;
            c.outcome[ZINT].size = size;
            if (size < 0) c.outcome[ZINT].why = z->errtxt;
            ZBarcode_Delete(z);
            try {
                c.outcome[ZXING].size = zxingUtf8Writer().encode(widenUtf8(t.text), 0, 0).width();
                c.outcome[ZXING].ok = true;
            } catch (const std::exception& e) {
                c.outcome[ZXING].why = e.what();
            }
        }
        unicode.push_back(std::move(c));
    }
    for (const UnicodeCase& c : unicode) {
        benchmark::RegisterBenchmark(benchName(KESTRIN, c.name).c_str(),
                                     [&c](benchmark::State& s) {
                                         if (!c.outcome[KESTRIN].ok) return s.SkipWithError(c.outcome[KESTRIN].why.c_str());
                                         for (auto _ : s) {
                                             kestrin::Symbol sym = kestrin::encodeText(c.text);
                                             benchmark::DoNotOptimize(sym);
                                         }
                                     })
            ->Unit(benchmark::kMicrosecond);
        if (kestrinOnly) continue;
        benchmark::RegisterBenchmark(benchName(ZINT, c.name).c_str(),
                                     [&c](benchmark::State& s) {
                                         if (!c.outcome[ZINT].ok) return s.SkipWithError(c.outcome[ZINT].why.c_str());
                                         zint_symbol* z = ZBarcode_Create();
                                         for (auto _ : s) {
                                             int size = zintUnicode(z, c.text);
                                             benchmark::DoNotOptimize(size);
                                         }
                                         ZBarcode_Delete(z);
                                     })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(benchName(ZXING, c.name).c_str(),
                                     [&c](benchmark::State& s) {
                                         if (!c.outcome[ZXING].ok) return s.SkipWithError(c.outcome[ZXING].why.c_str());
                                         const ZXing::MultiFormatWriter writer = zxingUtf8Writer();
                                         const std::wstring wide = widenUtf8(c.text);
                                         for (auto _ : s) {
                                             ZXing::BitMatrix m = writer.encode(wide, 0, 0);
                                             benchmark::DoNotOptimize(m);
                                         }
                                     })
            ->Unit(benchmark::kMicrosecond);
    }

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!table) return 0;

    std::printf("\nCPU time per encode in microseconds (%s); ratio targets: kestrin/zint <= %.2f, "
                "kestrin/zxing <= %.2f\n",
                reporter.hadRepetitions() ? "median of the repetitions" : "one measurement", kZintTarget,
                kZxingTarget);
    std::printf("kestrin = the default, optimal compaction; exact = the same settings, exact compaction\n");
    std::printf("%-22s %5s %11s %11s %11s %11s %10s %10s %9s %9s %9s %9s  %s\n", "message", "bytes", "kestrin",
                "exact", "zint", "zxing", "k/zint", "k/zxing", "kestrin", "exact", "zint", "zxing", "decodes");
    bool allZint = true, allZxing = true, anyMeasured = false;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string& n = corpus[i].name;
        const auto k = reporter.micros(benchName(KESTRIN, n));
        const auto e = reporter.micros(benchName(EXACT, n));
        const auto z = reporter.micros(benchName(ZINT, n));
        const auto x = reporter.micros(benchName(ZXING, n));
        std::optional<double> rz, rx;
        if (k && z) rz = *k / *z;
        if (k && x) rx = *k / *x;
        std::string rzs = cell(rz, "%.4f"), rxs = cell(rx, "%.4f");
        if (rz) {
            anyMeasured = true;
            if (*rz > kZintTarget) {
                allZint = false;
                rzs += "!";
            }
        }
        if (rx) {
            anyMeasured = true;
            if (*rx > kZxingTarget) {
                allZxing = false;
                rxs += "!";
            }
        }
        const std::array<Outcome, PEERS>& o = outcomes[i];
        std::printf("%-22s %5zu %11s %11s %11s %11s %10s %10s %9s %9s %9s %9s  %s\n",
                    kestrin::bench::tableLabel(corpus[i]).c_str(), corpus[i].message.size(), cell(k, "%.3f").c_str(),
                    cell(e, "%.3f").c_str(), kestrinOnly ? "-" : cell(z, "%.3f").c_str(),
                    kestrinOnly ? "-" : cell(x, "%.3f").c_str(), rzs.c_str(), rxs.c_str(),
                    sizeCell(o[KESTRIN]).c_str(), sizeCell(o[EXACT]).c_str(), kestrinOnly ? "-" : sizeCell(o[ZINT]).c_str(),
                    kestrinOnly ? "-" : sizeCell(o[ZXING]).c_str(),
                    kestrinOnly ? "-" : kestrinDecodes(corpus[i].message, corpus[i].options).c_str());
    }
    for (std::size_t i = 0; i < corpus.size(); ++i)
        for (int p = ZINT; p < PEERS; ++p)
            if (!kestrinOnly && !outcomes[i][p].ok)
                std::printf("%s refuses %s (%zu bytes): %s\n", kPeerNames[p], corpus[i].name.c_str(),
                            corpus[i].message.size(), outcomes[i][p].why.c_str());
    if (anyMeasured)
        std::printf("kestrin/zint <= %.2f on every measured message: %s; kestrin/zxing <= %.2f: %s\n", kZintTarget,
                    allZint ? "yes" : "NO (marked !)", kZxingTarget, allZxing ? "yes" : "NO (marked !)");

    // Texts beyond ISO-8859-1.
    std::printf("\ntexts beyond ISO-8859-1 (kestrin: encodeText; zint: Unicode mode; zxing: UTF-8), CPU microseconds; "
                "target kestrin/zint <= %.2f\n", kZintTarget);
    std::printf("%-28s %5s %11s %11s %11s %10s %10s %9s %9s %9s\n", "text", "bytes", "kestrin", "zint", "zxing",
                "k/zint", "k/zxing", "kestrin", "zint", "zxing");
    bool unicodeZint = true;
    for (const UnicodeCase& c : unicode) {
        const auto k = reporter.micros(benchName(KESTRIN, c.name));
        const auto z = reporter.micros(benchName(ZINT, c.name));
        const auto x = reporter.micros(benchName(ZXING, c.name));
        std::optional<double> rz, rx;
        if (k && z) rz = *k / *z;
        if (k && x) rx = *k / *x;
        std::string rzs = cell(rz, "%.4f");
        if (rz && *rz > kZintTarget) {
            unicodeZint = false;
            rzs += "!";
        }
        std::printf("%-28s %5zu %11s %11s %11s %10s %10s %9s %9s %9s\n", c.name.c_str(), c.text.size(),
                    cell(k, "%.3f").c_str(), cell(z, "%.3f").c_str(), cell(x, "%.3f").c_str(), rzs.c_str(),
                    cell(rx, "%.4f").c_str(), sizeCell(c.outcome[KESTRIN]).c_str(), sizeCell(c.outcome[ZINT]).c_str(),
                    sizeCell(c.outcome[ZXING]).c_str());
    }
    if (!kestrinOnly && !unicode.empty())
        std::printf("kestrin/zint <= %.2f on every text beyond ISO-8859-1: %s\n", kZintTarget,
                    unicodeZint ? "yes" : "NO (marked !)");
    return 0;
}
