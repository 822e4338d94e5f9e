// Symbol area of kestrin (exact and optimal compaction), libzint (its
// Aztec defaults) and zxing-cpp's writer (its defaults) on one corpus, in
// one run.  Every symbol is read back with zxing-cpp's reader.
//
// Prints one line per message (symbol sizes and kestrin's data bits), then
// module² by kind of message and in total, then the acceptance checks: the
// optimal symbol is never larger than either peer's, except where the peer
// spends fewer check codewords than kestrin's error-correction rule asks
// (named with the figures), and the optimal total is at most 0.99 of the
// smaller peer total.
//
// Then the Unicode corpus (bench/unicode_corpus.cpp): kestrin's text entry
// point with its defaults (the character sets chosen by the shortest
// path), libzint in Unicode mode (it picks one ECI itself) and the
// zxing-cpp 3.1 writer (zxing-wasm through Node.js, text input), with the
// same checks: kestrin's total at most 0.83 of the smaller peer total, no
// text larger than a peer's but for fewer check codewords, and every text
// that mixes scripts strictly smaller than both.  kestrin's symbols are
// read back as text with the system's zxing-cpp reader, which lacks GB 18030
// (the tests read every one with zxing-cpp 3.1).
//
// The exit status is 0 when every symbol read back and every check holds,
// 1 otherwise.
#include <zint.h>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "density_corpus.h"
#include "kestrin/encoder/charset_search.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"
#include "unicode_corpus.h"

namespace {

enum Encoder { EXACT = 0, OPTIMAL = 1, ZINT = 2, ZXING = 3, ENCODERS = 4 };
const char* const kNames[ENCODERS] = {"exact", "optimal", "zint", "zxing"};

// A square module matrix, true = dark.
struct Matrix {
    int size = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

struct Outcome {
    bool ok = false;
    std::string why;      // refusal
    Matrix matrix;
    std::string readBack;  // "yes", or what went wrong
    int dataBits = -1;     // kestrin only
    int dataCodewords = -1;
    int checkCodewords = -1;
};

// zxing-cpp's reader on the matrix drawn at 3 pixels a module with a quiet
// zone of 4 modules.
std::string readBack(const Matrix& m, const std::string& want) {
    constexpr int px = 3, quiet = 4;
    const int side = (m.size + 2 * quiet) * px;
    std::vector<uint8_t> image(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
    for (int y = 0; y < m.size; ++y)
        for (int x = 0; x < m.size; ++x)
            if (m.at(x, y))
                for (int dy = 0; dy < px; ++dy)
                    std::memset(&image[static_cast<std::size_t>((y + quiet) * px + dy) * static_cast<std::size_t>(side) +
                                       static_cast<std::size_t>((x + quiet) * px)],
                                0, px);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Aztec).setIsPure(true).setCharacterSet("ISO-8859-1");
    const ZXing::Result r = ZXing::ReadBarcode({image.data(), side, side, ZXing::ImageFormat::Lum}, hints);
    if (!r.isValid()) return "NOT READ";
    const ZXing::ByteArray& b = r.bytes();
    const std::string got(b.begin(), b.end());
    if (got == want) return "yes";
    // The reader of zxing-cpp 1.4 runs past the end of symbols of 23 layers
    // and more and may add junk bytes after the message.
    if (m.size >= 113 && got.size() > want.size() && got.compare(0, want.size(), want) == 0) return "yes+junk";
    return "BYTES DIFFER";
}

Outcome kestrinOutcome(const std::string& message, kestrin::Compaction compaction) {
    Outcome o;
    kestrin::EncodeOptions options;
    options.processTilde = false;
    options.compaction = compaction;
    try {
        const kestrin::Symbol s = kestrin::encode(message, options);
        o.ok = true;
        o.matrix.size = s.size();
        o.matrix.dark.resize(static_cast<std::size_t>(s.size() * s.size()));
        for (int y = 0; y < s.size(); ++y)
            for (int x = 0; x < s.size(); ++x) o.matrix.dark[static_cast<std::size_t>(y * s.size() + x)] = s.isDark(x, y);
        o.dataBits = static_cast<int>(s.stages().dataBits.size());
        o.dataCodewords = s.dataCodewords();
        o.checkCodewords = static_cast<int>(s.stages().codewords.size()) - s.dataCodewords();
    } catch (const kestrin::Error& e) {
        o.why = e.what();
    }
    return o;
}

Outcome zintOutcome(const std::string& message) {
    Outcome o;
    zint_symbol* z = ZBarcode_Create();
    z->symbology = BARCODE_AZTEC;
    z->input_mode = DATA_MODE;
    const int rc = ZBarcode_Encode(z, reinterpret_cast<const unsigned char*>(message.data()), static_cast<int>(message.size()));
    if (rc >= ZINT_ERROR) {
        o.why = z->errtxt;
    } else {
        o.ok = true;
        o.matrix.size = z->width;
        o.matrix.dark.resize(static_cast<std::size_t>(z->width * z->width));
        for (int y = 0; y < z->rows; ++y)
            for (int x = 0; x < z->width; ++x)
                o.matrix.dark[static_cast<std::size_t>(y * z->width + x)] = (z->encoded_data[y][x >> 3] >> (x & 7)) & 1;
    }
    ZBarcode_Delete(z);
    return o;
}

Outcome zxingOutcome(const std::string& message) {
    Outcome o;
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Aztec);
        writer.setEncoding(ZXing::CharacterSet::ISO8859_1).setMargin(0);
        std::wstring wide;
        for (char c : message) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        const ZXing::BitMatrix m = writer.encode(wide, 0, 0);
        o.ok = true;
        o.matrix.size = m.width();
        o.matrix.dark.resize(static_cast<std::size_t>(m.width() * m.width()));
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x) o.matrix.dark[static_cast<std::size_t>(y * m.width() + x)] = m.get(x, y);
    } catch (const std::exception& e) {
        o.why = e.what();
    }
    return o;
}

