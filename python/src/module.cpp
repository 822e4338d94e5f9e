// The native part of the Python package kestrin: encode, rune, encode_many,
// the Symbol class and the error classes.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "call_options.h"
#include "errors.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/series.h"
#include "kestrin/kestrin.h"
#include "kestrin/picture/atomic_file.h"
#include "kestrin/stages.h"
#include "setting_values.h"
#include "settings.h"
#include "picture_defaults.h"
#include "render.h"
#include "request_encoder.h"
#include "symbol_object.h"
#include "too_long.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace kestrin::python {

namespace {

// ---- running work on all cores ------------------------------------------

unsigned threadCount(const py::object& threads, std::size_t items) {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    if (!threads.is_none()) {
        // Reads a Python object and may throw, so the callers work out the count before they let
        // the GIL go. The range is checked even where the cap below would lower the number anyway.
        const long long asked = intArgument(threads, "threads");
        if (asked < 1 || asked > 1024) {
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: threads " + std::to_string(asked) + " is outside 1 to 1024");
        }
        n = static_cast<unsigned>(asked);
    }
    // Small batches are not worth a thread per core.
    const std::size_t useful = std::max<std::size_t>(1, items / 16);
    // One thread per 16 whole items, and at least one: 100 items give at most 6 threads, and fewer
    // than 32 run on the caller's thread alone. The cap holds for an explicit threads= too, which
    // is therefore an upper limit.
    return static_cast<unsigned>(std::min<std::size_t>(n, useful));
}

// fn(i) for every i below n, on `threads` threads (the caller's among them).
template <typename Fn>
void parallelFor(std::size_t n, unsigned threads, Fn fn) {
    // The threads share one counter and take the next index when they are done with the last, so a
    // slow item does not hold up a fixed share of the work. An index goes to exactly one thread,
    // which lets callers write to slot i of a vector without a lock as long as nobody resizes it.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < n; i = next++) fn(i);
    };
    // An exception that leaves work() on a pool thread ends the process, so fn has to catch what
    // it expects to fail, as encodeMany and writeFiles do.
    std::vector<std::thread> pool;
    pool.reserve(threads > 0 ? threads - 1 : 0);
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // Returning only after the joins makes the results written by fn visible to the caller, and
    // keeps `next` and `fn`, which work refers to, alive while they are in use.
    for (std::thread& t : pool) t.join();
}

// ---- encoding ------------------------------------------------------------

// A message too long for the symbol, in the facts every front end gives:
// how many of its characters (or bytes) fit is found by encoding prefixes
// of the message as prepareCode makes them.
[[noreturn]] void refuseTooLong(const Error& e, const MessageView& message, const CallOptions& call,
                                std::string_view code, const EncodeOptions& options) {
    // A str's Latin-1 form and bytes hold a character a byte; other text is UTF-8.
    const bool byteUnits = !message.isStr || message.latin1;
    cli::PrefixCheck fits;
    if (!call.gs1) {
        fits = [&](std::string_view text) -> std::optional<bool> {
            MessageView prefix = message;
            prefix.text = text;
            try {
                // Starts again from call.encode and not from `options`, which prepareCode may
                // already have adjusted for the whole message.
                EncodeOptions probe = call.encode;
                std::string storage;
                const std::string_view prefixCode = prepareCode(prefix, call, probe, storage);
                return cli::fitsSymbol(prefixCode, probe);
            } catch (const std::exception&) {
                return std::nullopt;  // a cut inside an escape
            }
        };
    }
    auto facts = cli::measureInput(message.text, byteUnits, !message.isStr, fits, code, options, e.what());
    if (!facts) throw e;
    throw cli::TooLongError(std::move(*facts), cli::Surface::Python);
}

// Encodes one message without touching Python, so encodeOne calls it with the GIL released and
// encodeMany from several threads at once. `call` is shared between those threads and stays const;
// whatever differs per message lives in the local options and storage.
SymbolObject encodeMessage(const MessageView& message, const CallOptions& call) {
    EncodeOptions options = call.encode;
    // Declared outside the try block because code may point into it, and refuseTooLong still reads
    // code in the handler.
    std::string storage;
    const std::string_view code = prepareCode(message, call, options, storage);
    try {
        // The -1 marks a symbol that is not a Rune: Symbol.rune gives None for a negative value.
        return SymbolObject(encode(code, options), -1, call.encode.errorCorrectionLevel);
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::MessageTooLong) throw;
        refuseTooLong(e, message, call, code, options);
    }
}

// Shared by encodeOne, encodeSeriesList and encodeMany, so that the options keep one order.
// pybind11 pairs names with parameters by position: the "ecc"_a to "charset"_a entries of each
// m.def below must follow this order, or a value lands in the wrong option. Plain objects are
// taken so that the type checks and the wording of errors stay with this package and not with
// pybind11's overload message.
#define KESTRIN_OPTION_PARAMETERS                                                                          \
    const py::object &ecc, const py::object &size, const py::object &compact, const py::object &fixedSize, \
        const py::object &compaction, const py::object &eci, const py::object &tilde,                   \
        const py::object &structuredAppend, const py::object &readerInit, const py::object &gs1,         \
        const py::object &charset
