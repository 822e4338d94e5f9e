#include "session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>

#include "request_settings.h"
#include "server.h"

namespace kestrin::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::chrono::milliseconds REFUSAL_TIME{2000};
// The request line's bytes besides the target: the method, the version,
// two spaces and CRLF.
constexpr std::size_t REQUEST_LINE_EXTRA = 32;
constexpr std::size_t DRAIN_LIMIT = 1 << 20;  // bytes read and dropped after a refusal
// Kept at namespace scope because asio::buffer only points at the bytes, which must outlive the
// asynchronous write.
const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

// What beast reads before the header must be whole: the request line and
// the fields, each part under its own limit (checked when the header is in).
std::size_t headerLimit(const ServerConfig& c) { return c.maxQuery + REQUEST_LINE_EXTRA + c.maxHeaders; }

}  // namespace

namespace {

// The reading buffer holds the header, and no more than this beyond the
// header limit: a chunk header (its extensions) and a trailer must fit in
// it too, so they are bounded by the same limit.
std::size_t readLimit(const ServerConfig& c) { return headerLimit(c) + 4096; }

}  // namespace

Session::Session(asio::ip::tcp::socket&& socket, Server& server)
    : stream_(std::move(socket)),
      buffer_(readLimit(server.config())),
      readTimer_(stream_.get_executor()),
      server_(server) {
    server_.metrics().connectionOpened();
}

Session::~Session() {
    releaseHeldAnswer();
    if (isEnrolled_) server_.leave(enrolled_);
    server_.metrics().connectionClosed();
}

// Enrolling waits until here because shared_from_this() does not work inside the constructor: a
// shared_ptr must own the session already.
void Session::start() {
    enrolled_ = server_.enroll(shared_from_this());
    isEnrolled_ = true;
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitForRequest(); });
}

void Session::closeIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        if (self->state_ == State::Idle) self->stream_.socket().cancel(ignored);
    });
}

// With 3000 ms left, a cap of 10000 gives 3000; past the deadline the negative rest becomes 1 ms,
// so the next operation times out almost at once.
std::chrono::milliseconds Session::untilDeadline(std::chrono::milliseconds cap) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return std::max(std::chrono::milliseconds(1), std::min(cap, left));
}

void Session::armReadTimer(std::chrono::milliseconds limit) {
    const std::uint64_t phase = ++readPhase_;
    readTimedOut_ = false;
    stream_.expires_never();
    readTimer_.expires_after(limit);
    readTimer_.async_wait([self = shared_from_this(), phase](beast::error_code ec) {
        if (ec || phase != self->readPhase_) return;
        self->readTimedOut_ = true;
        beast::error_code ignored;
        self->stream_.socket().cancel(ignored);
    });
}

void Session::releaseHeldAnswer() {
    if (heldAnswer_ > 0) server_.metrics().releaseAnswer(heldAnswer_);
    heldAnswer_ = 0;
}

void Session::waitForRequest() {
    state_ = State::Idle;
    if (server_.stopping()) return close();
    if (buffer_.size() > 0) return readHeader();  // a pipelined request is here already
    const ServerConfig& c = server_.config();
    // A new connection has the header's time for its first byte: a socket
    // that never speaks does not keep its slot for the idle timeout.
    stream_.expires_after(firstRequest_ ? std::min(c.headerTimeout, c.idleTimeout) : c.idleTimeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        if (ec) {
            // A connection that never asked anything, silent too long.
            if (ec == beast::error::timeout && self->firstRequest_) self->server_.metrics().countTimeout();
            return self->close();  // the idle timeout, the client left, or the shutdown
        }
        self->buffer_.commit(n);
        self->readHeader();
    });
}

void Session::readHeader() {
    state_ = State::Reading;
    firstRequest_ = false;
    const ServerConfig& c = server_.config();
    started_ = Clock::now();
    deadline_ = started_ + c.requestTimeout;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(headerLimit(c)));
    parser_->body_limit(c.maxBody);
    armReadTimer(untilDeadline(c.headerTimeout));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->onHeader(ec, n); });
}

void Session::onHeader(beast::error_code ec, std::size_t headerBytes) {
    ++readPhase_;
    readTimer_.cancel();
    const ServerConfig& c = server_.config();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        // Which part is over: the request line (its target), or the fields
        // after it; the parser has the target once the request line is in.
        if (parser_->get().target().empty()) {
            return refuse(413, "query_too_long",
                          "the request target is over the limit of " + std::to_string(c.maxQuery) +
                              " bytes (send long messages with POST)");
        }
        return refuse(431, "headers_too_large",
                      "the header fields are over the limit of " + std::to_string(c.maxHeaders) + " bytes");
    }
    if (ec == http::error::body_limit) {
        return refuse(413, "body_too_large", "the body is over the limit of " + std::to_string(c.maxBody) + " bytes");
    }
    if (ec) return fail(ec);
    if (!headerIsSound(headerBytes)) return;
    const auto& request = parser_->get();
    if (parser_->is_done()) return answer(parser_->release());
    const auto expect = request[http::field::expect];
    if (!expect.empty()) {
        // headerIsSound let only 100-continue through.
        stream_.expires_after(untilDeadline(c.requestTimeout));
        asio::async_write(stream_, asio::buffer(CONTINUE), [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e) return self->fail(e);
            self->readBody();
        });
        return;
    }
    readBody();
}

