// The search over character sets and modes: against a plain search written
// here (every assignment of a set to each character, each encoded by the
// optimal encoder with its ECI markers), and read back by the independent
// stream reader of fuzz/, each segment turned back into UTF-8 by iconv.
#include "kestrin/encoder/charset_search.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/encoder/charset_search_reference.h"
#include "kestrin/encoder/optimal_encoder.h"
#include "kestrin/encoder/tilde.h"
#include "kestrin/stages.h"
#include "stream_decoder.h"
#include "support/charset_samples.h"
#include "support/decode.h"

using namespace kestrin;

namespace {

// The characters of UTF-8 text, each as its own UTF-8 string.
std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.emplace_back(s.substr(i, len));
        i += len;
    }
    return out;
}

char32_t codePoint(const std::string& ch) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(ch[i])); };
    switch (ch.size()) {
        case 1: return b(0);
        case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
        case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
        default: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

// The character in a set, or nothing.
std::string inSet(int32_t eci, const std::string& ch) {
    uint8_t out[8];
    const std::size_t n = encodeCodePoint(*eciCharsetByEci(eci), codePoint(ch), out);
    return std::string(reinterpret_cast<const char*>(out), n);
}

// Bytes of a set back to UTF-8 by the C library (iconv names the sets).
std::string iconvName(int32_t eci) {
    switch (eci) {
        case 3: return "ISO-8859-1";
        // Shift JIS as readers take it: bytes below 0x80 are ASCII (glibc's
        // SHIFT_JIS reads 0x5C and 0x7E as the yen sign and the overline).
        case 20: return "CP932";
        case 21: return "CP1250";
        case 22: return "CP1251";
        case 23: return "CP1252";
        case 24: return "CP1256";
        case 25: return "UTF-16BE";
        case 26: return "UTF-8";
        case 28: return "BIG5";
        case 29: return "GB2312";
        case 30: return "EUC-KR";
        case 32: return "GB18030";
        default:
            if (eci >= 4 && eci <= 18) return "ISO-8859-" + std::to_string(eci < 15 ? eci - 2 : eci - 1);
            return "";
    }
}

std::string toUtf8(int32_t eci, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", iconvName(eci).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv for ECI " + std::to_string(eci) + ">";
    std::string out(bytes.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return "<bytes not in ECI " + std::to_string(eci) + ">";
    out.resize(out.size() - outLeft);
    return out;
}

// The stream of a code text by the optimal encoder.
Bitstring streamOf(const std::string& codeText) {
    ControlChars marks;
    const std::string processed = applyTilde(codeText, marks);
    Bitstring bits;
    appendOptimalText(bits, processed, true, marks);
    return bits;
}

std::size_t bitsOf(const std::string& codeText) {
    ControlChars marks;
    const std::string processed = applyTilde(codeText, marks);
    return optimalTextBits(processed, true, marks);
}

// The plain search: every set for every character among those that hold
// it, a new segment wherever the set changes, the first without an ECI when
// it is ISO-8859-1.  nullopt-like max when the assignments are too many.
std::size_t plainSearchBits(const std::string& text, const std::vector<int32_t>& ecis, std::size_t limit = 200000) {
    const std::vector<std::string> chars = characters(text);
    std::vector<std::vector<std::pair<int32_t, std::string>>> options(chars.size());
    std::size_t product = 1;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        for (int32_t eci : ecis) {
            const std::string b = inSet(eci, chars[i]);
            if (!b.empty()) options[i].push_back({eci, b});
        }
        product *= options[i].size();
        if (product > limit) return std::numeric_limits<std::size_t>::max();
    }
    std::size_t best = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> pick(chars.size(), 0);
    for (;;) {
        std::string code;
        int32_t current = -1;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const auto& [eci, bytes] = options[i][pick[i]];
            if (eci != current && !(i == 0 && eci == 3)) code += eciEscape(eci);
            current = eci;
            code += escapeTildes(bytes);
        }
        best = std::min(best, bitsOf(code));
        std::size_t k = 0;
        while (k < chars.size() && ++pick[k] == options[k].size()) pick[k++] = 0;
        if (k == chars.size()) break;
    }
    return best;
}

