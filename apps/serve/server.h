// The HTTP/1.1 server: one io_context per worker thread, each connection a
// Session handed to the next worker in turn, so idle and slow connections
// cost a socket and a buffer, not a thread, and the workers share no queue.
// A further io_context, on a thread of its own, accepts and takes signals;
// a pool of drawing threads makes the answers that take long (large
// pictures, long messages), so that the workers keep answering.
//
// Lifetimes: every socket and handler belongs to one io_context, and each
// io_context outlives what it owns.  The members are declared so that they
// go in this order: the drawing pool (its jobs hold sessions), the signal
// set, the acceptor and its timer, the accepting io_context (a pending
// accept holds a socket of a worker), then the workers (their handlers hold
// the sessions), and last the registry and the metrics that sessions report
// to as they end.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config.h"
#include "metrics.h"

namespace kestrin::serve {

class Session;

class Server {
public:
    // Binds and listens; kestrin::Error (Io) when the address cannot be used
    // or the open-file limit leaves no room for connections.
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The port bound (useful with port 0).
    uint16_t port() const noexcept { return port_; }

    // Serves until SIGINT, SIGTERM or SIGHUP (or stop()), then finishes the
    // requests in flight, for at most the shutdown grace, and returns.
    void run();
    // Asks run() to stop, from any thread.
    void stop();

    const ServerConfig& config() const noexcept { return config_; }
    Metrics& metrics() noexcept { return metrics_; }
    bool stopping() const noexcept { return stopping_.load(std::memory_order_acquire); }
    boost::asio::thread_pool& drawing() noexcept { return *drawing_; }

    // Sessions enter and leave the registry that the shutdown walks.
    std::list<std::weak_ptr<Session>>::iterator enroll(const std::shared_ptr<Session>& session);
    void leave(std::list<std::weak_ptr<Session>>::iterator where);

    // Refusals at the connection cap in flight.
    std::atomic<int> refusals{0};

private:
    void accept();
    // Out of descriptors at accept: the spare one makes room for one
    // connection, which gets a 503 if it can take one, and is closed.
    void refuseForWantOfDescriptors();

    ServerConfig config_;
    Metrics metrics_;
    std::mutex registryMutex_;
    std::list<std::weak_ptr<Session>> sessions_;
    std::mutex stopMutex_;
    std::condition_variable stopAsked_;
    bool stopRequested_ = false;
    std::atomic<bool> stopping_{false};
    int maxRefusals_ = 1024;
    int spare_ = -1;  // a descriptor kept in reserve for refusals at the open-file limit

    std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
    std::size_t nextWorker_ = 0;
    boost::asio::io_context ioc_;  // accepting and signals
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptRetry_;
    // Made with the server, so that its descriptors are counted among those
    // in use at start.
    boost::asio::signal_set signals_;
    std::optional<boost::asio::thread_pool> drawing_;
    uint16_t port_ = 0;
};

}  // namespace kestrin::serve
