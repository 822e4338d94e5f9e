// The keyword arguments of kestrin.encode and kestrin.encode_many, checked
// and turned into the library's settings once per call.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

#include "kestrin/encode_options.h"
#include "text_input.h"

namespace kestrin::python {

namespace py = pybind11;

struct CallOptions {
    EncodeOptions encode;      // everything but the message
    cli::MessageRules rules;   // how str and bytes become the code text
    bool gs1 = false;          // rules.mode is Gs1 or Gs1Raw: messages are element strings
};

// Errors are kestrin::Error (InvalidArgument, Overflow) with the figures, so
// that they reach Python as the matching exception class.
CallOptions parseCallOptions(long long ecc, const py::object& size, const py::object& compact, bool fixedSize,
                             const py::object& compaction, const py::object& eci, bool tilde,
                             const py::object& structuredAppend, bool readerInit, const py::object& gs1,
                             const py::object& charset);

// The code text of segments=[(eci, str | bytes), ...]: a str is converted to
// the ECI's character set, bytes are taken as they are.  Needs the GIL.
std::string segmentsCode(const py::object& segments);

// A message as the library takes it.  `text` points into the Python object
// (str's UTF-8 or Latin-1 form, or bytes), which the caller keeps alive.
struct MessageView {
    std::string_view text;
    bool isStr = false;
    bool latin1 = false;  // a str whose characters all lie in U+0000..U+00FF: text is that form
};

// TypeError for anything but str, bytes and bytearray; UnicodeEncodeError
// (a ValueError) for a str with lone surrogates.  Needs the GIL.
MessageView viewMessage(const py::handle& data);

// The code text of one message, and its tilde setting in `options`: the
// message itself when it needs no conversion, else the converted text kept
// in `storage`.  Needs no GIL.
std::string_view prepareCode(const MessageView& message, const CallOptions& call, EncodeOptions& options,
                             std::string& storage);

}  // namespace kestrin::python