// The text the stream carries: each ECI's bytes through iconv, ISO-8859-1
// before the first.
std::string readBack(const Bitstring& bits) {
    std::string why;
    const auto read = fuzz::decodeStream(bits, 1, &why);
    if (!read) return "<unreadable: " + why + ">";
    std::string text, pending;
    int32_t eci = 3;
    for (const fuzz::Token& t : read->tokens) {
        if (t.kind == fuzz::Token::Eci) {
            text += toUtf8(eci, pending);
            pending.clear();
            eci = t.value;
        } else if (t.kind == fuzz::Token::Byte) {
            pending += static_cast<char>(t.value);
        } else {
            return "<FNC1>";
        }
    }
    return text + toUtf8(eci, pending);
}

// Checks one text: the search's length is the plain search's, the written
// stream has that length, and it reads back as the text.
void checkText(const std::string& text, const TextCharsets& charsets, const std::vector<int32_t>& plainEcis) {
    const std::size_t plain = plainSearchBits(text, plainEcis);
    const std::size_t found = charsetSegmentsBits(text, charsets);
    if (plain != std::numeric_limits<std::size_t>::max()) {
        EXPECT_EQ(found, plain) << text;
    }
    const std::vector<TextSegment> segments = charsetSegments(text, charsets);
    const Bitstring bits = streamOf(textSegmentsCodeText(segments));
    EXPECT_EQ(bits.size(), found) << text;
    EXPECT_EQ(readBack(bits), text);
    std::size_t at = 0;
    for (const TextSegment& s : segments) {
        EXPECT_EQ(s.begin, at) << text;
        EXPECT_EQ(toUtf8(s.set->eci, s.bytes), text.substr(s.begin, s.end - s.begin)) << text;
        at = s.end;
    }
    EXPECT_EQ(at, text.size()) << text;
}

const std::vector<std::string> kAlphabet = {"A", "a", "1", " ", ".", "~", "\xc3\xa9" /* é */, "\xc2\xa5" /* ¥ */,
                                            "\xd0\x96" /* Ж */, "\xce\xbb" /* λ */, "\xe6\x97\xa5" /* 日 */,
                                            "\xf0\x9f\x98\x80" /* 😀 */};
const std::vector<int32_t> kSomeSets = {3, 7, 9, 20, 22, 25, 26};

TEST(CharsetSearch, EveryShortMessageIsAsShortAsThePlainSearchFinds) {
    TextCharsets some;
    some.ecis = kSomeSets;
    std::vector<std::string> texts;
    for (const auto& a : kAlphabet) {
        texts.push_back(a);
        for (const auto& b : kAlphabet) {
            texts.push_back(a + b);
            for (const auto& c : kAlphabet) texts.push_back(a + b + c);
        }
    }
    for (const std::string& t : texts) checkText(t, some, kSomeSets);
}

TEST(CharsetSearch, RandomMessagesOverEverySetMatchThePlainSearch) {
    const std::vector<int32_t> every(defaultCharsetEcis().begin(), defaultCharsetEcis().end());
    std::mt19937 rng(2026);
    const std::vector<std::string> pieces = {"AB", "ab", "12", ". ", "\r\n", "\xd0\x9f\xd1\x80\xd0\xb8",  // При
                                             "\xce\xb1\xce\xb2", "\xe6\x97\xa5\xe6\x9c\xac",              // αβ 日本
                                             "\xed\x95\x9c", "\xd7\xa9", "\xe0\xb8\x81", "\xc5\x81", "\xf0\x9f\x98\x80"};
    for (int round = 0; round < 150; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
        checkText(text, {}, every);
    }
}

// Longer texts, where the plain search can only try whole stretches: the
// search is never longer than any of its tries, and reads back.
TEST(CharsetSearch, LongStretchesAreNoLongerThanAnyWholeStretchChoice) {
    const std::vector<std::pair<std::string, std::vector<int32_t>>> stretches = {
        {"\xd0\x96\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c ", {7, 22, 26, 20}},  // Жизнь
        {"\xce\xb6\xcf\x89\xce\xae ", {9, 26, 25}},                       // ζωή
        {"\xe7\x94\x9f\xe5\x91\xbd", {20, 26, 25, 28, 32}},               // 生命
        {"life 2026, ", {3}},
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::size_t> order;
        std::string text;
        for (int k = 0; k < 3; ++k) {
            order.push_back(rng() % stretches.size());
            const int repeat = 1 + static_cast<int>(rng() % 12);
            for (int r = 0; r < repeat; ++r) text += stretches[order.back()].first;
            order.back() |= static_cast<std::size_t>(repeat) << 8;
        }
        const std::size_t found = charsetSegmentsBits(text);
        // Every choice of one set per stretch.
        std::function<void(std::size_t, std::string, int32_t)> tryAll = [&](std::size_t k, std::string code, int32_t current) {
            if (k == order.size()) {
                EXPECT_LE(found, bitsOf(code)) << text << " against " << code;
                return;
            }
            const auto& [piece, sets] = stretches[order[k] & 0xFF];
            for (int32_t eci : sets) {
                std::string c = code;
                if (eci != current && !(k == 0 && eci == 3)) c += eciEscape(eci);
                std::string bytes;
                for (int r = 0; r < static_cast<int>(order[k] >> 8); ++r) {
                    for (const auto& ch : characters(piece)) bytes += inSet(eci, ch);
                }
                tryAll(k + 1, c + escapeTildes(bytes), eci);
            }
        };
        tryAll(0, "", 3);
        const Bitstring bits = streamOf(textSegmentsCodeText(charsetSegments(text)));
        EXPECT_EQ(bits.size(), found) << text;
        EXPECT_EQ(readBack(bits), text);
    }
}

