/*
 * Translates the Python binding's arguments into encoder options and message bytes.
 * parseCallOptions gathers the keyword arguments into a symbol request and returns the encoder
 * options along with the rules for reading messages. prepareCode then applies those rules to a
 * message that viewMessage has exposed as a view, copying or converting only where needed.
 * segmentsCode is a separate path, for messages given as pairs of ECI and content. The views
 * borrow memory, so the Python objects and the caller's storage must outlive them.
 */
#include "call_options.h"

#include <algorithm>
#include <vector>
#include <limits>

#include "arguments.h"
#include "eci_charsets.h"
#include "kestrin/core/error.h"
#include "kestrin/encoder/segments.h"
#include "kestrin/encoder/tilde.h"
#include "request_encoder.h"
#include "settings.h"
#include "setting_values.h"

namespace kestrin::python {

namespace {

// Refuses a value outside -32768..32767 rather than letting the cast wrap it: 65537 would
// otherwise become 1.
int16_t toInt16(long long value, const char* name) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
        throwError(ErrorKind::Overflow, std::string("overflow: ") + name + " " + std::to_string(value) +
                                            " is outside the 16-bit range");
    }
    return static_cast<int16_t>(value);
}

// The text of size=: an int or a str in the command line's --size
// spellings (an int is read as its decimal text, so 31 is the side 31x31).
std::string sizeText(const py::object& size) {
    // Tested before int, because Python's bool is a subclass of int and True would be read as a
    // size of "True".
    if (py::isinstance<py::bool_>(size)) {
        throw py::type_error("size must be an int or a str such as '31x31' or '19x19c', not bool");
    }
    if (py::isinstance<py::int_>(size)) return py::str(size).cast<std::string>();
    if (py::isinstance<py::str>(size)) return strArgument(size, "size");
    throw py::type_error("size must be an int or a str such as '31x31' or '19x19c'");
}

}  // namespace

CallOptions parseCallOptions(long long ecc, const py::object& size, const py::object& compact, bool fixedSize,
                             const py::object& compaction, const py::object& eci, bool tilde,
                             const py::object& structuredAppend, bool readerInit, const py::object& gs1,
                             const py::object& charset) {
    // The keyword arguments become a symbol request, checked and turned into
    // the library's settings by the request layer, as on every surface.
    using frontend::SettingId;
    frontend::SymbolRequest request;
    // Options travel as text, so the request layer parses them itself. An option left at None or
    // False is mostly not assigned at all, which keeps it apart from one the caller gave.
    auto give = [&request](SettingId id, const std::string& text) { frontend::assign(request, id, text); };
    give(SettingId::Ecc, std::to_string(toInt16(ecc, "ecc")));
    if (!size.is_none()) give(SettingId::Size, sizeText(size));
    if (fixedSize) give(SettingId::FixedSize, "true");
    if (!compact.is_none()) {
        if (!py::isinstance<py::bool_>(compact)) throw py::type_error("compact must be None, True or False");
        // False is a choice of its own, the full form, and is assigned as such; None leaves the
        // choice open.
        give(compact.cast<bool>() ? SettingId::Compact : SettingId::Full, "true");
    }
    // A value that is not a str is reported as a bad value for this setting, not as a TypeError,
    // so strArgument below only ever sees a str.
    if (!PyUnicode_Check(compaction.ptr())) {
        throw frontend::RequestError(frontend::Fault::BadValue, SettingId::Compaction,
                                     py::repr(compaction).cast<std::string>(), "give 'optimal' or 'exact'");
    }
    give(SettingId::Compaction, strArgument(compaction, "compaction"));
    if (!eci.is_none()) give(SettingId::Eci, std::to_string(intArgument(eci, "eci")));
    if (!charset.is_none()) give(SettingId::Charset, strArgument(charset, "charset"));
    if (tilde) give(SettingId::Tilde, "true");
    if (!structuredAppend.is_none()) {
        // (index, count) or (index, count, file_id), as INDEX,COUNT[,ID].
        const bool sequence = py::isinstance<py::tuple>(structuredAppend) || py::isinstance<py::list>(structuredAppend);
        // Anything but a tuple or list counts as length 0 and so meets the same error as a wrong
        // length.
        const std::size_t n = sequence ? py::len(structuredAppend) : 0;
        if (n < 2 || n > 3) throw py::type_error("structured_append must be (index, count) or (index, count, file_id)");
        const long long index = toInt16(intArgument(structuredAppend[py::int_(0)], "structured_append index"),
                                        "structured-append index");
        const long long count = toInt16(intArgument(structuredAppend[py::int_(1)], "structured_append count"),
                                        "structured-append count");
        // (2, 5, "A") becomes "2,5,A".
        std::string text = std::to_string(index) + "," + std::to_string(count);
        if (n == 3) text += "," + strArgument(structuredAppend[py::int_(2)], "structured_append file_id");
        give(SettingId::StructuredAppend, text);
    }
    if (readerInit) give(SettingId::ReaderInit, "true");
    // gs1=True or "bracketed": "(01)...(10)..."; gs1="raw": GS separators.
    if (py::isinstance<py::bool_>(gs1)) {
        // False assigns nothing, the same as leaving GS1 off.
        if (gs1.cast<bool>()) give(SettingId::Gs1, "true");
    } else if (PyUnicode_Check(gs1.ptr()) && (PyUnicode_CompareWithASCIIString(gs1.ptr(), "bracketed") == 0 ||
                                              PyUnicode_CompareWithASCIIString(gs1.ptr(), "raw") == 0)) {
        give(PyUnicode_CompareWithASCIIString(gs1.ptr(), "raw") == 0 ? SettingId::Gs1Raw : SettingId::Gs1, "true");
    } else {
        throwError(ErrorKind::InvalidArgument, "invalid argument: gs1 " + py::repr(gs1).cast<std::string>() +
                                                   " is none of False, True, 'bracketed' and 'raw'");
    }
    // Runs once every option has been assigned, and before the request is read below.
    frontend::finishRequest(request);

    CallOptions call;
    call.encode = frontend::encodeOptions(request);
    // Kept as a flag of its own because prepareCode treats both GS1 forms alike: no escape check,
    // and the input mode stays as requested.
    call.gs1 = request.mode == cli::InputMode::Gs1 || request.mode == cli::InputMode::Gs1Raw;
    call.rules.mode = request.mode;
    call.rules.eci = request.eci;
    call.rules.processTilde = request.tilde;
    call.rules.charsets = request.charsets;
    return call;
}

