// A request the front ends refuse, worded for the command line: exit
// status 2 there, the message without the "kestrin: " prefix.  The typed
// errors of the request layer (request_error.h) are of this kind too, so
// that the command line reports every refusal in one place.
#pragma once

#include <stdexcept>

namespace kestrin::cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrin::cli