// Uses the parameter names above, in the order parseCallOptions takes them. It reads Python
// objects, so it has to be expanded with the GIL held.
#define KESTRIN_OPTION_ARGUMENTS                                                                            \
    intArgument(ecc, "ecc"), size, compact, boolArgument(fixedSize, "fixed_size"), compaction, eci,        \
        boolArgument(tilde, "tilde"), structuredAppend, boolArgument(readerInit, "reader_init"), gs1, charset

SymbolObject encodeOne(const py::object& data, KESTRIN_OPTION_PARAMETERS, const py::object& segments) {
    const CallOptions call = parseCallOptions(KESTRIN_OPTION_ARGUMENTS);
    if (!segments.is_none()) {
        if (!data.is_none()) throw py::type_error("give the message as data or as segments, not both");
        if (call.gs1) throwError(ErrorKind::InvalidArgument, "invalid argument: gs1 and segments cannot be combined");
        const std::string code = segmentsCode(segments);
        EncodeOptions options = call.encode;
        options.processTilde = true;  // the segments' code text marks each ECI with ~E
        py::gil_scoped_release unlocked;
        return SymbolObject(encode(code, options), -1, options.errorCorrectionLevel);
    }
    if (data.is_none()) throw py::type_error("encode() needs a message: data, or segments=[(eci, text), ...]");
    const MessageView message = viewMessage(data);
    // message may point into data's own buffer; the reference held by the caller's argument keeps
    // it valid until the return.
    py::gil_scoped_release unlocked;
    return encodeMessage(message, call);
}

// The message as a structured-append series (kestrin/encoder/series.h).
py::list encodeSeriesList(const py::object& data, const py::object& count, const py::object& fileId,
                          KESTRIN_OPTION_PARAMETERS) {
    const CallOptions call = parseCallOptions(KESTRIN_OPTION_ARGUMENTS);
    if (!structuredAppend.is_none()) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: encode_series writes the structured-append headers itself; drop "
                   "structured_append");
    }
    SeriesOptions series;
    // Clamped before the cast so that a large count cannot wrap into a valid one: 65538 would
    // become 2 as an int16_t, whereas 27 is still outside the 2 to 26 a series can have.
    if (!count.is_none()) series.count = static_cast<int16_t>(std::clamp<long long>(intArgument(count, "count"), -1, 27));
    if (!fileId.is_none()) series.fileId = strArgument(fileId, "file_id");
    const MessageView message = viewMessage(data);
    std::vector<Symbol> symbols;
    {
        // The inner block ends the release before py::list and py::cast below, which need the GIL;
        // symbols is declared outside to carry the result over.
        py::gil_scoped_release unlocked;
        EncodeOptions options = call.encode;
        std::string storage;
        const std::string_view code = prepareCode(message, call, options, storage);
        symbols = encodeSeries(code, options, series);
    }
    py::list out;
    for (Symbol& s : symbols) out.append(py::cast(SymbolObject(std::move(s), -1, call.encode.errorCorrectionLevel)));
    return out;
}

// The value is checked against the Rune setting as a wide integer before it is narrowed to
// int16_t, so a large number is refused and not wrapped. It travels in options.rune, and the
// symbol keeps it for Symbol.rune and the repr.
SymbolObject runeSymbol(const py::object& value) {
    const long long n = frontend::checkedWhole(frontend::SettingId::Rune, intArgument(value, "n"));
    EncodeOptions options;
    options.rune = static_cast<int16_t>(n);
    py::gil_scoped_release unlocked;
    return SymbolObject(encode("", options), static_cast<int>(n), options.errorCorrectionLevel);
}

// What a worker leaves for the thread that holds the GIL: either symbol is set, or error and kind
// say why not. No Python object is made in a worker. kind starts as InvalidArgument because two of
// the handlers in encodeMany fill in the text alone.
struct Outcome {
    std::optional<SymbolObject> symbol;
    ErrorKind kind = ErrorKind::InvalidArgument;
    std::string error;
    std::optional<cli::TooLongFacts> tooLong;  // the figures of a message too long
};

bool returnErrors(const py::object& value) {
    const std::string errors = strArgument(value, "errors");
    if (errors == "raise") return false;
    if (errors == "return") return true;
    throwError(ErrorKind::InvalidArgument, "invalid argument: errors '" + errors + "' is neither 'raise' nor 'return'");
}

