// The optimal text encoder: no mode path is shorter (an exhaustive search on
// short messages), it is never longer than the greedy encoder, and what it
// writes reads back as the same code text (the independent stream reader of
// fuzz/, and zxing-cpp on the finished symbols).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "expected_content.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/optimal_encoder.h"
#include "kestrin/encoder/pipeline.h"
#include "kestrin/encoder/structured_append.h"
#include "kestrin/encoder/text_encoder.h"
#include "kestrin/encoder/tilde.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"
#include "stream_decoder.h"
#include "support/decode.h"

namespace kestrin {
namespace {

// ---- an exhaustive search over every mode path ------------------------------
// Written from the code tables alone: every single latch (up to three in a
// row), every shift, every Punct pair, FLG(n) at the markers and every Binary
// Shift run length, with branch and bound against the best length found.
enum BruteMode { U, L, M, P, D };

bool inMode(int mode, uint8_t c) {
    switch (mode) {
        case U: return c == ' ' || (c >= 'A' && c <= 'Z');
        case L: return c == ' ' || (c >= 'a' && c <= 'z');
        case M:
            return c == ' ' || (c >= 1 && c <= 13) || (c >= 27 && c <= 31) || c == '@' || c == '\\' || c == '^' ||
                   c == '_' || c == '`' || c == '|' || c == '~' || c == 127;
        case P:
            return c == '\r' || (c >= 33 && c <= 47) || (c >= 58 && c <= 63) || c == '[' || c == ']' || c == '{' ||
                   c == '}';
        default: return c == ' ' || (c >= '0' && c <= '9') || c == ',' || c == '.';
    }
}

bool isPair(uint8_t a, uint8_t b) {
    return (a == '\r' && b == '\n') || ((a == '.' || a == ',' || a == ':') && b == ' ');
}

int width(int mode) { return mode == D ? 4 : 5; }

struct Latch {
    int from, to;
};
constexpr Latch kSingleLatches[] = {{U, L}, {U, M}, {U, D}, {L, M}, {L, D}, {M, L},
                                    {M, U}, {M, P}, {P, U}, {D, U}};

struct BruteForce {
    const std::string& text;
    const ControlChars& markers;
    int best;
    // The least cost each (position, mode, latches in a row) was reached
    // with: a later arrival that costs as much, with no fewer latches in a
    // row, has no way on that the earlier one lacks.
    std::vector<std::array<std::array<int, 4>, 5>> seen;

    bool marked(std::size_t i) const { return i < markers.size() && markers[i] != MARK_NONE; }

    int flgBits(std::size_t i, int mode) const {
        const int32_t m = markers[i];
        const int digits = m == MARK_FNC1 ? 0 : m == MARK_ECI_ZERO ? 1 : static_cast<int>(std::to_string(m).size());
        return (mode == P ? 0 : width(mode)) + 5 + 3 + 4 * digits;
    }

