// Round trips through zxing-wasm (a newer build of the zxing-cpp reader, run
// with Node.js) for what the system's zxing-cpp 1.4 cannot check: Runes,
// structured-append metadata, the reader-initialisation flag, exact bytes
// in symbols of 23 layers or more, and ECI segments in a structured-append
// set.
//
// The images go to a temporary directory as PGM files and
// tests/decoders/read.mjs prints what it reads as JSON.  A missing Node.js or
// a missing tests/decoders/node_modules is a failure, not a skip:
// scripts/install-deps.sh installs both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "kestrin/encoder/charset_search.h"
#include "kestrin/encoder/eci_charsets.h"
#include "kestrin/encoder/gs1.h"
#include "kestrin/encoder/segments.h"
#include "kestrin/encoder/series.h"
#include "kestrin/kestrin.h"
#include "support/charset_samples.h"
#include "support/check_words.h"
#include "support/decode.h"
#include "unicode_corpus.h"

#ifndef KESTRIN_NODE
// Without a build setting, the shell looks node up on the PATH.
#define KESTRIN_NODE "node"
#endif
#ifndef KESTRIN_DECODERS_DIR
#error "KESTRIN_DECODERS_DIR must name tests/decoders"
#endif

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Inside single quotes the shell takes every character literally except the single quote itself.
// That one is written by closing the quotes, adding an escaped quote and opening them again, so
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The status stays -1 when the command could not be started or did not exit normally, so comparing
// it with 0 covers those cases too.
struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs the command through the shell and collects its standard output. Standard error is not
// captured here, so callers redirect it in the command when they want it.
CommandResult runCommand(const std::string& command) {
    CommandResult r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // Closed after the output has been read to its end. pclose waits for the command and returns a
    // wait status, which has to be unpacked to get the exit code.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// What the newer reader made of one image.
struct WasmRead {
    // The defaults describe an image that was not read, so an entry that read() leaves untouched
    // counts as a failure in the tests.
    bool ok = false;
    std::string error;
    std::string bytes;
    std::string bytesECI;  // the ECI protocol's content: identifier, ECIs as "\\NNNNNN" in place
    std::string text;
    std::string symbologyIdentifier;
    bool readerInit = false;
    int sequenceIndex = -1;
    int sequenceSize = -1;
    std::string sequenceId;
};

// The script passes raw bytes as hex digits, because a JSON string must be valid Unicode and
// decoded bytes need not be. "4a42" becomes "JB"; an odd last digit is ignored, and a pair that
// does not start with a hex digit makes stoi throw.
std::string unhex(const std::string& hex) {
    std::string s;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
}

// Writes the symbols as images in a fresh temporary directory and reads them
// all in one run of the reader script.
class WasmReader : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body. The directory is
    // made last, so dir_ is still empty when Node.js or the package is missing.
    void SetUp() override {
        const std::string decoders = KESTRIN_DECODERS_DIR;
        // Standard error is joined to the output so that the shell's own message, such as a
        // command that was not found, appears in the failure text.
        const CommandResult version = runCommand(shellQuote(KESTRIN_NODE) + " --version 2>&1");
        ASSERT_EQ(version.status, 0) << "Node.js is needed for this test and '" << KESTRIN_NODE
                                     << " --version' failed (" << version.out
                                     << "); install Node.js 20 or newer (scripts/install-deps.sh does)";
        ASSERT_TRUE(fs::exists(fs::path(decoders) / "node_modules" / "zxing-wasm"))
            << "zxing-wasm is not installed in " << decoders
            << "/node_modules; run 'npm ci' there (scripts/install-deps.sh does)";
        std::random_device rd;
        // The process id and a random number keep test processes running at the same time out of
        // each other's files.
        dir_ = fs::temp_directory_path() / ("kestrin-wasm-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    // GoogleTest calls this even after a fatal failure in SetUp, hence the check for an empty
    // path. The error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // `pure`: the reader takes each image as one upright symbol and finds it
    // by its dark modules; else it searches the image as a camera's.
    std::vector<WasmRead> read(const std::vector<Symbol>& symbols, bool pure = true) {
        std::vector<std::string> files;
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            files.push_back((dir_ / ("symbol" + std::to_string(i) + ".pgm")).string());
            test::writePgm(test::render(symbols[i]), files.back());
        }
        return readFiles(files, pure);
    }

    // Image files (PGM or PNG) read in one run of the reader script.
    std::vector<WasmRead> readFiles(const std::vector<std::string>& files, bool pure = true) {
        std::string command = "cd " + shellQuote(KESTRIN_DECODERS_DIR) + " && " + shellQuote(KESTRIN_NODE) + " read.mjs";
        if (!pure) command += " --not-pure";
        for (const std::string& file : files) command += " " + shellQuote(file);
        const std::string errFile = (dir_ / "stderr.txt").string();
        const CommandResult run = runCommand(command + " 2>" + shellQuote(errFile));
        std::ifstream errStream(errFile);
        const std::string err((std::istreambuf_iterator<char>(errStream)), std::istreambuf_iterator<char>());

        std::vector<WasmRead> reads(files.size());
        EXPECT_EQ(run.status, 0) << "the reader script failed: " << err;
        json doc;
        try {
            doc = json::parse(run.out);
        } catch (const json::exception& e) {
            ADD_FAILURE() << "the reader script printed no JSON (" << e.what() << "): " << run.out << err;
            return reads;
        }
        const json& images = doc.at("images");
        EXPECT_EQ(images.size(), files.size());
        for (std::size_t i = 0; i < reads.size() && i < images.size(); ++i) {
            const json& img = images[i];
            WasmRead& r = reads[i];
            if (img.contains("error")) {
                r.error = img["error"].get<std::string>();
                continue;
            }
            if (img["results"].empty()) {
                r.error = "no symbol found";
                continue;
            }
            const json& res = img["results"][0];
            r.ok = res["valid"].get<bool>();
            r.error = res["error"].get<std::string>();
            r.bytes = unhex(res["bytes"].get<std::string>());
            r.bytesECI = unhex(res["bytesECI"].get<std::string>());
            r.text = res["text"].get<std::string>();
            r.symbologyIdentifier = res["symbologyIdentifier"].get<std::string>();
            r.readerInit = res["readerInit"].get<bool>();
            r.sequenceIndex = res["sequenceIndex"].get<int>();
            r.sequenceSize = res["sequenceSize"].get<int>();
            r.sequenceId = res["sequenceId"].get<std::string>();
        }
        return reads;
    }

    // Empty until SetUp has passed its checks; TearDown relies on that.
    fs::path dir_;
};

// With tilde processing off, the message is taken as it stands. A text such as "~|~" is then
// encoded literally and can be compared with the decoded bytes.
EncodeOptions plain() {
    EncodeOptions o;
    o.processTilde = false;
    return o;
}

// Prints a summary for the log and does not decide whether the test passes; the EXPECT lines in
// each test do.
void report(const char* what, int decoded, int total) {
    std::cout << "[ round trip ] " << what << ": " << decoded << "/" << total << " decoded (zxing-wasm)\n";
}

TEST_F(WasmReader, Runes) {
    std::vector<Symbol> symbols;
    for (int16_t v = 0; v < 256; ++v) {
        EncodeOptions o;
        // A Rune carries its value in the option, so the message passed to encode is empty.
        o.rune = v;
        symbols.push_back(encode("", o));
    }
    const auto reads = read(symbols);
    int decoded = 0;
    for (std::size_t v = 0; v < reads.size(); ++v) {
        std::string want = std::to_string(v);  // three digits, as the reader prints a Rune
        // Pads with zeros on the left, so 7 becomes "007". The values end at 255, so the string
        // has at most three digits and the subtraction cannot wrap.
        want.insert(0, 3 - want.size(), '0');
        const bool good = reads[v].ok && reads[v].bytes == want;
        decoded += good;
        EXPECT_TRUE(good) << "Rune " << v << ": " << (reads[v].ok ? "read as '" + reads[v].bytes + "'" : reads[v].error);
        // Checked when the symbol was read, so that an unread Rune is not reported twice.
        if (reads[v].ok) {
            EXPECT_EQ(reads[v].symbologyIdentifier, "]zC") << "Rune " << v;
        }
    }
    report("Runes 0-255", decoded, static_cast<int>(reads.size()));
}

TEST_F(WasmReader, StructuredAppendMetadata) {
    struct Case {
        const char* message;
        const char* fileId;
        int16_t index;
        int16_t counter;
        int16_t encoding;
    };
    const Case cases[] = {
        {"FIRST PART", "ABC", 1, 3, ENC_NORMAL},  {"second part", "ABC", 2, 3, ENC_NORMAL},
        {"3rd part 123", "ABC", 3, 3, ENC_NORMAL}, {"BINARY \x01\x02\xff", "XYZ", 4, 26, ENC_BINARY},
        {"Z", "QWERTY", 26, 26, ENC_NORMAL},       {"ALONE", "ABC", 1, 1, ENC_NORMAL},
        {"no id", "", 1, 2, ENC_NORMAL},           {"ID abc", "abc", 1, 2, ENC_NORMAL},
        {"ID A1B2", "A1B2", 2, 2, ENC_NORMAL},     {"ID x-y", "x-y", 3, 4, ENC_NORMAL},
        // IDs that the shortest search writes outside Upper mode, and
        // messages whose first characters it joins to the header's.
        {"A", "a.b", 1, 2, ENC_NORMAL},            {"lower after", "x@y", 2, 5, ENC_NORMAL},
        {"12345 digits", "12345", 7, 9, ENC_NORMAL}, {" space first", "Doc-7/b", 1, 3, ENC_NORMAL},
        {"ab", "", 2, 2, ENC_NORMAL},              {". and, pairs", "end.", 1, 2, ENC_NORMAL},
    };
    // Every case in both compactions.
    const Compaction compactions[] = {Compaction::Optimal, Compaction::Exact};
    std::vector<Symbol> symbols;
    for (const Compaction compaction : compactions) {
        for (const Case& c : cases) {
            EncodeOptions o = plain();
            o.encoding = c.encoding;
            o.compaction = compaction;
            o.structuredAppend = {true, c.fileId, c.index, c.counter};
            symbols.push_back(encode(c.message, o));
        }
    }
    const auto reads = read(symbols);
    int decoded = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const Case& c = cases[i % std::size(cases)];
        const WasmRead& r = reads[i];
        // The reader gives a set of one the count 0, "unknown": a set has 2 to
        // 26 symbols (ISO/IEC 24778), and the header itself says 1 of 1.
        const int count = c.counter == 1 ? 0 : c.counter;
        const bool good = r.ok && r.bytes == c.message && r.sequenceIndex == c.index - 1 &&
                          r.sequenceSize == count && r.sequenceId == c.fileId;
        decoded += good;
        EXPECT_TRUE(good) << (i < std::size(cases) ? "optimal" : "exact") << ", message '" << c.message
                          << "', FileId '" << c.fileId << "', " << c.index << " of "
                          << c.counter << ": read " << (r.ok ? "" : "nothing (" + r.error + ") ") << "'" << r.bytes
                          << "', index " << r.sequenceIndex << ", count " << r.sequenceSize << ", id '"
                          << r.sequenceId << "'";
    }
    report("structured-append metadata", decoded, static_cast<int>(reads.size()));
}