// The configuration of a symbol of this size: compact when a compact row has
// it and the matrix has the compact finder (no reference grid line at the
// centre row's distance 8... read simply as: compact sizes below 31 exist in
// both forms, told apart by the mode message ring of 28 or 40 bits).  The
// number of data codewords is read from the mode message.
struct ModeInfo {
    bool ok = false;
    bool compact = false;
    int layers = 0;
    int dataCodewords = 0;
};

// The mode message bits around the finder, clockwise from the top-left
// corner of the ring (ISO/IEC 24778 placement), then the layer and codeword
// fields from their first 8 (compact) or 16 (full range) bits.
ModeInfo readModeMessage(const Matrix& m) {
    ModeInfo info;
    const int c = m.size / 2;
    // The finder is 9 (compact) or 13 (full) modules; the ring is just outside.
    for (bool compact : {true, false}) {
        const int r = compact ? 5 : 7;  // ring distance from the centre
        const int perSide = compact ? 7 : 10;
        std::vector<int> bits;
        // Top side, left to right (skipping the reference-grid centre module in full range).
        auto side = [&](int x0, int y0, int dx, int dy) {
            int taken = 0;
            for (int k = 0; taken < perSide; ++k) {
                const int x = x0 + dx * k, y = y0 + dy * k;
                const int along = dx != 0 ? x - c : y - c;
                if (!compact && along == 0) continue;  // the grid line through the centre
                bits.push_back(m.at(x, y) ? 1 : 0);
                ++taken;
            }
        };
        const int start = compact ? -3 : -5;
        side(c + start, c - r, 1, 0);   // top, left to right
        side(c + r, c + start, 0, 1);   // right, top to bottom
        side(c - start, c + r, -1, 0);  // bottom, right to left
        side(c - r, c - start, 0, -1);  // left, bottom to top
        auto field = [&](int from, int n) {
            int v = 0;
            for (int i = from; i < from + n; ++i) v = v * 2 + bits[static_cast<std::size_t>(i)];
            return v;
        };
        const int layers = compact ? field(0, 2) + 1 : field(0, 5) + 1;
        const int words = compact ? field(2, 6) + 1 : field(5, 11) + 1;
        const int expectSize = compact ? 11 + 4 * layers : 15 + 4 * layers + 2 * ((2 * layers + 6) / 15);
        if (expectSize == m.size) {
            info.ok = true;
            info.compact = compact;
            info.layers = layers;
            info.dataCodewords = words;
            if (compact) return info;  // the compact reading wins when both fit
        }
    }
    return info;
}