    void run(std::size_t pos, int mode, int cost, int latches) {
        const std::size_t left = text.size() - pos;
        if (cost + static_cast<int>(5 * left / 2) >= best) return;  // no character costs under 2.5 bits
        auto& at = seen[pos][static_cast<std::size_t>(mode)];
        for (int l = 0; l <= latches; ++l) {
            if (at[static_cast<std::size_t>(l)] <= cost) return;
        }
        at[static_cast<std::size_t>(latches)] = cost;
        if (left == 0) {
            best = cost;
            return;
        }
        const auto c = static_cast<uint8_t>(text[pos]);
        if (marked(pos)) {
            run(pos + 1, mode, cost + flgBits(pos, mode), 0);
        } else {
            if (inMode(mode, c)) run(pos + 1, mode, cost + width(mode), 0);
            if (mode != P && inMode(P, c)) run(pos + 1, mode, cost + width(mode) + 5, 0);
            if ((mode == L || mode == D) && inMode(U, c)) run(pos + 1, mode, cost + width(mode) + 5, 0);
            if (left >= 2 && !marked(pos + 1) && isPair(c, static_cast<uint8_t>(text[pos + 1]))) {
                run(pos + 2, mode, cost + (mode == P ? 0 : width(mode)) + 5, 0);
            }
            if (mode == U || mode == L || mode == M) {
                for (std::size_t k = 1; k <= left && !marked(pos + k - 1); ++k) {
                    run(pos + k, mode, cost + 5 + (k <= 31 ? 5 : 16) + 8 * static_cast<int>(k), 0);
                }
            }
        }
        if (latches < 3) {
            for (const Latch& l : kSingleLatches) {
                if (l.from == mode) run(pos, l.to, cost + width(mode), latches + 1);
            }
        }
    }
};

// The length of the shortest path, or `bound` when none is shorter.
int shortestPath(const std::string& text, const ControlChars& markers, int bound) {
    BruteForce b{text, markers, bound, {}};
    std::array<int, 4> never;
    never.fill(1 << 30);
    std::array<std::array<int, 4>, 5> fresh;
    fresh.fill(never);
    b.seen.assign(text.size() + 1, fresh);
    b.run(0, U, 0, 0);
    return b.best;
}

// Symbols of the search alphabet: a character, or a marker (FNC1, ECI).
struct Letter {
    char c;
    int32_t marker;
};

void forEachMessage(const std::vector<Letter>& alphabet, std::size_t length,
                    const std::function<void(const std::string&, const ControlChars&)>& visit) {
    std::vector<std::size_t> digits(length, 0);
    std::string text(length, ' ');
    ControlChars markers(length, MARK_NONE);
    for (;;) {
        for (std::size_t i = 0; i < length; ++i) {
            text[i] = alphabet[digits[i]].c;
            markers[i] = alphabet[digits[i]].marker;
        }
        visit(text, markers);
        std::size_t i = 0;
        while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
        if (i == length) return;
    }
}

TEST(OptimalEncoder, NoModePathIsShorterOnEveryShortMessage) {
    // Upper, Lower, Digit, Mixed and Punct characters, the space and the
    // characters of the Punct pairs, a byte above 127, FNC1 and an ECI.
    const std::vector<Letter> wide = {{'A', MARK_NONE}, {'b', MARK_NONE}, {'7', MARK_NONE}, {' ', MARK_NONE},
                                       {'.', MARK_NONE}, {'\r', MARK_NONE}, {'\n', MARK_NONE}, {'@', MARK_NONE},
                                       {'!', MARK_NONE}, {'\xe9', MARK_NONE}, {'0', MARK_FNC1}, {'0', 26}};
    const std::vector<Letter> narrow = {{'A', MARK_NONE}, {'b', MARK_NONE}, {'7', MARK_NONE}, {' ', MARK_NONE},
                                         {',', MARK_NONE}, {'\x01', MARK_NONE}, {'\xff', MARK_NONE}, {'0', MARK_FNC1}};
    long messages = 0, failures = 0;
    auto check = [&](const std::string& text, const ControlChars& markers) {
        ++messages;
        const auto optimal = static_cast<int>(optimalTextBits(text, true, markers));
        Bitstring written;
        appendOptimalText(written, text, true, markers);
        // The search must find a path of exactly the encoder's length: none
        // shorter, and the encoder's own one.
        const int found = shortestPath(text, markers, optimal + 1);
        if ((found != optimal || static_cast<int>(written.size()) != optimal) && ++failures <= 10) {
            ADD_FAILURE() << "message " << test::hexBytes(text) << ": the encoder writes " << written.size()
                          << " bits and counts " << optimal << ", the shortest path found has " << found
                          << " bits (" << optimal + 1 << ": none of " << optimal << " or fewer)";
        }
    };
    for (std::size_t n = 1; n <= 5; ++n) forEachMessage(wide, n, check);
    forEachMessage(narrow, 6, check);
    EXPECT_EQ(failures, 0) << "of " << messages << " messages";
}

// ---- Binary Shift runs of every count form ---------------------------------
// The fewest bits for k bytes that no mode holds, split into runs as one
// likes: each run of r bytes costs B/S, the count (5 bits up to 31, 16 up
// to 2078) and 8 bits a byte.
int splitRuns(int k) {
    std::vector<int> f(static_cast<std::size_t>(k) + 1, 1 << 30);
    f[0] = 0;
    for (int i = 1; i <= k; ++i)
        for (int r = 1; r <= i && r <= 2078; ++r)
            f[static_cast<std::size_t>(i)] =
                std::min(f[static_cast<std::size_t>(i)], f[static_cast<std::size_t>(i - r)] + 5 + (r <= 31 ? 5 : 16) + 8 * r);
    return f[static_cast<std::size_t>(k)];
}

TEST(OptimalEncoder, BinaryRunsTakeTheirCheapestCountsAndSplits) {
    for (int k : {1, 2, 31, 32, 45, 62, 63, 64, 200, 2078, 2079, 2110, 2141, 3000}) {
        std::string bytes;
        for (int i = 0; i < k; ++i) bytes.push_back(static_cast<char>(0x80 + (i * 37) % 128));
        Bitstring bits;
        appendOptimalText(bits, bytes, false);
        EXPECT_EQ(static_cast<int>(bits.size()), splitRuns(k)) << k << " bytes";
        const auto read = fuzz::decodeStream(bits);
        ASSERT_TRUE(read.has_value()) << k << " bytes";
        EXPECT_EQ(read->tokens, fuzz::expectedTokens(stringToCodes(bytes), {}, false)) << k << " bytes";
    }
}

// ---- random messages: never longer than the greedy stream, same code text ---
struct Generated {
    std::string text;
    ControlChars markers;
};

Generated randomMessage(std::mt19937& rng) {
    static const std::string kinds[] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ     ",
        "abcdefghijklmnopqrstuvwxyz    ",
        "0123456789 ,.",
        "!\"#$%&'()*+,-./:;<=>?[]{}\r\n",
        "@\\^_`|~\x7f\x01\x1b\t",
        "https://www.example.com/a?b=1&c=D#e",
        ". , : \r\n",
    };
    Generated g;
    const auto length = std::uniform_int_distribution<int>(1, 300)(rng);
    std::uniform_int_distribution<int> pick(0, 99);
    int kind = 0;
    for (int i = 0; i < length; ++i) {
        if (pick(rng) < 15) kind = pick(rng) % 9;
        const int roll = pick(rng);
        if (roll < 2) {
            g.text.push_back('0');
            g.markers.resize(g.text.size(), MARK_NONE);
            const int32_t eci[] = {MARK_FNC1, MARK_ECI_ZERO, 3, 26, 899, 123456};
            g.markers.back() = eci[pick(rng) % 6];
        } else if (kind == 7) {
            g.text.push_back(static_cast<char>(pick(rng) % 256));
        } else if (kind == 8) {
            g.text.push_back(static_cast<char>(0x80 + pick(rng) % 128));
        } else {
            const std::string& k = kinds[static_cast<std::size_t>(kind)];
            g.text.push_back(k[static_cast<std::size_t>(pick(rng)) % k.size()]);
        }
    }
    return g;
}

TEST(OptimalEncoder, RandomMessagesAreNeverLongerAndReadTheSame) {
    std::mt19937 rng(20261224);
    long shorter = 0;
    const int count = 4000;
    for (int i = 0; i < count; ++i) {
        const Generated g = randomMessage(rng);
        Bitstring exact, optimal;
        appendEncodedText(exact, g.text, SET_UPPER, true, g.markers);
        appendOptimalText(optimal, g.text, true, g.markers);
        ASSERT_LE(optimal.size(), exact.size()) << test::hexBytes(g.text);
        ASSERT_EQ(optimal.size(), referenceOptimalTextBits(g.text, true, g.markers)) << test::hexBytes(g.text);
        shorter += optimal.size() < exact.size();
        std::string why;
        const auto read = fuzz::decodeStream(optimal, 1, &why);
        ASSERT_TRUE(read.has_value()) << why << ": " << test::hexBytes(g.text);
        ASSERT_EQ(read->tokens, fuzz::expectedTokens(stringToCodes(g.text), g.markers, true))
            << test::hexBytes(g.text);
    }
    std::cout << "[ optimal    ] shorter than the greedy stream on " << shorter << " of " << count
              << " messages\n";
}

// The fast search against the plain one where its shortcuts act: long
// stretches of one kind of byte, runs that outgrow their count (bytes no
// mode has, across 31 and 2078), runs in every mode at once (UTF-8 text, a
// mode change at every byte), markers inside stretches.
TEST(OptimalEncoder, FastSearchEqualsTheReferenceOnLongStretches) {
    auto repeat = [](const std::string& unit, std::size_t times) {
        std::string s;
        for (std::size_t i = 0; i < times; ++i) s += unit;
        return s;
    };
    const std::string high = repeat("\xe4\xb8\x80\xc3", 600);
    const std::vector<Generated> cases = {
        {repeat("7", 600), {}},
        {repeat("ABCDEFGHIJ", 40) + repeat("abcdefghij", 40) + repeat("0123456789", 40), {}},
        {repeat("a@", 300), {}},
        {high.substr(0, 2100) + "abc" + high.substr(0, 40) + "XYZ" + high.substr(0, 2090), {}},
        {repeat("\xe9", 31) + "ab" + repeat("\xe9", 31) + "ab" + repeat("\xe9", 70), {}},
        {repeat("HELLO WORLD ", 100) + repeat("hello world. ", 100), {}},
        {repeat("!?", 200) + repeat("1.5, ", 100), {}},
        {repeat("\xe4\xb8\x80\xe6\x97\xa5 ", 300), {}},
        {repeat("a@B1.", 400), {}},
        {repeat("0", 300), ControlChars{-1, -1, -1, 0, -1, -1, -1, -1, 26, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3}},
    };
    for (const Generated& g : cases) {
        Bitstring bits;
        appendOptimalText(bits, g.text, true, g.markers);
        EXPECT_EQ(bits.size(), referenceOptimalTextBits(g.text, true, g.markers)) << g.text.size() << " bytes";
        const auto read = fuzz::decodeStream(bits);
        ASSERT_TRUE(read.has_value()) << g.text.size() << " bytes";
        EXPECT_EQ(read->tokens, fuzz::expectedTokens(stringToCodes(g.text), g.markers, true)) << g.text.size() << " bytes";
    }
}

// The stream's own ending mode is what the function says.
// The one-mode shortcut writes what the search writes, bit for bit and with
// the same end mode, wherever it acts; texts it declines are left to the
// search (runs of five spaces and more, a leading space before lower case,
// mixed kinds, anything else).
TEST(OptimalEncoder, SingleModeShortcutEqualsTheSearch) {
    struct Case {
        std::string text;
        bool taken;
    };
    const std::vector<Case> fixed = {
        {"AZTEC TEST", true},   {"A    B    C", true}, {"A     B", false}, {"AB     ", false},
        {"abc def", true},      {" abc", false},       {"ab    ", true},   {"12 34", true},
        {"  7  ", true},        {"    ", false},       {"", false},        {"Ab", false},
        {"1A", false},          {"AB.", false},        {"a1", false},      {std::string(3000, 'Q'), true},
    };
    // Whether the shortcut took the text; `equal` false when it wrote other
    // bits or another end mode than the search, or changed `out` without
    // taking it.
    const auto check = [](const std::string& text, bool& equal) {
        Bitstring shortcut, searched;
        shortcut.append(5, 3);  // bits already there stay in front
        searched.append(5, 3);
        int16_t mode = -1;
        const bool took = appendSingleModeText(shortcut, text, mode);
        const int16_t searchedMode = appendSearchedOptimalText(searched, text, true);
        equal = took ? shortcut == searched && mode == searchedMode &&
                           shortcut.size() - 3 == referenceOptimalTextBits(text, true)
                     : shortcut.size() == 3;
        return took;
    };
    for (const Case& c : fixed) {
        bool equal = false;
        EXPECT_EQ(check(c.text, equal), c.taken) << '"' << c.text << '"';
        EXPECT_TRUE(equal) << '"' << c.text << '"';
    }

    // Random texts of each kind, with space runs around the limit of four
    // and now and then a byte of another kind.
    std::mt19937 rng(20261231);
    const std::array<std::string, 4> kinds = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789",
                                              "Aa0.,:\r\n!@"};
    for (int i = 0; i < 20000; ++i) {
        const std::string& kind = kinds[static_cast<std::size_t>(i % 3)];
        const int length = static_cast<int>(rng() % 41);
        std::string text;
        while (static_cast<int>(text.size()) < length) {
            const unsigned r = rng() % 100;
            if (r < 20) {
                text.append(1 + rng() % 6, ' ');
            } else if (r < 22) {
                text += kinds[3][rng() % kinds[3].size()];
            } else {
                text += kind[rng() % kind.size()];
            }
        }
        bool equal = false;
        check(text, equal);
        ASSERT_TRUE(equal) << '"' << text << '"';
    }
}

