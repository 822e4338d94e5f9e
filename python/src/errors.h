// kestrin's exception classes: one per error kind, each a ValueError (Io is
// also an OSError, Subscript also an IndexError), carrying the library's
// message.
#pragma once

#include <pybind11/pybind11.h>

#include "kestrin/core/error.h"
#include "too_long.h"

namespace kestrin::python {

namespace py = pybind11;

// Creates the classes in `module` and registers the translation of
// kestrin::Error into them.
void defineErrors(py::module_& module);

// The class of a kind (after defineErrors).
py::handle errorClass(ErrorKind kind);

// An instance of the matching class with this message; a MessageTooLong
// with `tooLong` carries its figures as attributes: needed_bits,
// capacity_bits, over_bits, size, ecc, and length, unit ("characters" or
// "bytes"), fitting and fitting_exact (None when the message is not counted).
py::object errorObject(ErrorKind kind, const std::string& message, const cli::TooLongFacts* tooLong = nullptr);

}  // namespace kestrin::python
