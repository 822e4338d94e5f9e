// The settings of a request, from its query or its JSON body, turned into
// the command line's own arguments ("--ecc=33", "--compact", ...) so that
// one parser checks them all.
//
// The names are the command line's long option names.  The few that differ
// go through the alias table in request_settings.cpp: readerinit is
// --reader-init, tilde=true is --tilde, and data_base64 is --data with
// the decoded bytes and --bytes.  Options that touch files or the terminal
// (--output, --input, --load-settings, --set, --dump, --batch, ...) have no
// name here, so a request cannot reach them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// `text` in double quotes, whole: a quote or backslash with a backslash
// before it, NUL, other control characters and DEL as \xNN, so that an
// error text shows a value as it came, on one line.
std::string quoteText(std::string_view text);

// "a=1&b=x%20y": the pairs in order, percent escapes and '+' decoded.  A
// name without "=" has the empty value.  RequestError 400 for a broken
// escape.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

// Command-line arguments of the query's settings.  RequestError 400 for a
// name that is no setting, a flag value other than true/false, or a control
// character in any value but the message's.
std::vector<std::string> argumentsFromQuery(std::string_view query);

// Command-line arguments of a JSON object's settings: strings, whole
// numbers and, for the flags, booleans.  RequestError 400 for text that is
// not a JSON object or that names a setting twice, and as
// argumentsFromQuery.
std::vector<std::string> argumentsFromJson(std::string_view body);

}  // namespace kestrin::serve