TEST(OptimalEncoder, ReportsTheModeTheStreamEndsIn) {
    struct Case {
        const char* text;
        int16_t mode;
    };
    const Case cases[] = {{"HELLO", SET_UPPER}, {"hello", SET_LOWER}, {"12345678", SET_DIGIT},
                          {"a@@@@", SET_MIXED}, {"!?!?!?!?", SET_PUNCT}};
    for (const Case& c : cases) {
        Bitstring bits;
        EXPECT_EQ(appendOptimalText(bits, c.text, false), c.mode) << c.text;
    }
}

TEST(OptimalEncoder, RefusesWhatTheGreedyEncoderRefuses) {
    const ControlChars bad = {MARK_NONE, -7};
    Bitstring bits;
    EXPECT_THROW(appendOptimalText(bits, "A0B", true, bad), Error);
    EXPECT_NO_THROW(appendOptimalText(bits, "A0B", false, bad));  // markers ignored

    // The same error as the greedy encoder's, with its position, also after
    // a long text and a valid marker.
    struct Case {
        std::string text;
        ControlChars markers;
    };
    ControlChars late(32001, MARK_NONE);
    late[100] = MARK_FNC1;
    late[31000] = 1000000;
    const Case cases[] = {{"A0B", bad}, {std::string(32001, 'Q'), late}};
    for (const Case& c : cases) {
        std::string greedy, optimal;
        try {
            Bitstring scratch;
            appendEncodedText(scratch, c.text, SET_UPPER, true, c.markers);
        } catch (const Error& e) {
            greedy = e.what();
        }
        try {
            appendOptimalText(bits, c.text, true, c.markers);
        } catch (const Error& e) {
            optimal = e.what();
        }
        EXPECT_FALSE(greedy.empty()) << c.text.size();
        EXPECT_EQ(optimal, greedy) << c.text.size();
    }
}