// Collects views of the messages with the GIL held, encodes them on the threads without it, then
// builds the list with it held again. A message of a wrong type raises in the first step whatever
// errors= says, since viewMessage runs outside the workers' try block. With errors='raise' the
// whole batch is still encoded before the failure is raised.
py::list encodeMany(const py::iterable& messages, const py::object& threads, const py::object& errors,
                    KESTRIN_OPTION_PARAMETERS) {
    const bool keepErrors = returnErrors(errors);
    const CallOptions call = parseCallOptions(KESTRIN_OPTION_ARGUMENTS);
    // The messages stay referenced here while the threads read them.
    std::vector<py::object> held;
    std::vector<MessageView> views;
    for (const py::handle item : messages) {
        views.push_back(viewMessage(item));
        // An iterator may hand out objects nobody else keeps, for example from a generator;
        // without this reference the view would be left dangling at the next step.
        held.push_back(py::reinterpret_borrow<py::object>(item));
    }
    std::vector<Outcome> outcomes(views.size());
    const unsigned n = threadCount(threads, views.size());
    {
        py::gil_scoped_release unlocked;
        parallelFor(views.size(), n, [&](std::size_t i) {
            // Failures are turned into data here, since an exception that left the lambda on a
            // pool thread would end the process. TooLongError is listed before Error so that its
            // figures are kept.
            try {
                outcomes[i].symbol.emplace(encodeMessage(views[i], call));
            } catch (const cli::TooLongError& e) {
                outcomes[i].kind = e.kind();
                outcomes[i].error = e.what();
                outcomes[i].tooLong = e.facts();
            } catch (const Error& e) {
                outcomes[i].kind = e.kind();
                outcomes[i].error = e.what();
            } catch (const frontend::RequestError& e) {
                outcomes[i].error = e.wording(cli::Surface::Python);
            } catch (const std::exception& e) {
                outcomes[i].error = e.what();
            }
        });
    }
    py::list out(outcomes.size());
    // Goes by index and not by time of failure, so the lowest index is the one raised: if messages
    // 7 and 3 fail, "message 3: " is reported even when 7 failed first.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        Outcome& o = outcomes[i];
        if (o.symbol) {
            out[i] = py::cast(std::move(*o.symbol));
        } else if (keepErrors) {
            out[i] = errorObject(o.kind, o.error, o.tooLong ? &*o.tooLong : nullptr);
        } else if (o.tooLong) {
            throw cli::TooLongError(*o.tooLong, "message " + std::to_string(i) + ": " + o.error);
        } else {
            throw Error(o.kind, "message " + std::to_string(i) + ": " + o.error);
        }
    }
    return out;
}

// ---- pictures ------------------------------------------------------------

runtime::OleColor colourOf(const py::object& value, const char* name) {
    // A str goes through the command line's colour reader, a tuple or list through the channel
    // check, and anything else is a TypeError. name is the keyword argument's name, used in the
    // messages.
    if (py::isinstance<py::str>(value)) {
        const std::string text = strArgument(value, name);
        if (const auto c = cli::parseColour(text, false)) return c->rgb;
        throw frontend::RequestError(frontend::Fault::BadColour,
                                     std::string_view(name) == "bg" ? frontend::SettingId::Bg : frontend::SettingId::Fg,
                                     text, "not a colour; give one such as '#003366', or (r, g, b)");
    }
    if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
        std::vector<long long> parts;
        static const char* const channels[] = {" red", " green", " blue"};
        for (const py::handle part : value) {
            // Names the channel for the error text, such as "fg green" for the second value. The
            // index stops at 2, so a fourth value is called blue and does not read past the array.
            const std::string which = name + std::string(channels[std::min<std::size_t>(parts.size(), 2)]);
            parts.push_back(intArgument(part, which.c_str()));
            if (parts.size() > 3) break;
        }
        // The range is checked before the casts, which would turn 256 into 0. (0, 51, 102) passes
        // and is the same colour as '#003366'.
        if (parts.size() == 3 && std::all_of(parts.begin(), parts.end(), [](long long v) { return v >= 0 && v <= 255; })) {
            return runtime::oleColor(static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                                     static_cast<uint8_t>(parts[2]));
        }
        throwError(ErrorKind::InvalidArgument,
                   std::string("invalid argument: ") + name + " must be three values 0 to 255 (red, green, blue)");
    }
    throw py::type_error(std::string(name) + " must be a str such as '#003366' or an (r, g, b) tuple");
}

PictureStyle styleOf(const py::object& module, const py::object& quietZone, const py::object& fg, const py::object& bg) {
    PictureStyle s;
    // Narrows to int without wrapping: 4294967300 would become 4 in a plain cast but ends as
    // 1,000,000 here, and any negative number as -1, so a wild value stays recognisable as one.
    // The range itself is not judged here.
    auto clamp = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -1, 1'000'000)); };
    s.module = clamp(intArgument(module, "module"));
    s.quietZone = clamp(intArgument(quietZone, "quiet_zone"));
    s.dark = colourOf(fg, "fg");
    s.light = colourOf(bg, "bg");
    return s;
}

#define KESTRIN_STYLE_PARAMETERS \
    const py::object &module, const py::object &quietZone, const py::object &fg, const py::object &bg