TEST_F(WasmReader, ReaderInitializationFlag) {
    struct Case {
        std::string message;
        bool flag;
        int16_t forcedRow;  // -1: chosen by the search
    };
    // The second case repeats the first message without the flag, which shows that the reader
    // reports the flag as unset and not merely as set each time.
    const Case cases[] = {
        {"HELLO WORLD 1234", true, -1},
        {"HELLO WORLD 1234", false, -1},
        {"INIT", true, CONFIGURATION_15X15_COMPACT},
        {"INIT", true, CONFIGURATION_19X19},
        {"INIT", true, CONFIGURATION_37X37},
        {"INIT", true, CONFIGURATION_109X109},  // 22 layers, the largest allowed
        {std::string(400, 'R'), true, -1},
        {std::string(1500, '7'), true, -1},
    };
    std::vector<Symbol> symbols;
    for (const Case& c : cases) {
        EncodeOptions o = plain();
        o.readerInitialization = c.flag;
        // A fixed size needs both settings: the row, and the automatic choice switched off. With
        // -1 both keep their defaults and the search picks the size.
        if (c.forcedRow >= 0) {
            o.preferredConfiguration = c.forcedRow;
            o.autoConfigurate = false;
        }
        symbols.push_back(encode(c.message, o));
    }
    const auto reads = read(symbols);
    int decoded = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // The flag must not disturb the content, so message and flag are checked together.
        const bool good = reads[i].ok && reads[i].bytes == cases[i].message && reads[i].readerInit == cases[i].flag;
        decoded += good;
        EXPECT_TRUE(good) << cases[i].message.size() << " characters, flag " << cases[i].flag << ", row "
                          << symbols[i].configuration() << ": read "
                          << (reads[i].ok ? "" : "nothing (" + reads[i].error + ") ") << reads[i].bytes.size()
                          << " bytes, flag " << reads[i].readerInit;
    }
    report("reader initialisation", decoded, static_cast<int>(reads.size()));
}

