// The HTTP/1.1 server: one io_context per worker thread, each connection a
// Session handed to the next worker in turn, so idle and slow connections
// cost a socket and a buffer, not a thread, and the workers share no queue.
// A further io_context, on a thread of its own, accepts and takes signals.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "config.h"
#include "metrics.h"

namespace kestrin::serve {

class Session;

class Server {
public:
    // Binds and listens; kestrin::Error (Io) when the address cannot be used.
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The port bound (useful with port 0).
    uint16_t port() const noexcept { return port_; }

    // Serves until SIGINT or SIGTERM (or stop()), then finishes the requests
    // in flight, for at most the shutdown grace, and returns.
    void run();
    // Asks run() to stop, from any thread.
    void stop();

    const ServerConfig& config() const noexcept { return config_; }
    Metrics& metrics() noexcept { return metrics_; }
    bool stopping() const noexcept { return stopping_.load(std::memory_order_acquire); }

    // Sessions enter and leave the registry that the shutdown walks.
    std::list<std::weak_ptr<Session>>::iterator enroll(const std::shared_ptr<Session>& session);
    void leave(std::list<std::weak_ptr<Session>>::iterator where);

    // Refusals at the connection cap in flight.
    std::atomic<int> refusals{0};

private:
    void accept();

    ServerConfig config_;
    Metrics metrics_;
    boost::asio::io_context ioc_;  // accepting and signals
    std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
    std::size_t nextWorker_ = 0;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptRetry_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    std::mutex stopMutex_;
    std::condition_variable stopAsked_;
    bool stopRequested_ = false;

    std::mutex registryMutex_;
    std::list<std::weak_ptr<Session>> sessions_;
};

}  // namespace kestrin::serve
