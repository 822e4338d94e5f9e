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

int16_t toInt16(long long value, const char* name) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
        throwError(ErrorKind::Overflow, std::string("overflow: ") + name + " " + std::to_string(value) +
                                            " is outside the 16-bit range");
    }
    return static_cast<int16_t>(value);
}

// The configuration row of size=: an int or a str in the command line's
// --size spellings (an int is read as its decimal text, so 31 is the side
// 31x31), resolved by the request layer; a side that a compact and a
// full-range size share is narrowed by compact=.
int16_t sizeRow(const py::object& size, const py::object& compact) {
    std::string text;
    if (py::isinstance<py::bool_>(size)) {
        throw py::type_error("size must be an int or a str such as '31x31' or '19x19c', not bool");
    } else if (py::isinstance<py::int_>(size)) {
        text = py::str(size).cast<std::string>();
    } else if (py::isinstance<py::str>(size)) {
        text = strArgument(size, "size");
    } else {
        throw py::type_error("size must be an int or a str such as '31x31' or '19x19c'");
    }
    const bool narrowed = py::isinstance<py::bool_>(compact);
    const bool wantCompact = narrowed && compact.cast<bool>();
    return frontend::resolveSize(text, narrowed && wantCompact, narrowed && !wantCompact);
}

}  // namespace

CallOptions parseCallOptions(long long ecc, const py::object& size, const py::object& compact, bool fixedSize,
                             const py::object& compaction, const py::object& eci, bool tilde,
                             const py::object& structuredAppend, bool readerInit, const py::object& gs1,
                             const py::object& charset) {
    CallOptions call;
    EncodeOptions& o = call.encode;
    o.errorCorrectionLevel =
        static_cast<int16_t>(frontend::checkedWhole(frontend::SettingId::Ecc, toInt16(ecc, "ecc")));

    std::optional<int16_t> row;
    if (!size.is_none()) row = sizeRow(size, compact);
    if (row) o.preferredConfiguration = *row;
    if (fixedSize) {
        if (!row) {
            throw frontend::RequestError(frontend::Fault::Missing, frontend::SettingId::FixedSize, "True",
                                         "to say which size", frontend::SettingId::Size);
        }
        o.autoConfigurate = false;
    }
    if (!compact.is_none()) {
        if (!py::isinstance<py::bool_>(compact)) throw py::type_error("compact must be None, True or False");
        const bool wantCompact = compact.cast<bool>();
        o.configurationType = wantCompact ? CONFIGURATION_COMPACT : CONFIGURATION_FULL;
        if (row && isCompactConfiguration(*row) != wantCompact) {
            throw frontend::RequestError(frontend::Fault::Contradiction, frontend::SettingId::Size,
                                         cli::sizeName(*row),
                                         wantCompact ? "contradict: the size is a full-range size, but compact "
                                                       "symbols are asked for"
                                                     : "contradict: the size is a compact size, but full-range "
                                                       "symbols are asked for",
                                         wantCompact ? frontend::SettingId::Compact : frontend::SettingId::Full);
        }
        // The type restriction moves the preferred size, as everywhere.
        if (!row) o.preferredConfiguration = frontend::shiftedPreferredSize(o.preferredConfiguration, wantCompact);
    }

    if (!PyUnicode_Check(compaction.ptr())) {
        throw frontend::RequestError(frontend::Fault::BadValue, frontend::SettingId::Compaction,
                                     py::repr(compaction).cast<std::string>(), "give 'optimal' or 'exact'");
    }
    {
        frontend::SymbolRequest request;
        frontend::assign(request, frontend::SettingId::Compaction, strArgument(compaction, "compaction"));
        o.compaction = request.compaction;
    }

    if (!eci.is_none()) {
        call.rules.eci =
            static_cast<int32_t>(frontend::checkedWhole(frontend::SettingId::Eci, intArgument(eci, "eci")));
    }
    if (!charset.is_none()) {
        const std::string names = strArgument(charset, "charset");
        if (call.rules.eci) {
            throw frontend::RequestError(frontend::Fault::Contradiction, frontend::SettingId::Eci,
                                         std::to_string(*call.rules.eci),
                                         "cannot be combined: the ECI names the one set", frontend::SettingId::Charset,
                                         names);
        }
        call.rules.charsets = cli::parseCharsetList(names);
    }
    call.rules.processTilde = tilde;
    o.processTilde = tilde;

    if (!structuredAppend.is_none()) {
        // (index, count) or (index, count, file_id), as --structured-append.
        const bool sequence = py::isinstance<py::tuple>(structuredAppend) || py::isinstance<py::list>(structuredAppend);
        const std::size_t n = sequence ? py::len(structuredAppend) : 0;
        if (n < 2 || n > 3) throw py::type_error("structured_append must be (index, count) or (index, count, file_id)");
        // Checked by the request layer, as INDEX,COUNT[,ID] is everywhere.
        const long long index = toInt16(intArgument(structuredAppend[py::int_(0)], "structured_append index"),
                                        "structured-append index");
        const long long count = toInt16(intArgument(structuredAppend[py::int_(1)], "structured_append count"),
                                        "structured-append count");
        std::string text = std::to_string(index) + "," + std::to_string(count);
        if (n == 3) text += "," + strArgument(structuredAppend[py::int_(2)], "structured_append file_id");
        frontend::SymbolRequest request;
        frontend::assign(request, frontend::SettingId::StructuredAppend, text);
        o.structuredAppend.enabled = true;
        o.structuredAppend.index = request.structuredAppend->index;
        o.structuredAppend.counter = request.structuredAppend->count;
        if (request.structuredAppend->id) o.structuredAppend.fileId = *request.structuredAppend->id;
    }
    o.readerInitialization = readerInit;

    // gs1=True or "bracketed": "(01)...(10)..."; gs1="raw": GS separators.
    if (py::isinstance<py::bool_>(gs1)) {
        call.gs1 = gs1.cast<bool>();
        if (call.gs1) call.rules.mode = cli::InputMode::Gs1;
    } else if (PyUnicode_Check(gs1.ptr()) && (PyUnicode_CompareWithASCIIString(gs1.ptr(), "bracketed") == 0 ||
                                              PyUnicode_CompareWithASCIIString(gs1.ptr(), "raw") == 0)) {
        call.gs1 = true;
        call.rules.mode = PyUnicode_CompareWithASCIIString(gs1.ptr(), "raw") == 0 ? cli::InputMode::Gs1Raw
                                                                                : cli::InputMode::Gs1;
    } else {
        throwError(ErrorKind::InvalidArgument, "invalid argument: gs1 " + py::repr(gs1).cast<std::string>() +
                                                   " is none of False, True, 'bracketed' and 'raw'");
    }
    if (call.gs1 && call.rules.eci) {
        const bool raw = call.rules.mode == cli::InputMode::Gs1Raw;
        throw frontend::RequestError(frontend::Fault::Contradiction, frontend::SettingId::Eci,
                                     std::to_string(*call.rules.eci),
                                     "cannot be combined: an ECI applies to text or bytes",
                                     raw ? frontend::SettingId::Gs1Raw : frontend::SettingId::Gs1);
    }
    return call;
}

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
            if (cli::eciCharset(segment.eci) == nullptr) {
                throwError(ErrorKind::TypeMismatch, which + ": kestrin does not know the character set of ECI " +
                                                        std::to_string(eci) + "; give the segment as bytes");
            }
            try {
                segment.bytes = cli::convertForEci(utf8, segment.eci);
            } catch (const Error& e) {
                std::string what = e.what();
                const std::string prefix = "message: ";
                if (what.rfind(prefix, 0) == 0) what.erase(0, prefix.size());
                throw Error(e.kind(), which + ": " + what);
            }
        }
        converted.push_back(std::move(segment));
    }
    return segmentsCodeText(converted);
}

