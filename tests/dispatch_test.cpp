// The dispatch table: member order and names, property get and let by
// name with conversions, and every method reached with Variant arguments.
#include "kestrin/control/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control_host.h"
#include "kestrin/encoder/binary_encoder.h"
#include "kestrin/encoder/codewords.h"
#include "kestrin/encoder/mode_message.h"
#include "kestrin/encoder/reed_solomon.h"
#include "kestrin/encoder/text_encoder.h"

namespace fs = std::filesystem;
using namespace kestrin;
using kestrin::runtime::Variant;
using kestrin::test::errorKindOf;
using kestrin::test::errorMessageOf;

TEST(DispatchTable, MembersInInterfaceOrder) {
    // The array takes its size from DISPATCH_MEMBER_COUNT, so one name too many does not compile,
    // while a raised count with no new name here leaves a null pointer at the end. Order matters:
    // a member's place in this list is its public position.
    const char* names[DISPATCH_MEMBER_COUNT] = {"paintBarcode",
                                                "createCodewords",
                                                "addStructuredAppend",
                                                "encodeBytesAsBinary",
                                                "encodeBytes",
                                                "findCharSet",
                                                "findInSet",
                                                "BackColor",
                                                "BarColor",
                                                "PreferredConfiguration",
                                                "code",
                                                "CodeBinary",
                                                "Margin",
                                                "encoding",
                                                "ModuleSize",
                                                "ErrorCorrectionLevel",
                                                "ProcessTilde",
                                                "Redraw",
                                                "paintedWidth",
                                                "paintedHeight",
                                                "standAlone",
                                                "saveToBMP",
                                                "setSize",
                                                "AutoConfigurate",
                                                "StructuredAppend",
                                                "StructuredAppendCounter",
                                                "StructuredAppendIndex",
                                                "ConfigurationType",
                                                "FileId",
                                                "ReaderInitilization",
                                                "mult",
                                                "ReedSolomon",
                                                "convertByteArray",
                                                "encodeBitmap",
                                                "getModeMessage",
                                                "rune",
                                                "applyTilde",
                                                "UseBinary",
                                                "Compaction"};
    const auto& members = dispatchMembers();
    for (int i = 0; i < DISPATCH_MEMBER_COUNT; ++i) {
        // Positions count from 1 and the array from 0, so "paintBarcode" at index 0 has position 1
        // and "Compaction" at index 38 has position 39.
        EXPECT_EQ(members[static_cast<std::size_t>(i)].position, i + 1);
        EXPECT_EQ(members[static_cast<std::size_t>(i)].name, names[i]);
        // Addresses are compared, not contents: lookup by name and lookup by position must both
        // return a reference into the table that dispatchMembers() hands out, not a copy.
        EXPECT_EQ(&findMember(names[i]), &members[static_cast<std::size_t>(i)]);
        EXPECT_EQ(&findMember(static_cast<int16_t>(i + 1)), &members[static_cast<std::size_t>(i)]);
    }
    // The comparisons add up as 0 or 1. With 39 members, 15 methods and 2 read-only properties
    // leave 22 writable ones, which is the number of rows in the assignment test below. A new
    // member has to be counted here as well.
    int methods = 0, readOnly = 0;
    for (const MemberInfo& m : members) {
        methods += m.kind == MemberKind::Method;
        readOnly += m.kind == MemberKind::ReadOnlyProperty;
    }
    EXPECT_EQ(methods, 15);
    EXPECT_EQ(readOnly, 2);
    EXPECT_EQ(findMember("setSize").arguments, 2);
    EXPECT_EQ(findMember("paintedWidth").kind, MemberKind::ReadOnlyProperty);
}

