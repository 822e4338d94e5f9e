// Symbol area of kestrin (exact and optimal compaction), libzint (its
// Aztec defaults) and zxing-cpp's writer (its defaults) on one corpus, in
// one run.  Every symbol is read back with zxing-cpp's reader.
//
// Prints one line per message (symbol sizes and kestrin's data bits), then
// module² by kind of message and in total, then the acceptance checks: the
// optimal symbol is never larger than either peer's, except where the peer
// spends fewer check codewords than kestrin's error-correction rule asks
// (named with the figures), and the optimal total is at most 0.99 of the
// smaller peer total.  The exit status is 0 when every symbol read back and
// both checks hold, 1 otherwise.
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
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "density_corpus.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"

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
            if (!o.ok) continue;
            const ModeInfo mi = readModeMessage(o.matrix);
            if (mi.ok) {
                o.dataCodewords = mi.dataCodewords;
                o.checkCodewords = totalCodewords(mi.compact, mi.layers) - mi.dataCodewords;
            }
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
            const ModeInfo mi = readModeMessage(p.matrix);
            // kestrin's rule (23%) applied to the peer's own data codewords:
            // the symbol must hold ceil(data bits / 0.77) + 4 codewords.
            const int size = codewordSize(mi.layers);
            const int words = totalCodewords(mi.compact, mi.layers);
            const long need = (static_cast<long>(p.dataCodewords) * size * 100 + 76) / 77 + 4L * size;
            const int ruleCheck = static_cast<int>((need + size - 1) / size) - p.dataCodewords;
            const bool fewer = mi.ok && need > static_cast<long>(words) * size;
            std::printf("  %-16s optimal %dx%d (%d data bits, %d data + %d check codewords); %s %dx%d with %d data + "
                        "%d check codewords, where kestrin's rule asks %d check codewords for %d data: %s\n",
                        corpus[i].name.c_str(), opt.matrix.size, opt.matrix.size, opt.dataBits, opt.dataCodewords,
                        opt.checkCodewords, kNames[e], p.matrix.size, p.matrix.size, p.dataCodewords,
                        p.checkCodewords, ruleCheck, p.dataCodewords,
                        fewer ? "the peer spends fewer check codewords" : "NOT an error-correction difference");
            if (!fewer) perMessage = false;
        }
    }
    if (named == 0) std::printf("  none\n");
    const long peerTotal = std::min(total[ZINT], total[ZXING]);
    const double share = static_cast<double>(total[OPTIMAL]) / static_cast<double>(peerTotal);
    std::printf("\nevery symbol read back: %s\n", allRead ? "yes" : "NO");
    std::printf("optimal never larger than a peer but for error-correction differences: %s\n", perMessage ? "yes" : "NO");
    std::printf("optimal total %ld = %.4f of the smaller peer total %ld (at most 0.99): %s\n", total[OPTIMAL], share,
                peerTotal, share <= 0.99 ? "yes" : "NO");
    return allRead && perMessage && share <= 0.99 ? 0 : 1;
}
