// Writing the symbol in one of the output formats, to a file or to
// standard output.  Every file goes through runtime::FileWriter, whatever
// the format (BMP with any extension included): written whole or not at
// all, devices and FIFOs in place, read-only files refused, permissions
// kept.
#pragma once

#include <iosfwd>
#include <string>

#include "host.h"
#include "kestrin/picture/atomic_file.h"
#include "options.h"
#include "request_encoder.h"

namespace kestrin::cli {

// The module, margin and resolution the host's last symbol is drawn at in
// `format` (frontend::pictureScale); with a width or module size asked, a
// raster format's whole-dot module and margin are given to the control.
frontend::PictureScale physicalScale(Host& host, Format format);

// What a width or module size asked came to in `format`, for standard
// error ("10.01 mm wide at 300 dpi, 4 dots a module (asked 10 mm)"); empty
// when none was asked.
std::string sizeReport(Host& host, Format format);

// The symbol of the host's last encoding in `format`, in memory.
std::string symbolBytes(Host& host, Format format);

// The symbol of the host's last encoding, in `format`, to `target` ("-":
// standard output), through `writer` (or one that syncs the file before it
// returns).  Io errors name the file and the reason.  With `verify`, the
// symbol is read back first and nothing is written when it does not hold
// its message (VerifyFailure, verify/symbol_check.h).
void writeSymbol(Host& host, Format format, const std::string& target, runtime::FileWriter& writer,
                 bool verify = false);
void writeSymbol(Host& host, Format format, const std::string& target);

// The terminal drawing of the host's last encoding on `out`; `colour`
// wraps each line in black-on-white escapes.
void drawInTerminal(const Host& host, std::ostream& out, bool colour);

// Whether two file names (or "-", standard output) end at the same file,
// so that one write would replace the other: the same regular file (device
// and inode) where both exist, else the same path once every link on the way
// is followed (a link to a file not yet there included).  A device or FIFO
// takes both writes in turn and is not counted.
bool sameFile(const std::string& a, const std::string& b);

// Writes `bytes` to standard output; Io error when that fails.
void writeStandardOutput(const std::string& bytes);

}  // namespace kestrin::cli