// Both compactions, with a header and the flag together, on messages that
// switch modes often: the same bytes and metadata either way.
TEST_F(WasmReader, BothCompactionsKeepMetadataAndFlag) {
    const std::string messages[] = {"Mixed CASE text, 12.50 EUR: ok.\r\n", "a@b@c@d@ \xe9\xe8 99 ~|~ END",
                                    std::string(40, '\xb7') + " after a long run"};
    std::vector<Symbol> symbols;
    std::vector<std::string> wanted;
    for (const std::string& m : messages) {
        // Each message is encoded twice in a row, exact first, and its text is stored alongside
        // each time. Even positions are therefore exact and odd ones optimal, which the failure
        // message below uses.
        for (Compaction compaction : {Compaction::Exact, Compaction::Optimal}) {
            EncodeOptions o = plain();
            o.compaction = compaction;
            o.readerInitialization = true;
            // Part 2 of 5 is read back as index 1 and size 5.
            o.structuredAppend = {true, "OPT", 2, 5};
            symbols.push_back(encode(m, o));
            wanted.push_back(m);
        }
    }
    const auto reads = read(symbols);
    int decoded = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const WasmRead& r = reads[i];
        const bool good = r.ok && r.bytes == wanted[i] && r.readerInit && r.sequenceIndex == 1 &&
                          r.sequenceSize == 5 && r.sequenceId == "OPT";
        decoded += good;
        EXPECT_TRUE(good) << (i % 2 ? "optimal" : "exact") << " '" << wanted[i] << "': read "
                          << (r.ok ? "" : "nothing (" + r.error + ") ") << "'" << r.bytes << "', flag "
                          << r.readerInit << ", " << r.sequenceIndex + 1 << " of " << r.sequenceSize << " id '"
                          << r.sequenceId << "'";
    }
    report("both compactions, header and flag", decoded, static_cast<int>(reads.size()));
}

