/*
 * Carries out the verify command: it parses the arguments, builds one expectation, and checks the
 * files in turn with a single shared reader. Each file yields a verdict, printed at once as lines
 * or gathered into one JSON array that is written after the loop. A file that fails or cannot be
 * checked is counted and the loop goes on, so one bad picture does not hide the others. The two
 * counts alone decide the exit status once the loop is reached. The help footer is put together
 * from the same constants and damage axes that the check uses, so the two stay in step.
 */
#include "verify/verify_command.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kestrin/core/error.h"
#include "kestrin/encoder/configurations.h"
#include "options.h"
#include "verify/verification.h"
#include "verify/verify_options.h"

namespace kestrin::verify {

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANNOT = 3;


// `text` in lines of at most 100 columns, each starting with `indent`
// spaces (the first with `first`).
std::string wrapped(const std::string& text, std::size_t indent, std::size_t first) {
    // Splits on white space, so runs of spaces and line breaks in `text` collapse to one space.
    // `column` counts bytes, which equals columns for ASCII text only.
    std::string out(first, ' '), word;
    std::size_t column = first;
    std::istringstream words(text);
    bool start = true;
    while (words >> word) {
        // The 1 is the space before the word: at column 95 a 4-byte word ends at 100 and stays, a
        // 5-byte word moves down. The `start` test keeps an overlong word whole on its own line
        // instead of breaking before it again and again.
        if (!start && column + 1 + word.size() > 100) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            start = true;
        }
        if (!start) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        start = false;
    }
    return out + "\n";
}

// A new kind of damage needs a case here, or its help line has no description.
std::string what(Damage kind) {
    switch (kind) {
        case Damage::Spread:
            return "ink spread: every dark edge moved out by the level";
        case Damage::Shrink:
            return "ink shrink: every dark edge moved in by the level";
        case Damage::Blur:
            return "a Gaussian blur whose sigma is the level";
        case Damage::Noise:
            return "specks a quarter of a module wide flipped, dark for light and light for dark, "
                   "drawn from a fixed seed";
        case Damage::Corner:
            return "a light patch over a corner of the symbol; the worst of the four corners";
    }
    return {};
}

std::string footer() {
    std::string out = "\nDAMAGE MARGIN\n";
    out += wrapped(
        "The picture is damaged in memory, one kind at a time, at the levels of a fixed grid, searched by "
        "bisection: the last level first, then the middle of the levels between the last that read and the "
        "first that did not (more damage is taken never to read better). The figure is the worst level at "
        "which the picture still reads to the same bytes and series place; \">=\" marks a symbol that read "
        "at "
        "the grid's last level. The module's size is measured on the picture; a picture whose module is "
        "under " +
            std::to_string(static_cast<int>(MIN_MODULE_PIXELS)) +
            " pixels is first enlarged by a whole factor (pixels repeated) so that a share of a module is "
            "more than a rounding of whole pixels. Spread and shrink move edges by whole pixels.",
        2, 2);
    // Each axis writes its own range into the help, so a changed grid needs no edit here.
    for (const DamageAxis& a : damageAxes()) {
        // snprintf cuts a line that would overrun the buffer; a longer unit or wording needs a
        // larger one.
        char grid[96];
        std::snprintf(grid, sizeof grid, "; in %s, 0 to %g in steps of %g", std::string(a.unit).c_str(),
                      a.last, a.step);
        out += wrapped(std::string(a.name) + ": " + what(a.kind) + grid, 12, 2);
    }
    out += "\nREADING\n";
    out += wrapped(
        "PNG and BMP are decoded, SVG (as kestrin writes it) and rows of 0 and 1 are drawn at " +
            std::to_string(DRAWN_MODULE_PIXELS) +
            " pixels a module; EPS is rasterised by Ghostscript (gs, Debian package ghostscript), PDF by "
            "pdftoppm (poppler-utils), to about " +
            std::to_string(RASTER_SIDE) +
            " pixels a side; a missing tool gives \"cannot verify\". The reader (zxing-cpp) runs in a child "
            "process with a time limit (--timeout): a crash or a hang is \"cannot verify\" with its reason, "
            "never a crash of kestrin.",
        2, 2);
    out += "\nWHAT THE READER CANNOT JUDGE\n";
    for (const std::string& l : readerLimits()) out += wrapped(l, 4, 2);
    out += "\nEXIT STATUS\n";
    out += wrapped("0  every file read (and as expected)", 5, 2);
    out += wrapped("1  a file not read, not as expected, or not a picture", 5, 2);
    out += wrapped("2  a usage error", 5, 2);
    out += wrapped(
        "3  a file could not be checked (the reader failed, a rasteriser is missing), and none failed", 5, 2);
    return out;
}