MessageView viewMessage(const py::handle& data) {
    MessageView m;
    PyObject* p = data.ptr();
    if (PyUnicode_Check(p)) {
        m.isStr = true;
        if (PyUnicode_READY(p) != 0) throw py::error_already_set();
        if (PyUnicode_KIND(p) == PyUnicode_1BYTE_KIND) {
            // One byte per character: exactly the Latin-1 form.
            m.latin1 = true;
            m.text = std::string_view(static_cast<const char*>(PyUnicode_DATA(p)),
                                      static_cast<std::size_t>(PyUnicode_GET_LENGTH(p)));
            return m;
        }
        Py_ssize_t n = 0;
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
    if (!findTildeFault(message.text)) return;
    // Told in characters of the UTF-8 form; the grammar reads ASCII only, so
    // the same escape is at fault there.
    const std::string utf8 = message.latin1 ? cli::latin1ToUtf8(message.text) : std::string(message.text);
    const auto fault = findTildeFault(utf8);
    throw frontend::RequestError(frontend::Fault::BadEscape, frontend::SettingId::Tilde, "true",
                                 describeTildeFault(utf8, *fault));
}
}  // namespace

std::string_view prepareCode(const MessageView& message, const CallOptions& call, EncodeOptions& options,
                             std::string& storage) {
    if (call.rules.processTilde && !call.gs1) checkEscapes(message);
    if (message.isStr && call.rules.eci && cli::eciCharset(*call.rules.eci) == nullptr) {
        throwError(ErrorKind::TypeMismatch, "eci " + std::to_string(*call.rules.eci) +
                                                ": kestrin does not know the character set of ECI " +
                                                std::to_string(*call.rules.eci) + "; give the message as bytes");
    }
    options.processTilde = call.rules.processTilde;
    if (!call.rules.eci && !call.gs1 && (message.latin1 || !message.isStr)) return message.text;
    cli::MessageRules rules = call.rules;
    if (!call.gs1) rules.mode = message.isStr ? cli::InputMode::Text : cli::InputMode::Bytes;
    std::string utf8;
    std::string_view input = message.text;
    if (message.latin1) {
        // The converters read UTF-8.
        utf8 = cli::latin1ToUtf8(input);
        input = utf8;
    }
    cli::PreparedMessage prepared;
    try {
        prepared = cli::prepareMessage(input, rules);
    } catch (const cli::UsageError& e) {
        throwError(ErrorKind::InvalidArgument, std::string("invalid argument: ") + e.what());
    }
    options.processTilde = prepared.processTilde;
    storage = std::move(prepared.code);
    return storage;
}

}  // namespace kestrin::python
