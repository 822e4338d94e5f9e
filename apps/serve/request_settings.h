// The settings of a request, from its query or its JSON body, put straight
// into a symbol request through the setting table (frontend/settings.h):
// the keys are the table's, and so are the checks and the errors, worded
// with the keys.  Options that touch files or the terminal (output, input,
// load-settings, set, dump, batch, ...) have no key, so a request cannot
// reach them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "request_error.h"
#include "symbol_request.h"

namespace kestrin::serve {

// A request the service refuses before any encoding: its HTTP status, a
// short kind for programs and a one-line message for people.
class RequestError : public std::runtime_error {
public:
    RequestError(int status, std::string kind, const std::string& message)
        : std::runtime_error(message), status_(status), kind_(std::move(kind)) {}
    int status() const noexcept { return status_; }
    const std::string& kind() const noexcept { return kind_; }

private:
    int status_;
    std::string kind_;
};

using frontend::quoteText;

// "a=1&b=x%20y": the pairs in order, percent escapes and '+' decoded.  A
// name without "=" has the empty value.  RequestError 400 for a broken
// escape.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

// The query's settings, into `request`.  frontend::RequestError for a
// name that is no setting (with the nearest as a did-you-mean), a setting
// given twice, a flag value other than true/false, a control character in
// any value but the message's, and the setting's own checks; RequestError
// 400 for a broken escape.
void addQuerySettings(frontend::SymbolRequest& request, std::string_view query);

// A JSON object's settings, into `request`: strings, whole numbers and, for
// the flags, booleans.  RequestError 400 for text that is not a JSON object
// and as addQuerySettings; a name given twice in the object is given twice.
void addJsonSettings(frontend::SymbolRequest& request, std::string_view body);

}  // namespace kestrin::serve
