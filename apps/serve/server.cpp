#include "server.h"

#include <sys/resource.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <iostream>
#include <thread>
#include <vector>

#include "kestrin/core/error.h"
#include "session.h"

namespace kestrin::serve {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Refusals at the connection cap beyond this many at once are closed
// without an answer.
constexpr int MAX_REFUSALS = 1024;

// Every connection is a descriptor: lift the soft limit to the hard one,
// and keep the connection cap below it (with room for refusals and the
// process's own files), so that the cap, not the system, says no.
void fitDescriptorLimit(std::size_t& maxConnections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::size_t spare = 32 + static_cast<std::size_t>(limit.rlim_cur) / 8;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < maxConnections + spare) {
        const std::size_t fit = limit.rlim_cur > spare + 1 ? limit.rlim_cur - spare : 1;
        std::cerr << "kestrin serve: " << limit.rlim_cur << " open files allowed; at most " << fit
                  << " connections instead of " << maxConnections << "\n";
        maxConnections = fit;
    }
}

}  // namespace

Server::Server(ServerConfig config) : config_(std::move(config)), acceptor_(ioc_), acceptRetry_(ioc_) {
    fitDescriptorLimit(config_.maxConnections);
    const unsigned threads =
        config_.threads > 0 ? config_.threads : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) workers_.push_back(std::make_unique<asio::io_context>(1));
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(config_.host, ec);
    if (ec) throwError(ErrorKind::InvalidArgument, "--listen " + config_.host + ": not an IP address");
    const tcp::endpoint endpoint(address, config_.port);
    const std::string where = config_.host + ":" + std::to_string(config_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throwError(ErrorKind::Io, "cannot listen on " + where + ": " + ec.message());
    port_ = acceptor_.local_endpoint().port();
}

Server::~Server() {
    // Connections still open when the grace ran out end with their
    // io_context, and leave the registry as they go: before it is gone.
    workers_.clear();
}

std::list<std::weak_ptr<Session>>::iterator Server::enroll(const std::shared_ptr<Session>& session) {
    const std::lock_guard lock(registryMutex_);
    return sessions_.insert(sessions_.end(), session);
}

void Server::leave(std::list<std::weak_ptr<Session>>::iterator where) {
    const std::lock_guard lock(registryMutex_);
    sessions_.erase(where);
}

void Server::accept() {
    asio::io_context& worker = *workers_[nextWorker_++ % workers_.size()];
    acceptor_.async_accept(worker, [this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors or memory: try again shortly rather than spin.
            acceptRetry_.expires_after(std::chrono::milliseconds(50));
            acceptRetry_.async_wait([this](boost::system::error_code e) {
                if (!e) accept();
            });
            return;
        }
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (static_cast<std::size_t>(metrics_.openConnections()) >= config_.maxConnections) {
            if (refusals.load(std::memory_order_relaxed) < MAX_REFUSALS) {
                std::make_shared<Refusal>(std::move(socket), *this)->start();
            } else {
                metrics_.connectionRefused();
            }
        } else {
            std::make_shared<Session>(std::move(socket), *this)->start();
        }
        accept();
    });
}

void Server::stop() {
    {
        const std::lock_guard lock(stopMutex_);
        stopRequested_ = true;
    }
    stopAsked_.notify_all();
}

void Server::run() {
    auto guard = asio::make_work_guard(ioc_);
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (auto& w : workers_) busy.push_back(asio::make_work_guard(*w));
    asio::signal_set signals(ioc_, SIGINT, SIGTERM);
    signals.async_wait([this](boost::system::error_code ec, int) {
        if (!ec) stop();
    });
    // A client that leaves early must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    accept();

    std::vector<std::thread> pool;
    pool.emplace_back([this] { ioc_.run(); });
    for (auto& w : workers_) pool.emplace_back([&w] { w->run(); });

    {
        std::unique_lock lock(stopMutex_);
        stopAsked_.wait(lock, [this] { return stopRequested_; });
    }

    // No new connections; connections between requests close now, the
    // others after the answer to the request they are in.
    stopping_.store(true, std::memory_order_release);
    asio::post(ioc_, [this, &signals] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        acceptRetry_.cancel();
        signals.cancel();
    });
    std::vector<std::shared_ptr<Session>> open;
    {
        const std::lock_guard lock(registryMutex_);
        for (const auto& weak : sessions_)
            if (auto s = weak.lock()) open.push_back(std::move(s));
    }
    for (const auto& s : open) s->closeIfIdle();
    open.clear();

    const auto giveUp = std::chrono::steady_clock::now() + config_.shutdownGrace;
    while ((metrics_.openConnections() > 0 || refusals.load() > 0) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    guard.reset();
    busy.clear();
    ioc_.stop();
    for (auto& w : workers_) w->stop();
    for (std::thread& t : pool) t.join();
}

}  // namespace kestrin::serve
