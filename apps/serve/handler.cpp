/*
 * Turns a parsed HTTP request into a response, with no network access of its own. Routing picks
 * the path and method; small answers are made on the spot, while symbol requests are encoded and
 * drawn either at once or later through a closure that the caller runs. Exceptions from the symbol
 * work are turned into JSON errors by one wrapper, which both the immediate and the deferred steps
 * go through. The closures share ownership of the request but refer to the configuration and
 * metrics, which must outlive them.
 */
#include "handler.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "kestrin/core/ascii.h"
#include "kestrin/core/error.h"
#include "formats.h"
#include "kestrin/core/fnv1a.h"
#include "kestrin/encoder/configurations.h"
#include "page.h"
#include "request_encoder.h"
#include "request_settings.h"
#include "settings.h"
#include "too_long.h"
#include "usage_error.h"

namespace kestrin::serve {

namespace http = boost::beast::http;

namespace {

// Used for the Allow header, the CORS preflight and the wording of the 405 answer alike, so it has
// to agree with the methods that prepare accepts for /aztec.
constexpr const char* SYMBOL_METHODS = "GET, HEAD, POST, OPTIONS";
constexpr const char* READ_METHODS = "GET, HEAD";

void commonHeaders(Response& r, const ServerConfig& config) {
    r.set(http::field::server, "kestrin");
    r.set("X-Content-Type-Options", "nosniff");
    // Browsers hide most response headers from scripts of another origin unless they are listed
    // here, so a new header meant for such scripts has to be added to this list.
    if (!config.corsOrigin.empty()) {
        r.set(http::field::access_control_allow_origin, config.corsOrigin);
        r.set(http::field::access_control_expose_headers, "ETag, Kestrin-Symbol-Size, Kestrin-Capacity-Used, Kestrin-Physical-Size");
        // An answer naming one particular origin must not be reused by a shared cache as if it
        // suited every origin; with "*" it does suit them all.
        if (config.corsOrigin != "*") r.set(http::field::vary, "Origin");
    }
}

Response answer(http::status status, unsigned version, std::string body, const char* contentType,
                const ServerConfig& config) {
    Response r{status, version};
    commonHeaders(r, config);
    r.set(http::field::content_type, contentType);
    r.body() = std::move(body);
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    r.prepare_payload();
    return r;
}

// application/json, with or without parameters such as a charset.
bool isJson(std::string_view contentType) {
    constexpr std::string_view JSON = "application/json";
    while (!contentType.empty() && contentType.front() == ' ') contentType.remove_prefix(1);
    // Once this comparison has passed, the value is at least 16 characters long and the substr
    // below cannot throw. "application/json; charset=utf-8" leaves "; charset=utf-8" and is
    // accepted, while "application/jsonp" leaves "p" and is refused.
    if (!equalsIgnoringCase(contentType.substr(0, JSON.size()), JSON)) return false;
    const std::string_view rest = contentType.substr(JSON.size());
    return rest.empty() || rest.front() == ';' || rest.front() == ' ';
}

// Gives the name as one word, for the JSON "error" field and the metrics count: spaces become
// underscores, so "a b" would give "a_b".
std::string kindOf(ErrorKind kind) {
    std::string name = errorKindName(kind);
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

// An error answer: its JSON document, never stored by caches.
Response jsonError(int status, const nlohmann::json& doc, unsigned version, const ServerConfig& config) {
    // Messages may quote bytes the client sent. With the library's default handling, invalid UTF-8
    // would make dump throw; here such bytes are replaced, so the error answer can still be made.
    Response r = answer(static_cast<http::status>(status), version,
                        doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                        "application/json", config);
    r.set(http::field::cache_control, "no-store");
    return r;
}

// 413 with the figures beside the message: the bits needed, the capacity
// and how far over, and for a counted message how many of its characters
// (or bytes) fit.
Response tooLongResponse(const cli::TooLongFacts& f, unsigned version, const ServerConfig& config,
                         Metrics& metrics) {
    // jsonError does not count the error, unlike errorResponse, so it is counted here.
    const std::string kind = kindOf(ErrorKind::MessageTooLong);
    metrics.countError(kind);
    nlohmann::json doc = {{"error", kind},
                          {"message", cli::describeTooLong(f, cli::Surface::Service)},
                          {"needed_bits", f.neededBits},
                          {"capacity_bits", f.capacityBits},
                          {"over_bits", f.overBits()},
                          {"size", configurationName(f.row)},
                          {"ecc", f.level}};
    // Without a count of units there is nothing to compare, and the length fields are left out
    // rather than given as zero.
    if (f.units > 0) {
        doc["length"] = f.units;
        doc["unit"] = f.bytes ? "bytes" : "characters";
        doc["fitting"] = f.fitting;
        doc["fitting_exact"] = f.exact;
    }
    return jsonError(413, doc, version, config);
}

// Work on a request's text larger than this goes to another thread whole;
// a drawing of more pixels than this goes there after the encoding.
constexpr std::size_t LONG_REQUEST = 1024;
// 262,144. The comparison is strict, so a drawing of exactly that cost is still done at once.
constexpr int64_t LARGE_DRAWING = 512 * 512;

// `make` with the answer for each error it throws.
template <class Make>
Response withErrors(const Request& request, const ServerConfig& config, Metrics& metrics, Make&& make) {
    // Handlers are tried in order, so the broad std::exception has to stay last. Client faults
    // become 4xx answers and unexpected failures 500. Keep-alive is not set on the error answers;
    // the callers do that.
    const unsigned v = request.version();
    try {
        return make();
    } catch (const RequestError& e) {
        return errorResponse(e.status(), e.kind(), e.what(), v, config, metrics);
    } catch (const frontend::RequestError& e) {
        // The kind stays bad_setting (picture_too_large for a picture beyond
        // the service's limits); the fault and the setting say more.
        const std::string kind =
            e.fault() == frontend::Fault::PictureTooLarge ? "picture_too_large" : "bad_setting";
        // Counted by hand, because this answer carries extra fields and goes straight to
        // jsonError.
        metrics.countError(kind);
        // An unknown setting has no name of the service's own, so the text the client gave is
        // reported instead.
        const std::string setting = e.fault() == frontend::Fault::UnknownSetting
                                        ? e.value()
                                        : frontend::settingName(e.setting(), cli::Surface::Service);
        return jsonError(400,
                         {{"error", kind},
                          {"message", e.wording(cli::Surface::Service)},
                          {"fault", frontend::faultName(e.fault())},
                          {"setting", setting}},
                         v, config);
    } catch (const cli::UsageError& e) {
        return errorResponse(400, "bad_setting", e.what(), v, config, metrics);
    } catch (const cli::TooLongError& e) {
        return tooLongResponse(e.facts(), v, config, metrics);
    } catch (const Error& e) {
        switch (e.kind()) {
            case ErrorKind::MessageTooLong:
                return errorResponse(413, kindOf(e.kind()), e.what(), v, config, metrics);
            case ErrorKind::Io:
                // Outside files, the only Io error is a picture the surface cannot hold.
                return errorResponse(400, "picture_too_large", e.what(), v, config, metrics);
            case ErrorKind::Subscript:
                return errorResponse(500, "other", e.what(), v, config, metrics);
            default:
                return errorResponse(400, kindOf(e.kind()), e.what(), v, config, metrics);
        }
    } catch (const std::exception& e) {
        return errorResponse(500, "other", std::string("internal error: ") + e.what(), v, config, metrics);
    }
}

using frontend::EncodedSymbol;
using frontend::RenderedSymbol;

// The symbol of a request's settings, encoded, its drawing to do; a 415
// answer for a body that is not JSON, a 400 for a format not served or no
// message.
EncodedSymbol encodedSymbol(const Request& request, std::string_view query, const ServerConfig& config) {
    // Query settings are read for POST too, before the JSON body is added to the same request.
    frontend::SymbolRequest args;
    addQuerySettings(args, query);
    if (request.method() == http::verb::post) {
        const auto type = request[http::field::content_type];
        if (!isJson(std::string_view(type.data(), type.size()))) {
            throw RequestError(415, "unsupported_media_type",
                               "POST /aztec takes a JSON body (Content-Type: application/json)");
        }
        addJsonSettings(args, request.body());
    }
    // A format without a MIME type cannot be labelled in the answer, so it is refused before any
    // encoding; the list in the message is filtered by the same test.
    if (args.format && cli::formatRow(*args.format).mimeType.empty()) {
        throw frontend::RequestError(
            frontend::Fault::BadValue, frontend::SettingId::Format, args.valueOf(frontend::SettingId::Format),
            "not served; give " + cli::formatList([](const cli::FormatRow& f) { return !f.mimeType.empty(); }));
    }
    if (!args.message && !args.rune) {
        throw RequestError(400, "bad_setting", "no message: give data=TEXT or data_base64=BYTES (or a rune)");
    }
    return frontend::encodeSymbol(std::move(args), config.render, cli::Surface::Service);
}

// Builds the 200 or 304 answer for a drawn symbol. The tag is a hash of the finished bytes, so
// even a 304 costs a full encoding and drawing; what it saves is the transfer. The tag must be
// taken before the bytes are moved into the body.
Response symbolResponse(const Request& request, RenderedSymbol symbol, const ServerConfig& config) {
    const std::string tag = entityTag(symbol.bytes);
    // If-None-Match is ignored for POST, which therefore gets the full symbol.
    const bool readOnly = request.method() != http::verb::post;
    const auto ifNoneMatch = request[http::field::if_none_match];
    const bool notModified = readOnly && noneMatchHits(std::string_view(ifNoneMatch.data(), ifNoneMatch.size()), tag);
    Response r{notModified ? http::status::not_modified : http::status::ok, request.version()};
    commonHeaders(r, config);
    r.set(http::field::etag, tag);
    r.set(http::field::cache_control, "public, max-age=" + std::to_string(config.maxAge));
    char share[16];
    // Three decimals, so 0.73456 is sent as "0.735".
    std::snprintf(share, sizeof share, "%.3f", symbol.capacityUsed);
    r.set("Kestrin-Symbol-Size", symbol.size);
    r.set("Kestrin-Capacity-Used", share);
    if (!symbol.physicalSize.empty()) r.set("Kestrin-Physical-Size", symbol.physicalSize);
    // A 304 repeats the tag and the cache lifetime but carries neither a body nor the headers that
    // describe one.
    if (!notModified) {
        r.set(http::field::content_type, symbol.contentType);
        r.set(http::field::content_disposition, "inline; filename=\"aztec." + symbol.extension + "\"");
        r.body() = std::move(symbol.bytes);
        r.prepare_payload();
    }
    r.keep_alive(request.keep_alive());
    return r;
}

// The whole symbol answer, here.
Response symbolAnswer(const Request& request, std::string_view query, const ServerConfig& config,
                      Metrics& metrics) {
    Response r = withErrors(request, config, metrics, [&] {
        // The time covers encoding and drawing together. An exception skips observeEncode, so
        // failed requests are not timed.
        const auto start = std::chrono::steady_clock::now();
        RenderedSymbol symbol = encodedSymbol(request, query, config).draw();
        metrics.observeEncode(std::chrono::steady_clock::now() - start);
        return symbolResponse(request, std::move(symbol), config);
    });
    // Set again outside the wrapper, because an error answer has not been through symbolResponse.
    r.keep_alive(request.keep_alive());
    return r;
}

// The symbol answer, or the work of it when that is long: a long request
// goes whole, a large drawing after its encoding.
PendingAnswer symbolPending(const std::shared_ptr<const Request>& request, std::string_view query,
                            const ServerConfig& config, Metrics& metrics) {
    PendingAnswer out;
    // Target and body count together: 600 and 424 bytes make 1024 and stay here, one byte more
    // defers the whole work.
    if (request->target().size() + request->body().size() > LONG_REQUEST) {
        // The closure may run after this call has returned, on another thread, so it holds the
        // request by shared pointer and has its own copy of the query.
        out.finish = [request, query = std::string(query), &config, &metrics] {
            return symbolAnswer(*request, query, config, metrics);
        };
        return out;
    }
    // Stays null when the symbol was drawn at once or an error was answered; it is set only when
    // the drawing is left to do.
    std::shared_ptr<EncodedSymbol> encoded;
    const auto start = std::chrono::steady_clock::now();
    out.ready = withErrors(*request, config, metrics, [&] {
        EncodedSymbol symbol = encodedSymbol(*request, query, config);
        if (symbol.drawingCost() > LARGE_DRAWING) {
            encoded = std::make_shared<EncodedSymbol>(std::move(symbol));
            // A placeholder: `finish` is set below, and its result is the answer to use.
            return Response{};
        }
        RenderedSymbol drawn = symbol.draw();
        metrics.observeEncode(std::chrono::steady_clock::now() - start);
        return symbolResponse(*request, std::move(drawn), config);
    });
    if (encoded) {
        // `start` is carried along, so the time observed includes any wait between the encoding
        // and the drawing.
        out.finish = [request, encoded, start, &config, &metrics] {
            // The first wrapper has returned by the time this runs, so errors from drawing need a
            // wrapper of their own.
            Response r = withErrors(*request, config, metrics, [&] {
                RenderedSymbol drawn = encoded->draw();
                metrics.observeEncode(std::chrono::steady_clock::now() - start);
                return symbolResponse(*request, std::move(drawn), config);
            });
            r.keep_alive(request->keep_alive());
            return r;
        };
    }
    out.ready.keep_alive(request->keep_alive());
    return out;
}

Response methodNotAllowed(const Request& request, const char* allowed, const ServerConfig& config,
                          Metrics& metrics) {
    Response r = errorResponse(405, "method_not_allowed",
                               std::string(request.method_string()) + " is not allowed here; use " + allowed,
                               request.version(), config, metrics);
    // HTTP requires a 405 answer to name the allowed methods in this header.
    r.set(http::field::allow, allowed);
    return r;
}

}  // namespace

std::string entityTag(const std::string& body) {
    const uint64_t h = fnv1a64(body);
    char text[24];
    // Zero padding keeps the tag at 18 characters with its quotes, which fits the buffer with its
    // terminator: a hash of 0xab gives 14 zeros and then "ab".
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
    return text;
}

// Walks the list item by item. For W/"a", "b" the first pass drops W/ and compares "a", quotes
// included; the second starts after the comma, skips the space and compares "b". Items are cut at
// commas, so `tag` must not contain one; the hexadecimal tags of entityTag never do.
bool noneMatchHits(std::string_view value, std::string_view tag) {
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',' || value[i] == '\t')) ++i;
        if (i >= value.size()) break;
        if (value[i] == '*') return true;
        if (value.substr(i, 2) == "W/") i += 2;
        const std::size_t end = value.find(',', i);
        std::string_view item = value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item == tag) return true;
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return false;
}

