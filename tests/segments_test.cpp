// ECI segments: their code text, and symbols that a reader returns segment
// by segment, each behind its ECI, with either compaction.
#include "kestrin/encoder/segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/encoder/tilde.h"
#include "support/decode.h"
#include "support/expect.h"

using namespace kestrin;
using kestrin::test::decode;
using kestrin::test::hexBytes;

namespace {

// What the ECI protocol transmits for the segments: "]z3", then each ECI as
// a backslash and six digits before its bytes (backslashes doubled).
std::string transmitted(const std::vector<Segment>& segments) {
    std::string out = "]z3";
    for (const Segment& s : segments) {
        out += '\\';
        // For ECI 26 the escape is "~E000026"; without its first two characters it is "000026", so
        // the reader is expected to send "\000026" before that segment's bytes.
        out += eciEscape(s.eci).substr(2);  // the six digits after "~E"
        for (char c : s.bytes) {
            out += c;
            if (c == '\\') out += '\\';
        }
    }
    return out;
}

}  // namespace

TEST(Segments, CodeTextPutsEachEciBeforeItsEscapedBytes) {
    const std::vector<Segment> segments = {{3, "A~B"}, {26, "\xe2\x98\x83"}, {0, "~"}};
    EXPECT_EQ(segmentsCodeText(segments), "~E000003A~~B~E000026\xe2\x98\x83~E000000~~");
    ControlChars marks;
    const std::string processed = applyTilde(segmentsCodeText(segments), marks);
    // applyTilde leaves one '0' where each ECI escape stood, and the marks sit at the indices of
    // those characters: 0, then 4 after "A~B", then 8 after the three bytes of the UTF-8
    // character. The literal is split because the escape "\x83" would take a '0' right behind it
    // as one more hex digit.
    EXPECT_EQ(processed,
              "0A~B0\xe2\x98\x83"
              "0~");
    EXPECT_EQ(marks[0], 3);
    EXPECT_EQ(marks[4], 26);
    // ECI 0 is recorded as MARK_ECI_ZERO and not as its own number, unlike the 3 and the 26 above.
    EXPECT_EQ(marks[8], MARK_ECI_ZERO);
}

TEST(Segments, EveryReaderSegmentComesBackBehindItsEci) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
    };
    // The first text is split after "\xdf" because the 'e' that follows is a hex digit too and
    // would become part of the escape.
    const std::vector<Case> cases = {
        {"Latin-1 then Cyrillic then UTF-8",
         {{3,
           "Gr\xfc\xdf"
           "e, "},
          {7, "\xbf\xe0\xd8\xd2\xd5\xe2"},
          {26, " \xe2\x98\x83 \xce\xa9mega"}}},
        {"Shift JIS between ASCII", {{27, "CODE 42 "}, {20, "\x93\xfa\x96\x7b"}, {27, " ~ \\ END"}}},
        {"one segment of every byte",
         {{899,
           [] {
               std::string all;
               // The counter is an int, since a char cannot reach 256 and the loop would not end.
               // The bytes include NUL, the tilde and the backslash, which transmitted() doubles.
               for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
               return all;
           }()}}},
        {"a large ECI number and ECI 0", {{123456, "x"}, {0, "\x80\x81 text"}, {811799, "12345678901234"}}},
        {"the largest ECI number, first and last", {{999999, "TOP"}, {3, "x"}, {999999, "END 9"}}},
    };
    for (const Compaction compaction : {Compaction::Exact, Compaction::Optimal}) {
        for (const Case& c : cases) {
            EncodeOptions options;
            options.compaction = compaction;
            const auto got = decode(encodeSegments(c.segments, options));
            ASSERT_TRUE(got.ok) << c.name << ": " << got.error;
            EXPECT_TRUE(got.hasECI) << c.name;
            EXPECT_EQ(got.bytesECI, transmitted(c.segments))
                << c.name << "\n got " << hexBytes(got.bytesECI, 400) << "\nwant "
                << hexBytes(transmitted(c.segments), 400);
        }
    }
}

TEST(Segments, StructuredAppendAndErrorCorrectionStillApply) {
    EncodeOptions options;
    options.structuredAppend = {true, "SEG", 2, 3};
    options.errorCorrectionLevel = 50;
    const std::vector<Segment> segments = {{4, "\xa1\xb3"}, {26, "\xc3\xa9"}};
    test::DecodeOptions reading;
    reading.withText = false;  // zxing-cpp 1.4's text conversion fails on structured append with ECIs
    const auto got = test::decode(test::render(encodeSegments(segments, options)), reading);
    ASSERT_TRUE(got.ok) << got.error;
    // The options count the symbol from 1 (the second of three), the reader from 0, hence 1 here.
    EXPECT_EQ(got.sequenceIndex, 1);
    EXPECT_EQ(got.sequenceSize, 3);
    EXPECT_TRUE(got.hasECI);
    EXPECT_EQ(got.bytes, "\xa1\xb3\xc3\xa9");
}

TEST(Segments, BadSegmentsAreNamed) {
    struct Case {
        std::vector<Segment> segments;
        EncodeOptions options;
        std::string message;
    };
    EncodeOptions binary;
    binary.encoding = ENC_BINARY;
    EncodeOptions codeBinary;
    codeBinary.useBinary = true;
    // The messages count segments from 1, and 999999 is the last ECI allowed. Two segments in a
    // row with the same ECI are no fault: in the fourth row only the empty third one is named.
    const std::vector<Case> cases = {
        {{}, {}, "invalid argument: there are no segments"},
        {{{3, "A"}, {1000000, "B"}},
         {},
         "invalid argument: segment 2 has the ECI 1000000, outside 0 to 999999"},
        {{{-1, "A"}}, {}, "invalid argument: segment 1 has the ECI -1, outside 0 to 999999"},
        {{{3, "A"}, {3, "B"}, {4, ""}}, {}, "invalid argument: segment 3 (ECI 4) is empty"},
        {{{3, "A"}}, binary, "invalid argument: segments need the text encoder"},
        {{{3, "A"}}, codeBinary, "invalid argument: segments need the text encoder"},
    };
    for (const Case& c : cases) {
        kestrin::testing::expectError(
            ErrorKind::InvalidArgument, [&] { encodeSegments(c.segments, c.options); }, c.message);
    }
}
