// The command line of kestrin: what the user asked for, checked and
// converted, before any control exists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/encoder/charset_search.h"
#include "kestrin/encoder/pipeline.h"
#include "formats.h"
#include "setting_values.h"
#include "symbol_request.h"
#include "usage_error.h"
#include "kestrin/picture/color.h"

namespace CLI {
class App;
}

namespace kestrin::cli {

enum class DumpSection { Bits, Codewords, Mode, Matrix, Config, Segments, Series };

struct Options {
    // Input.
    std::optional<std::string> message;    // MESSAGE or --data
    std::optional<std::string> inputFile;  // --input ("-" = standard input)
    InputMode inputMode = InputMode::Text;
    std::optional<int32_t> eci;
    std::vector<SegmentOption> segments;  // --seg, in order; they are the message
    TextCharsets charsets;                // --charset: the sets text beyond ISO-8859-1 may use

    // Output.
    std::optional<std::string> output;  // file, "-" = standard output, or a batch pattern
    std::optional<Format> format;       // --format; otherwise from the extension
    bool show = false;                  // also draw in the terminal
    bool verify = false;                // --verify: read each symbol back before it is written

    // Symbol (each unset option leaves the control's value).
    std::optional<int16_t> ecc;
    std::optional<int16_t> size;  // row of the configuration table
    bool fixedSize = false;
    bool compact = false;
    bool full = false;
    bool binary = false;
    // --tilde: true, --no-tilde: false; unset, the settings file's
    // azProcessTilde, or literal tildes without one.
    std::optional<bool> tilde;
    std::optional<StructuredAppendOption> structuredAppend;
    std::optional<int16_t> split;         // --split: 0 as few symbols as needed, or 2..26
    std::optional<std::string> seriesId;  // --series-id: the series' file ID
    bool readerInit = false;
    std::optional<int16_t> rune;
    // --compaction; unset, the program's default (optimal) is set on the
    // fresh control, before a settings file can change it.
    std::optional<Compaction> compaction;

    // Picture.
    std::optional<int16_t> module;
    std::optional<int16_t> margin;     // pixels
    std::optional<int16_t> quietZone;  // --quiet-zone: the margin in modules
    std::optional<runtime::OleColor> fg;
    std::optional<runtime::OleColor> bg;
    uint8_t backgroundAlpha = 255;  // --bg none: 0; --bg #RRGGBBAA: AA
    std::optional<double> dpi;      // --dpi: dots per inch, fractional where the format states it
    // --width or --module-size: a physical size (one of them), --fit how a
    // raster module snaps to whole dots.
    std::optional<picture::Length> width;
    std::optional<picture::Length> moduleSize;
    picture::Fit fit = picture::Fit::Within;
    int16_t rotate = 0;             // --rotate: clockwise, 0, 90, 180 or 270
    bool invert = false;            // --invert: the terminal drawing as a negative
    ZplPlacement zpl;               // --zpl-origin, --zpl-label: dots on the ZPL label

    // Properties by interface name, in command-line order.
    std::vector<std::string> assignments;
    std::optional<std::string> loadSettings;
    std::optional<std::string> saveSettings;

    // Inspection.
    std::vector<DumpSection> dump;

    // Batch.
    bool batch = false;
    unsigned jobs = 0;  // 0: one per core, at most 8
    bool progress = true;
    bool forceProgress = false;  // --progress: also when standard error is no terminal
    // Records (csv_reader.h): --csv reads CSV records; --column chooses the
    // message's field (a number, or a header's name with --header);
    // --header takes the first record as the columns' names.
    bool csv = false;
    std::optional<std::string> column;
    bool header = false;

    bool quiet = false;  // --quiet: no summary, no progress bar
};

// What the command line asks of main.
struct Command {
    enum class Action { Run, Help, Version } action = Action::Run;
    std::string text;  // the help or version text
    Options options;
};

// Parses the arguments (without the program name), independent of argv
// and of the process: the command line and the service share it.  Throws
// UsageError for anything wrong with the command line:
// unknown options, values that are not numbers or are out of range,
// combinations that contradict each other.
Command parseArguments(std::span<const std::string> args);

// The refusal of a rune (`rune` names where it comes from) beside an
// option or setting that shapes a message's symbol (`other`), which the
// rune would leave out.
UsageError runeContradiction(const std::string& rune, const std::string& other);

// parseArguments of argv[1..argc-1].
Command parseCommandLine(int argc, const char* const* argv);

// The format of an output name from its extension (case ignored); nullopt
// when the extension names none.
std::optional<Format> formatFromExtension(const std::string& fileName);
// The format of `target` under the options: --format, else the extension,
// else PNG.
Format outputFormat(const Options& options, const std::string& target);
const char* formatName(Format format);  // the table's name, a literal

// The long names of the options, "--module", in the order of the table,
// and whether each takes a value; for the spelling check and the shell
// completions.
struct OptionName {
    std::string name;   // "--module"
    std::string alias;  // "-m", or empty
    bool takesValue = false;
    std::string valueName;  // "PX"
    std::string summary;    // the description's first sentence
};
std::vector<OptionName> optionNames();

// The values some options take, for the shell completions.
std::vector<std::string> formatNames();  // png, bmp, ... (formats.h)
const std::vector<std::string>& dumpNames();    // bits, codewords, ...

// The manual: the --help text, and the same text as a roff man page.
std::string helpText();
std::string manPage();

// The nearest long option to a misspelt one ("--modul" -> "--module"), or
// empty when none is near.
std::string nearestOption(const std::string& given, const std::vector<OptionName>& names);

// The long and short names of a parser's options.
std::vector<OptionName> namesOf(const CLI::App& app);

// Every option on the line must be one of `names`, wherever it stands:
// checked before CLI11 parses, which would otherwise take a misspelt
// option's value for an argument and report that instead.  UsageError
// naming the first unknown one, with the nearest as a did-you-mean, else
// pointing at `help` ("kestrin --help").
void checkOptionNames(std::span<const std::string> args, const std::vector<OptionName>& names,
                      std::string_view help);

}  // namespace kestrin::cli
