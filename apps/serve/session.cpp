/*
 * Runs one HTTP connection as a chain of asynchronous steps on the stream's executor. A request
 * goes from the idle wait through the header and body reads to the handler and the write, whose
 * completion starts the wait again or closes. Each pending operation holds a shared_ptr to the
 * session, so the object lives while one is outstanding. Errors meet in fail(), which chooses
 * between silence and an answer; broken limits go through refuse(), which answers, drains and
 * closes. Connections over the cap take a shorter path: a 503, then a drain.
 */
#include "session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>

#include "server.h"

namespace kestrin::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::chrono::milliseconds REFUSAL_TIME{2000};
constexpr std::size_t DRAIN_LIMIT = 1 << 20;  // bytes read and dropped after a refusal
// Kept at namespace scope because asio::buffer only points at the bytes, which must outlive the
// asynchronous write.
const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

Session::Session(asio::ip::tcp::socket&& socket, Server& server) : stream_(std::move(socket)), server_(server) {
    server_.metrics().connectionOpened();
}

Session::~Session() {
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

// Posted so that state_ is read on the session's own executor. The cancelled read completes with
// an error and its handler closes; a session in another state is left to the stopping() checks in
// answer() and waitForRequest().
void Session::closeIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
        if (self->state_ == State::Idle) self->stream_.socket().cancel();
    });
}

// With 3000 ms left, a cap of 10000 gives 3000; past the deadline the negative rest becomes 1 ms,
// so the next operation times out almost at once.
std::chrono::milliseconds Session::untilDeadline(std::chrono::milliseconds cap) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return std::max(std::chrono::milliseconds(1), std::min(cap, left));
}

void Session::waitForRequest() {
    state_ = State::Idle;
    if (server_.stopping()) return close();
    if (buffer_.size() > 0) return readHeader();  // a pipelined request is here already
    stream_.expires_after(server_.config().idleTimeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        if (ec) return self->close();  // idle timeout, the client left, or the shutdown
        self->buffer_.commit(n);
        self->readHeader();
    });
}

void Session::readHeader() {
    state_ = State::Reading;
    const ServerConfig& c = server_.config();
    // The clock starts once bytes of the request are here, so the idle wait does not count. The
    // deadline is set once, and the timers of header, body and answer are cut to it.
    started_ = Clock::now();
    deadline_ = started_ + c.requestTimeout;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(c.maxQuery + c.maxHeaders));
    parser_->body_limit(c.maxBody);
    stream_.expires_after(untilDeadline(c.headerTimeout));
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->onHeader(ec);
    });
}

void Session::onHeader(beast::error_code ec) {
    const ServerConfig& c = server_.config();
    if (ec == http::error::header_limit) {
        return refuse(431, "headers_too_large",
                      "the request line and header fields are over the limit of " +
                          std::to_string(c.maxQuery + c.maxHeaders) + " bytes");
    }
    // A Content-Length over the cap fails here, before the body is read; a chunked body, whose
    // length is not known ahead, fails in onBody().
    if (ec == http::error::body_limit) {
        return refuse(413, "body_too_large", "the body is over the limit of " + std::to_string(c.maxBody) + " bytes");
    }
    if (ec) return fail(ec);
    const auto& request = parser_->get();
    // The parser's limit covers target and fields together: with 8000 for each, a target of 10000
    // bytes and few fields passes it and is caught here.
    if (request.target().size() > c.maxQuery) {
        return refuse(413, "query_too_long",
                      "the request target is " + std::to_string(request.target().size()) +
                          " bytes, over the limit of " + std::to_string(c.maxQuery) +
                          " (send long messages with POST)");
    }
    if (parser_->is_done()) return answer(parser_->release());
    const auto expect = request[http::field::expect];
    // The client holds its body back until told to go on, and by now the limits above have passed.
    // The read starts from the write's completion, hence the return.
    if (beast::iequals(expect, "100-continue")) {
        stream_.expires_after(untilDeadline(c.requestTimeout));
        asio::async_write(stream_, asio::buffer(CONTINUE), [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e) return self->fail(e);
            self->readBody();
        });
        return;
    }
    readBody();
}

void Session::readBody() {
    stream_.expires_after(untilDeadline(server_.config().requestTimeout));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->onBody(ec);
    });
}

void Session::onBody(beast::error_code ec) {
    if (ec == http::error::body_limit) {
        return refuse(413, "body_too_large",
                      "the body is over the limit of " + std::to_string(server_.config().maxBody) + " bytes");
    }
    if (ec) return fail(ec);
    answer(parser_->release());
}

void Session::answer(Request request) {
    state_ = State::Busy;
    const bool head = request.method() == http::verb::head;
    auto response = std::make_shared<Response>(handle(request, server_.config(), server_.metrics()));
    if (server_.stopping()) response->keep_alive(false);
    write(std::move(response), head);
}

// The completion handler keeps the response alive, since async_write refers to it until the end.
// Setting Busy matters for refusals, which can come from Reading: a failed write must not lead
// fail() to refuse again.
void Session::write(std::shared_ptr<Response> response, bool headOnly) {
    state_ = State::Busy;
    if (headOnly) {
        // The header of the GET answer, with its length, and no body.
        const std::size_t length = response->body().size();
        response->body().clear();
        // A 304 carries no body by rule, so a length taken from it would misstate the GET
        // answer's.
        if (response->result() != http::status::not_modified) response->content_length(length);
    }
    stream_.expires_after(untilDeadline(server_.config().requestTimeout));
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
        Metrics& m = self->server_.metrics();
        m.countRequest(static_cast<int>(response->result_int()));
        m.observeRequest(Clock::now() - self->started_);
        if (ec) return self->fail(ec);
        // Tested before keep_alive, which refuse() also turns off: a plain close here would skip
        // the drain.
        if (self->closeAfterAnswer_) return self->drainAndClose();
        if (!response->keep_alive()) return self->close();
        self->waitForRequest();
    });
}

void Session::refuse(int status, const std::string& kind, const std::string& message) {
    // Without a complete header the request's version is unknown, so 11, Beast's number for
    // HTTP/1.1, is used.
    const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
    auto response = std::make_shared<Response>(
        errorResponse(status, kind, message, version, server_.config(), server_.metrics()));
    response->keep_alive(false);
    closeAfterAnswer_ = true;
    write(std::move(response), false);
}

void Session::drainAndClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.expires_after(REFUSAL_TIME);  // for the whole drain
    buffer_.clear();
    drainSome();
}

void Session::drainSome() {
    stream_.async_read_some(buffer_.prepare(16384), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->drained_ += n;
        if (ec || self->drained_ >= DRAIN_LIMIT) return self->close();
        self->drainSome();  // the same few kilobytes again: nothing is committed
    });
}

void Session::fail(beast::error_code ec) {
    if (ec == beast::error::timeout) {
        // The socket is closed already: a client this slow gets no answer.
        server_.metrics().countTimeout();
        server_.metrics().countError("timeout");
        return;
    }
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset) {
        return close();
    }
    // bad_target serves just to name the category of HTTP parser errors. The answer is limited to
    // Reading, when no other answer has begun.
    if (state_ == State::Reading && ec.category() == http::make_error_code(http::error::bad_target).category()) {
        // Not HTTP, or broken HTTP: one plain answer, then close.
        return refuse(400, "bad_request", "the request is not valid HTTP/1.1 (" + ec.message() + ")");
    }
    close();
}

void Session::close() {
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