// In 23 layers and more the decoded bytes must be the message exactly: a
// spread of message lengths gives every amount of padding in the last
// codeword.
TEST_F(WasmReader, LargeSymbolsHaveNoTrailingBytes) {
    std::vector<Symbol> symbols;
    std::vector<std::string> messages;
    // The braces give the three constants one type, which the loop's initializer list needs.
    for (int16_t row : {int16_t{CONFIGURATION_113X113}, int16_t{CONFIGURATION_131X131}, int16_t{CONFIGURATION_151X151}}) {
        for (std::size_t n = 0; n < 12; ++n) {
            EncodeOptions o = plain();
            o.preferredConfiguration = row;
            o.autoConfigurate = false;
            // The base length runs from 200 to 211 for each size. Two of every three messages get
            // an ending in lower case or digits, so that the data before the padding does not end
            // in capitals alone.
            std::string m(200 + n, 'A');
            // 7 and 26 have no common factor, so 26 characters in a row run through the whole
            // alphabet: with n = 0 the text starts A, H, O, V, C.
            for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<char>('A' + (i * 7 + n) % 26);
            if (n % 3 == 1) m += "lower end";
            if (n % 3 == 2) m += " 12345";
            messages.push_back(m);
            symbols.push_back(encode(m, o));
        }
    }
    const auto reads = read(symbols);
    int decoded = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // Comparing whole strings catches extra bytes at the end as well as missing or wrong ones.
        const bool good = reads[i].ok && reads[i].bytes == messages[i];
        decoded += good;
        EXPECT_TRUE(good) << messages[i].size() << " characters in row " << symbols[i].configuration() << ": read "
                          << (reads[i].ok ? "" : "nothing (" + reads[i].error + ") ") << reads[i].bytes.size()
                          << " bytes [" << test::hexBytes(reads[i].bytes) << "]";
    }
    report("23+ layers, exact bytes", decoded, static_cast<int>(reads.size()));
}

// Runs of 0x00 and 0xFF, whose codewords are nearly all stuffed, at levels
// from none to half the symbol: each keeps enough check words to be read.
// Stuffed zeros leave some symbols with a light outer row, which the pure
// reading takes for the symbol's edge, so these are searched for as a
// camera's image is.
TEST_F(WasmReader, StuffedRunsRead) {
    std::vector<Symbol> symbols;
    std::vector<std::string> what;
    std::vector<std::string> messages;
    for (const char byte : {'\x00', '\xFF'}) {
        for (const std::size_t length : {3, 9, 42, 134, 400}) {
            for (const int16_t level : {0, 5, 10, 23, 50}) {
                for (const test::EncodeWay& way : test::kEncodeWays) {
                    EncodeOptions o = plain();
                    o.compaction = way.compaction;
                    o.encoding = way.encoding;
                    o.errorCorrectionLevel = level;
                    messages.emplace_back(length, byte);
                    symbols.push_back(encode(messages.back(), o));
                    what.push_back(std::string(way.what) + ", " + std::to_string(length) + " bytes " +
                                   std::to_string(byte & 0xFF) + " at " + std::to_string(level) + "% in " +
                                   configurationName(symbols.back().configuration()));
                }
            }
        }
    }
    const auto reads = read(symbols, false);
    int decoded = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const bool good = reads[i].ok && reads[i].bytes == messages[i];
        decoded += good;
        EXPECT_TRUE(good) << what[i] << ": read " << (reads[i].ok ? "" : "nothing (" + reads[i].error + ") ")
                          << reads[i].bytes.size() << " bytes";
    }
    report("stuffed runs", decoded, static_cast<int>(reads.size()));
}

}  // namespace
// zxing-cpp 1.4 fails on ECIs in a structured-append symbol; this reader
// returns each segment behind its ECI and the set's metadata, and GS1 data
// with its identifier in a set as well.  In a set the identifier's modifier
// is 6 more: ]z9 for ECIs (]z3 alone), ]z7 for GS1 (]z1 alone).
TEST_F(WasmReader, SegmentsAndGs1InAStructuredAppendSet) {
    struct Case {
        std::vector<Segment> segments;  // none: the GS1 string below
        const char* gs1;
        // The expected bytesECI. ECI 26 appears as a backslash and 000026 before its bytes, and
        // the backslash inside that segment is doubled. In the GS1 case the batch ABC has variable
        // length, so byte 1D separates it from the 21 that follows, while the fixed-length 01
        // field needs no separator.
        std::string transmitted;
    };
    const std::vector<Case> cases = {
        {{{3, "Gr\xfc\xdf" "e "}, {7, "\xbf\xe0\xd8\xd2\xd5\xe2"}}, "",
         "]z9\\000003Gr\xfc\xdf" "e \\000007\xbf\xe0\xd8\xd2\xd5\xe2"},
        {{{26, "\xe2\x98\x83 \\ back"}, {20, "\x93\xfa\x96\x7b"}}, "",
         "]z9\\000026\xe2\x98\x83 \\\\ back\\000020\x93\xfa\x96\x7b"},
        {{}, "(01)09501101530003(10)ABC(21)42", "]z7010950110153000310ABC\x1d" "2142"},
    };
    for (const Compaction compaction : {Compaction::Exact, Compaction::Optimal}) {
        std::vector<Symbol> symbols;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EncodeOptions o;
            o.compaction = compaction;
            // The cases are numbered as the parts of one set, 1 to 3, so the position read back
            // equals the loop index. Both compactions build the same set and are read in separate
            // runs.
            o.structuredAppend = {true, "SEGS", static_cast<int16_t>(i + 1), static_cast<int16_t>(cases.size())};
            // An empty segment list selects the GS1 string.
            symbols.push_back(cases[i].segments.empty() ? encode(gs1CodeText(cases[i].gs1), o)
                                                        : encodeSegments(cases[i].segments, o));
        }
        const auto reads = read(symbols);
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const WasmRead& r = reads[i];
            // Fatal, unlike in the tests above: the fields checked next mean nothing for a symbol
            // that was not read.
            ASSERT_TRUE(r.ok) << i << ": " << r.error;
            EXPECT_EQ(r.bytesECI, cases[i].transmitted) << i << ": " << test::hexBytes(r.bytesECI, 200);
            EXPECT_EQ(r.sequenceIndex, static_cast<int>(i));
            EXPECT_EQ(r.sequenceSize, static_cast<int>(cases.size()));
            EXPECT_EQ(r.sequenceId, "SEGS");
        }
    }
}

