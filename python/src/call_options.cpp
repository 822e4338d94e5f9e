#include "call_options.h"

#include <algorithm>
#include <vector>
#include <limits>

#include "arguments.h"
#include "eci_charsets.h"
#include "kestrin/core/error.h"
#include "kestrin/encoder/segments.h"
#include "options.h"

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
// 31x31).  A side that a compact and a full-range size share is narrowed by
// compact=, as --compact and --full narrow it.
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
    std::vector<int16_t> rows = cli::sizeRows(text);
    if (rows.size() > 1 && py::isinstance<py::bool_>(compact)) {
        const bool wantCompact = compact.cast<bool>();
        std::erase_if(rows, [&](int16_t r) { return isCompactConfiguration(r) != wantCompact; });
    }
    if (rows.size() > 1) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: size '" + text +
                                                   "': a compact and a full-range symbol both have that side; "
                                                   "give '" + cli::sizeName(rows[0]) + "' or '" +
                                                   cli::sizeName(rows[1]) + "', or compact=True or False");
    }
    if (rows.empty()) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: size '" + text +
                       "' names no symbol size; give it as the command line's --size does "
                       "(e.g. '15x15c', '19x19', '151x151', 'row:7')");
    }
    return rows.front();
}

}  // namespace

CallOptions parseCallOptions(long long ecc, const py::object& size, const py::object& compact, bool fixedSize,
                             const py::object& compaction, const py::object& eci, bool tilde,
                             const py::object& structuredAppend, bool readerInit, const py::object& gs1,
                             const py::object& charset) {
    CallOptions call;
    EncodeOptions& o = call.encode;
    o.errorCorrectionLevel = toInt16(ecc, "ecc");

    std::optional<int16_t> row;
    if (!size.is_none()) row = sizeRow(size, compact);
    if (row) o.preferredConfiguration = *row;
    if (fixedSize) {
        if (!row) throwError(ErrorKind::InvalidArgument, "invalid argument: fixed_size needs size= to say which size");
        o.autoConfigurate = false;
    }
    if (!compact.is_none()) {
        if (!py::isinstance<py::bool_>(compact)) throw py::type_error("compact must be None, True or False");
        const bool wantCompact = compact.cast<bool>();
        o.configurationType = wantCompact ? CONFIGURATION_COMPACT : CONFIGURATION_FULL;
        if (row && isCompactConfiguration(*row) != wantCompact) {
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: size '" + cli::sizeName(*row) + "' is " +
                           (wantCompact ? "a full-range size, but compact=True asks for compact symbols"
                                        : "a compact size, but compact=False asks for full-range symbols"));
        }
        // The preferred size is taken whenever it is large enough, whatever
        // the type, so without size= it moves to a size of the type asked
        // for, as the command line's --compact and --full do.
        if (!row) {
            const int16_t p = std::max<int16_t>(o.preferredConfiguration, 0);
            if (wantCompact && !isCompactConfiguration(p)) {
                o.preferredConfiguration =
                    p < CONFIGURATION_31X31 ? static_cast<int16_t>(p + 1)
                                            : static_cast<int16_t>(CONFIGURATION_15X15_COMPACT);
            } else if (!wantCompact && isCompactConfiguration(p)) {
                o.preferredConfiguration = static_cast<int16_t>(p + 1);
            }
        }
    }

    const bool isStr = PyUnicode_Check(compaction.ptr());
    if (isStr && PyUnicode_CompareWithASCIIString(compaction.ptr(), "optimal") == 0) {
        o.compaction = Compaction::Optimal;
    } else if (isStr && PyUnicode_CompareWithASCIIString(compaction.ptr(), "exact") == 0) {
        o.compaction = Compaction::Exact;
    } else {
        throwError(ErrorKind::InvalidArgument, "invalid argument: compaction " +
                                                   py::repr(compaction).cast<std::string>() +
                                                   " is neither 'optimal' nor 'exact'");
    }

    if (!eci.is_none()) {
        const long long n = intArgument(eci, "eci");
        if (n < 0 || n > 999999) {
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: ECI " + std::to_string(n) + " is outside 0 to 999999");
        }
        call.rules.eci = static_cast<int32_t>(n);
    }
    if (!charset.is_none()) {
        if (call.rules.eci) {
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: eci and charset cannot be combined: eci names the one set");
        }
        try {
            call.rules.charsets = cli::parseCharsetList(strArgument(charset, "charset"));
        } catch (const cli::UsageError& e) {
            throwError(ErrorKind::InvalidArgument, std::string("invalid argument: ") + e.what());
        }
    }
    call.rules.processTilde = tilde;
    o.processTilde = tilde;

    if (!structuredAppend.is_none()) {
        // (index, count) or (index, count, file_id), as --structured-append.
        const bool sequence = py::isinstance<py::tuple>(structuredAppend) || py::isinstance<py::list>(structuredAppend);
        const std::size_t n = sequence ? py::len(structuredAppend) : 0;
        if (n < 2 || n > 3) throw py::type_error("structured_append must be (index, count) or (index, count, file_id)");
        o.structuredAppend.enabled = true;
        o.structuredAppend.index =
            toInt16(intArgument(structuredAppend[py::int_(0)], "structured_append index"), "structured-append index");
        o.structuredAppend.counter =
            toInt16(intArgument(structuredAppend[py::int_(1)], "structured_append count"), "structured-append count");
        if (n == 3) o.structuredAppend.fileId = strArgument(structuredAppend[py::int_(2)], "structured_append file_id");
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
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: gs1 and eci cannot be combined: a GS1 element string is plain ASCII");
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
        Segment segment = cli::segmentOf(eci, viewMessage(t[1]), which);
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

}  // namespace kestrin::python
