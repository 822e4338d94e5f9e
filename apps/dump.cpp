/*
 * Renders the requested stages of an encoding as labelled text. The symbol is encoded once per
 * call from the control's code and options, and the bit, codeword, mode and configuration sections
 * draw on that one result, while the matrix and the segments come from the host. Sections are
 * appended in the order of the request, so one asked for twice appears twice.
 */
#include "dump.h"

#include <cstdio>
#include <span>

#include "kestrin/kestrin.h"
#include "kestrin/stages.h"
#include "writers/text_writer.h"

namespace kestrin::cli {

namespace {

// Covers from up to but not including to, cut off at the end of words, so a range past the end
// gives fewer numbers or an empty string.
std::string numbers(std::span<const int16_t> words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += std::to_string(words[i]);
    }
    return out;
}

// With no values the label stands alone, without a trailing space, so the line is there even when
// the list is empty.
std::string labelled(const char* label, const std::string& values) {
    return values.empty() ? std::string(label) + "\n" : std::string(label) + " " + values + "\n";
}

std::string config(const Symbol& symbol, const RKestrin& control) {
    const EncodeResult& s = symbol.stages();
    std::string out;
    auto line = [&](const char* key, const std::string& value) {
        out += std::string(key) + " " + value + "\n";
    };
    // A rune returns before the table lookup below: its lines are fixed apart from value and size,
    // and it has no row, codeword or capacity figures to show.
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
    // The codeword list holds the data codewords first and the check codewords after them, so the
    // check count is what remains.
    const int32_t check = static_cast<int32_t>(s.codewords.size()) - data;
    const int32_t used = data * r.codewordSize;
    char percent[16];
    // Counts whole data codewords, not the length of the data bit stream: 30 codewords of 8 bits
    // are 240 bits, shown as 60.0% of a 400-bit row. A row without bits gives 0.0% instead of a
    // division by zero.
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
    // The share asked for and the share reached can differ, so both are shown. The second is a
    // whole-number division that rounds down: 17 check codewords of 40 give 42%.
    line("error-correction", std::to_string(control.ErrorCorrectionLevel()) + "% asked, " +
                                 std::to_string(r.codewords > 0 ? 100 * check / r.codewords : 0) +
                                 "% of the codewords are check codewords");
    return out;
}

// A segment's text in quotes, with line ends, tabs, other control
// characters, quotes and backslashes as escapes.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass the test
        // for control characters below; as unsigned values they are 0x80 or more and are copied
        // unchanged.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            // High half first, two digits in every case: byte 0x1B becomes \x1b and byte 0x01
            // becomes \x01.
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One line a segment: "ECI 7 ISO-8859-5, 6 characters: "Привет"", or "no
// ECI" for the first segment read in ISO-8859-1.
std::string segmentLines(const std::vector<ShownSegment>& segments) {
    std::string out;
    for (const ShownSegment& s : segments) {
        std::size_t characters = 0;
        // Counts code points by skipping UTF-8 continuation bytes, whose top bits are 10. "Привет"
        // is 12 bytes, 6 of them continuation bytes, so it counts as 6 characters.
        for (const char c : s.text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        out += (s.eci ? "ECI " + std::to_string(*s.eci) : std::string("no ECI")) + " " + s.set + ", " +
               std::to_string(characters) + (characters == 1 ? " character: " : " characters: ") + quoted(s.text) +
               "\n";
    }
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
                // dataCodewords is the split point for both lines: data runs up to it, check from
                // it to the end.
                out += labelled("data", numbers(s.codewords, 0, static_cast<std::size_t>(s.dataCodewords)));
                out += labelled("check", numbers(s.codewords, static_cast<std::size_t>(s.dataCodewords),
                                                 s.codewords.size()));
                break;
            case DumpSection::Mode:
                out += "mode:\n" + s.modeMessage.m_value() + "\n";
                break;
            case DumpSection::Matrix:
                // No line end is added here, unlike for the bits and the mode message; the text is
                // used as renderText returns it.
                out += "matrix:\n" + renderText(host.grid());
                break;
            case DumpSection::Config:
                out += "config:\n" + config(symbol, control);
                break;
            case DumpSection::Segments:
                out += "segments:\n" + segmentLines(host.segments());
                break;
            case DumpSection::Series:
                // Adds nothing, not even a heading.
                break;  // the list of a whole series (series_output.h)
        }
    }
    return out;
}

}  // namespace kestrin::cli
