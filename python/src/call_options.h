// The keyword arguments of kestrin.encode and kestrin.encode_many, checked
// and turned into the library's settings once per call.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestrin/encode_options.h"
#include "message_code.h"

namespace kestrin::python {

namespace py = pybind11;

using CallOptions = cli::EncodeCall;

// Errors are kestrin::Error (InvalidArgument, Overflow) with the figures, so
// that they reach Python as the matching exception class.
CallOptions parseCallOptions(long long ecc, const py::object& size, const py::object& compact, bool fixedSize,
                             const py::object& compaction, const py::object& eci, bool tilde,
                             const py::object& structuredAppend, bool readerInit, const py::object& gs1,
                             const py::object& charset);

// The code text of segments=[(eci, str | bytes), ...]: a str is converted to
// the ECI's character set, bytes are taken as they are.  Needs the GIL.
std::string segmentsCode(const py::object& segments);

// A message as the library takes it.  `text` points into an immutable
// Python object (str's UTF-8 or Latin-1 form, or bytes), which the caller
// keeps alive, or into `copy`: a bytearray can change size or content as
// soon as the GIL is let go, so its bytes are copied while it is held.
using MessageView = cli::MessageView;

// TypeError for anything but str, bytes and bytearray; UnicodeEncodeError
// (a ValueError) for a str with lone surrogates.  Needs the GIL.
MessageView viewMessage(const py::handle& data);

}  // namespace kestrin::python
