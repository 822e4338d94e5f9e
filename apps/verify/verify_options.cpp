/*
 * Declares the command's options once, on whatever parser it is given, and can list their names by
 * declaring them on a throwaway parser. Parsing, help and the name list therefore share one
 * definition.
 */
#include "verify/verify_options.h"

#include <CLI/CLI.hpp>

namespace kestrin::verify {

// The parser keeps references to the fields of `a`, which must outlive any parse.
void defineVerifyOptions(CLI::App& app, VerifyArguments& a) {
    app.add_option("FILE", a.files,
                   "Pictures to read: PNG, BMP, SVG (as kestrin writes it), EPS (needs gs), "
                   "PDF (needs pdftoppm), or rows of 0 and 1.")
        ->type_name("FILE")
        ->required();
    auto* text =
        app.add_option("--expect", a.expectText,
                       "The text the symbol must hold (UTF-8; compared with the reader's text, or with "
                       "the bytes as they are).")
            ->type_name("TEXT");
    auto* file =
        app.add_option("--expect-file", a.expectFile, "The bytes the symbol must hold: the file's content.")
            ->type_name("FILE");
    auto* bytes =
        app.add_option("--expect-bytes", a.expectBytes,
                       "The bytes the symbol must hold, in hex (\"48 49\" or \"4849\"; FNC1 after the "
                       "first position is 1d).")
            ->type_name("HEX");
    // Exclusion works both ways in CLI11, so these two calls cover all three pairs.
    text->excludes(file, bytes);
    file->excludes(bytes);
    app.add_flag("--no-margin", a.noMargin, "Only read; do not search for the damage margin.");
    app.add_flag("--json", a.json, "Print a JSON array, one object per file, instead of lines.");
    // Both bounds are allowed. The empty description keeps the range out of the help text.
    app.add_option("--timeout", a.timeout, "Seconds the reader may take on one picture (default 10).")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.1, 600.0).description(""));
}

// Nothing is parsed here; the arguments object only gives the options something to bind to.
std::vector<cli::OptionName> verifyOptionNames() {
    CLI::App app;
    VerifyArguments a;
    defineVerifyOptions(app, a);
    return cli::namesOf(app);
}

}  // namespace kestrin::verify
