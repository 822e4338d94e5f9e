// Writing a whole file so that readers see either the old file or the
// complete new one: the bytes go into a temporary file in the same folder,
// are flushed to disk, and the temporary file is renamed over the target.
#pragma once

#include <string>
#include <string_view>

namespace kestrin::runtime {

// Writes `bytes` to fileName, replacing an existing file (whose permission
// bits the new file takes; a new file gets 0666 less the umask).  On any
// failure the temporary file is removed, an existing file is untouched, and
// an Io error names the file and gives the system's reason.
void writeFileAtomically(const std::string& fileName, std::string_view bytes);

}  // namespace kestrin::runtime
