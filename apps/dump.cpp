/*
 * Encodes the host's message afresh and prints the chosen stages of that run as text, in the order
 * of the section list. The bits, codewords and mode sections read the stages of the new symbol,
 * and config() adds figures from the symbol's row in the configuration table. The matrix is the
 * exception: it is drawn from the host's own grid.
 */
#include "dump.h"

#include <cstdio>
#include <span>

#include "kestrin/kestrin.h"
#include "kestrin/stages.h"
#include "writers/text_writer.h"

namespace kestrin::cli {

namespace {

// The range is half open, and an end past the words is cut to their count.
std::string numbers(std::span<const int16_t> words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += std::to_string(words[i]);
    }
    return out;
}

// Without values the line is the bare label, with no space at its end.
std::string labelled(const char* label, const std::string& values) {
    return values.empty() ? std::string(label) + "\n" : std::string(label) + " " + values + "\n";
}

std::string config(const Symbol& symbol, const RKestrin& control) {
    const EncodeResult& s = symbol.stages();
    std::string out;
    auto line = [&](const char* key, const std::string& value) {
        out += std::string(key) + " " + value + "\n";
    };
    // A rune is reported by these few keys and returns before the row lookup below, so a script
    // finds no codeword or capacity lines for it.
    if (symbol.isRune()) {
        line("rune", std::to_string(control.rune()));
        line("size", std::to_string(symbol.size()));
        line("compact", "yes");
        line("layers", "0");
        return out;
    }
    const int16_t row = symbol.configuration();
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const int32_t data = s.dataCodewords;
    const int32_t check = static_cast<int32_t>(s.codewords.size()) - data;
    // Counts whole data codewords, not data bits: 12 codewords of 6 bits give 72, which in a row
    // of 104 total bits prints as 69.2%.
    const int32_t used = data * r.codewordSize;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f%%", r.totalBits > 0 ? 100.0 * used / r.totalBits : 0.0);
    line("row", std::to_string(row));
    line("name", configurationName(row));
    line("size", std::to_string(r.width));
    line("compact", isCompactConfiguration(row) ? "yes" : "no");
    line("layers", std::to_string(r.layers));
    line("codeword-bits", std::to_string(r.codewordSize));
    line("codewords", std::to_string(r.codewords));
    line("data-codewords", std::to_string(data));
    line("check-codewords", std::to_string(check));
    line("compaction", control.Compaction() == static_cast<int16_t>(Compaction::Exact) ? "exact" : "optimal");
    line("data-bits", std::to_string(s.dataBits.size()));
    line("capacity-used",
         std::to_string(used) + " of " + std::to_string(r.totalBits) + " bits (" + percent + ")");
    // Integer division rounds the second figure down: 5 check codewords of 17 give 500 / 17 = 29%.
    // The first is the level asked for, so the two may differ.
    line("error-correction", std::to_string(control.ErrorCorrectionLevel()) + "% asked, " +
                                 std::to_string(r.codewords > 0 ? 100 * check / r.codewords : 0) +
                                 "% of the codewords are check codewords");
    return out;
}

}  // namespace

std::string renderDump(const std::vector<DumpSection>& sections, const Host& host) {
    const RKestrin& control = host.control();
    const Symbol symbol = encode(control.code(), control.encodeOptions());
    const EncodeResult& s = symbol.stages();
    std::string out;
    for (DumpSection section : sections) {
        switch (section) {
            case DumpSection::Bits:
                out += "bits:\n" + s.dataBits.m_value() + "\n";
                break;
            case DumpSection::Codewords:
                out += "codewords:\n";
                out += labelled("data", numbers(s.codewords, 0, static_cast<std::size_t>(s.dataCodewords)));
                // The check codewords begin where the data ones end, so the two lines split the
                // list without a gap.
                out += labelled("check", numbers(s.codewords, static_cast<std::size_t>(s.dataCodewords),
                                                 s.codewords.size()));
                break;
            case DumpSection::Mode:
                out += "mode:\n" + s.modeMessage.m_value() + "\n";
                break;
            case DumpSection::Matrix:
                out += "matrix:\n" + renderText(host.grid());
                break;
            case DumpSection::Config:
                out += "config:\n" + config(symbol, control);
                break;
        }
    }
    return out;
}

}  // namespace kestrin::cli
