// Arguments read strictly by their own rules, so that a value of the wrong
// type is a TypeError and an int beyond 64 bits an OverflowError, each
// naming the argument, rather than pybind11's bare cast failure.  Range
// checks stay with each argument's meaning.  Need the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace kestrin::python {

namespace py = pybind11;

// An int, or an object with __index__ (numpy's integers); not a bool, not a
// float.
long long intArgument(const py::handle& value, const char* name);

// True or False (numpy's bool too), None read as False; not an int.
bool boolArgument(const py::handle& value, const char* name);

// A str, as UTF-8.
std::string strArgument(const py::handle& value, const char* name);

}  // namespace kestrin::python
