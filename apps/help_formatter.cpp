#include "help_formatter.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "kestrin/control/dispatch.h"
#include "kestrin/encoder/configurations.h"

namespace kestrin::cli {

namespace {

constexpr std::size_t WIDTH = 79;

// Words of `text` filled into lines of at most WIDTH characters, each
// starting with `indent` spaces.
std::string wrap(std::string_view text, std::size_t indent) {
    std::string out;
    std::string line(indent, ' ');
    std::size_t pos = 0;
    bool lineHasWord = false;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos >= text.size()) break;
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        if (lineHasWord && line.size() + 1 + word.size() > WIDTH) {
            out += line + "\n";
            line.assign(indent, ' ');
            lineHasWord = false;
        }
        if (lineHasWord) line += ' ';
        line += word;
        lineHasWord = true;
        pos = end;
    }
    if (lineHasWord) out += line + "\n";
    return out;
}

// "    0   text", continued under the text.
std::string item(std::string_view label, std::string_view text) {
    const std::string wrapped = wrap(text, 8);
    std::string head = "    " + std::string(label);
    head.resize(8, ' ');
    return head + wrapped.substr(8);
}

std::string optionHeading(const CLI::Option& opt) {
    if (opt.get_positional()) return opt.get_name();
    std::string names;
    for (const std::string& s : opt.get_snames()) names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : opt.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    // Flags have no value to show.
    if (opt.get_type_size() != 0 && !opt.get_type_name().empty()) names += " " + opt.get_type_name();
    return names;
}

std::string section(const CLI::App& app, const std::string& group) {
    std::string out = group + "\n";
    for (const CLI::Option* opt : app.get_options()) {
        if (opt->get_group() != group) continue;
        out += "    " + optionHeading(*opt) + "\n";
        out += wrap(opt->get_description(), 12);
    }
    return out + "\n";
}

// The 36 sizes in three columns, with their byte capacity at the default
// error correction.
std::string sizesTable() {
    std::string out;
    const auto& table = symbolConfigs();
    const int rows = (CONFIGURATION_COUNT + 2) / 3;
    out += "    row  size     bytes     row  size     bytes     row  size     bytes\n";
    for (int line = 0; line < rows; ++line) {
        std::string text = "   ";
        for (int column = 0; column < 3; ++column) {
            const int row = line + column * rows;
            if (row >= CONFIGURATION_COUNT) break;
            const ConfigRow& r = table[static_cast<std::size_t>(row)];
            std::string size = std::to_string(r.width) + "x" + std::to_string(r.width);
            if (isCompactConfiguration(static_cast<int16_t>(row))) size += "c";
            char cell[40];
            std::snprintf(cell, sizeof cell, " %3d  %-8s %5d    ", row, size.c_str(),
                          static_cast<int>(r.bytes));
            text += cell;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
    }
    return out;
}

std::string propertyList() {
    std::string names;
    for (const MemberInfo& m : dispatchMembers()) {
        if (m.kind == MemberKind::Method) continue;
        if (!names.empty()) names += ", ";
        names += m.name;
        if (m.kind == MemberKind::ReadOnlyProperty) names += " (read-only)";
    }
    return names + ".";
}

}  // namespace

