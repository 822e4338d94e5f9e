// Requests to answers, without the network: routing, the symbol API, the
// preview page, health and metrics, and the JSON error answers.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

#include "config.h"
#include "metrics.h"

namespace kestrin::serve {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// The answer to a whole request.  Never throws for anything a client sends.
Response handle(const Request& request, const ServerConfig& config, Metrics& metrics);

// A JSON error answer {"error": kind, "message": message}; counted.
Response errorResponse(int status, const std::string& kind, const std::string& message, unsigned version,
                       const ServerConfig& config, Metrics& metrics);

// The strong entity tag of a body: a quoted 64-bit FNV-1a hash.
std::string entityTag(const std::string& body);

// Whether an If-None-Match value ("*", or a list of tags, weak or strong)
// matches `tag`.
bool noneMatchHits(std::string_view ifNoneMatch, std::string_view tag);

}  // namespace kestrin::serve
