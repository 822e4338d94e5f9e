#include "server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <algorithm>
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

// Descriptors open now (among the first 4096: a process at its start holds
// the lowest numbers).
std::size_t descriptorsInUse(std::size_t limit) {
    std::size_t used = 0;
    const int top = static_cast<int>(std::min<std::size_t>(limit, 4096));
    for (int fd = 0; fd < top; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++used;
    return used;
}

// Every connection is a descriptor: lift the soft limit to the hard one,
// and keep the connection cap (and the refusals in flight) within what is
// left once the server's own descriptors are open, so that the cap, not the
// system, says no.
void fitDescriptorLimit(std::size_t& maxConnections, int& maxRefusals) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY) return;
    const auto allowed = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t used = descriptorsInUse(allowed);
    // The spare descriptor, the socket being accepted, and a pair for what
    // the C library (or a sanitizer's runtime) may open for a moment.
    constexpr std::size_t SLACK = 4;
    if (allowed < used + SLACK + 2) {
        throwError(ErrorKind::Io, "only " + std::to_string(allowed) + " open files allowed, and " +
                                      std::to_string(used) + " in use at start: no room for connections");
    }
    const std::size_t room = allowed - used - SLACK;
    const std::size_t refusals = std::clamp<std::size_t>(room / 8, 1, MAX_REFUSALS);
    maxRefusals = static_cast<int>(refusals);
    if (maxConnections > room - refusals) {
        std::cerr << "kestrin serve: " << allowed << " open files allowed; at most " << room - refusals
                  << " connections instead of " << maxConnections << "\n";
        maxConnections = room - refusals;
    }
}

// The answer at the open-file limit, made without the handler: there is
// no session for it.
std::string noDescriptorsAnswer() {
    const std::string body = "{\"error\":\"overloaded\",\"message\":\"the service is out of open files; "
                             "try again shortly\"}\n";
    return "HTTP/1.1 503 Service Unavailable\r\nServer: kestrin\r\nContent-Type: application/json\r\n"
           "Cache-Control: no-store\r\nRetry-After: 1\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string NO_DESCRIPTORS_ANSWER = noDescriptorsAnswer();

}  // namespace

Server::Server(ServerConfig config)
    : config_(std::move(config)), acceptor_(ioc_), acceptRetry_(ioc_), signals_(ioc_, SIGINT, SIGTERM, SIGHUP) {
    const unsigned threads =
        config_.threads > 0 ? config_.threads : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) {
        workers_.push_back(std::make_unique<asio::io_context>(1));
        // A timer makes the worker's reactor now, with its descriptors,
        // rather than at its first connection, where the open-file limit
        // could refuse them.
        asio::steady_timer reactorNow(*workers_.back());
    }
    drawing_.emplace(threads);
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
    port_ = acceptor_.local_endpoint(ec).port();
    spare_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fitDescriptorLimit(config_.maxConnections, maxRefusals_);
}

Server::~Server() {
    // The members end in the order server.h gives; the spare descriptor here.
    if (spare_ >= 0) ::close(spare_);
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
        if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system) {
            refuseForWantOfDescriptors();
            return accept();
        }
        if (ec) {
            // Out of memory or buffers: try again shortly rather than spin.
            acceptRetry_.expires_after(std::chrono::milliseconds(50));
            acceptRetry_.async_wait([this](boost::system::error_code e) {
                if (!e) accept();
            });
            return;
        }
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (static_cast<std::size_t>(metrics_.openConnections()) >= config_.maxConnections) {
            if (refusals.load(std::memory_order_relaxed) < maxRefusals_) {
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

void Server::refuseForWantOfDescriptors() {
    metrics_.connectionRefused();
    if (spare_ >= 0) {
        ::close(spare_);
        spare_ = -1;
    }
    const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        // The request, if it came with the connection, is read first so
        // that closing does not reset the answer away; what does not fit in
        // the socket buffer now is not waited for.
        char sink[4096];
        while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        if (::send(fd, NO_DESCRIPTORS_ANSWER.data(), NO_DESCRIPTORS_ANSWER.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
            metrics_.countRequest(503);
            metrics_.countError("overloaded");
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
    spare_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (spare_ < 0 && fd < 0) {
        // Not even one descriptor: wait for connections to end.
        acceptRetry_.expires_after(std::chrono::milliseconds(20));
        acceptRetry_.async_wait([this](boost::system::error_code e) {
            if (!e) accept();
        });
    }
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
    // SIGHUP too: a closed terminal or a process manager's hang-up drains
    // like SIGTERM rather than killing the requests in flight.
    signals_.async_wait([this](boost::system::error_code ec, int) {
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
    asio::post(ioc_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        acceptRetry_.cancel();
        signals_.cancel(ignored);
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
    // Drawings still queued or running end with their sessions, whose
    // io_contexts are still there.
    drawing_->stop();
    drawing_->join();
}

}  // namespace kestrin::serve
