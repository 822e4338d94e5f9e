/*
 * Splits the host's message into parts and encodes them one after another on the host's single
 * control, handing each to a callback while the control still holds it. The file writer is one
 * such callback: it gathers names, picture bytes and dump text and draws in the terminal as it
 * goes. Only after the last symbol are the names compared, the dump printed and the files written
 * together, so a failure midway leaves no file behind.
 */
#include "series_output.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "dump.h"
#include "kestrin/encoder/series.h"
#include "kestrin/picture/atomic_file.h"
#include "name_pattern.h"
#include "outputs.h"
#include "verify/symbol_check.h"

namespace kestrin::cli {

namespace {

// The control set to one symbol of the series: its slice, its header and
// the series' size.
void setPart(RKestrin& c, const EncodeOptions& whole, const SeriesPart& part, std::size_t index, std::size_t count,
             const std::string& fileId) {
    // The codes come from the saved options, since the control may already hold an earlier slice.
    // The end is exclusive: begin 3 and end 6 copy codes 3, 4 and 5.
    if (whole.useBinary) {
        std::vector<int16_t> codes;
        for (std::size_t i = part.begin; i < part.end; ++i) codes.push_back(whole.codeBinary.at(static_cast<int32_t>(i)));
        c.CodeBinary(CodeArray(std::move(codes)));
    } else {
        // The slice's text is read with tilde escapes on, whatever the whole message's own setting
        // was.
        c.code(part.code);
        c.ProcessTilde(true);
    }
    // A series of one goes out as an ordinary symbol, with structured append off.
    c.StructuredAppend(count > 1);
    c.StructuredAppendCounter(static_cast<int16_t>(count));
    c.StructuredAppendIndex(static_cast<int16_t>(index + 1));
    c.FileId(fileId);
    c.PreferredConfiguration(part.symbol.configuration());
}

}  // namespace

void forEachSeriesSymbol(const Options& o, Host& host,
                         const std::function<void(std::size_t index, const std::vector<SeriesPart>& parts)>& visit) {
    RKestrin& c = host.control();
    // Taken before the loop, because setPart overwrites the control's message and settings;
    // afterwards the control stays set to the last symbol.
    const EncodeOptions whole = c.encodeOptions();
    SeriesOptions series;
    series.count = o.split.value_or(0);
    series.fileId = o.seriesId.value_or("");
    const std::vector<SeriesPart> parts = encodeSeriesParts(c.code(), whole, series);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        setPart(c, whole, parts[i], i, parts.size(), series.fileId);
        host.encode();
        visit(i, parts);
    }
}

std::string seriesSection(const std::vector<SeriesPart>& parts, const std::string& fileId) {
    std::string out = "series:\ncount " + std::to_string(parts.size()) + "\n";
    out += "file-id " + (fileId.empty() ? std::string("none") : fileId) + "\n";
    out += "size " + sizeName(parts.front().symbol.configuration()) + "\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Begin is 0-based and end exclusive, so only begin gets 1 added: begin 10 and end 20
        // print as "11-20".
        out += "symbol " + std::to_string(i + 1) + " " + std::to_string(parts[i].begin + 1) + "-" +
               std::to_string(parts[i].end) + "\n";
    }
    return out;
}

int writeSeries(const Options& o, Host& host, bool colour) {
    runtime::FileWriter writer(runtime::FileWriter::Sync::EachFile);
    std::vector<std::string> names, bytes;
    std::string dump;
    std::vector<DumpSection> sections = o.dump;
    // The series section is printed once, before the first symbol, so it is taken out of the
    // per-symbol list; a shorter list than the one asked shows it was there.
    std::erase(sections, DumpSection::Series);
    const bool draw = o.show || (!o.output && o.dump.empty());
    forEachSeriesSymbol(o, host, [&](std::size_t i, const std::vector<SeriesPart>& parts) {
        if (i == 0 && sections.size() != o.dump.size()) dump += seriesSection(parts, o.seriesId.value_or(""));
        const std::string heading = "symbol " + std::to_string(i + 1) + " of " + std::to_string(parts.size()) + ":\n";
        if (!sections.empty()) dump += heading + renderDump(sections, host);
        if (o.output) {
            names.push_back(NamePattern::parse(*o.output, false, false).name(static_cast<long>(i + 1), {}, {}));
            writer.checkFolder(names.back());
            const Format format = outputFormat(o, names.back());
            bytes.push_back(symbolBytes(host, format));
            // Each symbol must read as its slice at its place in the series
            // before any file of the series is written.
            if (o.verify) verifyWritten(host, format, bytes.back(), names.back());
        }
        if (draw) {
            std::cout << heading;
            drawInTerminal(host, std::cout, colour);
        }
    });
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            if (sameFile(names[i], names[j])) {
                throw UsageError("--output " + *o.output + " names one file, " + names[i] + ", for symbols " +
                                 std::to_string(i + 1) + " and " + std::to_string(j + 1));
            }
        }
    }
    // The views point into `bytes`, which must stay unchanged until writeTogether returns.
    std::vector<std::pair<std::string, std::string_view>> files;
    for (std::size_t i = 0; i < names.size(); ++i) files.emplace_back(names[i], bytes[i]);
    // The dump goes first, so that a failing standard output stops the run before a file is
    // written.
    if (!dump.empty()) writeStandardOutput(dump);
    writer.writeTogether(files);
    return 0;
}

}  // namespace kestrin::cli