py::bytes toPng(const SymbolObject& s, KESTRIN_STYLE_PARAMETERS) {
    const PictureStyle style = styleOf(module, quietZone, fg, bg);
    // Fetched with the GIL held, because the first call may build the modules and another Python
    // thread could ask for the same symbol. After that they are only read, so rendering can go
    // without the GIL; s stays alive through the caller's reference.
    const cli::ModuleGrid& grid = s.grid();
    std::string png;
    {
        py::gil_scoped_release unlocked;
        png = renderPng(grid, style);
    }
    return py::bytes(png);
}

std::string toSvg(const SymbolObject& s, KESTRIN_STYLE_PARAMETERS) {
    const PictureStyle style = styleOf(module, quietZone, fg, bg);
    const cli::ModuleGrid& grid = s.grid();
    py::gil_scoped_release unlocked;
    return renderSvg(grid, style);
}

// ---- files ---------------------------------------------------------------

// A path's bytes as the system takes them (os.fsencode), so that any name
// the file system allows can be given.  The system reads a name up to its
// first NUL, so a name holding one would be written under the part before
// it: it is refused.
std::string pathBytes(const py::handle& path) {
    // os.fsencode accepts str, bytes and path objects and raises TypeError for the rest. The cast
    // copies the resulting bytes as they are, with no UTF-8 decoding.
    const std::string name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    if (name.find('\0') != std::string::npos) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: the path '" + shownValue(name, 120) + "' holds a NUL character");
    }
    return name;
}

// Writes every (path, bytes) pair through the command line's file writer,
// on `threads` threads without the GIL, and syncs them to disk together at
// the end.  Each file succeeds or fails alone: the result holds None for a
// written file and the error's text for one that was not.  IoError when the
// final sync reports a failed write-back.
py::list writeFiles(const py::iterable& files, const py::object& threads) {
    std::vector<py::object> held;  // the bytes objects the views point into
    std::vector<std::string> names;
    std::vector<std::string_view> contents;
    std::vector<std::string> errors;
    for (const py::handle item : files) {
        if (!py::isinstance<py::tuple>(item) || py::len(item) != 2) {
            throw py::type_error("each file must be a (path, bytes) pair");
        }
        const py::object data = item[py::int_(1)];
        if (!PyBytes_Check(data.ptr())) {
            throw py::type_error(std::string("a file's content must be bytes, not ") + Py_TYPE(data.ptr())->tp_name);
        }
        std::string error;
        std::string name;
        // A refused path is recorded as this file's error and the others go on. Only the library's
        // Error is caught: a path of a wrong type raises from os.fsencode and ends the call before
        // any file is written.
        try {
            name = pathBytes(item[py::int_(0)]);
        } catch (const Error& e) {
            error = e.what();
        }
        // Each pass adds exactly one entry to all four vectors, so index i means the same file in
        // each.
        names.push_back(std::move(name));
        errors.push_back(std::move(error));
        contents.emplace_back(PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())));
        held.push_back(data);
    }
    const unsigned n = threadCount(threads, names.size());
    {
        py::gil_scoped_release unlocked;
        // One writer serves all the threads, and finish() may only run once parallelFor has joined
        // them. An error thrown by finish() takes the place of the whole result list.
        runtime::FileWriter writer(runtime::FileWriter::Sync::AtEnd);
        parallelFor(names.size(), n, [&](std::size_t i) {
            if (!errors[i].empty()) return;
            try {
                writer.write(names[i], contents[i]);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
        writer.finish();
    }
    py::list out(errors.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (errors[i].empty()) {
            out[i] = py::none();
        } else {
            auto text = py::reinterpret_steal<py::object>(
                PyUnicode_DecodeUTF8(errors[i].data(), static_cast<Py_ssize_t>(errors[i].size()), "replace"));
            if (!text) throw py::error_already_set();
            out[i] = std::move(text);
        }
    }
    return out;
}

// A number or a length as the setting table reads it: "58.42", "10mm".
std::string settingText(const py::object& value, const char* name, bool length) {
    // bool is a subclass of int in Python, so True would pass as the number 1 unless it is turned
    // away first. A str is taken for lengths only; dpi has to be a number.
    if (py::isinstance<py::bool_>(value) ||
        !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value) || (length && py::isinstance<py::str>(value)))) {
        throw py::type_error(std::string(name) + (length ? " must be a str such as '10mm' or a number of pixels, not "
                                                         : " must be a number, not ") +
                             Py_TYPE(value.ptr())->tp_name);
    }
    // Python's own str() gives the text, so 300 becomes "300" and 58.42 becomes "58.42", the
    // shortest form that reads back as the same float.
    return py::str(value).cast<std::string>();
}