// Separators are dropped wherever they stand, even inside a pair: "4 8:49" becomes "4849" and then
// the two bytes "HI". Pairing happens only after that, so the parity test counts digits alone.
std::string parseHex(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == ':') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw cli::UsageError("--expect-bytes " + text + ": give the bytes in hex, such as \"48 49\"");
        }
        digits += c;
    }
    if (digits.size() % 2 != 0)
        throw cli::UsageError("--expect-bytes " + text + ": an odd number of hex digits");
    std::string out;
    // stoi cannot throw here, since each pair is already known to be two hex digits; its 0 to 255
    // fits one byte.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

std::string readFileBytes(const std::string& path) {
    // Binary mode keeps line ends as they are, which matters both for picture formats and for an
    // exact comparison of bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) throwError(ErrorKind::Io, "cannot open " + path);
    std::string out((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) throwError(ErrorKind::Io, "cannot read " + path);
    return out;
}

// %g drops trailing zeros and keeps six significant digits: 2.0 prints as "2" and 0.25 as "0.25".
std::string figure(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

std::string sizeText(const SymbolSize& s) {
    char px[32];
    std::snprintf(px, sizeof px, "%.1f", s.modulePixels);
    return configurationName(s.row) + ", " + std::to_string(s.layers) +
           (s.layers == 1 ? " layer" : " layers") + ", " + px + " px a module";
}

// Control bytes would break the line or steer the terminal, so a line feed prints as \x0a. Bytes
// from 0x80 up pass through, which keeps UTF-8 text readable. A backslash is not escaped, so the
// output is for reading, not for parsing back.
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", u);
            out += b;
        } else {
            out += c;
        }
    }
    return out;
}

void printLines(const std::string& name, const Verdict& v, std::ostream& out) {
    const Reading& r = v.reading;
    // A verdict can hold both a found symbol and a reason it could not be verified; only without a
    // symbol does the reason replace the whole report.
    if (v.cannotVerify && !r.found) {
        out << name << ": cannot verify: " << *v.cannotVerify << "\n";
        return;
    }
    if (!r.found) {
        out << name << ": NOT FOUND (" << v.picture.kind << "): " << r.error << "\n";
        return;
    }
    out << name << ": found (" << v.picture.kind << ")";
    if (v.size) out << ", " << sizeText(*v.size);
    out << "\n  content: " << r.bytes.size() << " bytes";
    if (r.text) out << ", text \"" << printable(*r.text) << "\"";
    // An empty list means the symbol has no ECI; an unset one means the reader could not tell.
    if (r.ecis) {
        if (r.ecis->empty()) out << ", no ECI";
        for (const auto& [at, eci] : *r.ecis) out << ", ECI " << eci << " at byte " << at;
    } else {
        out << ", ECIs not known";
    }
    out << (r.gs1 ? ", GS1" : ", not GS1");
    // Positions are held from 0 and shown from 1: index 0 of size 3 prints as "1 of 3".
    if (r.sequenceSize > 0) {
        out << ", structured append " << r.sequenceIndex + 1 << " of " << r.sequenceSize;
        if (!r.sequenceId.empty()) out << " (ID " << r.sequenceId << ")";
    }
    if (r.readerInit) out << ", reader initialisation";
    out << ", symbology " << r.symbologyIdentifier << "\n";
    if (v.readerFault) out << "  note: " << *v.readerFault << " after it had read the bytes\n";
    if (v.cannotVerify) out << "  cannot verify: " << *v.cannotVerify << "\n";
    if (v.matches)
        out << (*v.matches ? "  expected: matches\n" : "  expected: DOES NOT MATCH: " + v.difference + "\n");
    if (!v.margins.empty()) {
        out << "  margin:";
        bool first = true;
        for (const Margin& m : v.margins) {
            // The kind's value is used as an index, so damageAxes() must list its axes in the
            // order of the Damage enum.
            const DamageAxis& a = damageAxes()[static_cast<std::size_t>(m.kind)];
            out << (first ? " " : ", ") << a.name << " " << (m.wholeGrid ? ">= " : "") << figure(m.level)
                << a.unit;
            first = false;
        }
        out << "\n";
    }
}

