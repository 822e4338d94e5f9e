/*
 * Turns the program's arguments into a Command: a help or version text, or an Options filled in
 * and checked for contradictions. One routine declares the options on a CLI11 app, and parsing,
 * the help text, the man page and the list of option names all build from it. Parsing first checks
 * the option names, so that a misspelt one can get a suggestion, then lets CLI11 fill in raw
 * strings, then converts those strings and tests the combinations. Errors in the arguments leave
 * as exceptions that quote the option and mostly its value too. CLI11 writes through references,
 * so the raw strings and the Options must stay in place until parsing is over.
 */
#include "kestrin/core/edit_distance.h"
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "csv_reader.h"
#include "help_formatter.h"
#include "kestrin/core/error.h"
#include "kestrin/core/ascii.h"
#include "kestrin/encoder/configurations.h"
#include "name_pattern.h"
#include "picture_defaults.h"
#include "settings.h"

namespace kestrin::cli {

namespace {

// The value of a numeric option, checked against its range.
int64_t numberOption(const std::string& option, const std::string& value, int64_t lo, int64_t hi,
                     const std::string& meaning) {
    // The text is parsed here and not by CLI11, so both errors can quote the option and value as
    // typed and end with the caller's hint.
    const auto n = wholeNumber(value);
    if (!n) throw UsageError(option + " " + value + ": not a whole number; " + meaning);
    // Both bounds are allowed values: with lo 2 and hi 26, as for --split, 2 and 26 pass while 1
    // and 27 are out of range.
    if (*n < lo || *n > hi) throw UsageError(option + " " + value + ": out of range; " + meaning);
    return *n;
}

// Case is ignored because the text is lowered first, so "Bits" and "bits" give the same section.
// An unknown name gives nullopt, and convert turns that into an error that quotes the text. A new
// section needs a line here, an entry in dumpNames and a mention in that error and in the help.
std::optional<DumpSection> parseDump(const std::string& text) {
    const std::string d = lowerAscii(text);
    if (d == "bits") return DumpSection::Bits;
    if (d == "codewords") return DumpSection::Codewords;
    if (d == "mode") return DumpSection::Mode;
    if (d == "matrix") return DumpSection::Matrix;
    if (d == "config") return DumpSection::Config;
    if (d == "segments") return DumpSection::Segments;
    if (d == "series") return DumpSection::Series;
    return std::nullopt;
}

// "0 to 99": a setting's range, from the setting table.
std::string rangeOf(frontend::SettingId id) {
    // Taking both ends from the table keeps the help in step with the limits that convert applies
    // from the same table.
    const frontend::SettingRow& row = frontend::settingRow(id);
    return std::to_string(row.lo) + " to " + std::to_string(row.hi);
}

// The raw command line as CLI11 fills it; converted afterwards.
struct Raw {
    // Numbers are kept as text too, so that conversion can check the range and errors can repeat
    // what was typed. An empty string does not tell whether an option was absent or given an empty
    // value; convert asks CLI11's count for that.
    std::string message, data, input, output, format;
    std::string ecc, size, structapp, rune, module, margin, quietZone, fg, bg, dpi, rotate, eci, jobs;
    std::string width, moduleSize, fit;
    std::string loadSettings, saveSettings;
    std::string compaction, charset;
    std::string zplOrigin, zplLabel, split, seriesId;
    std::vector<std::string> segments;
    bool gs1 = false, gs1Raw = false;
    std::vector<std::string> assignments, dump;
    bool version = false, bytes = false, codeBinary = false;
    // Two flags and not one, since there are three cases: on, off, and not mentioned. In the last
    // case a settings file's own value has to stand.
    bool tilde = false, noTilde = false;
};

// Options that need no conversion are bound straight to o, the others to raw. The app keeps
// references to both, so neither may go away or move before parsing ends. A name declared here is
// also looked up as a string in convert and checkRune, and CLI11 throws on a name it does not
// know, so a renamed option must be renamed there as well.
void define(CLI::App& app, Raw& raw, Options& o) {
    app.set_help_flag("-h,--help", "Show this help and exit.")->group("GENERAL");
    app.add_flag("-V,--version", raw.version, "Show the version and exit.")->group("GENERAL");
    app.add_flag("-q,--quiet", o.quiet,
                 "Print nothing but errors: no warnings, no batch summary and no progress bar.")
        ->group("GENERAL");

    // Input.
    auto* message =
        app.add_option("MESSAGE", raw.message,
                       "The text to encode (UTF-8). Without MESSAGE, --data or --input, a pipe or file on "
                       "standard input is the message; on a terminal the control's message is encoded: "
                       "\"AZTEC TEST\", or the one a settings file holds. A byte-order mark at the start is "
                       "dropped.")
            ->group("INPUT");
    auto* data =
        app.add_option("-d,--data", raw.data, "The text to encode, for a text that starts with a dash.")
            ->type_name("TEXT")
            ->group("INPUT");
    auto* input =
        app.add_option("-i,--input", raw.input,
                       "Read the message from FILE (\"-\": standard input). One line end at the end of "
                       "the file is dropped, except with --bytes. With --batch, one message per line.")
            ->type_name("FILE")
            ->group("INPUT");
    // CLI11 records an exclusion on both options, so each pair is named once. These two lines
    // together make MESSAGE, --data and --input exclude one another.
    message->excludes(data, input);
    data->excludes(input);
    auto* bytes =
        app.add_flag("--bytes", raw.bytes,
                     "Take the input as raw bytes: they are the code text byte for byte, with no UTF-8 "
                     "decoding and no ECI added. Tilde escapes apply with --tilde.")
            ->group("INPUT");
    auto* codeBinary =
        app.add_flag("--code-binary", raw.codeBinary,
                     "Send the input bytes as the CodeBinary array and switch UseBinary on: no "
                     "UTF-8 decoding, no tilde escapes, no ECI.")
            ->group("INPUT");
    bytes->excludes(codeBinary);
    auto* eci =
        app.add_option("--eci", raw.eci,
                       "Put ECI N (" + rangeOf(frontend::SettingId::Eci) +
                           ") in front of the message and convert the text to the "
                       "character set N names: 2 code page 437, 3 ISO-8859-1, 4 to 18 ISO-8859-2 to -16, 20 "
                       "Shift JIS, 21 to 24 Windows-1250, -1251, -1252, -1256, 25 UTF-16BE, 26 UTF-8, 27 "
                       "ASCII, 28 Big5, 29 GB 2312, 30 EUC-KR, 32 GB 18030, 33 UTF-16LE, 34 UTF-32BE, 35 "
                       "UTF-32LE, 170 ASCII. Other numbers need --bytes, which sends the bytes as they "
                       "stand. Default: no ECI for text within ISO-8859-1; for any other text the "
                       "character sets of --charset.")
            ->type_name("N")
            ->group("INPUT");
    // --eci does not exclude --bytes: together they send raw bytes behind the given ECI, which the
    // help requires for numbers without a character set of their own.
    eci->excludes(codeBinary);
    auto* charset =
        app.add_option("--charset", raw.charset,
                       "How text beyond ISO-8859-1 is sent when no --eci is given. By default each stretch "
                       "goes in the character set that makes the symbol smallest, behind its ECI (Cyrillic "
                       "in ISO-8859-5, Japanese in Shift JIS, a mixed text in several sets). LIST "
                       "(comma-separated names, e.g. iso-8859-5,windows-1251,utf-8) keeps the choice to "
                       "those sets, for readers that lack others; ISO-8859-1, the readers' default, serves "
                       "without an ECI in any case. utf-8 alone sends the whole text as UTF-8 behind ECI 26, "
                       "in one segment. With --tilde, text with escapes other than ~~ is sent that way too, "
                       "with the escapes where they stand. --bytes, --code-binary, --gs1 and --seg send no "
                       "converted text and take no --charset; structured append and --binary are unaffected "
                       "(the binary encoder refuses text that needs an ECI).")
            ->type_name("LIST")
            ->group("INPUT");
    // Each of these already settles how the bytes are made, which would leave --charset nothing to
    // choose.
    charset->excludes(eci, codeBinary, bytes);
    auto* gs1 = app.add_flag("--gs1", raw.gs1,
                             "The message is a GS1 element string in bracket syntax, such as "
                             "(01)09501101530003(17)250101(10)ABC123 (\\( for a '(' in data). Each AI is "
                             "checked against GS1's table: its characters, length, check digit and dates; "
                             "the symbol starts with FNC1 and has a separator after each field of no "
                             "predefined length that is not last.")
                    ->group("INPUT");
    auto* gs1Raw = app.add_flag("--gs1-raw", raw.gs1Raw,
                                "The message is a GS1 element string as a reader transmits it: AIs and data "
                                "run on, with the GS character (0x1D) after each field of no predefined "
                                "length that another follows. Checked and encoded as with --gs1.")
                       ->group("INPUT");
    // A vector option in CLI11 would by default go on taking the words that follow. One value per
    // --seg, with no extra arguments, leaves the next word alone, and TakeAll gathers the repeats
    // in order. There is no delimiter, unlike for --dump, because the text of a segment may hold
    // commas.
    auto* seg = app.add_option("--seg", raw.segments,
                               "A segment of the message in its own character set: TEXT (UTF-8, taken "
                               "literally) is converted to the set of ECI N (the table of --eci) and put "
                               "behind ECI N. Repeat it for a message of several segments; it replaces "
                               "MESSAGE, --data and --input.")
                    ->type_name("N,TEXT")
                    ->expected(1)
                    ->allow_extra_args(false)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                    ->group("INPUT");
    gs1->excludes(gs1Raw);
    // GS1 strings and --seg segments each bring their own rules for turning text into bytes, so
    // none of them can be joined with an option that sets those rules another way.
    for (CLI::Option* other : {bytes, codeBinary, eci}) {
        gs1->excludes(other);
        gs1Raw->excludes(other);
        seg->excludes(other);
    }
    seg->excludes(gs1, gs1Raw);
    charset->excludes(seg, gs1, gs1Raw);
    auto* tilde =
        app.add_flag("--tilde", raw.tilde,
                     "Read tilde escapes in the message (ProcessTilde on): ~~ is a tilde, ~dNNN the byte NNN "
                     "(000-255), ~F the FNC1 character and ~ENNNNNN the ECI NNNNNN; any other tilde, a lone "
                     "one at the end included, is an error naming it and its position. Without it tildes "
                     "are taken as typed, unless a settings file holds azProcessTilde true.")
            ->group("INPUT");
    auto* noTilde =
        app.add_flag("--no-tilde", raw.noTilde,
                     "Take tildes as typed (ProcessTilde off). This is the default; it still serves "
                     "scripts written when escapes were, and overrides a settings file's azProcessTilde.")
            ->group("INPUT");
    // Without this exclusion both flags could be set, and convert would let --no-tilde win without
    // a word because it tests it last.
    tilde->excludes(noTilde);

    // Output.
    app.add_option("-o,--output", raw.output,
                   "Write the symbol to FILE, in the format its extension names (" +
                       formatList([](const FormatRow& f) { return !f.extensions[0].empty(); }, "or", true) +
                       "). \"-\" writes to standard output. An existing file is replaced only when the new one "
                       "is complete. With --batch, a pattern that names each line: %d or {n} for its number "
                       "(out/label-%05d.png), {hash} for a hash of its message, {N} or {NAME} for a --csv "
                       "column (see --csv).")
        ->type_name("FILE")
        ->group("OUTPUT");
    // The list is built from the format table, so a new row appears in the help without a change
    // here.
    std::string formats;
    for (const FormatRow& f : formatTable()) {
        // The separator depends on the place in the list: none before the first row, " or " before
        // the last and a comma between. Three rows read "a (..), b (..) or c (..)". The test for
        // an empty string comes first, so a single row gets no " or ". The last row is found by
        // its address, which needs the loop to go by reference over the same table that
        // formatTable() returns again.
        formats += (formats.empty() ? "" : &f == &formatTable().back() ? " or " : ", ") + std::string(f.name) +
                   " (" + std::string(f.help) + ")";
    }
    app.add_option("-f,--format", raw.format,
                   "Output format, when the extension does not say or should be overridden: " + formats + ".")
        ->type_name("FORMAT")
        ->group("OUTPUT");
    // The default described in this help is worked out again in checkPresentation, so a change to
    // it concerns both.
    app.add_flag(
           "--show", o.show,
           "Also draw the symbol on standard output with Unicode half blocks. This is the default when no "
           "--output, --dump or --save-settings is given.")
        ->group("OUTPUT");
    app.add_flag("--invert", o.invert,
                 "Draw the terminal drawing as a negative, for light text on a dark background without "
                 "colour escapes: blocks for the light modules and the quiet zone, spaces for the dark ones.")
        ->group("OUTPUT");
    // Reading the symbol back (apps/verify).
    app.add_flag(
           "--verify", o.verify,
           "Read each symbol back from its bytes before it is written (the zxing-cpp reader, in a child "
           "process) and fail, writing nothing, when it does not hold its message: bytes, ECIs and "
           "place in a structured-append series; with --batch, per line; with --split, every symbol of the "
           "series before any is written. PNG, BMP, SVG and TXT are read "
           "directly, EPS needs gs, PDF needs pdftoppm. What the reader cannot judge: kestrin verify "
           "--help.")
        ->group("OUTPUT");

    // Symbol.
    app.add_option(
           "-e,--ecc", raw.ecc,
           "Share of the symbol for error correction, " + rangeOf(frontend::SettingId::Ecc) +
               " per cent (ErrorCorrectionLevel; default " +
               std::to_string(frontend::settingRow(frontend::SettingId::Ecc).fallback) + "). "
           "The symbol grows to keep it, with three codewords more, counted after bit stuffing.")
        ->type_name("PERCENT")
        ->group("SYMBOL");
    auto* size =
        app.add_option("-s,--size", raw.size,
                       "Smallest symbol size to use (PreferredConfiguration; default 15x15c), as its "
                       "side: 15x15 or 15, 31x31 or 31, ... 151. The sides 19, 23 and 27 have a compact "
                       "and a full-range size: write 19x19c or 19x19 (or add --compact or --full). A "
                       "table row is written row:N, 0 to 35 (see SIZES). A larger size is taken when the "
                       "message needs it, unless --fixed-size.")
            ->type_name("SIZE")
            ->group("SYMBOL");
    app.add_flag(
           "--fixed-size", o.fixedSize,
           "Use exactly the --size symbol (AutoConfigurate off); a message that does not fit is an error. "
           "A symbol left with fewer check codewords than --ecc asks is written, with a warning on "
           "standard error (as is the smallest allowed size when no allowed size is large enough).")
        ->group("SYMBOL");
    auto* compact =
        app.add_flag("--compact", o.compact, "Only compact symbols, 15x15 to 27x27 (ConfigurationType 1).")
            ->group("SYMBOL");
    auto* full = app.add_flag("--full", o.full,
                              "Only full-range symbols, 19x19 to 151x151 (ConfigurationType 2); the smallest "
                              "size becomes 19x19 unless --size says otherwise.")
                     ->group("SYMBOL");
    // Both flags name a whole family of sizes, and no size is in both.
    compact->excludes(full);
    (void)size;
    app.add_flag(
           "--binary", o.binary,
           "Encode the whole message in Binary Shift mode (encoding ENC_BINARY) instead of the text modes.")
        ->group("SYMBOL");
    app.add_option(
           "--structapp", raw.structapp,
           "Make the symbol number INDEX of a structured-append set of COUNT symbols (2 <= COUNT <= 26, "
           "1 <= INDEX <= COUNT), with the file ID ID (printable ASCII, no space; default: the control's "
           "FileId, \"ABC\"; INDEX,COUNT, with nothing after the comma gives none).")
        ->type_name("INDEX,COUNT[,ID]")
        ->group("SYMBOL");
    // The value is optional, so --split alone leaves raw.split empty and convert reads that as "as
    // few symbols as needed". It also means that a plain word after --split is taken as its value,
    // which is why the error in convert points to --data for a message.
    app.add_option("--split", raw.split,
                   "Split the message into a structured-append series: as few symbols as it needs (one when it "
                   "fits one), or N symbols (2 to 26), all of one size, the smallest that holds every part. "
                   "Text is cut between whole characters, each part behind the ECI in force there. --output "
                   "takes a pattern with %d for the symbol's number, such as ticket-%d.png; --dump series lists "
                   "the symbols. Not with --batch: a batch writes one symbol for each line to the name its pattern "
                   "gives that line, and a series would need a name for each of its symbols.")
        ->type_name("[N]")
        ->expected(0, 1)
        ->group("SYMBOL");
    // The text is copied to the options in convert, and there only together with --split.
    app.add_option("--series-id", raw.seriesId,
                   "The file ID of a --split series, in every symbol's header (printable ASCII, no space; "
                   "default none).")
        ->type_name("ID")
        ->group("SYMBOL");
    app.add_flag(
           "--reader-init", o.readerInit,
           "Set the reader-initialisation flag (ReaderInitilization), for symbols that program readers.")
        ->group("SYMBOL");
    app.add_option("--rune", raw.rune,
                   "Make an Aztec Rune carrying the value N, " + rangeOf(frontend::SettingId::Rune) +
                       ", instead of a message.")
        ->type_name("N")
        ->group("SYMBOL");
    app.add_option("--compaction", raw.compaction,
                   "How text becomes data bits (Compaction): optimal, the shortest bit stream for the "
                   "message (the default of this program), or exact, the control's own switching rules bit "
                   "for bit (the control's creation value, 0).")
        ->type_name("optimal|exact")
        ->group("SYMBOL");

    // Picture.
    app.add_option("-m,--module", raw.module,
                   "Side of one module in pixels, " + moduleRange() + " (ModuleSize; default " +
                       std::to_string(MODULE_DEFAULT) + ").")
        ->type_name("PX")
        ->group("PICTURE");
    app.add_option("--quiet-zone", raw.quietZone,
                   "Light border on all four sides, " + quietZoneRange() + " (default " +
                       std::to_string(QUIET_ZONE_DEFAULT) +
                       "): the margin becomes N times the module size, so it keeps its proportion when the "
                       "module size changes. Aztec symbols need none; readers like 1 or more. The terminal "
                       "drawing takes it too.")
        ->type_name("N")
        ->group("PICTURE");
    app.add_option("--margin", raw.margin,
                   "Light border on all four sides, " + marginRange() +
                       " (Margin), in place of the quiet zone in modules.")
        ->type_name("PX")
        ->group("PICTURE");
    app.add_option("--fg", raw.fg, "Colour of the dark modules (BarColor; default #000000).")
        ->type_name("#RRGGBB")
        ->group("PICTURE");
    // Makes a row test for formatList from a kind of transparency. The inner lambda holds t by
    // value because it is used after the outer call has returned.
    const auto transparent = [](Transparency t) {
        return [t](const FormatRow& f) { return f.transparency == t; };
    };
    app.add_option("--bg", raw.bg,
                   "Colour of the light modules and the margin (BackColor; default #FFFFFF). #RRGGBBAA "
                   "gives it an opacity AA (00 transparent to FF opaque) and \"none\" makes it transparent, "
                   "in " + formatList(transparent(Transparency::Any), "and") + " (" +
                       formatList(transparent(Transparency::ClearOnly), "and") + ": none only).")
        ->type_name("COLOUR")
        ->group("PICTURE");
    app.add_option("--dpi", raw.dpi,
                   "Resolution, 1 to 100000 dots per inch (fractional, such as 58.42, allowed), for " +
                       formatList([](const FormatRow& f) { return f.dpi; }, "and") +
                       ": written into a raster file (pHYs in PNG); sets the physical size of vector output, "
                       "where a pixel is 1/N inch (default 96, the CSS pixel).")
        ->type_name("N")
        ->group("PICTURE");
    app.add_option("--zpl-origin", raw.zplOrigin,
                   "Where ZPL output puts the picture's top-left corner on the label (^FO): X,Y in printer "
                   "dots, or with mm or in at --dpi (e.g. 5mm,5mm; default 0,0).")
        ->type_name("X,Y")
        ->group("PICTURE");
    app.add_option("--zpl-label", raw.zplLabel,
                   "The ZPL label's print width and length (^PW, ^LL): W,H in dots, or with mm or in at --dpi "
                   "(e.g. 100mm,50mm; default: to the picture's right and bottom edges).")
        ->type_name("W,H")
        ->group("PICTURE");
    // The two format lists in this help split the table by its flags: rows with both pixels and
    // dpi are the ones whose modules snap to whole dots, rows with dpi but no pixels are the exact
    // ones.
    app.add_option("--width", raw.width,
                   "Side of the whole picture, quiet zone included, as a length: 10mm, 0.5in or 300px (mm and "
                   "in need --dpi for " + formatList([](const FormatRow& f) { return f.pixels && f.dpi; }) +
                       "). A raster picture gets the largest module of whole dots that fits (see --fit), the "
                       "dots left over widening the quiet zone, so it comes within a dot of the width; " +
                       formatList([](const FormatRow& f) { return f.dpi && !f.pixels; }, "and") +
                       " are exact. The achieved size is reported on standard error (not with -q). Not with "
                       "--module, --margin or --module-size.")
        ->type_name("LENGTH")
        ->group("PICTURE");
    app.add_option("--module-size", raw.moduleSize,
                   "Side of one module as a length (0.33mm, 0.013in, 4px), snapped to whole dots for a raster "
                   "picture (see --fit), exact in vector output; the quiet zone stays in modules.")
        ->type_name("LENGTH")
        ->group("PICTURE");
    app.add_option("--fit", raw.fit,
                   "How --width or --module-size snaps a raster module to whole dots: within (default), the "
                   "largest module no larger than asked (with --width the symbol and its quiet zone fit, and the "
                   "dots left widen the quiet zone, so the picture is the width to within a dot), or nearest, "
                   "the nearest module, the quiet zone as asked.")
        ->type_name("within|nearest")
        ->group("PICTURE");
    app.add_option("--rotate", raw.rotate,
                   "Turn the symbol clockwise by 0, 90, 180 or 270 degrees, in every picture format and "
                   "the terminal drawing (--dump shows it unturned).")
        ->type_name("DEGREES")
        ->group("PICTURE");

    // Settings.
    app.add_option(
           "--set", raw.assignments,
           "Set the control's property NAME to VALUE, for any property by its interface name (see "
           "PROPERTIES; case ignored). Applied in order after the other options, so it has the last word. "
           "May be given more than once.")
        ->type_name("NAME=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("SETTINGS");
    // The path is just stored here; the file is not read during parsing.
    app.add_option(
           "--load-settings", raw.loadSettings,
           "Load the control's settings from a property-bag file (JSON, as --save-settings writes it) "
           "before the other options apply.")
        ->type_name("FILE")
        ->group("SETTINGS");
    app.add_option(
           "--save-settings", raw.saveSettings,
           "Save the control's settings, after all options, to a property-bag file, once the symbol has "
           "been made. Of the picture options it keeps --module, the border (a quiet zone in modules "
           "as modules, --margin as pixels), --fg and an opaque --bg; --rotate, --dpi and a transparent "
           "--bg are not kept and are refused beside it.")
        ->type_name("FILE")
        ->group("SETTINGS");

    // Inspection.
    app.add_option(
           "--dump", raw.dump,
           "Print a stage of the encoding instead of drawing the symbol: bits (the data bit stream), "
           "codewords (data, then check codewords), mode (the mode-message bits), matrix (rows of 0 and 1, "
           "dark = 1, top row first), config (the chosen size and its figures) or segments (each segment "
           "of the message: its ECI, character set and the characters it covers). May be repeated or "
           "comma-separated; each section starts with its name and a colon on a line of its own.")
        ->type_name("WHAT")
        ->expected(1)
        ->allow_extra_args(false)
        ->delimiter(',')
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("INSPECTION");

    // Batch.
    app.add_flag(
           "--batch", o.batch,
           "One message per line of --input (default: standard input); each symbol goes to the file the "
           "--output pattern names for its line number. Empty lines are skipped. Runs on one thread a core, "
           "at most 8 (--jobs); a failing line is reported with its number and the others go on.")
        ->group("BATCH");
    app.add_option("-j,--jobs", raw.jobs, "Number of threads for --batch (default: one per core, at most 8).")
        ->type_name("N")
        ->group("BATCH");
    // The leading "!" is CLI11's mark for a negative flag: giving --no-progress writes false into
    // o.progress. When it is not given, the value that Options starts with stays.
    app.add_flag("!--no-progress", o.progress,
                 "No progress bar (it is shown on standard error only when that is a terminal).")
        ->group("BATCH");
    // Records and progress (csv_reader.h, name_pattern.h, batch_progress.h).
    app.add_flag("--progress", o.forceProgress,
                 "Show the progress (done/total, per cent, rate, time left) also when standard error is not a "
                 "terminal: a line every second and one at the end.")
        ->group("BATCH");
    app.add_flag("--csv", o.csv,
                 "Read --input as CSV records (RFC 4180: fields separated by commas, in double quotes when they "
                 "hold commas, quotes written twice or line ends; CRLF or LF; a byte-order mark at the start is "
                 "dropped). The message is the field --column chooses; the --output pattern may name fields: "
                 "{2} for the second, {sku} for the column the header names sku (with --header). A value in a "
                 "name may not be empty, hold a /, a \\, a NUL or another control character, or make a path "
                 "step . or ..; of two records with one name the second is refused.")
        ->group("BATCH");
    // A callback is used so that o.column is set only when the option is given; convert tests it
    // for presence. It writes to the caller's Options through a reference.
    app.add_option_function<std::string>(
           "--column", [&o](const std::string& value) { o.column = value; },
           "With --csv: the field that holds the message, a number from 1 or a name of the header "
           "(default: 1).")
        ->type_name("N|NAME")
        ->group("BATCH");
    app.add_flag("--header", o.header,
                 "With --csv: the first record names the columns, for --column and the --output pattern; it "
                 "makes no symbol, and the records after it are numbered from 1.")
        ->group("BATCH");
}

// A rune is a fixed 11x11 symbol that carries only its value, so the
// options that shape a message's symbol would be ignored beside it.
void checkRune(const CLI::App& app, const Raw& raw, const Options& o) {
    // Runs after the rune has been converted, since it tests o.rune and not the raw text.
    if (!o.rune) return;
    struct Other {
        const char* option;
        const char* shown;
    };
    // The first string is the name CLI11 knows, the second the words for the error; they differ
    // for MESSAGE, which reads better as "a message". An option that shapes a message's symbol
    // should be added here when it is added to define. --split is missing because convert tests it
    // against a rune on its own.
    static constexpr Other others[] = {
        {"MESSAGE", "a message"}, {"--data", "--data"},       {"--input", "--input"},
        {"--batch", "--batch"},   {"--structapp", "--structapp"}, {"--eci", "--eci"},
        {"--size", "--size"},     {"--fixed-size", "--fixed-size"}, {"--compact", "--compact"},
        {"--full", "--full"},     {"--ecc", "--ecc"},         {"--binary", "--binary"},
        {"--bytes", "--bytes"},   {"--code-binary", "--code-binary"}, {"--gs1", "--gs1"},
        {"--gs1-raw", "--gs1-raw"}, {"--seg", "--seg"},
    };
    // The first conflict in table order is reported, whatever the order on the command line:
    // --rune 25 --ecc 30 --size 31 names --size.
    for (const Other& other : others) {
        if (app.count(other.option) == 0) continue;
        throw runeContradiction("--rune " + raw.rune, other.shown);
    }
}

// The format the symbol is written in: --format (the service gives it
// without --output), else the output's extension; nullopt when nothing is
// written but the terminal drawing.
std::optional<Format> fileFormat(const Options& o) {
    // With --format and no --output the format still comes back, so a format alone counts as a
    // file format in the checks that call this. An output whose extension names no format, "-" for
    // one, comes back as PNG through outputFormat unless --format is given.
    if (!o.format && !o.output) return std::nullopt;
    return outputFormat(o, o.output.value_or(""));
}

// Options of the picture that the chosen output cannot carry.
void checkPresentation(const Options& o) {
    // Needs the output, format, background, dpi, show, dump and settings fields of the options in
    // place, so convert calls it after it has copied them.
    const std::optional<Format> file = fileFormat(o);
    // The terminal drawing is made in three cases: --show asks for it, nothing else was asked for,
    // or the chosen format is the terminal itself. An empty format compares unequal to Term, so
    // the last test needs no guard.
    const bool drawn = o.show || (!o.output && o.dump.empty() && !o.saveSettings) || file == Format::Term;
    if (o.invert && !drawn) {
        throw UsageError("--invert applies to the terminal drawing only (no --output, --show or --format term)");
    }
    // With no file format there is nothing to carry a resolution, so --dpi is refused for the
    // plain drawing as well; the error then leaves out the ", not ..." part.
    if (o.dpi && (!file || !formatRow(*file).dpi)) {
        throw UsageError("--dpi applies to " + formatList([](const FormatRow& f) { return f.dpi; }, "and") +
                         " output" + (file ? std::string(", not ") + formatName(*file) : std::string()));
    }
    const auto anyOpacity = [](const FormatRow& f) { return f.transparency == Transparency::Any; };
    // Without a file the row is taken to allow any opacity. So a result of None or ClearOnly
    // implies that file holds a value, and the two errors below rely on that when they read *file.
    const Transparency room = file ? formatRow(*file).transparency : Transparency::Any;
    if (o.backgroundAlpha != 255 && room == Transparency::None) {
        throw UsageError("--bg with transparency: " + std::string(formatName(*file)) + " has none; use " +
                         formatList(anyOpacity));
    }
    // 255 is opaque and 0 fully clear, and a format that is clear or opaque can show both. Only
    // values between are refused here: #FFFFFF80 gives 128 and fails, #FFFFFF00 gives 0 and
    // passes.
    if (o.backgroundAlpha != 255 && o.backgroundAlpha != 0 && room == Transparency::ClearOnly) {
        throw UsageError("--bg with partial opacity: " + std::string(formatName(*file)) +
                         " is opaque or transparent (none); use " + formatList(anyOpacity));
    }
}

}  // namespace

// Returns the error and leaves the throw to the caller, which lets one wording serve for checkRune
// and for --split. The rune argument is expected to hold the option and its value, such as "--rune
// 25".
UsageError runeContradiction(const std::string& rune, const std::string& other) {
    return UsageError(rune + " and " + other +
                      " contradict: a rune carries only its value, in an 11x11 symbol of its own; give one or "
                      "the other");
}

namespace {

// An --output name whose extension names no format.
UsageError noFormatError(const std::string& output) {
    // The extensions offered come from the format table, limited to rows that have one; a format
    // without an extension can still be chosen with --format.
    return UsageError("--output " + output +
                      ": the extension names no format; use " +
                      formatList([](const FormatRow& f) { return !f.extensions[0].empty(); }, "or", true) +
                      ", or give --format");
}

// Works in two stages. First the raw strings become values, each checked alone; then the
// combinations are tested on those values. The order matters: fileFormat reads o.format and
// o.output, so the ZPL test, the presentation checks and the physical size must come after both
// are set. The first problem found is thrown and the rest are not reported.
void convert(const CLI::App& app, const Raw& raw, Options& o) {
    // Counts how often the option was given, so an option with an empty value still counts as
    // given.
    auto given = [&](const char* name) { return app.count(name) > 0; };

    // CLI11 has already refused two of MESSAGE, --data and --input together, so these lines cannot
    // overwrite one another's source.
    if (given("MESSAGE")) o.message = raw.message;
    if (given("--data")) o.message = raw.data;
    if (given("--input")) o.inputFile = raw.input;
    if (given("--bytes")) o.inputMode = InputMode::Bytes;
    // With neither flag o.tilde is not touched, which keeps "not mentioned" apart from "off".
    if (raw.tilde) o.tilde = true;
    if (raw.noTilde) o.tilde = false;
    if (given("--code-binary")) o.inputMode = InputMode::CodeBinary;
    if (raw.gs1) o.inputMode = InputMode::Gs1;
    if (raw.gs1Raw) o.inputMode = InputMode::Gs1Raw;
    // A GS1 string has to be named as a source: piped standard input is not enough without --input
    // - or --batch. Otherwise the default message, which is no element string, could be taken as
    // one.
    if ((raw.gs1 || raw.gs1Raw) && !given("MESSAGE") && !given("--data") && !given("--input") &&
        !given("--batch")) {
        throw UsageError(std::string(raw.gs1 ? "--gs1" : "--gs1-raw") +
                         " needs the element string as MESSAGE, --data or --input");
    }
    // Segments keep the order in which they were given, since each is appended as it is read.
    for (const std::string& s : raw.segments) {
        // The first comma ends the number and later ones belong to the text: "3,a,b" gives ECI 3
        // and the text "a,b".
        const std::size_t comma = s.find(',');
        // A missing comma is turned into "no number" before substr is used, so both mistakes end
        // in the same error.
        const auto n = comma == std::string::npos ? std::nullopt : wholeNumber(s.substr(0, comma));
        if (!n) throw UsageError("--seg " + s + ": give N,TEXT with an ECI number N, e.g. 3,Gr\u00fc\u00dfe");
        const auto& eciRow = frontend::settingRow(frontend::SettingId::Eci);
        if (*n < eciRow.lo || *n > eciRow.hi) throw UsageError("--seg " + s + ": " + std::string(eciRow.meaning));
        // "3," has its comma at index 1 and a length of 2, so 1 + 1 equals the size and the
        // segment is refused as empty.
        if (comma + 1 == s.size()) throw UsageError("--seg " + s + ": the segment's text is empty");
        o.segments.push_back({static_cast<int32_t>(*n), s.substr(comma + 1)});
    }
    // This conflict is not declared with excludes in define, so it is tested here, with words that
    // say why.
    if (!o.segments.empty() && (given("MESSAGE") || given("--data") || given("--input") || given("--batch"))) {
        throw UsageError("--seg gives the message; it cannot be combined with MESSAGE, --data, --input or --batch");
    }

    // The name "-" is stored as it is; the checks further down compare with it to recognise
    // standard output.
    if (given("--output")) {
        if (raw.output.empty()) throw UsageError("--output: the file name is empty");
        o.output = raw.output;
    }
    // The settings the request layer shares with the service and Python:
    // their ranges, parsers and errors are the setting table's.
    using frontend::SettingId;
    // Collects the values that the request layer parses. They are copied to the options
    // afterwards, and the request itself is kept for the ZPL and physical-size steps.
    frontend::SymbolRequest request;
    // Pairs each setting with the raw text it came in as. A new shared setting needs a pair here,
    // a flag of the same name in define and a copy to the options below; without the pair its
    // value would be parsed by CLI11 and then dropped.
    const std::pair<SettingId, const std::string*> shared[] = {
        {SettingId::Charset, &raw.charset}, {SettingId::Eci, &raw.eci},           {SettingId::Format, &raw.format},
        {SettingId::Ecc, &raw.ecc},         {SettingId::StructuredAppend, &raw.structapp},
        {SettingId::Rune, &raw.rune},       {SettingId::Compaction, &raw.compaction},
        {SettingId::Module, &raw.module},   {SettingId::Margin, &raw.margin}, {SettingId::QuietZone, &raw.quietZone},
        {SettingId::Fg, &raw.fg},           {SettingId::Bg, &raw.bg},         {SettingId::Dpi, &raw.dpi},
        {SettingId::Rotate, &raw.rotate},   {SettingId::Width, &raw.width},   {SettingId::ModuleSize, &raw.moduleSize},
        {SettingId::Fit, &raw.fit},
        {SettingId::ZplOrigin, &raw.zplOrigin}, {SettingId::ZplLabel, &raw.zplLabel},
    };
    // The pairs are read in the order of the array, so with two bad values the error is about the
    // one listed first, not the one typed first. The flag is copied to a string to get a
    // terminated name for count; that temporary lives until the condition has been evaluated.
    for (const auto& [id, value] : shared) {
        if (given(std::string(frontend::settingRow(id).flag).c_str())) frontend::assign(request, id, *value);
    }
    // The fields guarded by has() keep the value that Options starts with when the setting is
    // absent. The unguarded ones take the request's value in either case, so for them the
    // request's starting value is the one that counts.
    if (request.has(SettingId::Charset)) o.charsets = request.charsets;
    o.eci = request.eci;
    o.format = request.format;
    o.ecc = request.ecc;
    // Sizes stay out of the shared array because their meaning depends on two other flags: side 19
    // is a compact or a full-range symbol according to --compact or --full.
    if (given("--size")) o.size = frontend::resolveSize(raw.size, given("--compact"), given("--full"));
    o.structuredAppend = request.structuredAppend;
    o.rune = request.rune;
    if (request.has(SettingId::Compaction)) o.compaction = request.compaction;
    o.module = request.module;
    o.margin = request.margin;
    o.quietZone = request.quietZone;
    if (request.has(SettingId::Fg)) o.fg = request.fg;
    // Colour and opacity come from one text, so they are taken over together.
    if (request.has(SettingId::Bg)) {
        o.bg = request.bg;
        o.backgroundAlpha = request.backgroundAlpha;
    }
    o.dpi = request.dpi;
    o.rotate = request.rotate;
    // ZPL: its resolutions and the placement on the label, read by the
    // request layer for the format the output's name gives.
    if ((given("--zpl-origin") || given("--zpl-label")) && fileFormat(o) != Format::Zpl) {
        throw UsageError(std::string(given("--zpl-origin") ? "--zpl-origin" : "--zpl-label") +
                         " applies to ZPL output (--format zpl or an .zpl file)");
    }
    // The lengths are copied now but checked against the format and resolution further down, in
    // checkPhysicalSize.
    o.width = request.width;
    o.moduleSize = request.moduleSize;
    o.fit = request.fit;
    // The format is passed separately because request.format holds just what --format gave, while
    // an .zpl output name also selects ZPL. The result is copied after this call, as the call
    // works on the request.
    frontend::resolveZpl(request, fileFormat(o));
    o.zpl = request.zpl;

    o.assignments = raw.assignments;
    // Only the shape is checked here: an "=" with something before it. "NAME=" passes with an
    // empty value, and "NAME=a=b" passes too, since the search stops at the first "=". The text is
    // kept whole, in the order given.
    for (const std::string& a : o.assignments) {
        const std::size_t eq = a.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError("--set " + a + ": give NAME=VALUE, e.g. ModuleSize=6");
    }
    if (given("--load-settings")) o.loadSettings = raw.loadSettings;
    if (given("--save-settings")) o.saveSettings = raw.saveSettings;

    // CLI11 has already cut comma-separated lists, so each string here is one section name.
    for (const std::string& d : raw.dump) {
        const auto section = parseDump(d);
        if (!section) {
            throw UsageError("--dump " + d +
                             ": unknown section; give bits, codewords, mode, matrix, config, segments or series");
        }
        // A repeated section is dropped and the first place is kept: bits,mode,bits leaves bits,
        // mode.
        if (std::find(o.dump.begin(), o.dump.end(), *section) == o.dump.end()) o.dump.push_back(*section);
    }

    if (given("--jobs")) {
        // The range is checked before the cast to unsigned, so 0 and 1025 end in an error and
        // never reach the options.
        o.jobs = static_cast<unsigned>(numberOption("--jobs", raw.jobs, 1, 1024, "give 1 to 1024 threads"));
    }

    // Combinations.
    checkRune(app, raw, o);
    // Both options would set the same border, one in modules and one in pixels, and neither has a
    // claim to win.
    if (o.quietZone && o.margin) {
        throw UsageError("--quiet-zone " + raw.quietZone + " and --margin " + raw.margin +
                         " both set the margin; give one");
    }
    // Has to follow the copying of the background, the resolution and the output above, and is
    // done before the settings-file check so that a format's own limits are reported first.
    checkPresentation(o);
    // The physical size beside the picture's other settings, as the
    // service and Python check it.
    request.format = fileFormat(o);
    // A length needs a picture with dots or physical units. By now request.format holds the format
    // from --format or from the file name, so an empty one means that only the terminal drawing is
    // made.
    if ((o.width || o.moduleSize) && !request.format) {
        throw UsageError(std::string(o.width ? "--width " + raw.width : "--module-size " + raw.moduleSize) +
                         " applies to a picture written with --output, not the terminal drawing");
    }
    if (request.format && !request.has(SettingId::Format)) {
        request.shown.emplace_back(SettingId::Format, formatName(*request.format));  // named by the extension
    }
    // Runs last of the size steps because it needs the request with its final format, including
    // one taken from the output's name.
    frontend::checkPhysicalSize(request);
    // Asking for one family and naming a size of the other is an error, not a silent change of
    // size: 31x31 exists only as a full-range symbol, so it cannot go with --compact.
    if (o.size && o.compact && !isCompactConfiguration(*o.size)) {
        throw UsageError("--size " + raw.size +
                         " is a full-range size, but --compact asks for compact symbols");
    }
    if (o.size && o.full && isCompactConfiguration(*o.size)) {
        throw UsageError("--size " + raw.size + " is a compact size, but --full asks for full-range symbols");
    }
    // Without a size there would be nothing to fix, and the smallest size is not assumed.
    if (o.fixedSize && !o.size) throw UsageError("--fixed-size needs --size to say which size");
    if (o.saveSettings) {
        // A settings file holds the control's properties; these belong to
        // the picture alone and would be lost from it without a word.
        const char* unsaved = o.rotate != 0 ? "--rotate" : o.dpi ? "--dpi" : o.width ? "--width"
                              : o.moduleSize ? "--module-size" : o.backgroundAlpha != 255 ? "--bg" : nullptr;
        // A rotation of 0 and an opacity of 255 are the plain picture, so --rotate 0 or an opaque
        // --bg does not get in the way of saving.
        if (unsaved != nullptr) {
            // This chain must test the options in the same order as the one that picks unsaved, or
            // the error would pair one option with another's value. --rotate 90 --dpi 300 reports
            // "--rotate 90" from both.
            const std::string value = o.rotate != 0 ? raw.rotate : o.dpi ? raw.dpi : o.width ? raw.width
                                      : o.moduleSize ? raw.moduleSize : raw.bg;
            throw UsageError(std::string(unsaved) + " " + value + " and --save-settings: a settings " +
                             "file keeps the control's properties, not the rotation, the resolution, a " +
                             "physical size or a transparent background; save without it and give it again with --load-settings");
        }
    }
    // A drawing in the middle of the symbol's bytes would spoil both, as they would share one
    // stream.
    if (o.output && *o.output == "-" && o.show) {
        throw UsageError("--show and --output - both write to standard output; choose one");
    }
    if (o.output && *o.output == "-" && !o.dump.empty()) {
        throw UsageError("--dump and --output - both write to standard output; choose one");
    }
    // Needed because outputFormat falls back to PNG: without this test, label.xyz would quietly be
    // written as a PNG. "-" is let through to get that default, and a batch is left to the block
    // below, which looks at the pattern first.
    if (o.output && !o.format && *o.output != "-" && !o.batch && !formatFromExtension(*o.output)) {
        throw noFormatError(*o.output);
    }
    if (o.batch) {
        // --data fills the same field as MESSAGE, so it is refused here too.
        if (o.message)
            throw UsageError("--batch reads its messages from --input or standard input, not MESSAGE");
        if (!o.output) throw UsageError("--batch needs --output with a pattern such as out/label-%05d.png");
        // The result is not kept; the call is made for its errors, so that a bad pattern stops the
        // run before any line is read. It is told about --csv and --header because these decide
        // which column names a pattern may use.
        NamePattern::parse(*o.output, o.csv, o.header);
        if (!o.format && !formatFromExtension(*o.output)) throw noFormatError(*o.output);
        // A batch writes files from several lines at once, so the options that print or save the
        // result of one symbol are turned away.
        if (!o.dump.empty()) throw UsageError("--dump cannot be combined with --batch");
        if (o.show) throw UsageError("--show cannot be combined with --batch");
        if (o.saveSettings) throw UsageError("--save-settings cannot be combined with --batch");
    } else if (given("--jobs")) {
        throw UsageError("--jobs applies only to --batch");
    }
    if (given("--split")) {
        // An empty text here means --split without a number.
        if (!raw.split.empty()) {
            o.split = static_cast<int16_t>(numberOption(
                "--split", raw.split, 2, 26,
                "give the number of symbols, 2 to 26, or --split alone for as few as the message needs (a message "
                "after --split goes after --data)"));
        } else {
            // 0 stands for "as few as needed". It cannot be mistaken for a number given by the
            // user, since numberOption accepts nothing below 2.
            o.split = 0;
        }
        // Picks one conflicting option to name, in this fixed order, even when several are
        // present.
        const char* other = o.structuredAppend ? "--structapp" : o.batch ? "--batch" : o.saveSettings ? "--save-settings" : nullptr;
        if (other != nullptr) throw UsageError(std::string("--split cannot be combined with ") + other);
        // checkRune does not list --split, so the conflict is caught here with the same wording.
        if (o.rune) throw runeContradiction("--rune " + raw.rune, "--split");
        if (o.output) {
            const char* const need = ": --split writes a file for each symbol; give a pattern with one %d for its "
                                     "number (e.g. ticket-%d.png; %% for a percent sign)";
            // Several symbols need several names, which standard output cannot give.
            if (*o.output == "-") throw UsageError("--output " + *o.output + need);
            try {
                // The two false arguments say that there are no CSV columns or header to take
                // names from. A pattern that uses the hash is thrown with an empty text on
                // purpose: the catch just below drops the text, so this case and the pattern
                // errors end in one message about %d.
                if (NamePattern::parse(*o.output, false, false).usesHash()) throw UsageError("");
            } catch (const UsageError&) {
                throw UsageError("--output " + *o.output + need);
            }
        }
        // Copied only inside the --split branch; given alone, --series-id is refused below and not
        // ignored.
        if (given("--series-id")) o.seriesId = raw.seriesId;
    } else if (given("--series-id")) {
        throw UsageError("--series-id names the file ID of a --split series; give --split");
    } else if (std::find(o.dump.begin(), o.dump.end(), DumpSection::Series) != o.dump.end()) {
        throw UsageError("--dump series lists the symbols of a --split series; give --split");
    }
    // --no-progress is not in this list, so it is accepted without --batch, as scripts may pass it
    // in any case.
    for (const char* option : {"--csv", "--column", "--header", "--progress"}) {
        if (given(option) && !o.batch) throw UsageError(std::string(option) + " applies only to --batch");
    }
    // Comes after the --batch test, so --header on its own is first told that it needs --batch.
    for (const char* option : {"--column", "--header"}) {
        if (given(option) && !o.csv) throw UsageError(std::string(option) + " needs --csv");
    }
    // A column's name is looked up once the header is read.
    if (o.column && (!o.header || o.column->find_first_not_of("0123456789") == std::string::npos)) {
        // Called for its check alone, as the number is not used. A column of digits, or any column
        // without --header, can be judged before the file is opened; "sku" with --header has to
        // wait. An empty text also comes here, because it contains no character other than a
        // digit.
        columnNumber(*o.column, nullptr);
    }
    // o.progress is false only when --no-progress was given or Options starts that way, so this
    // catches the two flags together.
    if (o.forceProgress && !o.progress) throw UsageError("--progress and --no-progress contradict; give one");
}

}  // namespace

// An unknown extension gives nullopt, not a default, which lets callers tell "unknown" from "PNG";
// outputFormat below hides that difference.
std::optional<Format> formatFromExtension(const std::string& fileName) {
    const FormatRow* row = formatOfFile(fileName);
    return row != nullptr ? std::optional<Format>(row->format) : std::nullopt;
}

// An explicit format wins over the name: label.svg with --format png is PNG. A name that tells
// nothing also yields PNG without an error, so code that must refuse such names has to ask
// formatFromExtension, as convert does.
Format outputFormat(const Options& options, const std::string& target) {
    if (options.format) return *options.format;
    if (const auto f = formatFromExtension(target)) return *f;
    return Format::Png;
}

// The length is dropped, so a name in the format table must end with a NUL and must outlive the
// returned pointer.
const char* formatName(Format format) { return formatRow(format).name.data(); }

// Both the given word and the names must start with "--", since two characters are cut from each
// without a test. Returns the full name of the closest option, or an empty string when none is
// near enough.
std::string nearestOption(const std::string& given, const std::vector<OptionName>& names) {
    const std::string_view g = std::string_view(given).substr(2);
    std::string best;
    std::size_t bestDistance = std::string::npos;
    for (const OptionName& n : names) {
        const std::string_view name = std::string_view(n.name).substr(2);
        // Plain distance misjudges shortened names. For "quiet-z" it is 2 to "quiet" and 3 to
        // "quiet-zone", so the wrong one would win; the prefix rule lowers the latter to 1. The
        // least length of 3 keeps one or two letters from matching half the list.
        std::size_t distance = editDistance(g, name);
        // A shortened name ("--quiet-z") counts as near.
        if (g.size() >= 3 && name.substr(0, g.size()) == g) distance = std::min<std::size_t>(distance, 1);
        // The strict comparison keeps the earlier name on a tie, so suggestions follow the order
        // of declaration in define.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = n.name;
        }
    }
    // About one mistake in three characters is allowed, and at least one. "modle" has 5
    // characters, 5 / 3 is 1, and "module" is 1 away, so it is suggested. With no names at all the
    // distance stays at npos and nothing is.
    const std::size_t allowed = std::max<std::size_t>(1, g.size() / 3);
    return bestDistance <= allowed ? best : std::string();
}

namespace {

UsageError unknownOption(const std::string& given, const std::vector<OptionName>& names, std::string_view help) {
    // The test for "--" also keeps the rule that nearestOption needs for its argument; short
    // options get no suggestion.
    const std::string near = given.rfind("--", 0) == 0 ? nearestOption(given, names) : std::string();
    if (!near.empty()) return UsageError("unknown option " + given + " (did you mean " + near + "?)");
    // A word with one dash may well be a message, such as "-5 degrees", so this error explains how
    // to pass one.
    if (given.rfind("--", 0) != 0) {
        return UsageError("unknown option " + given +
                          " (see " + std::string(help) + "; a message that starts with a dash goes after --data)");
    }
    return UsageError("unknown option " + given + " (see " + std::string(help) + ")");
}

}  // namespace

// Reads the names from the app itself, so the check in checkOptionNames knows the same options as
// the parser. One entry is made for each long name.
std::vector<OptionName> namesOf(const CLI::App& app) {
    std::vector<OptionName> names;
    for (const CLI::Option* opt : app.get_options()) {
        // MESSAGE is positional and has no dash to check, and an entry is built around a long
        // name, so an option without one has no place here.
        if (opt->get_positional() || opt->get_lnames().empty()) continue;
        OptionName n;
        // CLI11 stores names without their dashes, so they are put back for comparison with the
        // arguments.
        n.name = "--" + opt->get_lnames().front();
        if (!opt->get_snames().empty()) n.alias = "-" + opt->get_snames().front();
        // Only a value that must be there counts. Flags have a minimum of 0, and so does --split,
        // whose number may be left out; the word after it is then looked at as an argument of its
        // own.
        n.takesValue = opt->get_items_expected_min() > 0;
        if (n.takesValue) n.valueName = opt->get_type_name();
        const std::string& d = opt->get_description();
        // Up to the first full stop that ends a sentence (not one of "...").
        std::size_t stop = d.find(". ");
        while (stop != std::string::npos && stop > 0 && d[stop - 1] == '.') stop = d.find(". ", stop + 1);
        // When no sentence end is found, stop is npos and min takes the whole description. "Show
        // this help and exit." is such a case, and the next line removes its final dot.
        n.summary = d.substr(0, std::min(stop, d.size()));
        if (!n.summary.empty() && n.summary.back() == '.') n.summary.pop_back();
        names.push_back(n);
        // Further long names share the value and the summary, but the short name stays with the
        // first entry so that it is listed once.
        for (std::size_t i = 1; i < opt->get_lnames().size(); ++i) {
            OptionName more = n;
            more.name = "--" + opt->get_lnames()[i];
            more.alias.clear();
            names.push_back(more);
        }
    }
    return names;
}


// Walks the arguments as CLI11 will, before it does, to give an unknown option an error with a
// suggestion. It must skip values just as CLI11 takes them: otherwise the "-5" in --data -5 would
// be looked up as an option. A missing value is not reported here but left to the parser.
void checkOptionNames(std::span<const std::string> args, const std::vector<OptionName>& names,
                      std::string_view help) {
    // Matches long and short names alike. An entry without a short name has an empty alias, which
    // cannot match, as the names looked up hold at least a dash and a character.
    auto find = [&](std::string_view name) -> const OptionName* {
        for (const OptionName& n : names) {
            if (n.name == name || n.alias == name) return &n;
        }
        return nullptr;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") return;  // the rest are not options
        // Passes over plain words and a lone "-", which stands for standard input or output as a
        // value.
        if (a.size() < 2 || a[0] != '-') continue;
        if (a[1] == '-') {
            // Cuts "--ecc=30" to "--ecc". Without an "=" find gives npos and the whole word is the
            // name.
            const std::string name = a.substr(0, a.find('='));
            const OptionName* n = find(name);
            if (n == nullptr) throw unknownOption(name, names, help);
            // Equal lengths mean that there was no "=", so the next argument is the value: --ecc
            // 30 skips the 30, --ecc=30 skips nothing. At the end of the list the index just runs
            // past it and the loop stops.
            if (n->takesValue && name.size() == a.size()) ++i;  // its value follows
            continue;
        }
        // Short options, possibly grouped ("-qV"); one that takes a value
        // takes the rest of the word or the next argument.
        for (std::size_t k = 1; k < a.size(); ++k) {
            const OptionName* n = find(std::string("-") + a[k]);
            if (n == nullptr) throw unknownOption(std::string("-") + a[k], names, help);
            if (n->takesValue) {
                // In "-qo out.png" the q takes no value and the o ends the word, so the next
                // argument is skipped. In "-oout.png" the rest of the word is the value, so
                // nothing more is skipped, and the break keeps its letters from being read as
                // options.
                if (k + 1 == a.size()) ++i;
                break;
            }
        }
    }
}

// Nothing is parsed here; raw and o exist because define needs something to bind to.
std::vector<OptionName> optionNames() {
    CLI::App app;
    Raw raw;
    Options o;
    define(app, raw, o);
    return namesOf(app);
}

std::vector<std::string> formatNames() {
    std::vector<std::string> names;
    for (const FormatRow& f : formatTable()) names.emplace_back(f.name);
    return names;
}

// The static list is built on the first call and lives to the end of the program, so the reference
// stays valid. Its words have to match those that parseDump accepts.
const std::vector<std::string>& dumpNames() {
    static const std::vector<std::string> names = {"bits",   "codewords", "mode",  "matrix",
                                                   "config", "segments",  "series"};
    return names;
}

// Builds a fresh app with the same name and description as parseArguments does, so that this text
// and the one for --help agree.
std::string helpText() {
    CLI::App app("make Aztec Code symbols (ISO/IEC 24778)", "kestrin");
    Raw raw;
    Options o;
    define(app, raw, o);
    return renderHelp(app);
}

// Shares the definitions with the help, so the manual page lists the same options; the version is
// the one that --version prints.
std::string manPage() {
    CLI::App app("make Aztec Code symbols (ISO/IEC 24778)", "kestrin");
    Raw raw;
    Options o;
    define(app, raw, o);
    return renderManPage(app, KESTRIN_VERSION);
}

// Starts at 1 to leave out the program's name; an argc of 0 or 1 gives an empty list, which is
// parsed like any other.
Command parseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parseArguments(args);
}