int totalCodewords(bool compact, int layers) {
    const int bits = (compact ? 88 : 112) * layers + 16 * layers * layers;
    const int size = layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12;
    return bits / size;
}

int codewordSize(int layers) { return layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12; }

// Where kestrin's symbol of `name` is larger than the peer's: one line with
// the figures; true when the peer spends fewer check codewords than
// kestrin's error-correction rule (23 %) asks for the peer's data codewords.
bool explainLarger(const std::string& name, const Outcome& opt, const Outcome& p, const char* peerName) {
    const ModeInfo mi = readModeMessage(p.matrix);
    // kestrin's rule applied to the peer's own data codewords: the symbol
    // must hold ceil(data bits / 0.77) + 4 codewords.
    const int size = codewordSize(mi.layers);
    const int words = totalCodewords(mi.compact, mi.layers);
    const long need = (static_cast<long>(p.dataCodewords) * size * 100 + 76) / 77 + 4L * size;
    const int ruleCheck = static_cast<int>((need + size - 1) / size) - p.dataCodewords;
    const bool fewer = mi.ok && need > static_cast<long>(words) * size;
    std::printf("  %-20s optimal %dx%d (%d data bits, %d data + %d check codewords); %s %dx%d with %d data + "
                "%d check codewords, where kestrin's rule asks %d check codewords for %d data: %s\n",
                name.c_str(), opt.matrix.size, opt.matrix.size, opt.dataBits, opt.dataCodewords, opt.checkCodewords,
                peerName, p.matrix.size, p.matrix.size, p.dataCodewords, p.checkCodewords, ruleCheck,
                p.dataCodewords, fewer ? "the peer spends fewer check codewords" : "NOT an error-correction difference");
    return fewer;
}

void fillFigures(Outcome& o) {
    const ModeInfo mi = readModeMessage(o.matrix);
    if (mi.ok) {
        o.dataCodewords = mi.dataCodewords;
        o.checkCodewords = totalCodewords(mi.compact, mi.layers) - mi.dataCodewords;
    }
}

// ---- the Unicode corpus --------------------------------------------------------

// kestrin's text entry point with its defaults; `segments` names the sets.
Outcome kestrinTextOutcome(const std::string& text, std::string& segments) {
    Outcome o;
    try {
        for (const kestrin::TextSegment& g : kestrin::charsetSegments(text)) {
            if (!segments.empty()) segments += "+";
            segments += g.eci ? std::to_string(g.set->eci) : std::string("-");
        }
        const kestrin::Symbol s = kestrin::encodeText(text);
        o.ok = true;
        o.matrix.size = s.size();
        o.matrix.dark.resize(static_cast<std::size_t>(s.size() * s.size()));
        for (int y = 0; y < s.size(); ++y)
            for (int x = 0; x < s.size(); ++x) o.matrix.dark[static_cast<std::size_t>(y * s.size() + x)] = s.isDark(x, y);
        o.dataBits = static_cast<int>(s.stages().dataBits.size());
        o.dataCodewords = s.dataCodewords();
        o.checkCodewords = static_cast<int>(s.stages().codewords.size()) - s.dataCodewords();
    } catch (const kestrin::Error& e) {
        o.why = e.what();
    }
    return o;
}

