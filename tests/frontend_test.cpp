// The request layer: the setting table's parsers, the faults and their
// wording on each surface, the checks of settings together, and the
// library's settings of a request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/encoder/configurations.h"
#include "request_encoder.h"
#include "settings.h"
#include "too_long.h"

namespace kestrin::frontend {
namespace {

using Given = std::vector<std::pair<SettingId, std::string>>;

// Assigns the pairs in the order they are listed, so a test can show whether that order matters,
// and only then runs finishRequest once over the whole request. An error from either step passes
// straight to the caller, which is what refusal relies on.
SymbolRequest requestOf(const Given& given) {
    SymbolRequest r;
    for (const auto& [id, text] : given) assign(r, id, text);
    finishRequest(r);
    return r;
}

// The error a request gets, or a failure when it has none.
RequestError refusal(const Given& given) {
    // Only RequestError is caught, so an exception of another type leaves this function and fails
    // the running test instead of passing as a refusal.
    try {
        requestOf(given);
    } catch (const RequestError& e) {
        return e;
    }
    // ADD_FAILURE records the failure and goes on, which a function with a return value needs:
    // FAIL returns without a value and compiles only in void functions. The error returned below
    // is a filler, so that the caller's own checks can still run.
    ADD_FAILURE() << "accepted";
    return RequestError(Fault::BadValue, SettingId::Data, "");
}

// Row i must carry the id with the number i, so a row added to the table needs its SettingId at
// the same place in the enumeration.
TEST(Frontend, EveryRowHasItsIdAndAServiceKey) {
    for (std::size_t i = 0; i < settingTable().size(); ++i) {
        const SettingRow& row = settingTable()[i];
        EXPECT_EQ(static_cast<std::size_t>(row.id), i) << row.key;
        // Compares addresses, not contents: the lookup must return the table's own row. Two rows
        // with the same key would fail here, because one of them would get the other's address.
        EXPECT_EQ(settingByKey(row.key), &row);
        if (row.kind == ValueKind::Whole) {
            EXPECT_LE(row.lo, row.hi) << row.key;
            EXPECT_FALSE(row.meaning.empty()) << row.key;
        }
    }
    // The lookup also takes this key without its hyphen, but not a key with the command line's
    // leading dashes.
    EXPECT_EQ(settingByKey("readerinit"), &settingRow(SettingId::ReaderInit));
    EXPECT_EQ(settingByKey("--ecc"), nullptr);
}

// One fault, worded by each surface with its own name of the setting.
TEST(Frontend, FaultsAreWordedPerSurface) {
    // The setting is the one the error is filed under, which is not always the one given last. The
    // three strings are the full wordings, compared for equality, so a change of a single
    // character in a message has to be made here too.
    struct Case {
        Given given;
        Fault fault;
        SettingId setting;
        std::string cli, service, python;
    };
    // Where two settings clash, the case fixes which one the error names: data followed by
    // data_base64 is filed under Data, size with full under Size, and quiet zone with margin under
    // QuietZone. Names also change by surface, so that full=true becomes compact=False in Python.
    // In the last case the value ends in the control byte 0x01: the service quotes it and writes
    // it as \x01, while the other two surfaces pass the byte through.
    const std::vector<Case> cases = {
        {{{SettingId::Ecc, "150"}}, Fault::OutOfRange, SettingId::Ecc,
         "--ecc 150: out of range; error correction is 0 to 99 per cent of the symbol",
         "ecc 150 is out of range 0..99; error correction is 0 to 99 per cent of the symbol",
         "invalid argument: ecc=150 is out of range 0..99; error correction is 0 to 99 per cent of the symbol"},
        {{{SettingId::QuietZone, "x"}}, Fault::NotANumber, SettingId::QuietZone,
         "--quiet-zone x: not a whole number; the quiet zone is 0 to 1000 modules",
         "quiet-zone x is not a whole number; the quiet zone is 0 to 1000 modules",
         "invalid argument: quiet_zone=x is not a whole number; the quiet zone is 0 to 1000 modules"},
        {{{SettingId::Data, "A"}, {SettingId::DataBase64, "Qg"}}, Fault::GivenTwice, SettingId::Data,
         "--data given twice; give it once", "data given twice; give it once",
         "invalid argument: data given twice; give it once"},
        {{{SettingId::Fg, "red"}}, Fault::BadColour, SettingId::Fg,
         "--fg red: not a colour; give #RRGGBB, e.g. #000000 for black",
         "fg red: not a colour; give #RRGGBB, e.g. #000000 for black",
         "invalid argument: fg='red': not a colour; give #RRGGBB, e.g. #000000 for black"},
        {{{SettingId::Size, "23"}}, Fault::BadSize, SettingId::Size,
         "--size 23: a compact and a full-range symbol both have that side; give 23x23c or 23x23",
         "size 23: a compact and a full-range symbol both have that side; give 23x23c or 23x23",
         "invalid argument: size='23': a compact and a full-range symbol both have that side; give 23x23c or 23x23"},
        {{{SettingId::Size, "19x19c"}, {SettingId::Full, "true"}}, Fault::Contradiction, SettingId::Size,
         "--size 19x19c and --full contradict: the size is a compact size, but full-range symbols are asked for",
         "size 19x19c and full contradict: the size is a compact size, but full-range symbols are asked for",
         "invalid argument: size='19x19c' and compact=False contradict: the size is a compact size, but full-range "
         "symbols are asked for"},
        {{{SettingId::FixedSize, "true"}}, Fault::Missing, SettingId::FixedSize,
         "--fixed-size needs --size to say which size", "fixed-size needs size to say which size",
         "invalid argument: fixed_size=True needs size to say which size"},
        {{{SettingId::QuietZone, "3"}, {SettingId::Margin, "10"}}, Fault::Contradiction, SettingId::QuietZone,
         "--quiet-zone 3 and --margin 10 both set the margin; give one",
         "quiet-zone 3 and margin 10 both set the margin; give one",
         "invalid argument: quiet_zone=3 and margin=10 both set the margin; give one"},
        {{{SettingId::Rotate, "45"}}, Fault::BadValue, SettingId::Rotate, "--rotate 45: give 0, 90, 180 or 270 degrees",
         "rotate 45: give 0, 90, 180 or 270 degrees", "invalid argument: rotate=45: give 0, 90, 180 or 270 degrees"},
        {{{SettingId::Ecc, "33\x01"}}, Fault::NotANumber, SettingId::Ecc,
         "--ecc 33\x01: not a whole number; error correction is 0 to 99 per cent of the symbol",
         "ecc \"33\\x01\" is not a whole number; error correction is 0 to 99 per cent of the symbol",
         "invalid argument: ecc=33\x01 is not a whole number; error correction is 0 to 99 per cent of the symbol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cli);
        const RequestError e = refusal(c.given);
        EXPECT_EQ(e.fault(), c.fault);
        EXPECT_EQ(e.setting(), c.setting);
        // what() carries the command-line wording, so code that wants the service's or Python's
        // terms has to call wording with that surface.
        EXPECT_EQ(std::string(e.what()), c.cli);
        EXPECT_EQ(e.wording(Surface::CommandLine), c.cli);
        EXPECT_EQ(e.wording(Surface::Service), c.service);
        EXPECT_EQ(e.wording(Surface::Python), c.python);
    }
}

// A flag given false is as if not given; base64 bytes read as code binary
// in either order.
TEST(Frontend, FalseFlagsAndTheOrderOfSettings) {
    // Compact and rune exclude each other, as the refusal below shows for compact=true. This
    // request gets through only because the false value is dropped before the two are compared.
    const SymbolRequest rune = requestOf({{SettingId::Compact, "false"}, {SettingId::Rune, "5"}});
    EXPECT_EQ(encodeOptions(rune).rune, 5);
    EXPECT_EQ(refusal({{SettingId::Compact, "true"}, {SettingId::Rune, "5"}}).fault(), Fault::Contradiction);
    // QUI is base64 without its padding: three characters hold 18 bits, of which the first 16 are
    // the bytes 0x41 and 0x42, or AB. In neither order may one setting undo what the other did to
    // the mode or the message.
    for (const Given& given : {Given{{SettingId::DataBase64, "QUI"}, {SettingId::CodeBinary, "1"}},
                               Given{{SettingId::CodeBinary, "1"}, {SettingId::DataBase64, "QUI"}}}) {
        const SymbolRequest r = requestOf(given);
        EXPECT_EQ(r.mode, InputMode::CodeBinary);
        EXPECT_EQ(r.message, "AB");
    }
    // The message names bytes before gs1 although gs1 was given first, so its order does not
    // follow the order of the request.
    const RequestError both = refusal({{SettingId::Data, "A"}, {SettingId::Gs1, "1"}, {SettingId::Bytes, "1"}});
    EXPECT_EQ(both.wording(Surface::Service), "bytes and gs1 cannot be combined: give one way of reading the message");
}

// A key one letter short or lacking its hyphen still finds its name, while a key that resembles
// none gives an empty string. That empty string is what picks the other wording further down.
TEST(Frontend, UnknownKeysGetTheNearestName) {
    EXPECT_EQ(nearestKey("modul"), "module");
    EXPECT_EQ(nearestKey("quietzone"), "quiet-zone");
    EXPECT_EQ(nearestKey("readerinit"), "reader-init");
    EXPECT_EQ(nearestKey("xyzzy"), "");
    // An unknown key has no id of its own, so Data only fills the parameter; the wording shows the
    // key as typed and does not mention the setting.
    const RequestError e(Fault::UnknownSetting, SettingId::Data, "modul", nearestKey("modul"));
    EXPECT_EQ(e.wording(Surface::Service), "unknown setting \"modul\" (did you mean module?)");
    const RequestError far(Fault::UnknownSetting, SettingId::Data, "xyzzy", "");
    // rfind with position 0 can match only at the start, so this tests a prefix. The rest of the
    // list may grow without breaking the test, but its first two names are fixed.
    EXPECT_EQ(far.wording(Surface::Service).rfind("unknown setting \"xyzzy\"; the settings are data, data_base64,", 0),
              0u);
}

// The compact/full shift of the preferred size, and the table's defaults.
TEST(Frontend, EncodeOptionsOfARequest) {
    // The expected level is read from the table rather than written as a number, so a new default
    // for error correction needs no change here.
    const EncodeOptions plain = encodeOptions(requestOf({{SettingId::Data, "A"}}));
    EXPECT_EQ(plain.errorCorrectionLevel, settingRow(SettingId::Ecc).fallback);
    EXPECT_FALSE(plain.processTilde);
    EXPECT_EQ(plain.compaction, Compaction::Optimal);
    const EncodeOptions full = encodeOptions(requestOf({{SettingId::Data, "A"}, {SettingId::Full, "1"}}));
    EXPECT_EQ(full.configurationType, CONFIGURATION_FULL);
    // With full asked for and no size given, the preferred size moves to the configuration
    // numbered right after the 15x15 compact one. This depends on the numbering of the
    // configurations, hence the separate check that the result is not compact.
    EXPECT_EQ(full.preferredConfiguration, CONFIGURATION_15X15_COMPACT + 1);
    EXPECT_FALSE(isCompactConfiguration(full.preferredConfiguration));
    // The shift also works the other way: a full-range 31x31 preference comes down to 15x15 when a
    // compact symbol is wanted.
    EXPECT_EQ(preferredRowOfType(CONFIGURATION_31X31, true), CONFIGURATION_15X15_COMPACT);
    // FixedSize is given with an empty text, which counts as on, and it turns the automatic choice
    // of size off. It needs the size beside it, since fixed size alone is refused as Missing.
    const EncodeOptions sized =
        encodeOptions(requestOf({{SettingId::Size, "19x19c"}, {SettingId::FixedSize, ""}, {SettingId::Ecc, "40"}}));
    EXPECT_EQ(sized.preferredConfiguration, CONFIGURATION_19X19_COMPACT);
    EXPECT_FALSE(sized.autoConfigurate);
    EXPECT_EQ(sized.errorCorrectionLevel, 40);
    // The quiet zone is counted in modules and the margin in the picture's own units, so 5 modules
    // of 3 give 15. With neither given, both fallbacks are multiplied in the same way.
    const SymbolRequest picture = requestOf({{SettingId::Module, "3"}, {SettingId::QuietZone, "5"}});
    EXPECT_EQ(moduleOf(picture), 3);
    EXPECT_EQ(marginOf(picture), 15);
    EXPECT_EQ(marginOf(requestOf({})), settingRow(SettingId::QuietZone).fallback * settingRow(SettingId::Module).fallback);
}

// Tildes: as typed by default; with tilde on, strict, naming the escape.
TEST(Frontend, TildesAreLiteralUnlessAskedFor) {
    // The main check is that no error is thrown for the ~b; the size only confirms that a symbol
    // came back.
    const Symbol literal = encodeRequest(requestOf({{SettingId::Data, "http://example.com/~bob"}}), Surface::Service);
    EXPECT_GT(literal.size(), 0);
    try {
        encodeRequest(requestOf({{SettingId::Data, "a~qb"}, {SettingId::Tilde, "true"}}), Surface::Service);
        FAIL() << "accepted";
    } catch (const RequestError& e) {
        EXPECT_EQ(e.fault(), Fault::BadEscape);
        // Characters are counted from 1, so the tilde at index 1 of a~qb is character 2. The way
        // out is worded per surface, as tilde=false for the service and as the --tilde flag on the
        // command line.
        EXPECT_NE(e.wording(Surface::Service).find("'~q' at character 2"), std::string::npos);
        EXPECT_NE(e.wording(Surface::Service).find("tilde=false"), std::string::npos);
        EXPECT_NE(e.wording(Surface::CommandLine).find("--tilde"), std::string::npos);
    }
}

TEST(Frontend, TooLongStatesTheMessagesOwnTerms) {
    try {
        // One character more than fits: 3067 capital letters is the most for a request that leaves
        // all other settings at their defaults. A change to the default error correction would
        // move both this length and the figures below.
        encodeRequest(requestOf({{SettingId::Data, std::string(3068, 'A')}}), Surface::Service);
        FAIL() << "accepted";
    } catch (const cli::TooLongError& e) {
        EXPECT_EQ(e.facts().units, 3068u);
        EXPECT_EQ(e.facts().fitting, 3067u);
        EXPECT_TRUE(e.facts().exact);
        EXPECT_NE(std::string(e.what()).find("the first 3067 of the 3068 characters fit"), std::string::npos);
    }
}

}  // namespace
}  // namespace kestrin::frontend