// The order is fixed: define the options, check the names, parse, then convert. Errors come out as
// UsageError or as the request layer's RequestError, so a caller has to be ready for both.
Command parseArguments(std::span<const std::string> args) {
    CLI::App app("make Aztec Code symbols (ISO/IEC 24778)", "kestrin");
    Raw raw;
    Command command;
    // The app now writes into command.options, so command must not be moved or copied from before
    // app.parse has returned.
    define(app, raw, command.options);
    // Comes before the parse because CLI11's own error offers no near name. It also means that an
    // unknown option is an error even beside --help or --version.
    checkOptionNames(args, namesOf(app), "kestrin --help");
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports --help by an exception. Its type, like the next two, derives from
        // ParseError, so these handlers must stand before the general one or they would not be
        // reached.
        command.action = Command::Action::Help;
        command.text = renderHelp(app);
        return command;
    } catch (const CLI::ExtrasError& e) {
        // CLI11 words it "The following argument was not expected: X".
        const std::string what = e.what();
        // Takes what follows the first ": " as the argument to quote. Should the text have no such
        // mark, the whole of it is quoted.
        const std::size_t colon = what.find(": ");
        const std::string extra = colon == std::string::npos ? what : what.substr(colon + 2);
        if (!extra.empty() && extra.front() == '-')
            throw UsageError("unknown option " + extra + " (see kestrin --help)");
        throw UsageError("unexpected argument " + extra +
                         " (give the message once; quote a message with spaces)");
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 words an option given twice "--ecc: At Most 1 required but
        // received 2"; the request layer's words name it.
        const std::string what = e.what();
        // The option's name is what stands before the first colon: "--ecc" in the example above.
        // The test for "At Most 1 required" below rests on CLI11's wording; any other wording
        // falls through to the general error.
        const std::string option = what.substr(0, what.find(':'));
        if (what.find("At Most 1 required") != std::string::npos && option.rfind("--", 0) == 0) {
            // A flag found in the setting table gets the request layer's error, with the setting's
            // id. Options outside the table, such as --output, get the plain sentence after the
            // loop.
            for (const frontend::SettingRow& row : frontend::settingTable()) {
                if (row.flag == option) throw frontend::RequestError(frontend::Fault::GivenTwice, row.id, "");
            }
            throw UsageError(option + " given twice; give it once");
        }
        throw UsageError(what + " (see kestrin --help)");
    } catch (const CLI::ParseError& e) {
        // CLI11 starts its sentences with a capital; a name in capitals
        // (MESSAGE) stays as it is.
        std::string what = e.what();
        // The cast is needed because islower and tolower are undefined for negative values, which
        // a plain char can hold for bytes beyond ASCII.
        const auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
        // The second letter decides: in "MESSAGE" it is a capital, so the word stays; in "Could"
        // it is small, so the first becomes "c". The length test keeps what[1] within the text.
        if (what.size() > 1 && lower(what[1]))
            what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
        throw UsageError(what + " (see kestrin --help)");
    }
    // Answered before convert, so --version prints even beside options that contradict each other,
    // such as --fixed-size without --size. Errors that CLI11 finds itself have already been
    // thrown.
    if (app.count("--version") > 0) {
        command.action = Command::Action::Version;
        command.text = "kestrin " KESTRIN_VERSION "\n";
        return command;
    }
    // Reads the raw strings and adds to the options that CLI11 has set directly. The action is
    // left as Command starts with it.
    convert(app, raw, command.options);
    return command;
}

}  // namespace kestrin::cli
