// `kestrin verify FILE...`: reads pictures of symbols back, compares them
// with an expectation, reports their size and content and their damage
// margin.  See kestrin verify --help.
#pragma once

#include <string>

namespace kestrin::verify {

// Exit status: 0 every file read (as expected), 1 a file not read or not
// as expected, or not readable as a picture, 2 a usage error, 3 a file that
// could not be checked (the reader failed, a rasteriser is missing) and
// none that failed.
int runVerify(int argc, const char* const* argv);

// The text of kestrin verify --help.
std::string verifyHelp();

}  // namespace kestrin::verify
