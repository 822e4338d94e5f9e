/*
 * Parses the command line of the serve command, checks the texts CLI11 only stored, then builds
 * the server and blocks in run() until it stops. The address and durations arrive as strings in
 * ServeArguments and are converted into its ServerConfig, which has to be complete before Server
 * takes its own copy. Failures become one line on stderr and an exit status: 2 for a usage error,
 * 1 for a failure to start or run.
 */
#include "serve_command.h"

#include <malloc.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>

#include "kestrin/core/error.h"
#include "options.h"
#include "serve_options.h"
#include "server.h"

namespace kestrin::serve {

namespace {

using cli::UsageError;

// "HOST:PORT", "[V6]:PORT" or ":PORT".
void parseListen(const std::string& text, ServerConfig& c) {
    // The last colon splits, because an IPv6 host has colons of its own: "[::1]:8080" gives
    // "[::1]" and 8080, and the brackets are then dropped.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw UsageError("--listen " + text + ": give HOST:PORT, e.g. 127.0.0.1:8080");
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Comparing end refuses trailing text such as "80x"; an empty port already fails in
    // from_chars.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
        throw UsageError("--listen " + text + ": the port must be a number 0 to 65535");
    }
    // "localhost" is the loopback address, not a name looked up.
    if (host.size() == 9 && std::equal(host.begin(), host.end(), "localhost",
                                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
        host = "127.0.0.1";
    }
    // For ":8080" the host is empty and the one already in the configuration stays.
    if (!host.empty()) c.host = host;
    c.port = static_cast<uint16_t>(value);
}

// "250ms", "5s", "2m" or a bare number of milliseconds.
std::chrono::milliseconds parseDuration(const std::string& option, const std::string& text) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // What follows the digits is the unit, so "1.5s" leaves ".5s", which matches no unit and keeps
    // scale at 0.
    const std::string unit(end, text.data() + text.size());
    long long scale = 0;
    if (unit.empty() || unit == "ms") scale = 1;
    else if (unit == "s") scale = 1000;
    else if (unit == "m") scale = 60'000;
    // The scale test comes before the division, which would otherwise divide by zero. Dividing the
    // limit instead of multiplying the value avoids overflow: minutes may go up to 1440.
    if (ec != std::errc() || scale == 0 || value <= 0 || value > 86'400'000 / scale) {
        throw UsageError(option + " " + text + ": give a time such as 250ms, 5s or 2m (more than 0, at most a day)");
    }
    return std::chrono::milliseconds(value * scale);
}

// "*", or an origin: http:// or https://, a host of letters, digits, dots,
// hyphens (or a bracketed IPv6 address), and an optional port.  Anything
// else, a CR or LF above all, would end up in every answer's header.
void checkCorsOrigin(const std::string& origin) {
    if (origin.empty() || origin == "*") return;
    // This lambda always throws, and the code after each call counts on that: a missing ']' must
    // not reach the substr below.
    auto bad = [&] {
        throw UsageError("--cors " + origin +
                         ": give * or an origin such as https://labels.example or http://127.0.0.1:3000");
    };
    std::string_view rest(origin);
    if (rest.rfind("https://", 0) == 0) rest.remove_prefix(8);
    else if (rest.rfind("http://", 0) == 0) rest.remove_prefix(7);
    else bad();
    std::string_view host = rest;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) bad();
        // "[::1]:3000" gives the host "::1" and leaves ":3000", whose port is "3000".
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') bad();
            port = after.substr(1);
            if (port.empty()) bad();
        }
        for (const char ch : host)
            if (!(std::isxdigit(static_cast<unsigned char>(ch)) || ch == ':' || ch == '.')) bad();
    } else {
        const std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (port.empty()) bad();
        }
        // A path or even a trailing slash is refused here, since '/' is not among the characters a
        // host may have.
        for (const char ch : host)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-')) bad();
    }
    if (host.empty() || port.size() > 5) bad();
    for (const char ch : port)
        if (!std::isdigit(static_cast<unsigned char>(ch))) bad();
}

}  // namespace

int runServe(int argc, const char* const* argv) {
    ServeArguments given;
    ServerConfig& c = given.config;
    // References into given: they read the defaults now and what the user typed once app.parse has
    // run.
    const std::string& listen = given.listen;
    const std::string &idle = given.idle, &header = given.header, &request = given.request, &grace = given.grace;
    CLI::App app("serve Aztec Code symbols over HTTP", "kestrin serve");
    defineServeOptions(app, given);
    try {
        // argv[0] is the command's own name and is skipped; the min keeps the range valid when
        // argc is 0.
        const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
        cli::checkOptionNames(args, cli::namesOf(app), "kestrin serve --help");
        app.parse(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "kestrin serve: " << e.what() << "\n";
        return 2;
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so it has to be caught first, or --help would end
        // as an error with status 2.
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "kestrin serve: " << e.what() << " (see kestrin serve --help)\n";
        return 2;
    }
    try {
        parseListen(listen, c);
        checkCorsOrigin(c.corsOrigin);
        c.idleTimeout = parseDuration("--idle-timeout", idle);
        c.headerTimeout = parseDuration("--header-timeout", header);
        c.requestTimeout = parseDuration("--request-timeout", request);
        c.shutdownGrace = parseDuration("--shutdown-grace", grace);
        // Each request paints a picture of a few hundred kilobytes; kept on
        // the heap (not mapped and unmapped each time) they cost no page
        // faults.  The large ones (a big BMP is megabytes) are mapped, so
        // that their memory goes back to the system when they are written.
        ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        // The constructor already binds and listens, so the line below is printed only once
        // clients can connect, and server.port() gives the real port when 0 was asked for.
        Server server(c);
        const bool v6 = c.host.find(':') != std::string::npos;
        std::cout << "kestrin serve: listening on http://" << (v6 ? "[" + c.host + "]" : c.host) << ":"
                  << server.port() << "/" << std::endl;
        server.run();
        std::cout << "kestrin serve: stopped" << std::endl;
        return 0;
    } catch (const UsageError& e) {
        std::cerr << "kestrin serve: " << e.what() << "\n";
        return 2;
    } catch (const Error& e) {
        std::cerr << "kestrin serve: " << e.what() << "\n";
        // A host that is not an IP address is the user's mistake and gives 2; an address that
        // cannot be bound gives 1.
        return e.kind() == ErrorKind::InvalidArgument ? 2 : 1;
    } catch (const std::exception& e) {
        std::cerr << "kestrin serve: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace kestrin::serve