TEST(DispatchTable, NamesIgnoreCaseAndUnknownOnesAreNamed) {
    EXPECT_EQ(findMember("MODULESIZE").position, 15);
    EXPECT_EQ(findMember("redraw").position, 18);
    EXPECT_EQ(errorKindOf([] { findMember("ModuleWidth"); }), ErrorKind::InvalidArgument);
    EXPECT_NE(errorMessageOf([] { findMember("ModuleWidth"); }).find("ModuleWidth"), std::string::npos);
    // The typed argument selects the lookup by position. 0 and 40 are the nearest values outside
    // the range 1 to 39, so an index that is off by one at either end shows up here.
    EXPECT_EQ(errorKindOf([] { findMember(int16_t{0}); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(errorKindOf([] { findMember(int16_t{40}); }), ErrorKind::InvalidArgument);
}

// Each row travels as text through applyAssignment, is converted to the property's own type, and
// is read back with getProperty. One control takes all the rows in turn, so a setter that
// disturbed its own value would show, but earlier settings stay in force for later rows.
TEST(DispatchProperties, AssignmentsFromTextReachEveryWritableProperty) {
    struct Case {
        const char* assignment;
        const char* readBack;
    };
    // Colours written as #RRGGBB are stored with red in the low byte: FF8000 becomes 0x0080FF,
    // which is 128 * 256 + 255 = 33023. The text splits at the first '=', so the code value keeps
    // its own " = ". 2.5 reads back as 2, not 3. Booleans accept words in either case as well as
    // numbers, with -1 counting as true, and read back as "True" or "False".
    const Case cases[] = {
        {"BackColor=#FF8000", "33023"},  // 0x0080FF
        {"BarColor=255", "255"},
        {"PreferredConfiguration=12", "12"},
        {"code=HELLO = WORLD", "HELLO = WORLD"},
        {"CodeBinary=65,66,67", ""},
        {"Margin=-4", "-4"},
        {"encoding=1", "1"},
        {"ModuleSize=2.5", "2"},
        {"ErrorCorrectionLevel=150", "150"},
        {"ProcessTilde=false", "False"},
        {"Redraw=0", "False"},
        {"standAlone=-1", "True"},
        {"AutoConfigurate=FALSE", "False"},
        {"StructuredAppend=true", "True"},
        {"StructuredAppendCounter=5", "5"},
        {"StructuredAppendIndex=2", "2"},
        {"ConfigurationType=1", "1"},
        {"FileId=", ""},
        {"ReaderInitilization=1", "True"},
        {"rune=42", "42"},
        {"UseBinary=True", "True"},
        {"Compaction=1", "1"},
    };
    RKestrin c;
    for (const Case& k : cases) {
        applyAssignment(c, k.assignment);
        const std::string assignment = k.assignment;
        const std::string name = assignment.substr(0, assignment.find('='));
        // An array property is compared as a Variant, so the empty readBack in the CodeBinary row
        // is a placeholder that is not checked.
        if (name == "CodeBinary") {
            EXPECT_EQ(getProperty(c, name), Variant::array(CodeArray({65, 66, 67})));
        } else {
            EXPECT_EQ(getProperty(c, name).toText(), k.readBack) << k.assignment;
        }
    }
    EXPECT_EQ(c.BackColor(), runtime::oleColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(getProperty(c, "BackColor"), Variant::longInteger(0x0080FF));
    EXPECT_EQ(getProperty(c, "ProcessTilde"), Variant::boolean(false));
    // Being read-only, paintedWidth has no row above; it is 0 here because nothing has been
    // painted on this control.
    EXPECT_EQ(getProperty(c, "paintedWidth"), Variant::integer(0));
}

TEST(DispatchProperties, BadValuesAndMisuse) {
    struct Case {
        const char* assignment;
        ErrorKind kind;
    };
    // Three kinds of failure are kept apart. Text that cannot be converted is a TypeMismatch,
    // including a colour with three digits instead of six and a list with one bad element. A
    // number outside -32768 to 32767 is an Overflow. A target that cannot be assigned is an
    // InvalidArgument: a read-only property, a method, an unknown or empty name, or text without
    // any '='.
    const Case cases[] = {
        {"ModuleSize=abc", ErrorKind::TypeMismatch},      {"ModuleSize=", ErrorKind::TypeMismatch},
        {"ModuleSize=40000", ErrorKind::Overflow},        {"Margin=-32769", ErrorKind::Overflow},
        {"ProcessTilde=yes", ErrorKind::TypeMismatch},    {"BackColor=#GG0000", ErrorKind::TypeMismatch},
        {"BackColor=#FFF", ErrorKind::TypeMismatch},      {"CodeBinary=1,x", ErrorKind::TypeMismatch},
        {"paintedWidth=5", ErrorKind::InvalidArgument},   {"saveToBMP=out", ErrorKind::InvalidArgument},
        {"NoSuchProperty=1", ErrorKind::InvalidArgument}, {"=1", ErrorKind::InvalidArgument},
        {"ModuleSize", ErrorKind::InvalidArgument},
    };
    RKestrin c;
    for (const Case& k : cases) {
        EXPECT_EQ(errorKindOf([&] { applyAssignment(c, k.assignment); }), k.kind) << k.assignment;
    }
    // 4 is the value a new control starts with. Three of the rows above aimed at ModuleSize with
    // bad values, so the conversion has to finish before the setter runs.
    EXPECT_EQ(c.ModuleSize(), 4) << "a failed conversion stores nothing";
    EXPECT_NE(errorMessageOf([&] { applyAssignment(c, "ModuleSize=abc"); }).find("ModuleSize"),
              std::string::npos);
    EXPECT_NE(errorMessageOf([&] { applyAssignment(c, "NoSuchProperty=1"); }).find("NoSuchProperty"),
              std::string::npos);
    // setSize is declared with two arguments, and a call with one is refused. The two checks after
    // it cover the wrong kind of access: calling a property as a method and reading a method as a
    // property.
    std::vector<Variant> one{Variant::integer(1)};
    EXPECT_EQ(errorKindOf([&] { invoke(c, "setSize", InvokeKind::Method, one); }),
              ErrorKind::InvalidArgument);
    EXPECT_EQ(errorKindOf([&] { callMethod(c, "ModuleSize"); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(errorKindOf([&] { getProperty(c, "encodeBitmap"); }), ErrorKind::InvalidArgument);
}

TEST(DispatchProperties, TheEncodingGetterOverflowReachesTheCaller) {
    RKestrin c;
    runtime::PropertyBag bag;
    // -40000 does not fit in 16 bits. ReadProperties takes it without an error, and the failure
    // comes only when the getter narrows the stored value, so getProperty must let that error pass
    // through.
    bag.WriteProperty("azEncoding", Variant::longInteger(-40000));
    bag.WriteProperty("azPreferredVersion", Variant::integer(0));
    c.ReadProperties(bag);
    EXPECT_EQ(errorKindOf([&] { getProperty(c, "encoding"); }), ErrorKind::Overflow);
}

// Every method by name, against the free functions it delegates to.
TEST(DispatchMethods, EveryMethodIsReachable) {
    // One control serves the whole test, so state carries over from step to step. Take care when
    // moving blocks: the structured append settings and the drawn bitmap both outlive the lines
    // that made them.
    RKestrin c;
    // Bit strings cross the dispatch boundary as text of '0' and '1', so results of the free
    // functions are wrapped the same way before comparing.
    const auto bits = [](const Bitstring& bs) { return Variant::text(bs.m_value()); };

    // Expected values here come from direct calls with the same input. This proves the routing and
    // the argument conversion, not that the results themselves are right.
    EXPECT_EQ(callMethod(c, "findCharSet", {Variant::integer('a')}), Variant::integer(c.findCharSet('a')));
    // The text "65" has to arrive as the number 65; the direct call passes the integer.
    EXPECT_EQ(callMethod(c, "findInSet", {Variant::text("65"), Variant::integer(1)}),
              Variant::integer(c.findInSet(65, 1)));

    const CodeArray hello({72, 69, 76, 76, 79});
    EXPECT_EQ(callMethod(c, "encodeBytesAsBinary", {Variant::text("72,69,76,76,79")}),
              bits(encodeBytesAsBinary(hello)));
    EXPECT_EQ(callMethod(c, "encodeBytes",
                         {Variant::array(hello), Variant::integer(1), Variant::boolean(false),
                          Variant::boolean(true)}),
              bits(encodeBytes(hello, 1, false, true)));

    // The arguments sit in a named vector because invoke writes by-reference results back into it.
    // The test reads args[1] after the call, which a braced temporary would not allow.
    std::vector<Variant> args{Variant::integer(6), Variant::text("101100111000")};
    Bitstring bs("101100111000");
    const std::vector<int16_t> words = createCodewords(6, bs);
    EXPECT_EQ(invoke(c, "createCodewords", InvokeKind::Method, args), Variant::array(CodeArray(words)));
    EXPECT_EQ(args[1], Variant::text("")) << "bs is consumed";

    // addStructuredAppend takes these settings from the control, not from its arguments, so they
    // must be set before the call. The expected header is built from the same settings through
    // structuredAppendSettings().
    c.StructuredAppend(true);
    c.StructuredAppendCounter(3);
    c.StructuredAppendIndex(2);
    std::vector<Variant> header{Variant::text("")};
    invoke(c, "addStructuredAppend", InvokeKind::Method, header);
    Bitstring expectedHeader;
    addStructuredAppend(expectedHeader, c.structuredAppendSettings());
    EXPECT_EQ(header[0], bits(expectedHeader));
    // Without this check, two empty headers would compare equal and the test would pass with
    // nothing written.
    EXPECT_FALSE(header[0].asText().empty());
    // Switched off again so that the encodeBitmap call further down does not work with these
    // settings.
    c.StructuredAppend(false);

    std::vector<Variant> rs{Variant::array(CodeArray({1, 2, 3, 0, 0, 0, 0})), Variant::integer(3),
                            Variant::integer(3), Variant::integer(64), Variant::integer(67)};
    invoke(c, "ReedSolomon", InvokeKind::Method, rs);
    // The free function changes its vector in place, so it needs its own copy of the starting
    // words; both calls begin with 1, 2, 3 and four zeros.
    std::vector<int16_t> wd{1, 2, 3, 0, 0, 0, 0};
    ReedSolomon(wd, 3, 3, 64, 67);
    EXPECT_EQ(rs[0], Variant::array(CodeArray(wd))) << "wd is written back";

    // mult gets its logarithm tables as arguments, so they are built here with the same 64 and 67
    // and passed through dispatch as arrays.
    const LogTables t = buildLogTables(64, 67);
    EXPECT_EQ(callMethod(c, "mult",
                         {Variant::integer(5), Variant::integer(9), Variant::array(CodeArray(t.log)),
                          Variant::array(CodeArray(t.alog)), Variant::integer(64)}),
              Variant::integer(mult(5, 9, t.log, t.alog, 64)));

    EXPECT_EQ(callMethod(c, "convertByteArray", {Variant::text("0,128,255")}),
              Variant::array(CodeArray({0, 128, 255})));
    // 255 is accepted just above and 256 is the first value too large for a byte, so the limit is
    // pinned from both sides.
    EXPECT_EQ(errorKindOf([&] { callMethod(c, "convertByteArray", {Variant::text("256")}); }),
              ErrorKind::Overflow);

    EXPECT_EQ(
        callMethod(c, "getModeMessage",
                   {Variant::integer(1), Variant::integer(5), Variant::boolean(true), Variant::integer(-1)}),
        bits(getModeMessage(1, 5, true, -1)));

    EXPECT_EQ(callMethod(c, "applyTilde", {Variant::text("A~~B")}), Variant::text(c.applyTilde("A~~B")));

    // The order counts: encodeBitmap must produce the bitmap while Redraw stays true, and the
    // painted height is read only after paintBarcode has run.
    callMethod(c, "encodeBitmap");
    ASSERT_NE(c.bitmap(), nullptr);
    EXPECT_TRUE(c.Redraw()) << "encodeBitmap alone does not touch Redraw";
    callMethod(c, "paintBarcode");
    EXPECT_EQ(getProperty(c, "paintedHeight"), Variant::integer(90));

    // One argument is a number and the other text, so each is converted on its own.
    callMethod(c, "setSize", {Variant::integer(150), Variant::text("130")});
    EXPECT_EQ(c.surface().width(), 150);
    EXPECT_EQ(c.surface().height(), 130);

    // The path has no extension because saveToBMP adds ".bmp" itself. The file is removed at the
    // end, so a later run cannot mistake an old export for a new one.
    const fs::path file = fs::temp_directory_path() / "kestrin-dispatch-export";
    EXPECT_EQ(callMethod(c, "saveToBMP", {Variant::text(file.string())}), Variant::integer(0));
    EXPECT_TRUE(fs::exists(file.string() + ".bmp"));
    fs::remove(file.string() + ".bmp");
}

// Compaction is stored as given, like the other enumerated properties; the
// encoding then names a value that is neither exact nor optimal.
TEST(DispatchProperties, CompactionReachesThePipelineAndAWrongValueFailsTheEncoding) {
    RKestrin c;
    applyAssignment(c, "Compaction=1");
    EXPECT_EQ(c.encodeOptions().compaction, Compaction::Optimal);
    // The lower-case name goes through the same lookup that ignores case, and setting 0 after 1
    // shows that the option follows the latest assignment.
    applyAssignment(c, "compaction=0");
    EXPECT_EQ(c.encodeOptions().compaction, Compaction::Exact);
    for (const char* bad : {"Compaction=2", "Compaction=-1"}) {
        // This assignment stands outside the error check, so it must succeed even for 2 and -1,
        // the neighbours of the valid values 0 and 1. The error belongs to the encoding that
        // follows.
        applyAssignment(c, bad);
        EXPECT_EQ(errorKindOf([&] { callMethod(c, "encodeBitmap"); }), ErrorKind::InvalidArgument) << bad;
        // The direct call must fail too, which shows that the error arises in the control and is
        // not added by dispatch.
        const std::string message = errorMessageOf([&] { c.encodeBitmap(); });
        EXPECT_NE(message.find("Compaction"), std::string::npos) << message;
        EXPECT_EQ(c.bitmap(), nullptr) << "nothing was encoded";
    }
}