// Texts of the longest length with a marker or two are searched as any
// other: the shortest stream, read back with its markers.
TEST(OptimalEncoder, LongTextsWithMarkers) {
    auto repeat = [](const std::string& unit, std::size_t times) {
        std::string s;
        for (std::size_t i = 0; i < times; ++i) s += unit;
        return s;
    };
    const std::string escaped[] = {
        std::string(32000, 'a') + "~F",
        "~F" + std::string(32000, 'Z'),
        std::string(16000, 'x') + "~E000026" + std::string(16000, 'y'),
        repeat("12~F", 800),
    };
    for (const std::string& e : escaped) {
        ControlChars markers;
        const std::string text = applyTilde(e, markers);
        Bitstring bits;
        appendOptimalText(bits, text, true, markers);
        EXPECT_EQ(bits.size(), referenceOptimalTextBits(text, true, markers)) << text.size() << " bytes";
        EXPECT_EQ(bits.size(), optimalTextBits(text, true, markers)) << text.size() << " bytes";
        const auto read = fuzz::decodeStream(bits);
        ASSERT_TRUE(read.has_value()) << text.size() << " bytes";
        EXPECT_EQ(read->tokens, fuzz::expectedTokens(stringToCodes(text), markers, true)) << text.size() << " bytes";
    }
}