// Converts each pair to bytes in the character set of its ECI, then has the whole list written as
// one code text. Errors name the segment by its position, counted from 1. Bytes are taken as they
// stand; only a str is converted.
std::string segmentsCode(const py::object& segments) {
    std::vector<Segment> converted;
    std::size_t n = 0;
    for (const py::handle item : segments) {
        ++n;
        const auto pair = py::reinterpret_borrow<py::object>(item);
        if (!py::isinstance<py::tuple>(pair) || py::len(pair) != 2) {
            throw py::type_error("each segment must be an (eci, str | bytes) pair");
        }
        const py::tuple t = pair.cast<py::tuple>();
        const std::string which = "segment " + std::to_string(n);
        const long long eci = intArgument(t[0], (which + " ECI").c_str());
        // The limits come from the settings table, so segments and the eci option share one range.
        // The check precedes the cast to 32 bits, which could otherwise alter a large value.
        const auto& eciRow = frontend::settingRow(frontend::SettingId::Eci);
        if (eci < eciRow.lo || eci > eciRow.hi) {
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: " + which + ": ECI " + std::to_string(eci) + " is out of range " +
                           std::to_string(eciRow.lo) + ".." + std::to_string(eciRow.hi));
        }
        const MessageView text = viewMessage(t[1]);
        Segment segment;
        segment.eci = static_cast<int32_t>(eci);
        if (!text.isStr) {
            segment.bytes = std::string(text.text);
        } else {
            const std::string utf8 = text.latin1 ? cli::latin1ToUtf8(text.text) : std::string(text.text);
            // A str can only be encoded when the character set is known; bytes with the same ECI
            // are accepted.
            if (cli::eciCharset(segment.eci) == nullptr) {
                throwError(ErrorKind::TypeMismatch, which + ": kestrin does not know the character set of ECI " +
                                                        std::to_string(eci) + "; give the segment as bytes");
            }
            try {
                segment.bytes = cli::convertForEci(utf8, segment.eci);
            } catch (const Error& e) {
                std::string what = e.what();
                // The converter's own prefix gives way to the segment's name, so "message: x" in
                // the second segment reads "segment 2: x". The error kind is kept.
                const std::string prefix = "message: ";
                if (what.rfind(prefix, 0) == 0) what.erase(0, prefix.size());
                throw Error(e.kind(), which + ": " + what);
            }
        }
        converted.push_back(std::move(segment));
    }
    return segmentsCodeText(converted);
}