// libzint in Unicode mode, choosing its ECI itself.
Outcome zintTextOutcome(const std::string& text) {
    Outcome o;
    zint_symbol* z = ZBarcode_Create();
    z->symbology = BARCODE_AZTEC;
    z->input_mode = UNICODE_MODE;
    const int rc = ZBarcode_Encode(z, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (rc >= ZINT_ERROR) {
        o.why = z->errtxt;
    } else {
        o.ok = true;
        o.matrix.size = z->width;
        o.matrix.dark.resize(static_cast<std::size_t>(z->width * z->width));
        for (int y = 0; y < z->rows; ++y)
            for (int x = 0; x < z->width; ++x)
                o.matrix.dark[static_cast<std::size_t>(y * z->width + x)] = (z->encoded_data[y][x >> 3] >> (x & 7)) & 1;
        fillFigures(o);
    }
    ZBarcode_Delete(z);
    return o;
}

// The zxing-cpp 3.1 writer on every text, in one run of tests/decoders/write.mjs.
std::vector<Outcome> zxingTextOutcomes(const std::vector<std::string>& texts) {
    std::vector<Outcome> out(texts.size());
    const std::string list = "/tmp/kestrin-density-" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream f(list);
        static const char hex[] = "0123456789abcdef";
        for (const std::string& t : texts) {
            for (const char c : t) f << hex[static_cast<unsigned char>(c) >> 4] << hex[c & 15];
            f << '\n';
        }
    }
    const std::string command =
        std::string("cd '") + KESTRIN_DECODERS_DIR + "' && '" + KESTRIN_NODE + "' write.mjs '" + list + "'";
    FILE* p = ::popen(command.c_str(), "r");
    std::string all;
    if (p != nullptr) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
        ::pclose(p);
    }
    std::remove(list.c_str());
    std::size_t at = 0;
    for (Outcome& o : out) {
        const std::size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? all.size() : end + 1;
        const std::size_t space = line.find(' ');
        if (line.empty() || space == std::string::npos || line.compare(0, 5, "error") == 0) {
            o.why = line.empty() ? "no answer from node write.mjs" : line;
            continue;
        }
        o.matrix.size = std::stoi(line.substr(0, space));
        const std::string bits = line.substr(space + 1);
        if (bits.size() != static_cast<std::size_t>(o.matrix.size * o.matrix.size)) {
            o.why = "a matrix of the wrong size";
            continue;
        }
        o.ok = true;
        o.matrix.dark.resize(bits.size());
        for (std::size_t i = 0; i < bits.size(); ++i) o.matrix.dark[i] = bits[i] == '1';
        fillFigures(o);
    }
    return out;
}

// The system's zxing-cpp reader on the matrix: "yes" when the text comes back.
std::string readBackText(const Matrix& m, const std::string& want) {
    constexpr int px = 3, quiet = 4;
    const int side = (m.size + 2 * quiet) * px;
    std::vector<uint8_t> image(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
    for (int y = 0; y < m.size; ++y)
        for (int x = 0; x < m.size; ++x)
            if (m.at(x, y))
                for (int dy = 0; dy < px; ++dy)
                    std::memset(&image[static_cast<std::size_t>((y + quiet) * px + dy) * static_cast<std::size_t>(side) +
                                       static_cast<std::size_t>((x + quiet) * px)],
                                0, px);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Aztec).setIsPure(true);
    const ZXing::Result r = ZXing::ReadBarcode({image.data(), side, side, ZXing::ImageFormat::Lum}, hints);
    if (!r.isValid()) return "NOT-READ";
    return r.text() == want ? "yes" : "TEXT-DIFFERS";
}