// With the optimal compaction the structured-append header's characters are
// searched with the text (an empty ID without its spaces); the exact
// compaction writes the control's header, then the greedy text.
TEST(OptimalEncoder, StructuredAppendHeaderIsSearchedWithTheText) {
    struct Case {
        const char* fileId;
        int16_t index, counter;
        const char* message;
        std::size_t optimalBits, exactBits;
    };
    const Case cases[] = {
        {"a.b", 1, 2, "A", 68, 77},   // the ID in Lower and Punct
        {"", 1, 2, "A", 25, 35},      // no spaces for an empty ID
        {"ABC", 2, 3, "DATA", 65, 65},  // all in Upper: the same
        {"x@y", 3, 4, "lower text", 0, 0},
        {"2027", 1, 26, "12345678", 0, 0},
        {"", 26, 26, "~F0112345678901231", 0, 0},
        {"ID", 1, 2, "~E000026caf\xc3\xa9", 0, 0},
    };
    for (const Case& c : cases) {
        EncodeOptions o;
        o.structuredAppend = {true, c.fileId, c.index, c.counter};
        ControlChars markers;
        const Bitstring optimal = encodeData(c.message, o, markers);
        o.compaction = Compaction::Exact;
        const Bitstring exact = encodeData(c.message, o, markers);
        if (c.optimalBits > 0) {
            EXPECT_EQ(optimal.size(), c.optimalBits) << c.fileId << " " << c.message;
            EXPECT_EQ(exact.size(), c.exactBits) << c.fileId << " " << c.message;
        }
        EXPECT_LE(optimal.size(), exact.size()) << c.fileId << " " << c.message;

        // The exact stream: the control's header, then the greedy text.
        const std::string text = applyTilde(c.message, markers);
        Bitstring control;
        addStructuredAppend(control, o.structuredAppend);
        appendEncodedText(control, text, SET_UPPER, true, markers);
        EXPECT_EQ(exact, control) << c.fileId << " " << c.message;

        // Both read back as the same header and text.
        for (const Bitstring* bits : {&optimal, &exact}) {
            std::string why;
            const auto read = fuzz::decodeStream(*bits, 1, &why);
            ASSERT_TRUE(read.has_value()) << why << ": " << c.fileId << " " << c.message;
            EXPECT_TRUE(read->structuredAppend);
            EXPECT_EQ(read->fileId, c.fileId);
            EXPECT_EQ(read->indexLetter, 'A' + c.index - 1);
            EXPECT_EQ(read->counterLetter, 'A' + c.counter - 1);
            EXPECT_EQ(read->tokens, fuzz::expectedTokens(stringToCodes(text), markers, true)) << c.message;
        }
    }
}