// The count and the answer are made together, so callers must not count the same error again.
Response errorResponse(int status, const std::string& kind, const std::string& message, unsigned version,
                       const ServerConfig& config, Metrics& metrics) {
    metrics.countError(kind);
    return jsonError(status, {{"error", kind}, {"message", message}}, version, config);
}

// The result is a view into `target`, or the literal "/", so the target's storage must outlive it.
std::optional<std::string_view> originOf(std::string_view target) {
    if (!target.empty() && target.front() == '/') return target;
    // Absolute form: a scheme, "://", the authority, then the path (or none).
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (target.size() >= scheme.size() && equalsIgnoringCase(target.substr(0, scheme.size()), scheme)) {
            const std::string_view rest = target.substr(scheme.size());
            const std::size_t end = rest.find_first_of("/?");
            if (end == 0) return std::nullopt;  // no authority
            if (end == std::string_view::npos) return std::string_view("/");
            if (rest[end] == '?') return std::nullopt;  // a query needs a path here ("/?...")
            return rest.substr(end);
        }
    }
    return std::nullopt;
}

// Routes one request. The path is compared exactly and case-sensitively, then the method is
// checked within each path. The string views used here point into the request, which the shared
// pointer keeps alive.
PendingAnswer prepare(std::shared_ptr<const Request> request, const ServerConfig& config, Metrics& metrics) {
    PendingAnswer out;
    const std::string_view raw(request->target().data(), request->target().size());
    const http::verb method = request->method();
    const unsigned v = request->version();
    Response& r = out.ready;
    const std::optional<std::string_view> origin = originOf(raw);
    // Has to come before the test of `origin`, since "*" is neither a path nor a URL and would be
    // answered with a 400.
    if (raw == "*" && method == http::verb::options) {
        // The server as a whole: the methods some path takes.
        r = Response{http::status::no_content, v};
        commonHeaders(r, config);
        r.set(http::field::allow, SYMBOL_METHODS);
        r.keep_alive(request->keep_alive());
        return out;
    }
    if (!origin) {
        // At most 200 bytes of the target are quoted, which keeps the answer short however long
        // the target was.
        r = errorResponse(400, "bad_request",
                          "the request target " + quoteText(raw.substr(0, 200)) +
                              " is neither a path (/aztec?...) nor an absolute URL (http://host/aztec?...)",
                          v, config, metrics);
        r.keep_alive(request->keep_alive());
        return out;
    }
    const std::string_view target = *origin;
    // "/aztec?data=A" has its mark at 6, giving the path "/aztec" and the query "data=A". Without
    // a mark, npos makes the first substr take the whole target.
    const std::size_t mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    const bool read = method == http::verb::get || method == http::verb::head;
    const Request& request_ = *request;

    if (path == "/aztec") {
        if (method == http::verb::options) {
            r = Response{http::status::no_content, v};
            commonHeaders(r, config);
            r.set(http::field::allow, SYMBOL_METHODS);
            // These headers answer a browser's preflight, sent before a cross-origin request such
            // as a JSON POST. Without Content-Type in the list, the browser would not send that
            // POST.
            if (!config.corsOrigin.empty()) {
                r.set(http::field::access_control_allow_methods, SYMBOL_METHODS);
                r.set(http::field::access_control_allow_headers, "Content-Type, If-None-Match");
                r.set(http::field::access_control_max_age, "86400");
            }
        } else if (read || method == http::verb::post) {
            // Returns directly, since symbolPending sets keep-alive itself and may hand back
            // deferred work.
            return symbolPending(request, query, config, metrics);
        } else {
            r = methodNotAllowed(request_, SYMBOL_METHODS, config, metrics);
        }
    } else if (path == "/" || path == "/index.html") {
        if (!read) {
            r = methodNotAllowed(request_, READ_METHODS, config, metrics);
        } else {
            const std::string_view page = previewPage();
            r = answer(http::status::ok, v, std::string(page), "text/html; charset=utf-8", config);
            // Caches may keep the page but must check with the server before using it again.
            r.set(http::field::cache_control, "no-cache");
            // Everything not listed is blocked. The page may use inline scripts and styles, show
            // images from this server or from blob and data URLs, and connect only to this server,
            // so a page that loads anything else needs this policy changed with it.
            r.set("Content-Security-Policy",
                  "default-src 'none'; img-src 'self' blob: data:; style-src 'unsafe-inline'; "
                  "script-src 'unsafe-inline'; connect-src 'self'; base-uri 'none'; form-action 'none'");
        }
    } else if (path == "/healthz") {
        if (!read) {
            r = methodNotAllowed(request_, READ_METHODS, config, metrics);
        } else {
            r = answer(http::status::ok, v, "{\"status\":\"ok\"}\n", "application/json", config);
            r.set(http::field::cache_control, "no-store");
        }
    } else if (path == "/metrics") {
        if (!read) {
            r = methodNotAllowed(request_, READ_METHODS, config, metrics);
        } else {
            r = answer(http::status::ok, v, metrics.render(), "text/plain; version=0.0.4; charset=utf-8", config);
            // A stored copy would show old figures, so each reading has to come from the server.
            r.set(http::field::cache_control, "no-store");
        }
    } else {
        r = errorResponse(404, "not_found",
                          "no such path: " + quoteText(path) + " (try /aztec, /, /healthz or /metrics)", v, config,
                          metrics);
    }
    // Shared by the branches that fall through to here; those that return early set it themselves.
    r.keep_alive(request->keep_alive());
    return out;
}

// Copies the request, because prepare needs shared ownership of it. Deferred work runs on the
// calling thread, and when there is any, `ready` is not used.
Response handle(const Request& request, const ServerConfig& config, Metrics& metrics) {
    PendingAnswer pending = prepare(std::make_shared<const Request>(request), config, metrics);
    return pending.finish ? pending.finish() : std::move(pending.ready);
}

}  // namespace kestrin::serve