// Settles the path and format first, then the settings, then the scale, and writes last, so a
// refused argument leaves the file untouched.
py::object save(const SymbolObject& s, const py::object& path, const py::object& format, KESTRIN_STYLE_PARAMETERS,
                const py::object& dpi, const py::object& rotate, const py::object& width,
                const py::object& moduleSize, const py::object& fit) {
    const std::string name = pathBytes(path);
    // The command line's table of formats: its names and its reading of the extension.
    const cli::FormatRow* row = nullptr;
    // row points into the format table and is not null past this block, since both branches throw
    // when nothing matches.
    if (!format.is_none()) {
        const std::string asked = strArgument(format, "format");
        row = cli::formatNamed(asked);
        if (row == nullptr) {
            throwError(ErrorKind::InvalidArgument, "invalid argument: format '" + shownValue(asked, 40) +
                                                       "' is none of " +
                                                       cli::formatList([](const cli::FormatRow&) { return true; }));
        }
    } else {
        row = cli::formatOfFile(name);
        if (row == nullptr) {
            const auto named = [](const cli::FormatRow& f) { return !f.extensions[0].empty(); };
            throwError(ErrorKind::InvalidArgument, "invalid argument: " + name +
                                                       ": cannot tell the format; give a name ending in " +
                                                       cli::formatList(named, "or", true) + ", or format= (" +
                                                       cli::formatList([](const cli::FormatRow&) { return true; }) +
                                                       ")");
        }
    }
    // The picture's settings through the setting table, drawn as the
    // service and the command line draw them.
    using frontend::SettingId;
    frontend::SymbolRequest request;
    // Settings go in as text through assign(), so the setting table checks them. None leaves a
    // setting unassigned, which is not the same as giving its default: the pixels of a module may
    // also follow from width or module_size.
    if (!module.is_none()) frontend::assign(request, SettingId::Module, std::to_string(intArgument(module, "module")));
    frontend::assign(request, SettingId::QuietZone, std::to_string(intArgument(quietZone, "quiet_zone")));
    request.fg = colourOf(fg, "fg");
    request.bg = colourOf(bg, "bg");
    if (!dpi.is_none()) frontend::assign(request, SettingId::Dpi, settingText(dpi, "dpi", false));
    frontend::assign(request, SettingId::Rotate, std::to_string(intArgument(rotate, "rotate")));
    if (!width.is_none()) frontend::assign(request, SettingId::Width, settingText(width, "width", true));
    if (!moduleSize.is_none()) frontend::assign(request, SettingId::ModuleSize, settingText(moduleSize, "module_size", true));
    if (!fit.is_none()) frontend::assign(request, SettingId::Fit, strArgument(fit, "fit"));
    request.format = row->format;
    frontend::finishRequest(request);
    const cli::ModuleGrid& grid = s.grid();
    const frontend::PictureScale scale = frontend::pictureScale(request, grid.size);
    if (row->pixels) {
        // Pixels per side, with the margin counted twice: 19 modules of 4 pixels and a margin of 8
        // pixels give 2 * 8 + 19 * 4 = 92. Computed in 64 bits so that large settings cannot
        // overflow before the limit is tested. Formats not marked as pixels skip the test.
        const int64_t side = 2 * int64_t{scale.margin} + int64_t{grid.size} * scale.module;
        frontend::checkPictureSide(side, scale.module, side, runtime::Picture::MAX_PIXELS, &request);
    }
    const std::string achieved = frontend::describeSize(request, scale);
    {
        py::gil_scoped_release unlocked;
        // The whole picture is made in memory first, so a failure while drawing leaves an existing
        // file as it was.
        const std::string bytes = cli::writeFormat(row->format, frontend::drawingOf(request, grid));
        runtime::writeFileAtomically(name, bytes);
    }
    if (achieved.empty()) return py::none();
    return py::str(achieved);
}

py::list pngMany(const py::iterable& symbols, const py::object& threads, KESTRIN_STYLE_PARAMETERS) {
    const PictureStyle style = styleOf(module, quietZone, fg, bg);
    std::vector<py::object> held;
    std::vector<const SymbolObject*> items;
    for (const py::handle item : symbols) {
        if (!py::isinstance<SymbolObject>(item)) {
            throw py::type_error(std::string("png_many takes kestrin.Symbol objects, not ") + Py_TYPE(item.ptr())->tp_name);
        }
        // A pointer into the Python object, valid for as long as held keeps its reference. The
        // same Symbol may occur more than once in the list.
        items.push_back(&item.cast<const SymbolObject&>());
        held.push_back(py::reinterpret_borrow<py::object>(item));
    }
    // Each object's modules are made once, by one thread, before any
    // thread reads them.
    std::vector<const SymbolObject*> distinct = items;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (const SymbolObject* s : distinct) {
        const int side = s->size();
        cli::ModuleGrid sized;
        sized.size = side;
        checkStyle(sized, style);
    }
    std::vector<std::string> pngs(items.size());
    const unsigned n = threadCount(threads, items.size());  // reads a Python object: before the GIL goes
    {
        py::gil_scoped_release unlocked;
        // grid() fills in the modules on the first call, and two threads doing so for the same
        // object would collide; distinct holds each object once. parallelFor joins its threads
        // before it returns, so the second pass finds the grids finished and only reads them. With
        // [a, b, a] the first pass makes two grids and the second draws three pictures.
        parallelFor(distinct.size(), n, [&](std::size_t i) { distinct[i]->grid(); });
        parallelFor(items.size(), n, [&](std::size_t i) { pngs[i] = renderPng(items[i]->grid(), style); });
    }
    py::list out(pngs.size());
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        out[i] = py::bytes(pngs[i]);
        // Swapping with an empty string gives the memory back at once, which clear() need not do,
        // so the whole batch is not held twice.
        std::string().swap(pngs[i]);
    }
    return out;
}