bool Session::headerIsSound(std::size_t headerBytes) {
    const ServerConfig& c = server_.config();
    const auto& request = parser_->get();
    if (request.target().size() > c.maxQuery) {
        refuse(413, "query_too_long",
               "the request target is " + std::to_string(request.target().size()) + " bytes, over the limit of " +
                   std::to_string(c.maxQuery) + " (send long messages with POST)");
        return false;
    }
    // The header fields by themselves, apart from the request line.
    std::size_t fields = 0;
    for (const auto& f : request) fields += f.name_string().size() + f.value().size() + 4;  // ": " and CRLF
    if (fields > c.maxHeaders) {
        refuse(431, "headers_too_large",
               "the header fields are " + std::to_string(fields) + " bytes, over the limit of " +
                   std::to_string(c.maxHeaders));
        return false;
    }
    (void)headerBytes;
    // One Host field in HTTP/1.1, at most one in HTTP/1.0.
    const std::size_t hosts = request.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && request.version() >= 11)) {
        refuse(400, "bad_request",
               hosts > 1 ? "the request has " + std::to_string(hosts) + " Host fields; give one"
                         : "an HTTP/1.1 request needs a Host field");
        return false;
    }
    // Transfer-Encoding: only chunked, the last and only coding, and not in
    // HTTP/1.0, whose clients and proxies may frame the body otherwise.
    if (request.count(http::field::transfer_encoding) > 0) {
        std::vector<std::string> codings;
        const auto [first, last] = request.equal_range(http::field::transfer_encoding);
        for (auto f = first; f != last; ++f) {
            std::string_view v(f->value().data(), f->value().size());
            while (!v.empty()) {
                const std::size_t comma = v.find(',');
                std::string_view item = v.substr(0, comma);
                v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
                while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
                while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
                if (!item.empty()) codings.emplace_back(item);
            }
        }
        if (request.version() < 11) {
            refuse(400, "bad_request", "Transfer-Encoding is no part of HTTP/1.0; send a Content-Length");
            return false;
        }
        if (codings.empty() || !beast::iequals(codings.back(), "chunked")) {
            refuse(400, "bad_request",
                   "the body's end is unknown: Transfer-Encoding must end in chunked (or send a Content-Length)");
            return false;
        }
        if (codings.size() > 1) {
            refuse(501, "not_implemented", "the only transfer coding taken is chunked, alone");
            return false;
        }
    }
    const auto expect = request[http::field::expect];
    if (!expect.empty() && !beast::iequals(expect, "100-continue")) {
        refuse(417, "expectation_failed",
               "the only expectation met is 100-continue, not " + quoteText(std::string_view(expect.data(), expect.size())));
        return false;
    }
    return true;
}

void Session::readBody() {
    armReadTimer(untilDeadline(server_.config().requestTimeout));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->onBody(ec);
    });
}

void Session::onBody(beast::error_code ec) {
    ++readPhase_;
    readTimer_.cancel();
    const ServerConfig& c = server_.config();
    if (ec == http::error::body_limit) {
        return refuse(413, "body_too_large", "the body is over the limit of " + std::to_string(c.maxBody) + " bytes");
    }
    if (ec == http::error::buffer_overflow) {
        return refuse(431, "headers_too_large",
                      "a chunk header or the trailer is over the limit of " + std::to_string(headerLimit(c)) +
                          " bytes");
    }
    if (ec) return fail(ec);
    answer(parser_->release());
}

void Session::answer(Request request) {
    state_ = State::Busy;
    const bool head = request.method() == http::verb::head;
    const bool keepAlive = request.keep_alive();
    PendingAnswer pending =
        prepare(std::make_shared<const Request>(std::move(request)), server_.config(), server_.metrics());
    if (!pending.finish) return deliver(std::make_shared<Response>(std::move(pending.ready)), head, keepAlive);
    // Long work: on a drawing thread, then back here to be written.
    asio::post(server_.drawing(), [self = shared_from_this(), finish = std::move(pending.finish), head, keepAlive] {
        std::shared_ptr<Response> response;
        try {
            response = std::make_shared<Response>(finish());
        } catch (const std::exception& e) {
            response = std::make_shared<Response>(errorResponse(500, "other", std::string("internal error: ") + e.what(),
                                                                11, self->server_.config(), self->server_.metrics()));
        }
        asio::post(self->stream_.get_executor(),
                   [self, response, head, keepAlive] { self->deliver(response, head, keepAlive); });
    });
}

