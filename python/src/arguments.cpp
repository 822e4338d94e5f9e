/*
 * Converts Python arguments to C++ values, refusing types that a looser cast would let through.
 * Each reader checks the type first, then calls the CPython API and passes on any Python exception
 * already set.
 */
#include "arguments.h"

#include <cstring>

#include "kestrin/core/error.h"

namespace kestrin::python {

namespace {

[[noreturn]] void wrongType(const char* name, const char* wanted, const py::handle& value) {
    throw py::type_error(std::string(name) + " must be " + wanted + ", not " + Py_TYPE(value.ptr())->tp_name);
}

// Compares type names, so numpy need not be imported; the name differs between its major versions.
bool isNumpyBool(const py::handle& value) {
    const char* type = Py_TYPE(value.ptr())->tp_name;
    return std::strcmp(type, "numpy.bool_") == 0 || std::strcmp(type, "numpy.bool") == 0;
}

}  // namespace

long long intArgument(const py::handle& value, const char* name) {
    PyObject* p = value.ptr();
    // Python's bool is a subclass of int and passes the index check, so it has to be refused
    // explicitly.
    if (PyBool_Check(p) || isNumpyBool(value) || !PyIndex_Check(p)) wrongType(name, "an int", value);
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(p));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // On overflow the call returns -1 without setting an exception, so one is raised here.
    if (overflow != 0) {
        const std::string text = shownValue(py::str(index).cast<std::string>(), 30);
        PyErr_SetString(PyExc_OverflowError, (std::string(name) + " " + text + " is outside the 64-bit range").c_str());
        throw py::error_already_set();
    }
    // -1 is also a valid result; only a pending exception marks it as a failure.
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    return n;
}

bool boolArgument(const py::handle& value, const char* name) {
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    if (isNumpyBool(value)) return PyObject_IsTrue(value.ptr()) == 1;
    if (value.is_none()) return false;  // as the binding has always read it
    wrongType(name, "True or False", value);
}

std::string strArgument(const py::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) wrongType(name, "a str", value);
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &n);
    // Happens for a str with lone surrogates, which have no UTF-8 form.
    if (utf8 == nullptr) throw py::error_already_set();
    // The explicit length keeps embedded NUL characters.
    return std::string(utf8, static_cast<std::size_t>(n));
}

}  // namespace kestrin::python
