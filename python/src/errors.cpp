/*
 * Makes one Python exception class per error kind and turns the C++ exceptions of the library and
 * its front end into instances of them. defineErrors fills the `classes` array during import; the
 * translator it registers, errorClass and errorObject all look a kind up there, so it has to run
 * first. An exception that leaves a bound function reaches the translator, which picks the class
 * by kind. errorObject builds the instances that carry attributes, and is also called directly for
 * errors that are returned and not raised. All of this touches Python objects and needs the GIL.
 */
#include "errors.h"

#include "settings.h"

#include <array>
#include <string_view>

#include "kestrin/encoder/configurations.h"

namespace kestrin::python {

namespace {

struct KindClass {
    ErrorKind kind;
    const char* name;
    PyObject* extraBase;  // besides KestrinError, or nullptr
    const char* doc;
};

// slot() uses the enumerator's value as an index, so the kinds must lie within 0 to 6; a new kind
// needs this count raised and a row in defineErrors.
constexpr std::size_t KIND_COUNT = 7;

std::array<PyObject*, KIND_COUNT> classes{};

std::size_t slot(ErrorKind kind) {
    return static_cast<std::size_t>(kind);
}

}  // namespace

void defineErrors(py::module_& module) {
    PyObject* base = PyErr_NewExceptionWithDoc("kestrin.KestrinError",
                                               "Base class of every error kestrin raises; a ValueError.",
                                               PyExc_ValueError, nullptr);
    if (base == nullptr) throw py::error_already_set();
    module.add_object("KestrinError", py::handle(base));
    const KindClass kinds[KIND_COUNT] = {
        {ErrorKind::Overflow, "Overflow", nullptr, "A value left the 16-bit (or stated) range."},
        {ErrorKind::Subscript, "Subscript", PyExc_IndexError, "A module or index outside the symbol."},
        {ErrorKind::TypeMismatch, "TypeMismatch", nullptr,
         "A value that cannot be converted, e.g. a character the ECI's character set lacks."},
        {ErrorKind::InvalidArgument, "InvalidArgument", nullptr, "A setting or argument out of range."},
        {ErrorKind::MessageTooLong, "MessageTooLong", nullptr, "The message does not fit the symbol (or any)."},
        {ErrorKind::EmptyMessage, "EmptyMessage", nullptr, "Nothing to encode."},
        {ErrorKind::Io, "IoError", PyExc_OSError, "Writing a file failed."},
    };
    // Io's row, for example, gives the bases (KestrinError, OSError), so both except ValueError
    // and except OSError catch it; a row without an extra base has KestrinError alone.
    for (const KindClass& k : kinds) {
        const std::string qualified = std::string("kestrin.") + k.name;
        PyObject* bases = k.extraBase ? PyTuple_Pack(2, base, k.extraBase) : PyTuple_Pack(1, base);
        if (bases == nullptr) throw py::error_already_set();
        PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), k.doc, bases, nullptr);
        Py_DECREF(bases);
        if (cls == nullptr) throw py::error_already_set();
        if (PyObject_SetAttrString(cls, "kind", py::str(errorKindName(k.kind)).ptr()) != 0)
            throw py::error_already_set();
        classes[slot(k.kind)] = cls;  // the module keeps it alive
        module.add_object(k.name, py::handle(cls));
    }
    // pybind11 tries its translators in turn: an exception that no handler here matches leaves the
    // lambda and goes on to the next one. TooLongError is listed ahead of Error so that its
    // figures are attached.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const cli::TooLongError& e) {
            try {
                const py::object error = errorObject(e.kind(), e.what(), &e.facts());
                PyErr_SetObject(classes[slot(e.kind())], error.ptr());
            } catch (py::error_already_set& failed) {
                // Building the instance runs Python code and can fail itself; restore() makes that
                // failure the error Python sees.
                failed.restore();
            }
        } catch (const frontend::RequestError& e) {
            // A setting the request layer refuses: in the words of the
            // keyword arguments, with the fault and the argument's name.
            try {
                const py::object error = errorObject(ErrorKind::InvalidArgument, e.wording(cli::Surface::Python));
                error.attr("fault") = frontend::faultName(e.fault());
                error.attr("setting") = frontend::settingName(e.setting(), cli::Surface::Python);
                PyErr_SetObject(classes[slot(ErrorKind::InvalidArgument)], error.ptr());
            } catch (py::error_already_set& failed) {
                failed.restore();
            }
        } catch (const Error& e) {
            // A message can hold a file name that is not UTF-8.
            const std::string_view what = e.what();
            PyObject* text = PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "replace");
            if (text == nullptr) return;  // the decoding error stands
            // PyErr_SetObject takes its own reference, so text can be released below; the class is
            // called with it to make the instance.
            PyErr_SetObject(classes[slot(e.kind())], text);
            Py_DECREF(text);
        }
    });
}

py::handle errorClass(ErrorKind kind) {
    return classes[slot(kind)];
}

py::object errorObject(ErrorKind kind, const std::string& message, const cli::TooLongFacts* tooLong) {
    // A message can hold a file name that is not UTF-8.
    PyObject* raw = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (raw == nullptr) throw py::error_already_set();
    py::object error = errorClass(kind)(py::reinterpret_steal<py::object>(raw));
    if (tooLong != nullptr) {
        const cli::TooLongFacts& f = *tooLong;
        error.attr("needed_bits") = f.neededBits;
        error.attr("capacity_bits") = f.capacityBits;
        error.attr("over_bits") = f.overBits();
        error.attr("size") = configurationName(f.row);
        error.attr("ecc") = f.level;
        // Zero units means the message was not counted: the four attributes below still exist but
        // are None, so a handler can read them without a hasattr test.
        const bool counted = f.units > 0;
        error.attr("length") = counted ? py::object(py::int_(f.units)) : py::none();
        error.attr("unit") = counted ? py::object(py::str(f.bytes ? "bytes" : "characters")) : py::none();
        error.attr("fitting") = counted ? py::object(py::int_(f.fitting)) : py::none();
        error.attr("fitting_exact") = counted ? py::object(py::bool_(f.exact)) : py::none();
    }
    return error;
}

}  // namespace kestrin::python