// What is unknown is left out rather than written as null, so a consumer has to test for each
// optional key. When no symbol was found, the object ends with either "cannot_verify" or "error",
// not both.
nlohmann::json toJson(const std::string& name, const Verdict& v) {
    const Reading& r = v.reading;
    nlohmann::json j;
    j["file"] = name;
    j["kind"] = v.picture.kind;
    j["found"] = r.found;
    j["passed"] = v.passed();
    if (v.cannotVerify) j["cannot_verify"] = *v.cannotVerify;
    if (!r.found) {
        if (!v.cannotVerify) j["error"] = r.error;
        return j;
    }
    // Bytes as hex: they need not be UTF-8.
    static constexpr char digits[] = "0123456789abcdef";
    // Unlike the hex in a difference message, this is complete and has no spaces.
    std::string hex;
    for (const char c : r.bytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    j["bytes_hex"] = hex;
    if (r.text) j["text"] = *r.text;
    if (r.ecis) {
        // The array is created before the loop so that a symbol without ECIs gives [] instead of
        // no key.
        j["ecis"] = nlohmann::json::array();
        for (const auto& [at, eci] : *r.ecis) j["ecis"].push_back({{"at", at}, {"eci", eci}});
    }
    j["gs1"] = r.gs1;
    j["reader_init"] = r.readerInit;
    j["symbology"] = r.symbologyIdentifier;
    if (r.sequenceSize > 0) {
        j["structured_append"] = {
            {"position", r.sequenceIndex + 1}, {"count", r.sequenceSize}, {"id", r.sequenceId}};
    }
    if (v.size) {
        j["size"] = {{"name", configurationName(v.size->row)},
                     {"compact", v.size->compact},
                     {"layers", v.size->layers},
                     {"side", v.size->side},
                     {"module_pixels", v.size->modulePixels}};
    }
    if (v.readerFault) j["reader_fault"] = *v.readerFault;
    if (v.matches) j["matches"] = *v.matches;
    if (!v.difference.empty()) j["difference"] = v.difference;
    if (!v.margins.empty()) {
        nlohmann::json m;
        for (const Margin& g : v.margins) {
            // Relies on the same order of axes as printLines; the entries are then keyed by the
            // axis name.
            const DamageAxis& a = damageAxes()[static_cast<std::size_t>(g.kind)];
            m[std::string(a.name)] = {
                {"level", g.level}, {"whole_grid", g.wholeGrid}, {"unit", std::string(a.unit)}};
        }
        j["margin"] = m;
    }
    return j;
}

}  // namespace

std::string verifyHelp() {
    CLI::App app("read pictures of Aztec Code symbols back and find how much damage they survive",
                 "kestrin verify");
    // The parser's options point into this object, so it has to live as long as the parser is
    // used.
    VerifyArguments a;
    defineVerifyOptions(app, a);
    app.footer(footer());
    return app.help();
}