// ---- the Symbol's figures -------------------------------------------------

int layersOf(const SymbolObject& s) {
    return s.symbol.info().layers;
}

bool compactOf(const SymbolObject& s) {
    return s.symbol.info().compact;
}

py::dict configOf(const SymbolObject& s) {
    py::dict d;
    // A Rune is answered before the configuration row is looked up, and its dict has four keys
    // only, so callers must not count on "row" or "ecc" being there.
    if (s.symbol.isRune()) {
        d["rune"] = s.rune;
        d["size"] = s.symbol.size();
        d["compact"] = true;
        d["layers"] = 0;
        return d;
    }
    const int16_t row = s.symbol.configuration();
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const EncodeResult& stages = s.symbol.stages();
    d["row"] = row;
    d["name"] = configurationName(row);
    d["size"] = r.width;
    d["compact"] = isCompactConfiguration(row);
    d["layers"] = r.layers;
    d["codeword_bits"] = r.codewordSize;
    d["codewords"] = r.codewords;
    d["data_codewords"] = stages.dataCodewords;
    // All codewords less those with data: 17 codewords of which 12 carry data leave 5. The cast
    // comes first so that the subtraction is signed.
    d["check_codewords"] = static_cast<int>(stages.codewords.size()) - stages.dataCodewords;
    d["data_bits"] = stages.dataBits.size();
    // The level that was asked for, not the share of check words the symbol ended up with, which
    // follows from the counts above.
    d["ecc"] = s.ecc;
    return d;
}

bool moduleAt(const SymbolObject& s, const py::object& xy) {
    if (!py::isinstance<py::tuple>(xy) || py::len(xy) != 2) throw py::type_error("index a Symbol with (x, y)");
    const long long x = intArgument(xy[py::int_(0)], "x"), y = intArgument(xy[py::int_(1)], "y");
    const cli::ModuleGrid& grid = s.grid();
    const long long n = grid.size;
    // Negative indices do not count from the end as in a Python list: a 15x15 symbol takes 0 to 14
    // on both axes, and -1 or 15 raises Subscript, which is an IndexError too.
    if (x < 0 || y < 0 || x >= n || y >= n) {
        throwError(ErrorKind::Subscript, "subscript out of range: module (" + std::to_string(x) + ", " +
                                             std::to_string(y) + ") of a " + std::to_string(n) + "x" +
                                             std::to_string(n) + " symbol");
    }
    return grid.at(static_cast<int>(x), static_cast<int>(y));
}

// Gives, between angle brackets, text such as "kestrin.Symbol 15x15 compact, 1 layer, 13 data
// codewords", or "kestrin.Symbol rune 25, 11x11" for a Rune, which has no layers or codewords to
// show.
std::string reprOf(const SymbolObject& s) {
    const std::string side = std::to_string(s.size());
    if (s.symbol.isRune()) return "<kestrin.Symbol rune " + std::to_string(s.rune) + ", " + side + "x" + side + ">";
    const int layers = layersOf(s);
    return "<kestrin.Symbol " + side + "x" + side + (compactOf(s) ? " compact, " : ", ") + std::to_string(layers) +
           (layers == 1 ? " layer, " : " layers, ") + std::to_string(s.symbol.dataCodewords()) + " data codewords>";
}

}  // namespace

}  // namespace kestrin::python