// Text that one set alone holds, around the longest Binary Shift run (2078
// bytes) and past it: the search's length is the optimal encoder's for that
// set's code text, and the stream reads back.
TEST(CharsetSearch, OneSetTextAroundTheLongestRunIsItsOptimalStream) {
    const std::string cyrillic[] = {"\xd0\x96", "\xd0\xb8", "\xd0\xb7", "\xd0\xbd", "\xd1\x8c"};  // Жизнь
    TextCharsets windows1251;
    windows1251.ecis = {22};
    for (const int count : {40, 2077, 2078, 2079, 2500, 4200}) {
        std::string text;
        for (int k = 0; k < count; ++k) text += cyrillic[k % 5];
        std::string bytes;
        for (const auto& ch : characters(text)) bytes += inSet(22, ch);
        const std::size_t found = charsetSegmentsBits(text, windows1251);
        EXPECT_EQ(found, bitsOf(eciEscape(22) + escapeTildes(bytes))) << count;
        const Bitstring bits = streamOf(textSegmentsCodeText(charsetSegments(text, windows1251)));
        EXPECT_EQ(bits.size(), found) << count;
        EXPECT_EQ(readBack(bits), text) << count;
    }
}

TEST(CharsetSearch, LatinTextIsOneSegmentWithoutAnEciAndNoSetBeatsIt) {
    for (const std::string text : {"AZTEC TEST", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, 12.50 \xe2\x82\xac"}) {
        const std::vector<TextSegment> segments = charsetSegments(text);
        if (text.find('\xe2') != std::string::npos) {
            // The euro sign is beyond ISO-8859-1: the search decides.
            EXPECT_EQ(streamOf(textSegmentsCodeText(segments)).size(), charsetSegmentsBits(text));
            continue;
        }
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_FALSE(segments[0].eci);
        EXPECT_EQ(segments[0].set->eci, 3);
        EXPECT_EQ(segments[0].bytes, text);
        EXPECT_EQ(optimalTextBits(text, false), charsetSegmentsBits(text));
    }
    // Every Latin-1 character, also in long runs: the full search finds
    // nothing shorter than the one segment.
    std::string all;
    for (char32_t cp = 1; cp < 256; ++cp) all += cp < 0x80 ? std::string(1, static_cast<char>(cp))
                                                           : std::string{static_cast<char>(0xC0 | (cp >> 6)),
                                                                         static_cast<char>(0x80 | (cp & 0x3F))};
    const std::vector<TextSegment> segments = charsetSegments(all);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(bitsOf(escapeTildes(segments[0].bytes)), charsetSegmentsBits(all));
}

// Settings that touch the stream the text entry point writes, or refuse an
// ECI: the defaults, the exact compaction, the binary encoder, a structured
// append symbol, reader initialisation with tilde processing, compact only.
std::vector<EncodeOptions> streamSettings() {
    std::vector<EncodeOptions> settings(6);
    settings[1].compaction = Compaction::Exact;
    settings[2].encoding = ENC_BINARY;
    settings[3].structuredAppend.enabled = true;
    settings[3].structuredAppend.index = 2;
    settings[3].structuredAppend.counter = 3;
    settings[4].readerInitialization = true;
    settings[4].processTilde = true;
    settings[5].configurationType = CONFIGURATION_COMPACT;
    return settings;
}

// Text within ISO-8859-1 is sent as its bytes without escapes: the same
// symbol as by the segments' code text, over the settings that touch it.
TEST(CharsetSearch, Latin1TextAsItsBytesIsTheSymbolOfItsCodeText) {
    std::vector<EncodeOptions> settings = streamSettings();
    settings.pop_back();  // compact only: the long text below fits no compact symbol
    std::string long1;  // past the fast path's buffer on the stack
    for (int k = 0; k < 120; ++k) long1 += "Gr\xc3\xbc\xc3\x9f" "e~ ";
    for (const std::string& text : {std::string("AZTEC TEST"), std::string("a~b~~c ~F1 ~d065"),
                                   std::string("Gr\xc3\xbc\xc3\x9f" "e, 12.50 \xc2\xa3\r\n"), std::string("~"), long1}) {
        for (const EncodeOptions& o : settings) {
            const Symbol fast = encodeText(text, o);
            const Symbol reference = encodeTextBySegments(text, o);
            ASSERT_EQ(fast.size(), reference.size()) << text;
            for (int y = 0; y < fast.size(); ++y)
                for (int x = 0; x < fast.size(); ++x) ASSERT_EQ(fast.isDark(x, y), reference.isDark(x, y)) << text;
        }
    }
}

// The outcome of an encode: its stream and modules, or its error.
struct Outcome {
    std::string error;
    std::string stream;
    std::vector<bool> modules;
    bool operator==(const Outcome&) const = default;
};

Outcome outcomeOf(const std::function<Symbol()>& encodeIt) {
    Outcome o;
    try {
        const Symbol s = encodeIt();
        o.stream = s.stages().dataBits.m_value();
        for (int y = 0; y < s.size(); ++y)
            for (int x = 0; x < s.size(); ++x) o.modules.push_back(s.isDark(x, y));
    } catch (const Error& e) {
        o.error = std::to_string(static_cast<int>(e.kind())) + " " + e.what();
    }
    return o;
}

// Text beyond ISO-8859-1 goes to the encoder as the segments' bytes and ECI
// markers without escapes: the same stream, symbol or error as by the
// segments' code text, over the character-set samples, random texts with
// tildes, and settings that touch the stream or refuse an ECI.
TEST(CharsetSearch, SegmentsWithoutEscapesAreTheSymbolOfTheirCodeText) {
    const std::vector<EncodeOptions> settings = streamSettings();
    std::vector<std::string> texts;
    for (const auto& s : test::charsetSamples()) texts.emplace_back(s.text);
    std::mt19937 rng(31);
    const std::vector<std::string> pieces = {"AB", "~", "~~", "~E000026", "12", ". ", "\r\n", "\xd0\x9f\xd1\x80",
                                             "\xce\xb1", "\xe6\x97\xa5", "\xed\x95\x9c", "\xc3\xa9", "\xf0\x9f\x98\x80"};
    for (int round = 0; round < 60; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
        texts.push_back(text);
    }
    std::string tildes(17000, '~');  // a code text past the tilde reader's limit
    texts.push_back(tildes + "\xce\xb1");
    std::string large;  // beyond what any symbol holds
    for (int k = 0; k < 900; ++k) large += "\xe6\x97\xa5\xce\xb1 ";
    texts.push_back(large);
    for (const std::string& text : texts) {
        for (const EncodeOptions& o : settings) {
            const Outcome direct = outcomeOf([&] { return encodeText(text, o); });
            const Outcome reference = outcomeOf([&] { return encodeTextBySegments(text, o); });
            EXPECT_TRUE(direct == reference) << text << " " << direct.error << " / " << reference.error;
        }
    }
}

// The search drops the sets another set serves strictly better before it
// starts; the segments are those of the search that keeps them, in ties too.
TEST(CharsetSearch, NarrowedSearchChoosesAsTheSearchOverEverySet) {
    std::vector<std::string> texts;
    for (const auto& s : test::charsetSamples()) texts.emplace_back(s.text);
    std::mt19937 rng(47);
    // Pairs within and between characters ("." before a dash is ". " in
    // UTF-16), scripts that one single-byte set holds, and their mixtures.
    const std::vector<std::string> pieces = {
        "Ab", "1", " ", ".", ",", ":", "\r", "\n", ". ", "\r\n", "\xe2\x80\x94" /* — */, "\xe2\x80\xa6" /* … */,
        "\xce\xb1\xce\xad" /* αέ */, "\xd7\xa9\xd7\x9c" /* של */, "\xe0\xb8\x81" /* ก */, "\xd0\x9f\xd1\x80" /* Пр */,
        "\xd8\xb9" /* ع */, "\xc8\x99" /* ș */, "\xc3\xa9", "\xe6\x97\xa5", "\xed\x95\x9c", "\xf0\x9f\x98\x80"};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(rng() % 16);
        for (int k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
        texts.push_back(text);
    }
    std::vector<TextCharsets> choices(3);
    choices[1].ecis = {25, 9, 10};
    choices[2].ecis = {26, 25, 13, 18, 22};
    for (const std::string& text : texts) {
        for (const TextCharsets& c : choices) {
            std::vector<TextSegment> narrowed, every;
            std::string narrowedError, everyError;
            try {
                narrowed = charsetSegments(text, c);
            } catch (const Error& e) {
                narrowedError = e.what();
            }
            try {
                every = charsetSegmentsUnnarrowed(text, c);
            } catch (const Error& e) {
                everyError = e.what();
            }
            EXPECT_EQ(narrowedError, everyError) << text;
            ASSERT_EQ(narrowed.size(), every.size()) << text;
            for (std::size_t k = 0; k < every.size(); ++k) {
                EXPECT_EQ(narrowed[k].set, every[k].set) << text;
                EXPECT_EQ(narrowed[k].eci, every[k].eci) << text;
                EXPECT_EQ(narrowed[k].begin, every[k].begin) << text;
                EXPECT_EQ(narrowed[k].end, every[k].end) << text;
                EXPECT_EQ(narrowed[k].bytes, every[k].bytes) << text;
            }
        }
    }
}

TEST(CharsetSearch, ChoicesAndErrors) {
    const std::string russian = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80!";
    // One segment in UTF-8 when asked for.
    TextCharsets one;
    one.oneSegment = true;
    const auto whole = charsetSegments(russian, one);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].set->eci, 26);
    EXPECT_EQ(whole[0].bytes, russian);
    // A restricted list is kept to.
    TextCharsets only;
    only.ecis = {22};
    for (const TextSegment& s : charsetSegments(russian, only)) EXPECT_TRUE(s.set->eci == 22 || s.set->eci == 3);
    // The default picks a set of one byte a letter.
    const auto best = charsetSegments(russian);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].bytes.size(), characters(russian).size());

    const auto kindOf = [](auto&& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.kind();
        }
        return ErrorKind::EmptyMessage;  // not thrown by any of these
    };
    EXPECT_EQ(kindOf([] { charsetSegments("ab\xff"); }), ErrorKind::TypeMismatch);
    EXPECT_EQ(kindOf([] { charsetSegments("\xe6\x97\xa5", TextCharsets{{7}, false}); }), ErrorKind::TypeMismatch);
    EXPECT_EQ(kindOf([] { charsetSegments("\xe6\x97\xa5", TextCharsets{{1234}, false}); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(kindOf([&] {
                  EncodeOptions o;
                  o.encoding = ENC_BINARY;
                  encodeText(russian, o);
              }),
              ErrorKind::InvalidArgument);
    EXPECT_TRUE(charsetSegments("").empty());
}

}  // namespace

namespace {

// Debian's zxing-cpp reader (1.4) on a symbol of each set: every set reads
// back as the text but GB 18030 (ECI 32), which that reader does not know
// (it shows the bytes as ISO-8859-1), and the euro sign of ISO-8859-7
// (ECI 9; its table is the one from before the sign was added).  The
// zxing-cpp 3.1 reader knows both (wasm_decode_test).
TEST(CharsetSearch, SystemReaderReadsTheSetsItKnows) {
    const auto lacks = [](const test::CharsetSample& s) {
        return s.eci == 32 || (s.eci == 9 && std::string_view(s.text).find("\u20ac") != std::string_view::npos);
    };
    std::string known, unknown;
    for (const test::CharsetSample& s : test::charsetSamples()) {
        TextCharsets only;
        only.ecis = {s.eci};
        const std::vector<TextSegment> segments = charsetSegments(s.text, only);
        ASSERT_TRUE(std::any_of(segments.begin(), segments.end(),
                                [&](const TextSegment& g) { return g.eci && g.set->eci == s.eci; }))
            << "the sample of ECI " << s.eci << " takes no segment in it";
        const test::Decoded d = test::decode(encodeText(s.text, {}, only));
        const bool good = d.ok && d.text == s.text;
        std::string& list = good ? known : unknown;
        list += ' ';
        list += std::to_string(s.eci);
        if (std::string_view(s.text).find("\u20ac") != std::string_view::npos) list += " (the euro sign)";
        if (!lacks(s)) {
            EXPECT_TRUE(good) << "ECI " << s.eci << ": read '" << d.text << "' (" << d.error << ")";
        }
    }
    std::cout << "[ system reader ] reads back the samples of ECIs" << known << "; not those of ECIs" << unknown << "\n";
}

}  // namespace