int runVerify(int argc, const char* const* argv) {
    CLI::App app("read pictures of Aztec Code symbols back and find how much damage they survive",
                 "kestrin verify");
    VerifyArguments a;
    defineVerifyOptions(app, a);
    app.footer(footer());
    try {
        // Leaves out the program's name; the min keeps the range valid and empty when argc is 0.
        const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
        // Runs before the parser so that its own message about an option name comes ahead of the
        // library's.
        cli::checkOptionNames(args, cli::namesOf(app), "kestrin verify --help");
        app.parse(argc, argv);
    } catch (const cli::UsageError& e) {
        std::cerr << "kestrin verify: " << e.what() << "\n";
        return EXIT_USAGE;
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is itself a ParseError, so its handler has to stand before that one;
        // otherwise asking for help would end as a usage error.
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "kestrin verify: " << e.what() << " (see kestrin verify --help)\n";
        return EXIT_USAGE;
    }
    Expectation expected;
    try {
        // Tests whether the option was given, not whether its value is empty: an empty file for
        // --expect-file still expects zero bytes. At most one branch can apply, as the options
        // exclude each other.
        if (app.count("--expect") > 0) {
            expected.kind = Expectation::Kind::Text;
            expected.value = a.expectText;
        } else if (app.count("--expect-bytes") > 0) {
            expected.kind = Expectation::Kind::Bytes;
            expected.value = parseHex(a.expectBytes);
        } else if (app.count("--expect-file") > 0) {
            expected.kind = Expectation::Kind::Bytes;
            expected.value = readFileBytes(a.expectFile);
        }
    } catch (const cli::UsageError& e) {
        std::cerr << "kestrin verify: " << e.what() << "\n";
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::cerr << "kestrin verify: --expect-file: " << e.what() << "\n";
        // An expectation that cannot be read stops the command before any picture is checked.
        return EXIT_FAILED;
    }
    // Seconds become whole milliseconds, the fraction cut off: 2.5 gives 2500. The same reader
    // serves every file.
    ReaderProcess reader(std::chrono::milliseconds(static_cast<long long>(a.timeout * 1000)));
    int failed = 0, cannot = 0;
    nlohmann::json all = nlohmann::json::array();
    for (const std::string& file : a.files) {
        try {
            Verdict v = verifyPicture(loadPicture(readFileBytes(file), file), expected, !a.noMargin, reader);
            // The conditional picks which counter goes up. A verdict with a reason in cannotVerify
            // counts as unchecked even if a symbol was found.
            if (!v.passed()) ++(v.cannotVerify ? cannot : failed);
            if (a.json)
                all.push_back(toJson(file, v));
            else
                printLines(file, v, std::cout);
        } catch (const CannotVerify& e) {
            // Thrown before there is a verdict, so the object is built by hand with the keys
            // toJson uses for the same outcome.
            ++cannot;
            if (a.json)
                all.push_back({{"file", file}, {"passed", false}, {"cannot_verify", e.what()}});
            else
                std::cout << file << ": cannot verify: " << e.what() << "\n";
        } catch (const std::exception& e) {
            // In JSON mode the error joins the array, so standard output remains one complete
            // document.
            ++failed;
            if (a.json)
                all.push_back({{"file", file}, {"passed", false}, {"error", e.what()}});
            else
                std::cerr << "kestrin verify: " << oneLine(e.what()) << "\n";
        }
        // Shows each result before the next picture, whose margin search may take many reads.
        std::cout.flush();
    }
    // File names and text need not be valid UTF-8, on which dump would throw by default; with
    // `replace`, bad bytes become the replacement character.
    if (a.json) std::cout << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    // A failure outranks an unchecked file: one failed and two unchecked give 1, none failed and
    // two unchecked give 3.
    return failed > 0 ? EXIT_FAILED : cannot > 0 ? EXIT_CANNOT : 0;
}

}  // namespace kestrin::verify