namespace {

// The default text encoding in every script of the corpus and in random
// mixtures, and a symbol kept to each set of the search: the reader gives
// back the text itself.
TEST_F(WasmReader, CharsetOptimalTextReadsBackAsTheText) {
    std::vector<std::string> texts;
    std::vector<Symbol> symbols;
    for (const bench::UnicodeText& t : bench::unicodeCorpus()) {
        texts.push_back(t.text);
        symbols.push_back(encodeText(t.text));
    }
    const std::vector<std::string> pieces = {"Ab1 ", "\r\n", "Жизнь ", "ζωή ", "生命", "한국", "שלום", "สวัสดี",
                                             "Ł", "€", "😀", "~", "\\", "¥", "カ"};
    std::mt19937 rng(24778);
    for (int round = 0; round < 60; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
        texts.push_back(text);
        symbols.push_back(encodeText(text));
    }
    for (const test::CharsetSample& s : test::charsetSamples()) {
        TextCharsets only;
        only.ecis = {s.eci};
        texts.push_back(s.text);
        symbols.push_back(encodeText(s.text, {}, only));
    }
    const auto reads = read(symbols);
    int decoded = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const bool good = reads[i].ok && reads[i].text == texts[i];
        decoded += good;
        EXPECT_TRUE(good) << "'" << texts[i] << "': read " << (reads[i].ok ? "" : "nothing (" + reads[i].error + ") ")
                          << "'" << reads[i].text << "'";
    }
    report("charset-optimal text", decoded, static_cast<int>(reads.size()));
}