// The Unicode part; true when its checks hold.
bool unicodeSection() {
    const std::vector<kestrin::bench::UnicodeText> corpus = kestrin::bench::unicodeCorpus();
    std::vector<std::string> texts;
    for (const auto& t : corpus) texts.push_back(t.text);
    const std::vector<Outcome> zx = zxingTextOutcomes(texts);
    std::printf("\nUnicode corpus (%zu texts): kestrin's text defaults, zint in Unicode mode, zxing-cpp 3.1's writer\n",
                corpus.size());
    std::printf("%-22s %-20s %5s | %9s %9s %9s | %6s %-12s | %s\n", "script", "text", "chars", "kestrin", "zint",
                "zxing", "bits", "ECIs", "read back (kestrin by zxing-cpp 1.4)");
    long total[3] = {0, 0, 0};
    bool fine = true, read = true, mixedSmaller = true;
    std::vector<std::array<Outcome, 3>> outs(corpus.size());
    std::vector<std::string> scripts;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const auto& t = corpus[i];
        if (std::find(scripts.begin(), scripts.end(), t.script) == scripts.end()) scripts.push_back(t.script);
        std::string segments;
        outs[i] = {kestrinTextOutcome(t.text, segments), zintTextOutcome(t.text), zx[i]};
        std::size_t chars = 0;
        for (const char c : t.text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        std::string cells[3];
        for (int e = 0; e < 3; ++e) {
            const Outcome& o = outs[i][static_cast<std::size_t>(e)];
            cells[e] = o.ok ? std::to_string(o.matrix.size) + "x" + std::to_string(o.matrix.size) : "refused";
            total[e] += o.ok ? static_cast<long>(o.matrix.size) * o.matrix.size : 0;
            if (!o.ok) fine = false;
        }
        const std::string back = outs[i][0].ok ? readBackText(outs[i][0].matrix, t.text) : "-";
        if (back != "yes" && segments.find("32") == std::string::npos) read = false;
        std::printf("%-22s %-20s %5zu | %9s %9s %9s | %6d %-12s | %s\n", t.script.c_str(), t.name.c_str(), chars,
                    cells[0].c_str(), cells[1].c_str(), cells[2].c_str(), outs[i][0].dataBits, segments.c_str(),
                    back.c_str());
        if (t.script == "mixed") {
            for (int e : {1, 2}) {
                if (outs[i][0].ok && outs[i][e].ok && outs[i][0].matrix.size >= outs[i][e].matrix.size) mixedSmaller = false;
            }
        }
    }
    std::printf("\nkestrin's symbols larger than a peer's:\n");
    int named = 0;
    const char* const peers[3] = {"kestrin", "zint", "zxing"};
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        for (int e : {1, 2}) {
            const Outcome& p = outs[i][static_cast<std::size_t>(e)];
            if (!p.ok || !outs[i][0].ok || outs[i][0].matrix.size <= p.matrix.size) continue;
            ++named;
            if (!explainLarger(corpus[i].name, outs[i][0], p, peers[e])) fine = false;
        }
    }
    if (named == 0) std::printf("  none\n");
    const long peer = std::min(total[1], total[2]);
    const double share = peer > 0 ? static_cast<double>(total[0]) / static_cast<double>(peer) : 0.0;
    std::printf("\nmodule² in total: kestrin %ld, zint %ld, zxing %ld; kestrin/min(peers) = %.4f\n", total[0], total[1],
                total[2], share);
    std::printf("scripts and mixtures: %zu\n", scripts.size());
    std::printf("every kestrin symbol read back (but GB 18030, unknown to zxing-cpp 1.4): %s\n", read ? "yes" : "NO");
    std::printf("never larger than a peer but for error-correction differences: %s\n", fine ? "yes" : "NO");
    std::printf("mixed-script texts strictly smaller than both peers: %s\n", mixedSmaller ? "yes" : "NO");
    std::printf("kestrin total at most 0.83 of the smaller peer total: %s\n", share <= 0.83 ? "yes" : "NO");
    return read && fine && mixedSmaller && share <= 0.83;
}

}  // namespace