// Exposes a message's bytes, without copying where possible. For str and bytes the view points
// into the Python object, which must stay alive as long as the view is used. isStr and latin1 tell
// prepareCode how to read the bytes.
MessageView viewMessage(const py::handle& data) {
    MessageView m;
    PyObject* p = data.ptr();
    if (PyUnicode_Check(p)) {
        m.isStr = true;
        // A legacy str may not have its compact form yet, and the kind and data macros require it.
        if (PyUnicode_READY(p) != 0) throw py::error_already_set();
        // Plain ASCII is stored this way too, so it is also marked latin1.
        if (PyUnicode_KIND(p) == PyUnicode_1BYTE_KIND) {
            // One byte per character: exactly the Latin-1 form.
            m.latin1 = true;
            m.text = std::string_view(static_cast<const char*>(PyUnicode_DATA(p)),
                                      static_cast<std::size_t>(PyUnicode_GET_LENGTH(p)));
            return m;
        }
        Py_ssize_t n = 0;
        // The UTF-8 buffer is cached inside the str object and lives as long as it does.
        const char* utf8 = PyUnicode_AsUTF8AndSize(p, &n);
        if (utf8 == nullptr) throw py::error_already_set();
        m.text = std::string_view(utf8, static_cast<std::size_t>(n));
        return m;
    }
    if (PyBytes_Check(p)) {
        m.text = std::string_view(PyBytes_AS_STRING(p), static_cast<std::size_t>(PyBytes_GET_SIZE(p)));
        return m;
    }
    if (PyByteArray_Check(p)) {
        // A bytearray can be changed or resized by Python code, so its contents are copied. Shared
        // ownership keeps the view valid when the MessageView itself is copied.
        m.copy = std::make_shared<const std::string>(PyByteArray_AS_STRING(p),
                                                     static_cast<std::size_t>(PyByteArray_GET_SIZE(p)));
        m.text = *m.copy;
        return m;
    }
    throw py::type_error(std::string("a message must be str or bytes, not ") + Py_TYPE(p)->tp_name);
}

namespace {

// tilde=True reads the escapes the caller wrote by the command line's strict
// grammar; a GS1 element string has none of its own.
void checkEscapes(const MessageView& message) {
    // Runs on the stored bytes, so a message without a fault costs no conversion.
    if (!findTildeFault(message.text)) return;
    // Told in characters of the UTF-8 form; the grammar reads ASCII only, so
    // the same escape is at fault there.
    const std::string utf8 = message.latin1 ? cli::latin1ToUtf8(message.text) : std::string(message.text);
    const auto fault = findTildeFault(utf8);
    throw frontend::RequestError(frontend::Fault::BadEscape, frontend::SettingId::Tilde, "true",
                                 describeTildeFault(utf8, *fault));
}
}  // namespace

// Returns the text to encode and sets options.processTilde to match. The result points either into
// the message or into storage, so both must outlive it; storage is written only when the message
// had to be converted.
std::string_view prepareCode(const MessageView& message, const CallOptions& call, EncodeOptions& options,
                             std::string& storage) {
    if (call.rules.processTilde && !call.gs1) checkEscapes(message);
    // Bytes are let through with an unknown ECI, since they need no conversion from characters.
    if (message.isStr && call.rules.eci && cli::eciCharset(*call.rules.eci) == nullptr) {
        throwError(ErrorKind::TypeMismatch, "eci " + std::to_string(*call.rules.eci) +
                                                ": kestrin does not know the character set of ECI " +
                                                std::to_string(*call.rules.eci) + "; give the message as bytes");
    }
    options.processTilde = call.rules.processTilde;
    // The short path: with neither ECI nor GS1, bytes and Latin-1 text already hold one byte per
    // character and are returned uncopied. A str with characters beyond Latin-1 goes on to the
    // converter.
    if (!call.rules.eci && !call.gs1 && (message.latin1 || !message.isStr)) return message.text;
    // A copy, because call is shared and the mode may change with each message.
    cli::MessageRules rules = call.rules;
    // Outside GS1 the Python type decides whether the input is text or raw bytes, whatever mode
    // the request carried.
    if (!call.gs1) rules.mode = message.isStr ? cli::InputMode::Text : cli::InputMode::Bytes;
    std::string utf8;
    std::string_view input = message.text;
    if (message.latin1) {
        // The converters read UTF-8.
        utf8 = cli::latin1ToUtf8(input);
        // utf8 is declared outside this block so that the view stays valid through the conversion
        // below.
        input = utf8;
    }
    cli::PreparedMessage prepared;
    try {
        prepared = cli::prepareMessage(input, rules);
    } catch (const cli::UsageError& e) {
        // Usage errors from the command-line layer are turned into the library's own error kind.
        throwError(ErrorKind::InvalidArgument, std::string("invalid argument: ") + e.what());
    }
    // Replaces the value set above, as the preparation decides whether tildes are still to be
    // processed in the code it returns.
    options.processTilde = prepared.processTilde;
    // Moved to the caller's string first, since prepared is destroyed on return and a view into it
    // would dangle.
    storage = std::move(prepared.code);
    return storage;
}

}  // namespace kestrin::python
