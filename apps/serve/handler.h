// Requests to answers, without the network: routing, the symbol API, the
// preview page, health and metrics, and the JSON error answers.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

#include "config.h"
#include "metrics.h"

namespace kestrin::serve {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// The answer to a request, or, when making it is long work (a long
// message, a large picture), that work: `finish` makes the answer, on any
// thread, and holds what it needs.  Neither throws for anything a client
// sends.
struct PendingAnswer {
    Response ready;
    std::function<Response()> finish;
};
PendingAnswer prepare(std::shared_ptr<const Request> request, const ServerConfig& config, Metrics& metrics);

// The answer to a whole request, made here: prepare, then finish.
Response handle(const Request& request, const ServerConfig& config, Metrics& metrics);

// The path and query of a request target in origin form ("/aztec?x") or
// absolute form ("http://host/aztec?x"); nullopt for any other form.
std::optional<std::string_view> originOf(std::string_view target);

// A JSON error answer {"error": kind, "message": message}; counted.
Response errorResponse(int status, const std::string& kind, const std::string& message, unsigned version,
                       const ServerConfig& config, Metrics& metrics);

// The strong entity tag of a body: a quoted 64-bit FNV-1a hash.
std::string entityTag(const std::string& body);

// Whether an If-None-Match value ("*", or a list of tags, weak or strong)
// matches `tag`.
bool noneMatchHits(std::string_view ifNoneMatch, std::string_view tag);

}  // namespace kestrin::serve