// Every character but the controls of every table set, and a spread of the Unicode forms,
// behind its ECI in the library's bytes: the reader gives back the same
// characters (the tables leave out what this reader reads otherwise than
// glibc: encoder/eci_tables/reader-exclusions.txt).
TEST_F(WasmReader, EveryCharacterOfEverySetReadsBack) {
    const EciCharset& utf8Set = *eciCharsetByEci(26);
    struct Piece {
        int32_t eci;
        std::string bytes;
        std::string text;  // UTF-8
    };
    std::vector<Piece> pieces;
    for (const EciCharset& set : eciCharsets()) {
        const bool unicode = set.name.starts_with("UTF");
        Piece piece{set.eci, "", ""};
        uint8_t out[4];
        uint8_t utf8Out[4];
        for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp > 0xFFFF || (unicode && cp > 0x100)) ? 251 : 1) {
            if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;  // controls: the reader shows them as <SOH>, ...
            const std::size_t n = encodeCodePoint(set, cp, out);
            if (n == 0) continue;
            piece.bytes.append(reinterpret_cast<const char*>(out), n);
            piece.text.append(reinterpret_cast<const char*>(utf8Out), encodeCodePoint(utf8Set, cp, utf8Out));
            if (piece.bytes.size() >= 1200) {
                pieces.push_back(std::move(piece));
                piece = Piece{set.eci, "", ""};
            }
        }
        if (!piece.bytes.empty()) pieces.push_back(std::move(piece));
    }
    EncodeOptions o;
    o.errorCorrectionLevel = 10;
    std::vector<WasmRead> reads;
    for (std::size_t first = 0; first < pieces.size(); first += 40) {  // one reader run per 40 symbols
        std::vector<Symbol> symbols;
        for (std::size_t i = first; i < pieces.size() && i < first + 40; ++i) {
            symbols.push_back(encodeSegments(std::vector<Segment>{{pieces[i].eci, pieces[i].bytes}}, o));
        }
        for (WasmRead& r : read(symbols)) reads.push_back(std::move(r));
    }
    ASSERT_EQ(reads.size(), pieces.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const std::string name(eciCharsetByEci(pieces[i].eci)->name);
        ASSERT_TRUE(reads[i].ok) << name << ": " << reads[i].error;
        if (reads[i].text == pieces[i].text) continue;
        // The first character that differs.
        std::size_t at = 0;
        while (at < reads[i].text.size() && at < pieces[i].text.size() && reads[i].text[at] == pieces[i].text[at]) ++at;
        ADD_FAILURE() << name << ": read back differs at byte " << at << ": want "
                      << test::hexBytes(pieces[i].text.substr(at, 8), 8) << ", read "
                      << test::hexBytes(reads[i].text.substr(at, 8), 8);
    }
}

#ifdef KESTRIN_CLI
// The command line with its arguments writing `out`, its errors on the output.
std::string cliCommand(const std::vector<std::string>& args, const std::string& out) {
    std::string command = shellQuote(KESTRIN_CLI);
    command += " -o ";
    command += shellQuote(out);
    for (const std::string& a : args) {
        command += ' ';
        command += shellQuote(a);
    }
    command += " 2>&1";
    return command;
}

// The command line converts the text after each ECI escape to that ECI's
// character set: every symbol reads back as the text that was given (the
// escapes taken out).  Where the ECI's set lacks a character, or a ~dNNN
// byte would stand alone inside UTF-16 text, it refuses.
TEST_F(WasmReader, CommandLineTextAfterEciEscapesReadsBackAsGiven) {
    struct Case {
        std::vector<std::string> args;
        std::string text;     // what the reader should give
        std::string bytesECI;  // the bytes behind their ECIs, when it matters
    };
    const std::vector<Case> cases = {
        {{"~E000007\u041f\u0440\u0438\u0432\u0435\u0442"}, "\u041f\u0440\u0438\u0432\u0435\u0442",
         "]z3\\000007\xbf\xe0\xd8\xd2\xd5\xe2"},
        {{"\u00e9~E000026\u00e9"}, "\u00e9\u00e9", "]z3\\000003\xe9\\000026\xc3\xa9"},
        {{"\u0416~E000007\u0416~E000020\u65e5\u672c"}, "\u0416\u0416\u65e5\u672c", ""},
        {{"--eci", "7", "\u0416~E000026\u20ac~E000009\u03a9"}, "\u0416\u20ac\u03a9", ""},
        {{"--eci", "25", "A~E000003\u00e9~d065"}, "A\u00e9A", std::string("]z3\\000025") + '\0' + "A\\000003\xe9" "A"},
        {{"--eci", "20", "~~\\~E000028\u4e2d~d013~d010"}, "~\\\u4e2d\r\n", ""},
        {{"AB~E000899xyz"}, "ABxyz", "]z3\\000003AB\\000899xyz"},
        {{"~E000032\U0001F600~E000030\ud55c"}, "\U0001F600\ud55c", ""},
    };
    std::vector<std::string> files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        files.push_back((dir_ / "cli").string() + std::to_string(i) + ".png");
        // Every message holds escapes, which --tilde turns on.
        std::vector<std::string> args = {"--tilde"};
        args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
        const std::string command = cliCommand(args, files.back());
        const CommandResult r = runCommand(command);
        ASSERT_EQ(r.status, 0) << command << ": " << r.out;
    }
    const auto reads = readFiles(files);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        ASSERT_TRUE(reads[i].ok) << i << ": " << reads[i].error;
        EXPECT_EQ(reads[i].text, cases[i].text) << i;
        if (!cases[i].bytesECI.empty()) {
            EXPECT_EQ(reads[i].bytesECI, cases[i].bytesECI) << i << ": " << test::hexBytes(reads[i].bytesECI);
        }
    }

    const struct {
        std::vector<std::string> args;
        int status;
        std::string error;
    } refusals[] = {
        {{"--eci", "25", "A~d065"}, 2,
         "kestrin: the escape '~d065' at character 2: a single byte cannot stand in UTF-16BE text (ECI 25); write the "
         "character itself\n"},
        {{"AB~E000007\u20ac"}, 1, "kestrin: message: the character U+20AC at byte 11 is not in ISO-8859-5 (ECI 7)\n"},
        {{"AB~E000899\u0416"}, 1,
         "kestrin: message: the text after the escape ~E000899 has characters beyond ASCII, and kestrin does not "
         "know the character set of ECI 899; give them as ~dNNN bytes, or use --bytes\n"},
    };
    for (const auto& c : refusals) {
        std::vector<std::string> args = {"--tilde"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string command = cliCommand(args, (dir_ / "no.png").string());
        const CommandResult r = runCommand(command);
        EXPECT_EQ(r.status, c.status) << command;
        EXPECT_EQ(r.out, c.error) << command;
        EXPECT_FALSE(fs::exists(dir_ / "no.png")) << command;
    }
}
#endif

