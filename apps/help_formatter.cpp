/*
 * Builds the program's manual once as a list of blocks and renders it in two forms: indented plain
 * text for the terminal and roff with the man macros. manual() fixes the order of the sections and
 * fills them from fixed prose, the CLI11 option definitions, the configuration table and the
 * control's member table, so those parts follow the code. renderHelp() and renderManPage() both
 * call it and then walk the blocks with a switch on the kind. Layout belongs to the renderers:
 * wrap() and item() serve the plain text, roff() escapes for the man page. The functions share no
 * mutable state, and the application must have its options defined before either renderer runs.
 */
#include "help_formatter.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string_view>
#include <vector>

#include "kestrin/control/dispatch.h"
#include "kestrin/encoder/configurations.h"
#include "picture_defaults.h"
#include "verify/reader_limits.h"

namespace kestrin::cli {

namespace {

// Counted in bytes and applied by wrap() alone: option names, example commands and table lines are
// written at whatever length they have.
constexpr std::size_t WIDTH = 79;

// Words of `text` filled into lines of at most WIDTH characters, each
// starting with `indent` spaces.
std::string wrap(std::string_view text, std::size_t indent) {
    std::string out;
    std::string line(indent, ' ');
    std::size_t pos = 0;
    // Tells a line holding just its indent from one with text, since the line is never empty when
    // the indent is above zero.
    bool lineHasWord = false;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        // Trailing spaces have been skipped to the end, so there is no further word.
        if (pos >= text.size()) break;
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        // The 1 is the space before the word: a line of 70 takes a word of 8 (70 + 1 + 8 = 79) but
        // not one of 9. The test needs a word already on the line, so a word too long for any line
        // goes out whole on its own line instead of looping or leaving an indent-only line before
        // it.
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
    // Writes the last, partly filled line. Text without a word gives an empty string, not a line
    // of spaces.
    if (lineHasWord) out += line + "\n";
    return out;
}

// "    0   text", continued under the text.
std::string item(std::string_view label, std::string_view text) {
    // Wrapping at 8 indents every line, and the first line's indent is then cut off to make room
    // for the label. The text must hold at least one word: wrap() returns nothing for a blank one,
    // and substr(8) would throw.
    const std::string wrapped = wrap(text, 8);
    std::string head = "    " + std::string(label);
    // Pads the head to the text's column: "130" makes 7 characters and gets one space. A label of
    // more than four characters would be cut here.
    head.resize(8, ' ');
    return head + wrapped.substr(8);
}

// Short names come before long ones, joined by commas, then the type name: short name o, long name
// output and type TEXT give "-o, --output TEXT". An option with a positional name is shown by the
// name CLI11 returns for it instead.
std::string optionHeading(const CLI::Option& opt) {
    if (opt.get_positional()) return opt.get_name();
    std::string names;
    for (const std::string& s : opt.get_snames()) names += (names.empty() ? "-" : ", -") + s;
    // The list is empty here when the option has no short name, and then the first long name goes
    // without a comma.
    for (const std::string& l : opt.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    // Flags have no value to show.
    if (opt.get_items_expected_min() > 0 && !opt.get_type_name().empty()) names += " " + opt.get_type_name();
    return names;
}

// The manual as blocks, so that the text and the roff page say the same.
struct Block {
    // Both renderers switch on the kind without a default case, so a new kind needs a case in
    // each; without one its blocks leave no output there.
    enum class Kind {
        Heading,    // a section title
        Paragraph,  // text filled under the section
        Option,     // an option's names, its description below
        Item,       // a short label with text beside it
        Example,    // a caption and command lines
        Table,      // preformatted lines
    } kind;
    // On a Paragraph this is a layout mark, not a title: both renderers compare it with "indent"
    // and then set the text deeper.
    std::string head;                // title, option names, label, caption
    std::string text;                // paragraph, description, item text
    std::vector<std::string> lines;  // example commands, table lines
};

// The heading is added before the options are looked at, so a group without options still gets its
// title.
void addSection(std::vector<Block>& doc, const CLI::App& app, const std::string& group) {
    doc.push_back({Block::Kind::Heading, group, {}, {}});
    for (const CLI::Option* opt : app.get_options()) {
        // An exact, case-sensitive match. An option appears in the manual when its group is among
        // those manual() lists.
        if (opt->get_group() != group) continue;
        doc.push_back({Block::Kind::Option, optionHeading(*opt), opt->get_description(), {}});
    }
}

// The 36 sizes in three columns, with their byte capacity at the default
// error correction.
std::string sizesTable() {
    std::string out;
    const auto& table = symbolConfigs();
    // Rounds up, so that a last, shorter column still has its lines: 36 sizes give 38 / 3 = 12
    // lines.
    const int rows = (CONFIGURATION_COUNT + 2) / 3;
    out += "    row  size     bytes     row  size     bytes     row  size     bytes\n";
    for (int line = 0; line < rows; ++line) {
        // Three spaces here and one at the start of the cell put the row number under "row" in the
        // heading line. They also mark the line as already indented for renderHelp().
        std::string text = "   ";
        for (int column = 0; column < 3; ++column) {
            // The numbers run down the columns: with 12 lines, the first line shows rows 0, 12 and
            // 24.
            const int row = line + column * rows;
            // Guards the table's end when the count is no multiple of three: 35 sizes would leave
            // the last line without a third cell.
            if (row >= CONFIGURATION_COUNT) break;
            const ConfigRow& r = table[static_cast<std::size_t>(row)];
            std::string size = std::to_string(r.width) + "x" + std::to_string(r.width);
            if (isCompactConfiguration(static_cast<int16_t>(row))) size += "c";
            // The format fills 24 characters when the values fit their fields; changing a field's
            // width means moving the heading line's columns as well.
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

// Keeps the order of the dispatch table and leaves out its methods, giving a sentence such as "A,
// B (read-only), C."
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

namespace {

// A final newline ends the last line and adds no empty one, while blank lines inside are kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Steps over the newline. For a last line without one this passes the end of the text,
        // which ends the loop.
        start = end + 1;
    }
    return lines;
}

// The order of the calls is the order of the printed manual. The renderers look at the block
// before to choose spacing, so moving a block can change the blank lines around it.
std::vector<Block> manual(const CLI::App& app) {
    using K = Block::Kind;
    std::vector<Block> doc;
    auto heading = [&](std::string title) { doc.push_back({K::Heading, std::move(title), {}, {}}); };
    auto paragraph = [&](std::string text) { doc.push_back({K::Paragraph, {}, std::move(text), {}}); };
    // Hides the function item() inside this function: this one appends a block, the other formats
    // it later for the plain text.
    auto item = [&](std::string label, std::string text) {
        doc.push_back({K::Item, std::move(label), std::move(text), {}});
    };
    auto example = [&](std::string caption, std::vector<std::string> commands) {
        doc.push_back({K::Example, std::move(caption), {}, std::move(commands)});
    };

    heading("NAME");
    // On the man page roff() turns this dash into \-, the separator that man page indexers expect
    // between name and summary.
    paragraph("kestrin - make Aztec Code symbols (ISO/IEC 24778)");
    heading("SYNOPSIS");
    doc.push_back({K::Table,
                   {},
                   {},
                   {"kestrin [OPTIONS] [MESSAGE]", "kestrin --batch [OPTIONS] [--input FILE] --output PATTERN",
                    "kestrin --dump WHAT [OPTIONS] [MESSAGE]",
                    "kestrin serve [--listen HOST:PORT] [--threads N]  (kestrin serve --help)",
                    "kestrin verify [--expect TEXT] FILE...  (kestrin verify --help)"}});
    heading("DESCRIPTION");
    paragraph(
        "kestrin encodes MESSAGE as an Aztec Code symbol and writes it as a picture for labels, tickets and "
        "passes. Without a message it reads one from standard input when that is not a terminal, and "
        "otherwise encodes \"AZTEC TEST\". With --output the symbol goes to that file in the format its "
        "extension names; without, it is drawn on standard output with Unicode half blocks.");
    paragraph(
        "MESSAGE is UTF-8 text. Text within ISO-8859-1 is encoded as its bytes; beyond it, each stretch goes "
        "in the character set that makes the symbol smallest, behind its ECI, so that readers show the "
        "original text (see --charset). "
        "Tildes are taken as typed, so a URL such as http://example.com/~bob encodes as it stands. With "
        "--tilde a tilde starts an escape: ~~ is a tilde, ~dNNN the byte NNN, ~F the FNC1 character, "
        "~ENNNNNN the ECI NNNNNN.");
    paragraph(
        "Every option sets a property of the Aztec control that kestrin hosts; options that are not given "
        "leave the control's value, which --load-settings may have loaded, or kestrin's own default where it "
        "has one: optimal compaction, tildes as typed and a quiet zone of " +
        std::to_string(QUIET_ZONE_DEFAULT) + " modules. The order is: settings file, options, --set.");
    // These strings must equal the group names given to the options; a new group has to be added
    // here to be shown.
    for (const char* group :
         {"INPUT", "OUTPUT", "SYMBOL", "PICTURE", "SETTINGS", "INSPECTION", "BATCH", "GENERAL"}) {
        addSection(doc, app, group);
    }
    heading("SIZES");
    paragraph(
        "Aztec symbols come in 36 sizes (rows of the configuration table); \"c\" marks the compact ones. "
        "--size takes the size as written here or its side alone where only one size has it; a row is "
        "written row:N. Bytes is the capacity for arbitrary bytes at 23% error correction; upper-case text "
        "and digits pack more.");
    doc.push_back({K::Table, {}, {}, linesOf(sizesTable())});
    heading("PROPERTIES");
    paragraph(
        "Names for --set (values as the control takes them: numbers, True/False, texts, colours as "
        "#RRGGBB, CodeBinary as comma-separated byte values):");
    // The names are marked to stand deeper than the sentence that introduces them.
    doc.push_back({K::Paragraph, "indent", propertyList(), {}});
    heading("SETTINGS FILES");
    paragraph(
        "A settings file is a JSON object holding the control's 19 property-bag keys, azFileId to "
        "azCompaction, as --save-settings writes it (texts, true/false, numbers), and kestrinQuietZone, the "
        "quiet zone in modules, when the border is counted in modules (azMargin then holds it in pixels for "
        "the control; kestrin reads the modules, so a later --module keeps the proportion). A file without "
        "kestrinQuietZone keeps azMargin's pixels; a file with neither takes the default quiet zone. "
        "azProcessTilde true turns tilde escapes on, as --tilde does. Any other key that is absent takes "
        "the control's loading default, which is not always its creation value: azCode \"Test\", "
        "azProcessTilde false, azStructuredAppendCounter and azStructuredAppendIndex -1, azFileId empty. A "
        "value of the wrong type fails the run.");
    heading("READING BACK");
    paragraph(
        "--verify and kestrin verify read symbols with the zxing-cpp library, in a child process with a "
        "time limit, so that a crash of the reader is reported as \"cannot verify\" with its reason. "
        "kestrin verify also reports the symbol's size and content and its damage margin (kestrin verify "
        "--help gives the method). What the reader cannot judge:");
    // The limits come from the verifier's own list, so a limit added there appears here too.
    for (const std::string& limit : verify::readerLimits()) item("-", limit);
    heading("EXIT STATUS");
    item("0", "the symbol was written (with --batch: every line)");
    item("1",
         "the message could not be encoded (too long for every allowed size, for example), or a file could "
         "not be read or written (a missing or unwritable folder, a settings file with a wrong type); with "
         "--batch, one or more lines failed");
    item("2", "a usage error: an unknown option, a value out of range, options that contradict each other");
    item("130",
         "a batch interrupted by SIGINT (143 by SIGTERM, 129 by SIGHUP): the files written are complete, "
         "the remaining lines are not done");
    paragraph(
        "On failure no output file is created and an existing one is left as it was. An error is one line "
        "on standard error: \"kestrin: <problem>\". The batch summary and the progress bar go to standard "
        "error as well, without that prefix (none with --quiet).");
    heading("ENVIRONMENT");
    // A variable, not an option, but the Option kind gives the wanted layout: the name on its own
    // line, the description below.
    doc.push_back({K::Option, "NO_COLOR",
                   "When set, the terminal drawing uses no colour escapes. Otherwise, when standard output is "
                   "a terminal, each line is drawn black on white, so that the symbol reads on dark "
                   "terminals too.",
                   {}});
    heading("EXAMPLES");
    example("Draw a symbol in the terminal", {"kestrin 'HELLO WORLD'"});
    example("Tildes as typed (--tilde reads escapes such as ~F and ~d065)",
            {"kestrin -o url.png 'http://example.com/~bob'"});
    example("A label as PNG, 6-pixel modules, a quiet zone of 2 modules",
            {"kestrin -o label.png --module 6 --quiet-zone 2 'PARCEL 4711-0815'"});
    example("A scalable SVG with more error correction", {"kestrin -o ticket.svg --ecc 40 'TICKET 42 ROW 7 SEAT 12'"});
    example("For print: PDF at 300 dpi", {"kestrin -o ticket.pdf --module 4 --dpi 300 'TICKET 42'"});
    example("A 10 mm label for a 300 dpi printer, modules in whole dots",
            {"kestrin -o label.png --width 10mm --dpi 300 'PARCEL 4711-0815'"});
    example("The message from a pipe", {"echo 'ORDER 17' | kestrin -o order.png"});
    example("One PNG per line of a file, out/label-00001.png and so on",
            {"kestrin --batch -i labels.txt -o out/label-%05d.png"});
    example("One PNG per record of a CSV file of sku,message, named KS-1001.png, ...",
            {"kestrin --batch --csv --header --column 2 -i labels.csv -o '{sku}.png'"});
    example("Save settings once, use them for every label",
            {"kestrin -m 6 --quiet-zone 2 --save-settings label.json -o a1.png A-1",
             "kestrin --load-settings label.json -o a2.png A-2"});
    example("Look inside the encoding", {"kestrin --dump config --dump codewords 'AZTEC TEST'"});
    example("Any property by its interface name",
            {"kestrin --set ModuleSize=8 --set BarColor=#003366 -o blue.png 'HELLO'"});
    return doc;
}

// Text for roff: backslashes escaped, dashes as minus signs (so that
// options can be copied), a leading dot or quote protected.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            // Writes \e, which roff prints as a backslash; a bare one would start an escape
            // sequence.
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A dot or quote at the start of a line would make roff read it as a request. The prefix \&
    // has no width: ".png" becomes "\&.png". Just the first character of the text is looked at, so
    // commands and table lines are passed one by one.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

std::string renderHelp(const CLI::App& app) {
    using K = Block::Kind;
    std::string out;
    const std::vector<Block> doc = manual(app);
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const Block& b = doc[i];
        switch (b.kind) {
            case K::Heading:
                // A blank line parts the sections, but none opens the text.
                if (i > 0) out += "\n";
                out += b.head + "\n";
                break;
            case K::Paragraph:
                // Separates two paragraphs in a row. A marked one follows its introduction
                // directly, without the blank line.
                if (i > 0 && doc[i - 1].kind == K::Paragraph && b.head.empty()) out += "\n";
                out += wrap(b.text, b.head == "indent" ? 8 : 4);
                break;
            case K::Option:
                out += "    " + b.head + "\n";
                out += wrap(b.text, 12);
                break;
            case K::Item:
                out += item(b.head, b.text);
                break;
            case K::Example:
                out += "    " + b.head + ":\n";
                // Commands are not wrapped, so that one can be copied as a single line.
                for (const std::string& line : b.lines) out += "        " + line + "\n";
                break;
            case K::Table:
                // rfind with position 0 tests just the start of the line. Lines of the sizes table
                // bring their own indent and stay as they are; the synopsis lines get four spaces.
                for (const std::string& line : b.lines) out += (line.rfind("   ", 0) == 0 ? "" : "    ") + line + "\n";
                break;
        }
    }
    return out;
}

// Walks the same blocks as renderHelp() but leaves filling and indentation to the man macros, so
// wrap() and WIDTH play no part here.
std::string renderManPage(const CLI::App& app, const std::string& version) {
    using K = Block::Kind;
    // The version goes inside a quoted macro argument without passing through roff(), so it must
    // not hold a double quote.
    std::string out = ".TH KESTRIN 1 \"\" \"kestrin " + version + "\" \"User Commands\"\n";
    const std::vector<Block> doc = manual(app);
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const Block& b = doc[i];
        switch (b.kind) {
            case K::Heading:
                // The quotes keep a title of two words, such as EXIT STATUS, together as one
                // argument.
                out += ".SH \"" + b.head + "\"\n";
                break;
            case K::Paragraph:
                if (b.head == "indent") {
                    // .RS moves the left margin in and .RE restores it; the two must stay paired,
                    // or the rest of the page shifts.
                    out += ".RS\n" + roff(b.text) + "\n.RE\n";
                } else {
                    // .SH already begins a paragraph, so .PP is needed just after other blocks.
                    if (i > 0 && doc[i - 1].kind != K::Heading) out += ".PP\n";
                    out += roff(b.text) + "\n";
                }
                break;
            case K::Option:
            case K::Item:
                // .TP takes the next input line as the tag and what follows as the indented body,
                // so the head must stay on the one line after it.
                out += ".TP\n.B " + roff(b.head) + "\n" + roff(b.text) + "\n";
                break;
            case K::Example:
                // .nf stops roff from joining lines, which keeps one command per line; .fi turns
                // filling on again for the text that follows.
                out += ".PP\n" + roff(b.head) + ":\n.RS\n.nf\n";
                for (const std::string& line : b.lines) out += roff(line) + "\n";
                out += ".fi\n.RE\n";
                break;
            case K::Table:
                // Unfilled like the examples, so the columns padded with spaces are kept, but
                // without the extra indent.
                out += ".PP\n.nf\n";
                for (const std::string& line : b.lines) out += roff(line) + "\n";
                out += ".fi\n";
                break;
        }
    }
    return out;
}

}  // namespace kestrin::cli
