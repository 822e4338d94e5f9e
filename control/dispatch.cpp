// The dispatch table of RKestrin: every interface member by name and
// position, callable with Variant arguments.
#include "kestrin/control/dispatch.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "kestrin/core/ascii.h"
#include "kestrin/core/error.h"

namespace kestrin {

using runtime::Variant;
using Args = std::vector<Variant>;

namespace {

// Returns the elements by value, so a row may change the vector without touching the caller's
// Variant. A row that wants its changes seen has to store them back into the argument, as the
// ReedSolomon row does.
std::vector<int16_t> elementsOf(const Variant& v) {
    return v.toArray().elements;
}

// The vector is taken by value and moved on, so a row can hand over a temporary, or a local it has
// finished with, and skip copying the elements here.
Variant arrayOf(std::vector<int16_t> values) {
    return Variant::array(CodeArray(std::move(values)));
}

// A Bitstring crosses the Variant interface as text. The rows that take one build it again from
// that text, so both directions have to agree on the same representation.
Variant bitsOf(const Bitstring& bs) {
    return Variant::text(bs.m_value());
}

// Keeps the 32 bits and only changes the sign reading: 0x80000005 comes out as -2147483643.
// colorFromVariant casts back the other way, so a colour that was read can be set again unchanged.
Variant colorOf(OleColor c) {
    return Variant::longInteger(static_cast<int32_t>(c));
}

// One row of the table: the member's description and its accessors (null
// where the member has none).
struct Entry {
    // The rows are the single source of the descriptions: dispatchMembers copies this field out of
    // each one, and invoke takes the expected argument count from it.
    MemberInfo info;
    // The accessors are plain function pointers, which lambdas without captures convert to; a
    // capturing lambda would not fit here. A null pointer is meaningful, because invoke decides
    // from it whether a kind of access is allowed.
    Variant (*get)(RKestrin&);
    // Null for methods and also for read-only properties; invoke tells the two apart by looking at
    // get.
    void (*let)(RKestrin&, const Variant&);
    // The arguments come as a mutable list because some members change what they are given, and
    // their rows write the new value back into the list.
    Variant (*call)(RKestrin&, Args&);
};

constexpr auto kMethod = MemberKind::Method;  // shorthands of the rows below
constexpr auto kProperty = MemberKind::Property;
constexpr auto kReadOnly = MemberKind::ReadOnlyProperty;

// Property rows by storage type.
#define KESTRIN_INT16_PROPERTY(pos, name)                                         \
    Entry {                                                                       \
        {pos, #name, kProperty, 0, #name " As Integer"},                          \
            [](RKestrin& c) { return Variant::integer(c.name()); },               \
            [](RKestrin& c, const Variant& v) { c.name(v.toInteger()); }, nullptr \
    }
// The name serves three times: as the text of the row, as the getter without arguments and as the
// setter with one. A property whose accessors do not share one name, or whose type needs another
// conversion, has to be written out as a full row.
#define KESTRIN_BOOL_PROPERTY(pos, name)                                          \
    Entry {                                                                       \
        {pos, #name, kProperty, 0, #name " As Boolean"},                          \
            [](RKestrin& c) { return Variant::boolean(c.name()); },               \
            [](RKestrin& c, const Variant& v) { c.name(v.toBoolean()); }, nullptr \
    }
#define KESTRIN_TEXT_PROPERTY(pos, name)                                                                     \
    Entry {                                                                                                  \
        {pos, #name, kProperty, 0, #name " As String"}, [](RKestrin& c) { return Variant::text(c.name()); }, \
            [](RKestrin& c, const Variant& v) { c.name(v.toText()); }, nullptr                               \
    }
// Reading yields a long integer, while setting goes through colorFromVariant and so also accepts
// text such as #FF0000.
#define KESTRIN_COLOR_PROPERTY(pos, name)                                                                 \
    Entry {                                                                                               \
        {pos, #name, kProperty, 0, #name " As OLE_COLOR"}, [](RKestrin& c) { return colorOf(c.name()); }, \
            [](RKestrin& c, const Variant& v) { c.name(colorFromVariant(v)); }, nullptr                   \
    }

// The rows in interface order, fixed at compile time.
constexpr std::array<Entry, DISPATCH_MEMBER_COUNT> kEntries = {{
        {{1, "paintBarcode", kMethod, 0, "paintBarcode()"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args&) {
             c.paintBarcode();
             return Variant();
         }},
        {{2, "createCodewords", kMethod, 2, "createCodewords(B As Integer, bs As Bitstring) As Variant"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             // The bit string is passed by reference in the interface, so it is rebuilt from the
             // text, handed to the member as a local and stored back afterwards.
             Bitstring bs(a[1].toText());
             Variant words = arrayOf(c.createCodewords(a[0].toInteger(), bs));
             // Stored only after the call has returned, so a member that throws leaves the
             // caller's argument as it was.
             a[1] = bitsOf(bs);
             return words;
         }},
        {{3, "addStructuredAppend", kMethod, 1, "addStructuredAppend(bs As Bitstring)"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             Bitstring bs(a[0].toText());
             // Works on the local and writes back on the next line, in the same order as
             // createCodewords, so a failure changes no argument.
             c.addStructuredAppend(bs);
             a[0] = bitsOf(bs);
             return Variant();
         }},
        {{4, "encodeBytesAsBinary", kMethod, 1, "encodeBytesAsBinary(B() As Integer) As Bitstring"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) { return bitsOf(c.encodeBytesAsBinary(a[0].toArray())); }},
        {{5, "encodeBytes", kMethod, 4,
          "encodeBytes(B() As Integer, initialSet As Integer, useControlChars As Boolean, addHeader As "
          "Boolean) "
          "As Bitstring"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             // C++ leaves the order in which these conversions run open. If two arguments are bad,
             // either one may be the error that gets reported, so callers should not depend on
             // which.
             return bitsOf(
                 c.encodeBytes(a[0].toArray(), a[1].toInteger(), a[2].toBoolean(), a[3].toBoolean()));
         }},
        {{6, "findCharSet", kMethod, 1, "findCharSet(c As Integer) As Integer"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) { return Variant::integer(c.findCharSet(a[0].toInteger())); }},
        {{7, "findInSet", kMethod, 2, "findInSet(c As Integer, cset As Integer) As Integer"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             // Both arguments go through the 16-bit conversion before the member runs, so a
             // conversion error means that the lookup did not start.
             return Variant::integer(c.findInSet(a[0].toInteger(), a[1].toInteger()));
         }},
        KESTRIN_COLOR_PROPERTY(8, BackColor),
        KESTRIN_COLOR_PROPERTY(9, BarColor),
        KESTRIN_INT16_PROPERTY(10, PreferredConfiguration),
        KESTRIN_TEXT_PROPERTY(11, code),
        {{12, "CodeBinary", kProperty, 0, "CodeBinary() As Integer"},
         [](RKestrin& c) { return Variant::array(c.CodeBinary()); },
         [](RKestrin& c, const Variant& v) { c.CodeBinary(v.toArray()); },
         nullptr},
        KESTRIN_INT16_PROPERTY(13, Margin),
        KESTRIN_INT16_PROPERTY(14, encoding),
        KESTRIN_INT16_PROPERTY(15, ModuleSize),
        KESTRIN_INT16_PROPERTY(16, ErrorCorrectionLevel),
        KESTRIN_BOOL_PROPERTY(17, ProcessTilde),
        KESTRIN_BOOL_PROPERTY(18, Redraw),
        {{19, "paintedWidth", kReadOnly, 0, "paintedWidth As Integer"},
         [](RKestrin& c) { return Variant::integer(c.paintedWidth()); },
         nullptr,
         nullptr},
        {{20, "paintedHeight", kReadOnly, 0, "paintedHeight As Integer"},
         [](RKestrin& c) { return Variant::integer(c.paintedHeight()); },
         nullptr,
         nullptr},
        KESTRIN_BOOL_PROPERTY(21, standAlone),
        {{22, "saveToBMP", kMethod, 1, "saveToBMP(F As String) As Integer"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) { return Variant::integer(c.saveToBMP(a[0].toText())); }},
        {{23, "setSize", kMethod, 2, "setSize(w As Integer, h As Integer)"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             c.setSize(a[0].toInteger(), a[1].toInteger());
             return Variant();
         }},
        KESTRIN_BOOL_PROPERTY(24, AutoConfigurate),
        KESTRIN_BOOL_PROPERTY(25, StructuredAppend),
        KESTRIN_INT16_PROPERTY(26, StructuredAppendCounter),
        KESTRIN_INT16_PROPERTY(27, StructuredAppendIndex),
        KESTRIN_INT16_PROPERTY(28, ConfigurationType),
        KESTRIN_TEXT_PROPERTY(29, FileId),
        KESTRIN_BOOL_PROPERTY(30, ReaderInitilization),
        {{31, "mult", kMethod, 5, "mult(x, y, log, alog, gf) As Integer"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             // The two tables are passed as temporary vectors made from the Variants, and nothing
             // is stored back, so this row leaves its arguments unchanged.
             return Variant::integer(c.mult(a[0].toInteger(), a[1].toInteger(), elementsOf(a[2]),
                                            elementsOf(a[3]), a[4].toInteger()));
         }},
        {{32, "ReedSolomon", kMethod, 5,
          "ReedSolomon(wd, nd As Integer, nc As Integer, gf As Integer, pp As Integer)"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             // ReedSolomon works in place on wd, so it gets a local vector that afterwards
             // replaces the first argument as a whole. Without the write-back the result would be
             // lost, as the member returns nothing.
             std::vector<int16_t> wd = elementsOf(a[0]);
             c.ReedSolomon(wd, a[1].toInteger(), a[2].toInteger(), a[3].toInteger(), a[4].toInteger());
             a[0] = arrayOf(std::move(wd));
             return Variant();
         }},
        {{33, "convertByteArray", kMethod, 1, "convertByteArray(B() As Byte) As Integer()"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             // The Variant carries 16-bit elements while convertByteArray takes unsigned bytes, so
             // the array is narrowed here first.
             std::vector<uint8_t> bytes;
             for (const int16_t e : elementsOf(a[0])) {
                 // The check has to come before the cast, which would wrap silently: 256 would
                 // become 0 and -1 would become 255. The first element out of range ends the call
                 // before the member is reached.
                 if (e < 0 || e > 255) {
                     throwError(ErrorKind::Overflow, "overflow: the byte array element " + std::to_string(e) +
                                                         " is outside 0 to 255");
                 }
                 bytes.push_back(static_cast<uint8_t>(e));
             }
             return arrayOf(c.convertByteArray(bytes));
         }},
        {{34, "encodeBitmap", kMethod, 0, "encodeBitmap()"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args&) {
             c.encodeBitmap();
             return Variant();
         }},
        {{35, "getModeMessage", kMethod, 4,
          "getModeMessage(layers, codewords, compact As Boolean, rune As Integer) As Bitstring"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) {
             // layers and codewords are read as 32-bit values, unlike rune, which takes the 16-bit
             // conversion and its narrower range.
             return bitsOf(
                 c.getModeMessage(a[0].toLong(), a[1].toLong(), a[2].toBoolean(), a[3].toInteger()));
         }},
        KESTRIN_INT16_PROPERTY(36, rune),
        {{37, "applyTilde", kMethod, 1, "applyTilde(code As String) As String"},
         nullptr,
         nullptr,
         [](RKestrin& c, Args& a) { return Variant::text(c.applyTilde(a[0].toText())); }},
        KESTRIN_BOOL_PROPERTY(38, UseBinary),
        KESTRIN_INT16_PROPERTY(39, Compaction),
}};

// Row i holds the member at position i + 1, and every row has the accessors
// its kind needs: findMember(position) and invoke rely on both.
constexpr bool positionsInOrder() {
    // Index 0 must hold position 1 and index 38 position 39. A new row inserted in the middle
    // therefore means renumbering all the rows after it.
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        if (kEntries[i].info.position != static_cast<int16_t>(i + 1)) return false;
    }
    return true;
}
constexpr bool accessorsMatchKinds() {
    for (const Entry& e : kEntries) {
        const bool method = e.info.kind == MemberKind::Method;
        // A method must have call and no get, and a property of either kind must have get and no
        // call. For a method the second test reads true == (get is set), so a stray getter is
        // rejected as well.
        if (method != (e.call != nullptr) || method == (e.get != nullptr)) return false;
        // Only a writable property may have let, and it must have one; a read-only property passes
        // with get alone.
        if ((e.info.kind == MemberKind::Property) != (e.let != nullptr)) return false;
    }
    return true;
}
// Both checks run during compilation, so a misplaced or incomplete row stops the build instead of
// showing up at a call.
static_assert(positionsInOrder(), "dispatch rows out of interface order");
static_assert(accessorsMatchKinds(), "a dispatch row lacks an accessor of its kind");

const std::array<Entry, DISPATCH_MEMBER_COUNT>& table() { return kEntries; }

#undef KESTRIN_INT16_PROPERTY
#undef KESTRIN_BOOL_PROPERTY
#undef KESTRIN_TEXT_PROPERTY
#undef KESTRIN_COLOR_PROPERTY

// Only the position of the given description counts; its other fields are not looked at. Going
// through findMember adds the range check, so a description with position 0 throws instead of
// indexing outside the table.
const Entry& entryOf(const MemberInfo& member) {
    return table()[static_cast<std::size_t>(findMember(member.position).position - 1)];
}

// For calls that do not fit the member's kind or argument count. invoke raises these before its
// try block, so the text names the member once, at the front, and gets no suffix.
[[noreturn]] void misuse(const MemberInfo& m, const std::string& what) {
    throwError(ErrorKind::InvalidArgument, "invalid argument: " + std::string(m.name) + " " + what);
}

// Supplies the verb for the suffix that invoke adds to errors, as in "setting Margin".
const char* doing(InvokeKind kind) {
    switch (kind) {
        case InvokeKind::Method:
            return "calling";
        case InvokeKind::PropertyGet:
            return "reading";
        case InvokeKind::PropertyLet:
            return "setting";
    }
    // Reached only for a value that no case lists; it keeps the function returning a valid string.
    return "using";
}

}  // namespace

// Copied from the table once, at the first call, and kept until the program ends. References to
// its elements, which both findMember overloads return, therefore stay valid for callers to hold.
const std::array<MemberInfo, DISPATCH_MEMBER_COUNT>& dispatchMembers() {
    static const std::array<MemberInfo, DISPATCH_MEMBER_COUNT> members = [] {
        std::array<MemberInfo, DISPATCH_MEMBER_COUNT> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = table()[i].info;
        return out;
    }();
    return members;
}

// Searches the rows in order and ignores case, so "margin" finds Margin. An unknown name throws,
// so the returned reference needs no check.
const MemberInfo& findMember(std::string_view name) {
    for (const MemberInfo& m : dispatchMembers()) {
        if (equalsIgnoringCase(m.name, name)) return m;
    }
    throwError(ErrorKind::InvalidArgument,
               "invalid argument: the control has no member named \"" + std::string(name) + "\"");
}

const MemberInfo& findMember(int16_t position) {
    // Positions count from 1. The test must precede the subtraction and cast below, where position
    // 0 would turn into a huge index.
    if (position < 1 || position > DISPATCH_MEMBER_COUNT) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: member position " +
                                                   std::to_string(position) + " is outside 1 to " +
                                                   std::to_string(DISPATCH_MEMBER_COUNT));
    }
    return dispatchMembers()[static_cast<std::size_t>(position - 1)];
}

// Looks up the row, checks the kind of access and the argument count, and only then runs the
// accessor. args is the caller's own list, and members with by-reference parameters leave their
// results in it.
Variant invoke(RKestrin& control, const MemberInfo& member, InvokeKind kind, Args& args) {
    const Entry& e = entryOf(member);
    const MemberInfo& m = e.info;
    // The count must match exactly, as there are no optional arguments. setSize with one argument
    // gives "setSize takes 2 arguments, got 1".
    const auto expect = [&](std::size_t n) {
        if (args.size() != n) {
            misuse(m, "takes " + std::to_string(n) + (n == 1 ? " argument" : " arguments") + ", got " +
                          std::to_string(args.size()));
        }
    };
    // This first switch only validates. A call that does not fit is refused before any accessor
    // has run, so the control is unchanged.
    switch (kind) {
        case InvokeKind::Method:
            if (!e.call) misuse(m, "is a property, not a method");
            expect(static_cast<std::size_t>(m.arguments));
            break;
        case InvokeKind::PropertyGet:
            if (!e.get) misuse(m, "is a method, not a property");
            expect(0);
            break;
        case InvokeKind::PropertyLet:
            // let is null in two cases, and get separates them: paintedWidth has a getter and is
            // reported as read-only, while setSize has none and is reported as a method.
            if (!e.let) misuse(m, e.get ? "is read-only" : "is a method, not a property");
            expect(1);
            break;
    }
    // Errors of the conversions and of the member itself name the member.
    try {
        switch (kind) {
            case InvokeKind::Method:
                return e.call(control, args);
            case InvokeKind::PropertyGet:
                return e.get(control);
            case InvokeKind::PropertyLet:
                e.let(control, args[0]);
                break;
        }
    } catch (const Error& err) {
        // The kind is kept so that callers can still branch on it; only the text grows, for
        // example by " (setting Margin)". Exceptions of other types pass through unchanged.
        throw Error(err.kind(),
                    std::string(err.what()) + " (" + doing(kind) + " " + std::string(m.name) + ")");
    }
    // Reached after a property was set, which has no result of its own.
    return Variant();
}

Variant invoke(RKestrin& control, std::string_view name, InvokeKind kind, Args& args) {
    return invoke(control, findMember(name), kind, args);
}

Variant getProperty(RKestrin& control, std::string_view name) {
    // invoke takes its list by non-const reference, so even an empty one needs a named variable.
    Args none;
    return invoke(control, name, InvokeKind::PropertyGet, none);
}

void letProperty(RKestrin& control, std::string_view name, const Variant& value) {
    Args one{value};
    invoke(control, name, InvokeKind::PropertyLet, one);
}

// The list is a copy, so changes a method makes to its arguments are lost to the caller. To get
// back the altered bs or wd, call invoke with a list of your own.
Variant callMethod(RKestrin& control, std::string_view name, Args args) {
    return invoke(control, name, InvokeKind::Method, args);
}

void applyAssignment(RKestrin& control, std::string_view assignment) {
    // Splits at the first equals sign, so the value may contain more of them: "code=a=b" sets code
    // to "a=b".
    const std::size_t eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: \"" + std::string(assignment) + "\" is not of the form NAME=VALUE");
    }
    // Only the name is trimmed, and only of spaces; a tab stays part of the name and makes the
    // lookup fail.
    std::string_view name = assignment.substr(0, eq);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: \"" + std::string(assignment) + "\" names no property");
    }
    // The value is passed as text exactly as written, including leading spaces, and may be empty;
    // the property's own setter row converts it. " Margin =12" thus looks up "Margin" and hands
    // over "12".
    letProperty(control, name, Variant::text(std::string(assignment.substr(eq + 1))));
}

// Text that starts with # after trimming is read as a hexadecimal colour. Everything else, other
// text included, takes the ordinary numeric conversion.
OleColor colorFromVariant(const Variant& value) {
    if (value.type() == runtime::VariantType::Text) {
        std::string_view s = value.asText();
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (!s.empty() && s.front() == '#') {
            const std::optional<OleColor> rgb = runtime::parseRgbHex(s.substr(1));
            if (!rgb) {
                throwError(ErrorKind::TypeMismatch, "type mismatch: the text \"" +
                                                        std::string(value.asText()) +
                                                        "\" is not a colour #RRGGBB");
            }
            return *rgb;
        }
    }
    // The signed value is reinterpreted bit for bit, so -1 becomes 0xFFFFFFFF.
    return static_cast<OleColor>(value.toLong());
}

}  // namespace kestrin