// The name _kestrin has to match the extension module's file name, or Python finds no init
// function in it. The body runs at import, and an exception thrown here makes the import fail.
PYBIND11_MODULE(_kestrin, m) {
    using namespace kestrin::python;
    m.doc() = "Aztec Code symbols from Python (the native part of the kestrin package).";
    // Comes first, so that an error thrown by anything bound below finds its class and translator
    // in place.
    defineErrors(m);
    // The names Symbol.save takes as format=, from the command line's table.
    py::list formats;
    for (const kestrin::cli::FormatRow& f : kestrin::cli::formatTable()) formats.append(std::string(f.name));
    m.attr("FORMATS") = py::tuple(formats);

    py::class_<SymbolObject>(m, "Symbol", py::buffer_protocol(), R"doc(
A finished Aztec Code symbol; immutable.  Made by kestrin.encode, kestrin.rune
and kestrin.encode_many.  The modules are one byte each (1 = dark), row-major
with row 0 at the top: .matrix is a read-only numpy view of them, and the
Symbol itself supports the buffer protocol (memoryview(symbol)).)doc")
        .def_buffer([](SymbolObject& s) {
            const kestrin::cli::ModuleGrid& grid = s.grid();
            const auto n = static_cast<py::ssize_t>(grid.size);
            // Two dimensions of n with strides n and 1, so module (x, y) lies at byte y * n + x:
            // (2, 1) of a 15x15 symbol at 17. buffer_info wants a mutable pointer, hence the
            // const_cast; the last argument marks the buffer read-only. The view points at the
            // Symbol's own bytes and keeps the Symbol alive.
            return py::buffer_info(const_cast<uint8_t*>(grid.dark.data()), 1, py::format_descriptor<uint8_t>::format(), 2, {n, n},
                                   {n, py::ssize_t{1}}, true);
        })
        .def_property_readonly(
            "size", [](const SymbolObject& s) { return s.size(); }, "Modules per side.")
        .def_property_readonly("compact", &compactOf, "True for a compact symbol (and a Rune).")
        .def_property_readonly("layers", &layersOf, "Data layers around the core (0 for a Rune).")
        .def_property_readonly(
            "data_codewords", [](const SymbolObject& s) { return s.symbol.dataCodewords(); },
            "How many of the codewords carry data (the rest are check words).")
        .def_property_readonly("config", &configOf,
                               "The chosen configuration and its figures, as a dict (row, name, size, compact, "
                               "layers, codeword_bits, codewords, data_codewords, check_codewords, data_bits, "
                               "ecc; rune, size, compact, layers for a Rune).")
        .def_property_readonly(
            "rune", [](const SymbolObject& s) -> py::object {
                if (s.rune < 0) return py::none();
                return py::int_(s.rune);
            },
            "The Rune's value 0..255, or None for a message symbol.")
        .def_property_readonly(
            "matrix", [](py::object self) { return py::module_::import("numpy").attr("asarray")(self); },
            "The modules as a read-only 2-D numpy uint8 array, indexed [y, x] (1 = dark), sharing the "
            "Symbol's memory.")
        .def("__getitem__", &moduleAt, "xy"_a, "symbol[x, y]: True when the module at column x, row y is dark.")
        .def("to_png", &toPng, py::kw_only(), "module"_a = kestrin::cli::MODULE_DEFAULT,
             "quiet_zone"_a = kestrin::cli::QUIET_ZONE_DEFAULT, "fg"_a = "#000000", "bg"_a = "#FFFFFF",
             "PNG bytes: `module` pixels per module and a light border of `quiet_zone` modules; colours "
             "as '#RRGGBB' or (r, g, b).  1-bit greyscale for black on white.")
        .def("to_svg", &toSvg, py::kw_only(), "module"_a = kestrin::cli::MODULE_DEFAULT,
             "quiet_zone"_a = kestrin::cli::QUIET_ZONE_DEFAULT, "fg"_a = "#000000", "bg"_a = "#FFFFFF",
             "SVG text in module units, (size + 2 * quiet_zone) * module pixels wide.")
        .def("save", &save, "path"_a, py::kw_only(), "format"_a = py::none(),
             "module"_a = py::none(), "quiet_zone"_a = kestrin::cli::QUIET_ZONE_DEFAULT,
             "fg"_a = "#000000", "bg"_a = "#FFFFFF", "dpi"_a = py::none(), "rotate"_a = 0, "width"_a = py::none(),
             "module_size"_a = py::none(), "fit"_a = py::none(),
             "Writes the symbol in the format its extension names (or format=, a name --format takes), in every "
             "format the command line writes; the file is replaced whole or not at all.  module is pixels (default "
             "4); dpi the resolution where the format states one (fractional allowed); rotate 0, 90, 180 or 270; "
             "width (the whole picture) or module_size as '10mm', '0.5in', '300px' or a number of pixels, with "
             "fit 'within' or 'nearest'.  Returns the size a width or module_size came to "
             "('10.01 mm wide at 300 dpi, 4 dots a module (asked 10 mm)'), else None.")
        .def("__repr__", &reprOf);

    // Defaults are turned into Python objects once, at import. What follows kw_only() can be given
    // by name alone, so callers do not depend on the order of the options, but the entries still
    // have to follow the order of encodeOne's parameters.
    m.def("encode", &encodeOne, "data"_a = py::none(), py::kw_only(), "ecc"_a = kestrin::frontend::settingRow(kestrin::frontend::SettingId::Ecc).fallback, "size"_a = py::none(),
          "compact"_a = py::none(), "fixed_size"_a = false, "compaction"_a = "optimal", "eci"_a = py::none(),
          "tilde"_a = kestrin::cli::TILDE_ESCAPES_DEFAULT, "structured_append"_a = py::none(),
          "reader_init"_a = false, "gs1"_a = false, "charset"_a = py::none(), "segments"_a = py::none(),
          R"doc(Encodes one message as an Aztec Code symbol.

data: str is sent as ISO-8859-1 when every character fits, else in the
  character sets that make the symbol smallest, each stretch behind its ECI
  (readers show the text as typed); bytes are sent byte for byte.
ecc: error correction, per cent of the symbol (0..99).
size: the smallest size to use, spelled as the command line's --size
  ('15x15c', '19x19', '151x151', ...); an int is read as its decimal text.
compact: True for compact symbols only, False for full-range only, None for
  either.
fixed_size: use exactly `size` (the message must fit it).
compaction: 'optimal' (the shortest data stream) or 'exact' (the control's
  own switching rules).
eci: put this ECI in front; a str is converted to its character set.
charset: for a str beyond ISO-8859-1 without eci: 'utf-8' sends it whole as
  UTF-8 behind ECI 26; a comma-separated list of names ('iso-8859-5,utf-8')
  keeps the choice of sets to those (ISO-8859-1 serves without an ECI in any
  case); None chooses among all.
tilde: read tilde escapes (~~ tilde, ~F FNC1, ~dNNN byte, ~ENNNNNN ECI),
  strictly: any other tilde is an InvalidArgument naming it and its
  position.  Off, tildes are taken as typed.
structured_append: (index, count) or (index, count, file_id).
reader_init: set the reader-initialisation flag.
gs1: True or 'bracketed' for a GS1 element string '(01)...(10)...', 'raw'
  for one with GS (0x1D) separators; checked against the AI table and sent
  with FNC1.
segments: instead of data, [(eci, text), ...]: each part in its own
  character set behind its own ECI (a str is converted to it, bytes are
  taken as they are).

The GIL is released while the symbol is built.  Errors: MessageTooLong,
InvalidArgument, EmptyMessage, TypeMismatch, Overflow (all ValueError).)doc");
    m.def("encode_series", &encodeSeriesList, "data"_a, py::kw_only(), "count"_a = py::none(), "file_id"_a = py::none(),
          "ecc"_a = 23, "size"_a = py::none(), "compact"_a = py::none(), "fixed_size"_a = false,
          "compaction"_a = "optimal", "eci"_a = py::none(), "tilde"_a = kestrin::cli::TILDE_ESCAPES_DEFAULT,
          "structured_append"_a = py::none(), "reader_init"_a = false, "gs1"_a = false, "charset"_a = py::none(),
          R"doc(Splits one message into a structured-append series; returns a list of
Symbols in index order, which a reader joins back into the message.

count: None for as few symbols as the message needs (one, without a header,
  when it fits one), or 2..26.
file_id: the file ID in every symbol's header (printable ASCII, no space);
  None for none.
All symbols have one size: the smallest that holds every part (from `size`
up; `size` alone with fixed_size).  Text is cut between whole characters,
each part behind the ECI in force where it starts; bytes are cut anywhere.
The other options are those of encode (structured_append is refused).
Errors: MessageTooLong for a message that needs more than 26 symbols (or
does not fit `count`), InvalidArgument, EmptyMessage, TypeMismatch.)doc");
    m.def("rune", &runeSymbol, "n"_a, "A Rune: the core of a compact symbol carrying one value 0..255.");
    m.def("encode_many", &encodeMany, "messages"_a, py::kw_only(), "threads"_a = py::none(), "errors"_a = "raise",
          "ecc"_a = kestrin::frontend::settingRow(kestrin::frontend::SettingId::Ecc).fallback, "size"_a = py::none(), "compact"_a = py::none(), "fixed_size"_a = false,
          "compaction"_a = "optimal", "eci"_a = py::none(), "tilde"_a = kestrin::cli::TILDE_ESCAPES_DEFAULT,
          "structured_append"_a = py::none(), "reader_init"_a = false, "gs1"_a = false,
          "charset"_a = py::none(),
          R"doc(Encodes every message of an iterable on `threads` threads (default: all
cores) without the GIL, with the options of encode; returns a list of Symbols
in the messages' order.  errors='raise' raises the error of the first
message that fails, its message prefixed "message N: " (N counted from 0); errors='return'
puts the exception object in that message's place.)doc");
    // The result has to be looked at: a file that could not be written shows up as text in the
    // list and raises nothing by itself.
    m.def("_write_files", &writeFiles, "files"_a, py::kw_only(), "threads"_a = py::none(),
          "Writes [(path, bytes), ...] as the command line writes files (whole or not at all; a replaced file "
          "keeps its mode, a read-only one is refused, a link keeps pointing at the file it names), synced "
          "together at the end; returns None or the error's text for each file.  What kestrin.dask writes "
          "with.");
    // One style serves the whole batch. The defaults are those of Symbol.to_png and both end in
    // renderPng, so a change to one set of defaults belongs in the other as well.
    m.def("png_many", &pngMany, "symbols"_a, py::kw_only(), "threads"_a = py::none(),
          "module"_a = kestrin::cli::MODULE_DEFAULT, "quiet_zone"_a = kestrin::cli::QUIET_ZONE_DEFAULT,
          "fg"_a = "#000000", "bg"_a = "#FFFFFF",
          "PNG bytes of many Symbols (a list in their order), rendered on all cores without the GIL, as "
          "Symbol.to_png renders one.");
}