// A series read back: every symbol found, each in its place of the set
// with the series' file ID, and the contents joined in index order.
struct JoinedSeries {
    std::string bytes;  // the bytes, ECI switches left out
    std::string text;   // the text, each symbol's ECIs honoured
};

JoinedSeries joinSeries(const std::vector<WasmRead>& reads, const std::string& fileId) {
    JoinedSeries joined;
    std::vector<const WasmRead*> byIndex(reads.size(), nullptr);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const WasmRead& r = reads[i];
        EXPECT_TRUE(r.ok) << "symbol " << i + 1 << ": " << r.error;
        EXPECT_EQ(r.sequenceSize, static_cast<int>(reads.size())) << "symbol " << i + 1;
        EXPECT_EQ(r.sequenceId, fileId) << "symbol " << i + 1;
        if (r.sequenceIndex < 0 || r.sequenceIndex >= static_cast<int>(reads.size())) {
            ADD_FAILURE() << "symbol " << i + 1 << " says it is number " << r.sequenceIndex + 1;
            return joined;
        }
        EXPECT_EQ(byIndex[static_cast<std::size_t>(r.sequenceIndex)], nullptr) << "two symbols say number "
                                                                               << r.sequenceIndex + 1;
        byIndex[static_cast<std::size_t>(r.sequenceIndex)] = &r;
    }
    for (const WasmRead* r : byIndex) {
        if (r == nullptr) continue;
        joined.bytes += r->bytes;
        joined.text += r->text;
    }
    return joined;
}

// Text of about `size` bytes in words, numbers and punctuation, the same on
// every run.
std::string generatedText(std::size_t size) {
    static const char* const words[] = {"Ticket", "row", "12", "seat", "B-7", "gate", "2026-12-31", "ALL",
                                        "aboard;", "fare", "EUR", "49.90", "valid", "until", "03:55", "(return)",
                                        "x@y.z", "\r\n", "Zone", "#4"};
    std::mt19937 rng(24778);
    std::string text;
    while (text.size() < size) {
        text += words[rng() % std::size(words)];
        text += ' ';
    }
    text.resize(size);
    return text;
}

// A message split into a series reads back, joined in index order, as
// exactly the message: too long for one symbol, or split into a count
// asked for; in text modes, in character sets behind ECIs cut between
// characters, with GS1's FNC1, and in the binary encoder and CodeBinary.
TEST_F(WasmReader, SeriesJoinToTheMessage) {
    const std::string multibyte =
        "Привет, мир! Καλημέρα κόσμε. 日本語のテキスト、ひらがなとカタカナ。 😀🎫 한국어 텍스트 שלום "
        "Grüße aus Köln — €42.";
    std::string utf16;  // "Ω😀" in UTF-16BE, a surrogate pair among them
    for (const char c : std::string("\x03\xa9\xd8\x3d\xde\x00", 6)) utf16 += c;
    std::string binaryBytes;
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; ++i) binaryBytes += static_cast<char>(rng() % 256);
    std::vector<int16_t> codes;
    for (int i = 0; i < 300; ++i) codes.push_back(static_cast<int16_t>(rng() % 256));

    struct Case {
        std::string name;
        std::string message;  // the code text given to the series
        EncodeOptions options;
        int16_t count;        // 0: as few as needed
        std::string fileId;
        std::string bytes;    // what the joined bytes should be ("": the message)
        std::string text;     // what the joined text should be ("": not compared)
    };
    EncodeOptions tildes;
    EncodeOptions binary = plain();
    binary.encoding = ENC_BINARY;
    EncodeOptions codeBinary = plain();
    codeBinary.useBinary = true;
    codeBinary.codeBinary = CodeArray(codes);
    std::string codeBytes;
    for (const int16_t c : codes) codeBytes += static_cast<char>(c);
    const std::string gs1 = gs1CodeText("(01)09501101530003(10)AB(21)42");
    const std::vector<Case> cases = {
        {"10 KB of text", generatedText(10240), plain(), 0, "TEN", "", ""},
        {"a short text in 3", "HELLO, SERIES", plain(), 3, "", "", ""},
        {"multibyte text in the search's sets, in 9", textSegmentsCodeText(charsetSegments(multibyte)), tildes, 9,
         "MB", "-", multibyte},
        {"UTF-16 and UTF-8 segments, in 5", segmentsCodeText(std::vector<Segment>{{25, utf16}, {26, "€ ~ 😀"}}),
         tildes, 5, "U", "-", "Ω😀€ ~ 😀"},
        {"GS1, a symbol per character", gs1, tildes, 24, "GS1", "0109501101530003" "10AB\x1d" "2142", ""},
        {"FNC1 inside a text, in 4", "AB~FCD~FEF", tildes, 4, "F", "AB\x1d" "CD\x1d" "EF", ""},
        {"binary encoder bytes", binaryBytes, binary, 0, "BIN", "", ""},
        {"CodeBinary in 3", "", codeBinary, 3, "CB", codeBytes, ""},
    };
    for (const Case& c : cases) {
        SeriesOptions series;
        series.count = c.count;
        series.fileId = c.fileId;
        const std::vector<Symbol> symbols = encodeSeries(c.message, c.options, series);
        ASSERT_GE(symbols.size(), 2u) << c.name;
        if (c.count != 0) {
            EXPECT_EQ(symbols.size(), static_cast<std::size_t>(c.count)) << c.name;
        }
        for (const Symbol& s : symbols) EXPECT_EQ(s.size(), symbols[0].size()) << c.name << ": one size for all";
        const JoinedSeries joined = joinSeries(read(symbols), c.fileId);
        if (c.bytes != "-") {
            const std::string& want = c.bytes.empty() ? c.message : c.bytes;
            EXPECT_EQ(joined.bytes, want) << c.name << ": " << test::hexBytes(joined.bytes, 80);
        }
        if (!c.text.empty()) {
            EXPECT_EQ(joined.text, c.text) << c.name;
        }
        std::cout << "[ series ] " << c.name << ": " << symbols.size() << " symbols of " << symbols[0].size() << "x"
                  << symbols[0].size() << "\n";
    }
}