int main() {
    const std::vector<kestrin::bench::DensityMessage> corpus = kestrin::bench::densityCorpus();
    std::vector<std::array<Outcome, ENCODERS>> out(corpus.size());
    bool allRead = true;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string& m = corpus[i].bytes;
        out[i][EXACT] = kestrinOutcome(m, kestrin::Compaction::Exact);
        out[i][OPTIMAL] = kestrinOutcome(m, kestrin::Compaction::Optimal);
        out[i][ZINT] = zintOutcome(m);
        out[i][ZXING] = zxingOutcome(m);
        for (Outcome& o : out[i]) {
            if (!o.ok) continue;
            o.readBack = readBack(o.matrix, m);
            if (o.readBack.rfind("yes", 0) != 0) allRead = false;
        }
        for (int e : {ZINT, ZXING}) {
            Outcome& o = out[i][static_cast<std::size_t>(e)];
            if (o.ok) fillFigures(o);
        }
    }

    // The mode-message reader, checked on kestrin's own symbols.
    int modeChecked = 0, modeWrong = 0;
    for (std::size_t i = 0; i < corpus.size(); ++i)
        for (int e : {EXACT, OPTIMAL}) {
            const Outcome& o = out[i][static_cast<std::size_t>(e)];
            if (!o.ok) continue;
            ++modeChecked;
            const ModeInfo mi = readModeMessage(o.matrix);
            if (!mi.ok || mi.dataCodewords != o.dataCodewords) ++modeWrong;
        }
    std::printf("mode messages read from kestrin's symbols: %d of %d right\n\n", modeChecked - modeWrong, modeChecked);

    std::printf("%-8s %-16s %5s | %9s %9s %9s %9s | %6s %6s | %s\n", "kind", "message", "bytes", "exact", "optimal",
                "zint", "zxing", "bits-e", "bits-o", "read back (exact optimal zint zxing)");
    std::map<std::string, std::array<long, ENCODERS>> byKind;
    std::array<long, ENCODERS> total{};
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const auto& msg = corpus[i];
        if (std::find(kinds.begin(), kinds.end(), msg.kind) == kinds.end()) kinds.push_back(msg.kind);
        auto& k = byKind[msg.kind];
        std::string cells[ENCODERS], reads;
        for (int e = 0; e < ENCODERS; ++e) {
            const Outcome& o = out[i][static_cast<std::size_t>(e)];
            cells[e] = o.ok ? std::to_string(o.matrix.size) + "x" + std::to_string(o.matrix.size) : "refused";
            const long area = o.ok ? static_cast<long>(o.matrix.size) * o.matrix.size : 0;
            k[static_cast<std::size_t>(e)] += area;
            total[static_cast<std::size_t>(e)] += area;
            reads += (o.ok ? o.readBack : "-") + (e + 1 < ENCODERS ? " " : "");
        }
        std::printf("%-8s %-16s %5zu | %9s %9s %9s %9s | %6d %6d | %s\n", msg.kind.c_str(), msg.name.c_str(),
                    msg.bytes.size(), cells[0].c_str(), cells[1].c_str(), cells[2].c_str(), cells[3].c_str(),
                    out[i][EXACT].dataBits, out[i][OPTIMAL].dataBits, reads.c_str());
    }

    std::printf("\nmodule² by kind          %10s %10s %10s %10s   optimal/min(peers)\n", "exact", "optimal", "zint",
                "zxing");
    auto row = [](const std::string& label, const std::array<long, ENCODERS>& a) {
        const long peer = std::min(a[ZINT], a[ZXING]);
        std::printf("%-24s %10ld %10ld %10ld %10ld   %.4f\n", label.c_str(), a[EXACT], a[OPTIMAL], a[ZINT], a[ZXING],
                    peer > 0 ? static_cast<double>(a[OPTIMAL]) / static_cast<double>(peer) : 0.0);
    };
    for (const std::string& kind : kinds) row(kind, byKind[kind]);
    row("total (" + std::to_string(corpus.size()) + " messages)", total);

    // Per message: optimal no larger than either peer, except where the peer
    // has fewer check codewords than kestrin's rule asks of that size.
    bool perMessage = true;
    std::printf("\nmessages where the optimal symbol is larger than a peer's:\n");
    int named = 0;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const Outcome& opt = out[i][OPTIMAL];
        for (int e : {ZINT, ZXING}) {
            const Outcome& p = out[i][static_cast<std::size_t>(e)];
            if (!p.ok || !opt.ok || opt.matrix.size <= p.matrix.size) continue;
            ++named;
            if (!explainLarger(corpus[i].name, opt, p, kNames[e])) perMessage = false;
        }
    }
    if (named == 0) std::printf("  none\n");
    const long peerTotal = std::min(total[ZINT], total[ZXING]);
    const double share = static_cast<double>(total[OPTIMAL]) / static_cast<double>(peerTotal);
    std::printf("\nevery symbol read back: %s\n", allRead ? "yes" : "NO");
    std::printf("optimal never larger than a peer but for error-correction differences: %s\n", perMessage ? "yes" : "NO");
    std::printf("optimal total %ld = %.4f of the smaller peer total %ld (at most 0.99): %s\n", total[OPTIMAL], share,
                peerTotal, share <= 0.99 ? "yes" : "NO");
    const bool unicode = unicodeSection();
    return allRead && perMessage && share <= 0.99 && unicode ? 0 : 1;
}