std::string renderHelp(const CLI::App& app) {
    std::ostringstream out;
    out << "NAME\n"
           "    kestrin - make Aztec Code symbols (ISO/IEC 24778)\n\n"
           "SYNOPSIS\n"
           "    kestrin [OPTIONS] [MESSAGE]\n"
           "    kestrin --batch [OPTIONS] [--input FILE] --output PATTERN\n"
           "    kestrin --dump WHAT [OPTIONS] [MESSAGE]\n\n"
           "DESCRIPTION\n"
        << wrap(
               "kestrin encodes MESSAGE as an Aztec Code symbol and writes it as a picture for labels, "
               "tickets "
               "and passes. Without a message it encodes \"AZTEC TEST\". With --output the symbol goes to "
               "that "
               "file in the format its extension names; without, it is drawn on standard output with Unicode "
               "half blocks.",
               4)
        << "\n"
        << wrap(
               "MESSAGE is UTF-8 text. Characters up to U+00FF are encoded as ISO-8859-1 bytes; a message "
               "with "
               "any other character is sent as its UTF-8 bytes behind ECI 26, so that readers show the "
               "original text. A tilde starts an escape: ~~ is a tilde, ~dNNN the byte NNN, ~F the FNC1 "
               "character, ~ENNNNNN the ECI NNNNNN (see --no-tilde).",
               4)
        << "\n"
        << wrap(
               "Every option sets a property of the Aztec control that kestrin hosts; options that are not "
               "given leave the control's value, which --load-settings may have loaded. The order is: "
               "settings file, options, --set.",
               4)
        << "\n";
    for (const char* group : {"INPUT", "OUTPUT", "SYMBOL", "PICTURE", "SETTINGS", "INSPECTION", "BATCH"}) {
        out << section(app, group);
    }
    out << "GENERAL\n"
           "    -h, --help\n"
        << wrap("Show this help and exit.", 12) << "    --version\n"
        << wrap("Show the version and exit.", 12) << "\n"
        << "SIZES\n"
        << wrap(
               "Aztec symbols come in 36 sizes (rows of the configuration table); \"c\" marks the compact "
               "ones. Bytes is the capacity for arbitrary bytes at 23% error correction; upper-case text and "
               "digits pack more.",
               4)
        << "\n"
        << sizesTable() << "\n"
        << "PROPERTIES\n"
        << wrap(
               "Names for --set (values as the control takes them: numbers, True/False, texts, colours as "
               "#RRGGBB, CodeBinary as comma-separated byte values):",
               4)
        << wrap(propertyList(), 8) << "\n"
        << "SETTINGS FILES\n"
        << wrap(
               "A settings file is a JSON object holding the control's 19 property-bag keys, azFileId to "
               "azCompaction, as --save-settings writes it (texts, true/false, numbers). A key that is absent "
               "takes the control's loading default, which is not always its creation value: azCode "
               "\"Test\", "
               "azProcessTilde false, azStructuredAppendCounter and azStructuredAppendIndex -1, azFileId "
               "empty. "
               "A value of the wrong type fails the run.",
               4)
        << "\n"
        << "EXIT STATUS\n"
        << item("0", "the symbol was written (with --batch: every line)")
        << item("1",
                "the message could not be encoded (too long for every allowed size, for example), or a "
                "file could not be read or written (a missing or unwritable folder, a settings file with a "
                "wrong type); with --batch, one or more lines failed")
        << item("2",
                "a usage error: an unknown option, a value out of range, options that contradict each "
                "other")
        << item("130",
                "a batch interrupted by SIGINT (143 by SIGTERM, 129 by SIGHUP): the files written are "
                "complete, the remaining lines are not done")
        << "\n"
        << wrap(
               "On failure no output file is created and an existing one is left as it was. An error is one "
               "line on standard error: \"kestrin: <problem>\".",
               4)
        << "\n"
        << "ENVIRONMENT\n"
           "    NO_COLOR\n"
        << wrap(
               "When set, the terminal drawing uses no colour escapes. Otherwise, when standard output is a "
               "terminal, each line is drawn black on white, so that the symbol reads on dark terminals too.",
               12)
        << "\n"
        << "EXAMPLES\n"
           "    Draw a symbol in the terminal:\n"
           "        kestrin 'HELLO WORLD'\n"
           "    A label as PNG, 6-pixel modules, 12-pixel margin:\n"
           "        kestrin -o label.png --module 6 --margin 12 'PARCEL 4711-0815'\n"
           "    A scalable SVG with more error correction:\n"
           "        kestrin -o ticket.svg --ecc 40 'TICKET 42 ROW 7 SEAT 12'\n"
           "    One PNG per line of a file, out/label-00001.png and so on:\n"
           "        kestrin --batch -i labels.txt -o out/label-%05d.png\n"
           "    Save settings once, use them for every label:\n"
           "        kestrin --module 6 --margin 12 --save-settings label.json -o a1.png A-1\n"
           "        kestrin --load-settings label.json -o a2.png A-2\n"
           "    Look inside the encoding:\n"
           "        kestrin --dump config --dump codewords 'AZTEC TEST'\n"
           "    Any property by its interface name:\n"
           "        kestrin --set ModuleSize=8 --set BarColor=#003366 -o blue.png 'HELLO'\n";
    return out.str();
}

}  // namespace kestrin::cli