#ifdef KESTRIN_CLI
// The command line's --split writes one file per symbol under its %d
// pattern; the files read back, joined in index order, as the message: a
// long text from a file, a short one in the count asked, UTF-8 text in
// the character sets of the search, and bytes.
TEST_F(WasmReader, CommandLineSeriesJoinToTheMessage) {
    const std::string longText = generatedText(10240);
    {
        std::ofstream(dir_ / "long.txt", std::ios::binary) << longText;
    }
    const std::string multibyte = "Привет, мир! 日本語のテキスト 😀 Grüße, €5 ~ 한국어";
    struct Case {
        std::vector<std::string> args;  // after the output pattern
        std::string pattern;
        std::size_t count;  // 0: more than one
        std::string fileId;
        std::string bytes;  // the joined bytes ("": not compared)
        std::string text;   // the joined text ("": not compared)
    };
    const std::vector<Case> cases = {
        {{"--split", "--series-id", "TEN", "-i", (dir_ / "long.txt").string()}, "long-%d.png", 0, "TEN", longText, ""},
        {{"--split", "3", "--", "SHORT ONE"}, "short-%02d.png", 3, "", "SHORT ONE", ""},
        {{"--split", "6", "--series-id", "MB", "--", multibyte}, "mb-%d.png", 6, "MB", "", multibyte},
        {{"--bytes", "--split", "4", "--", "\x01\x02\xfe\xff bytes"}, "b-%d.png", 4, "", "\x01\x02\xfe\xff bytes", ""},
    };
    for (const Case& c : cases) {
        const std::string pattern = (dir_ / c.pattern).string();
        std::string command = shellQuote(KESTRIN_CLI) + " -o " + shellQuote(pattern);
        for (const std::string& a : c.args) {
            command += ' ';
            command += shellQuote(a);
        }
        command += " 2>&1";
        const CommandResult run = runCommand(command);
        ASSERT_EQ(run.status, 0) << command << ": " << run.out;
        std::vector<std::string> files;
        for (int i = 1; i <= 26; ++i) {
            // The pattern's one %d or %02d.
            const std::size_t at = c.pattern.find('%');
            std::string name = c.pattern.substr(0, at);
            if (c.pattern[at + 1] == '0' && i < 10) name += '0';
            name += std::to_string(i);
            name += c.pattern.substr(c.pattern.find('d', at) + 1);
            if (fs::exists(dir_ / name)) files.push_back((dir_ / name).string());
        }
        if (c.count != 0) {
            EXPECT_EQ(files.size(), c.count) << command;
        } else {
            EXPECT_GE(files.size(), 2u) << command;
        }
        const JoinedSeries joined = joinSeries(readFiles(files), c.fileId);
        if (!c.bytes.empty()) {
            EXPECT_EQ(joined.bytes, c.bytes) << command;
        }
        if (!c.text.empty()) {
            EXPECT_EQ(joined.text, c.text) << command;
        }
    }
}
#endif

}  // namespace

}  // namespace kestrin