// ---- whole symbols, read back by zxing-cpp ------------------------------------
TEST(OptimalEncoder, SymbolsReadBackWithTheirMarkers) {
    struct Case {
        std::string message;  // with tilde escapes
        std::string bytes;    // what the reader gives (FNC1 as GS)
        bool fnc1First;
        bool eci;
    };
    const Case cases[] = {
        {"Hello, World. 12:30 pm\r\n", "Hello, World. 12:30 pm\r\n", false, false},
        {"~F0112345678901231~F10abc", std::string("0112345678901231\x1d") + "10abc", true, false},
        {"~E000026caf\xc3\xa9 au lait", "caf\xc3\xa9 au lait", false, true},
        {"a@b@c@d@e@f@g@h@ MiXeD 99.5%", "a@b@c@d@e@f@g@h@ MiXeD 99.5%", false, false},
        {"\xe9\xe8\xe0 ~d001~d255 bytes", "\xe9\xe8\xe0 \x01\xff bytes", false, false},
        // Punct runs, latched, with FLG(n) written in Punct mode itself.
        {"!?!?!?!?~F!?!?!?!?", "!?!?!?!?\x1d!?!?!?!?", false, false},
        {"[{(<>)}]~E000003[{(<>)}]", "[{(<>)}][{(<>)}]", false, true},
    };
    for (const Case& c : cases) {
        const Symbol s = encode(c.message);
        EncodeOptions exact;
        exact.compaction = Compaction::Exact;
        EXPECT_LE(s.stages().dataBits.size(), encode(c.message, exact).stages().dataBits.size()) << c.message;
        const test::Decoded d = test::decode(s);
        ASSERT_TRUE(d.ok) << c.message << ": " << d.error;
        EXPECT_EQ(d.bytes, c.bytes) << c.message;
        EXPECT_EQ(d.symbologyIdentifier == "]z1", c.fnc1First) << c.message << ": " << d.symbologyIdentifier;
        EXPECT_EQ(d.hasECI, c.eci) << c.message;
    }
}

}  // namespace
}  // namespace kestrin