void Session::deliver(std::shared_ptr<Response> response, bool headOnly, bool keepAlive) {
    const ServerConfig& c = server_.config();
    // What waits for slow readers is bounded in all: past the bound, an
    // answer is dropped for a 503 rather than held.
    const std::size_t bytes = response->body().size();
    if (!headOnly && bytes > 0) {
        if (server_.metrics().holdAnswer(bytes, c.maxUnread)) {
            heldAnswer_ = bytes;
        } else {
            const unsigned version = response->version();
            response = std::make_shared<Response>(errorResponse(
                503, "overloaded",
                "the service holds its limit of " + std::to_string(c.maxUnread) +
                    " bytes of answers not yet read; try again shortly",
                version, c, server_.metrics()));
            response->set(http::field::retry_after, "1");
        }
    }
    response->keep_alive(keepAlive && !server_.stopping());
    write(std::move(response), headOnly, untilDeadline(c.requestTimeout));
}

void Session::write(std::shared_ptr<Response> response, bool headOnly, std::chrono::milliseconds limit) {
    state_ = State::Busy;
    if (headOnly) {
        // The header of the GET answer, with its length, and no body.
        const std::size_t length = response->body().size();
        response->body().clear();
        if (response->result() != http::status::not_modified) response->content_length(length);
    }
    stream_.expires_after(limit);
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
        self->releaseHeldAnswer();
        Metrics& m = self->server_.metrics();
        m.observeRequest(Clock::now() - self->started_);
        if (ec) {
            // An answer cut is no answer sent.
            if (ec == beast::error::timeout) m.countTimeout();
            return self->close();
        }
        m.countRequest(static_cast<int>(response->result_int()));
        if (self->closeAfterAnswer_) return self->drainAndClose();
        if (!response->keep_alive()) return self->close();
        self->waitForRequest();
    });
}

void Session::refuse(int status, const std::string& kind, const std::string& message) {
    const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
    auto response = std::make_shared<Response>(
        errorResponse(status, kind, message, version, server_.config(), server_.metrics()));
    response->keep_alive(false);
    closeAfterAnswer_ = true;
    // A refusal is small and goes at once, whatever is left of the request's time.
    write(std::move(response), false, REFUSAL_TIME);
}

void Session::drainAndClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.expires_after(REFUSAL_TIME);  // for the whole drain
    buffer_.clear();
    drainSome();
}

void Session::drainSome() {
    stream_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->drained_ += n;
        if (ec || self->drained_ >= DRAIN_LIMIT) return self->close();
        self->drainSome();
    });
}

void Session::fail(beast::error_code ec) {
    if (ec == asio::error::operation_aborted && readTimedOut_ && state_ == State::Reading) {
        // The header or the body did not come in time; the socket is open,
        // so the client hears why.
        server_.metrics().countTimeout();
        const bool header = !parser_ || !parser_->is_header_done();
        return refuse(408, "timeout",
                      header ? "the request's header did not come within " +
                                   std::to_string(server_.config().headerTimeout.count()) + " ms"
                             : "the request did not come whole within " +
                                   std::to_string(server_.config().requestTimeout.count()) + " ms");
    }
    if (ec == beast::error::timeout) {
        // The socket is closed already: a client this slow gets no answer.
        server_.metrics().countTimeout();
        return close();
    }
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset) {
        return close();
    }
    if (state_ == State::Reading && ec.category() == http::make_error_code(http::error::bad_target).category()) {
        // Not HTTP, or broken HTTP: one plain answer, then close.
        return refuse(400, "bad_request", "the request is not valid HTTP/1.1 (" + ec.message() + ")");
    }
    close();
}

void Session::close() {
    ++readPhase_;
    readTimer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
}

Refusal::Refusal(asio::ip::tcp::socket&& socket, Server& server) : stream_(std::move(socket)), server_(server) {
    server_.refusals.fetch_add(1, std::memory_order_relaxed);
    server_.metrics().connectionRefused();
}

Refusal::~Refusal() { server_.refusals.fetch_sub(1, std::memory_order_relaxed); }

// The response is turned into text kept in a member because the local one is gone before the write
// ends. One timer covers both the write and the drain.
void Refusal::start() {
    Response r = errorResponse(503, "overloaded",
                               "the service is at its limit of " + std::to_string(server_.config().maxConnections) +
                                   " connections; try again shortly",
                               11, server_.config(), server_.metrics());
    r.set(http::field::retry_after, "1");
    r.keep_alive(false);
    server_.metrics().countRequest(503);
    std::ostringstream text;
    text << r;
    answer_ = text.str();
    stream_.expires_after(REFUSAL_TIME);
    asio::async_write(stream_, asio::buffer(answer_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        beast::error_code ignored;
        self->stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        self->drain();
    });
}

// Ends when the client closes, on an error or at the timer; the last handler then frees the
// object, which closes the socket and lowers the count of refusals.
void Refusal::drain() {
    stream_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (!ec) self->drain();
    });
}

}  // namespace kestrin::serve
