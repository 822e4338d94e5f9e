// One client connection: reads requests one after another (keep-alive),
// each under the limits of the configuration, answers them through the
// handler and closes when the client, an error or the shutdown says so.
//
//   idle       waiting for the first byte of the next request (the header
//              timeout before the first request, the idle timeout after)
//   header     the request line and header fields (header timeout, size caps)
//   body       the body (body cap), then the handler, then the answer
//              written, all before the request's deadline
//
// A request that runs out of time while it is read gets a 408; an answer
// the client does not read in time is cut, and the connection closed.
// Every cancel and close here takes an error code: none of them throws.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "handler.h"

namespace kestrin::serve {

class Server;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(boost::asio::ip::tcp::socket&& socket, Server& server);
    ~Session();

    void start();
    // From the shutdown, on any thread: closes the connection if it waits
    // between requests; a request in progress is finished first.
    void closeIfIdle();

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Idle, Reading, Busy };

    void waitForRequest();
    void readHeader();
    void onHeader(boost::beast::error_code ec, std::size_t headerBytes);
    // The framing rules a parsed header must keep (Host, Transfer-Encoding,
    // Expect, the size of the fields apart from the target); false when it
    // broke one and was refused.
    bool headerIsSound(std::size_t headerBytes);
    void readBody();
    void onBody(boost::beast::error_code ec);
    void answer(Request request);
    void deliver(std::shared_ptr<Response> response, bool headOnly, bool keepAlive);
    void write(std::shared_ptr<Response> response, bool headOnly, std::chrono::milliseconds limit);
    // An answer after which the connection closes (a request that broke a
    // limit, whose rest is not read).
    void refuse(int status, const std::string& kind, const std::string& message);
    void fail(boost::beast::error_code ec);
    void close();
    // After a refusal: stop sending, read and drop what the client still
    // sends (for a moment), then close, so that the answer is not lost to a
    // reset for unread data.
    void drainAndClose();
    void drainSome();
    std::chrono::milliseconds untilDeadline(std::chrono::milliseconds cap) const;
    // The clock of the reading phases: at `limit` the reads are cancelled
    // (not the socket closed), so that a 408 can still be sent.
    void armReadTimer(std::chrono::milliseconds limit);
    void releaseHeldAnswer();

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    boost::asio::steady_timer readTimer_;
    Server& server_;
    State state_ = State::Idle;
    Clock::time_point started_;
    Clock::time_point deadline_;
    std::list<std::weak_ptr<Session>>::iterator enrolled_;
    bool isEnrolled_ = false;
    bool closeAfterAnswer_ = false;  // a refusal: drain, then close
    bool firstRequest_ = true;       // nothing asked yet on this connection
    bool readTimedOut_ = false;
    std::uint64_t readPhase_ = 0;    // which read the timer belongs to
    std::size_t heldAnswer_ = 0;     // answer bytes counted against the service's budget
    std::size_t drained_ = 0;
    std::array<char, 4096> sink_{};
};

// A connection over the cap: a 503 answer, then closed once the client has
// said what it had to say (so that the answer is not lost to a reset).
class Refusal : public std::enable_shared_from_this<Refusal> {
public:
    Refusal(boost::asio::ip::tcp::socket&& socket, Server& server);
    ~Refusal();
    void start();

private:
    void drain();

    boost::beast::tcp_stream stream_;
    Server& server_;
    std::string answer_;
    std::array<char, 1024> sink_{};
};

}  // namespace kestrin::serve
