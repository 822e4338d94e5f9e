/*
 * Declares each serve option once and binds it to a field of ServeArguments, which CLI11 fills
 * while parsing. Numbers are converted and range-checked there; the address, the CORS origin and
 * the durations stay text that runServe checks afterwards. CLI11 keeps references to the fields,
 * so the ServeArguments must outlive the parse. The defaults named in the help texts are only
 * words: the values come from the field initializers, and both must change together.
 */
#include "serve_options.h"

#include <CLI/CLI.hpp>

namespace kestrin::serve {

void defineServeOptions(CLI::App& app, ServeArguments& a) {
    app.add_option("--listen", a.listen, "Address and port to listen on (default 127.0.0.1:8080; port 0: any free one).")
        ->type_name("HOST:PORT");
    // Server reads a thread count of 0 as one per core, but the range starts at 1, so 0 cannot be
    // typed.
    app.add_option("--threads", a.config.threads, "Threads that serve requests (default: one per core).")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u).description(""));
    app.add_option("--cors", a.config.corsOrigin, "Allow pages from ORIGIN (or *) to call the API.")->type_name("ORIGIN");
    app.add_option("--max-body", a.config.maxBody, "Largest POST body in bytes (default 65536).")
        ->type_name("BYTES")
        ->check(CLI::Range(std::size_t{256}, std::size_t{1} << 24).description(""));
    app.add_option("--max-query", a.config.maxQuery, "Longest request target (path and query) in bytes (default 16384).")
        ->type_name("BYTES")
        ->check(CLI::Range(std::size_t{64}, std::size_t{1} << 20).description(""));
    app.add_option("--max-headers", a.config.maxHeaders, "Header fields in bytes, beyond the target (default 8192).")
        ->type_name("BYTES")
        ->check(CLI::Range(std::size_t{256}, std::size_t{1} << 20).description(""));
    // An upper wish only: Server lowers it when the open-file limit leaves less room.
    app.add_option("--max-connections", a.config.maxConnections, "Open connections at most; more get 503 (default 10000).")
        ->type_name("N")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20).description(""));
    // From 1 MiB to 1 TiB. The shift is done in std::size_t because 1 << 40 does not fit an int.
    app.add_option("--max-unread", a.config.maxUnread,
                   "Bytes of answers made and not yet read by their clients, in all; past it, 503 "
                   "(default 268435456).")
        ->type_name("BYTES")
        ->check(CLI::Range(std::size_t{1} << 20, std::size_t{1} << 40).description(""));
    app.add_option("--max-picture", a.config.render.maxPictureSide, "Largest PNG or BMP side in pixels (default 2048).")
        ->type_name("PX")
        ->check(CLI::Range(16, 32767).description(""));
    app.add_option("--max-age", a.config.maxAge, "Cache-Control max-age of symbols in seconds (default 86400).")
        ->type_name("SECONDS")
        ->check(CLI::Range(0, 31536000).description(""));
    // A bad time passes app.parse and is refused later by parseDuration, also with status 2.
    app.add_option("--idle-timeout", a.idle, "Keep-alive wait for the next request (default 60s).")->type_name("TIME");
    app.add_option("--header-timeout", a.header,
                   "Time for a whole request a.header, from its first byte, and for a new connection's first "
                   "byte (default 5s).")
        ->type_name("TIME");
    app.add_option("--request-timeout", a.request, "Deadline from a request's first byte to its answer (default 15s).")
        ->type_name("TIME");
    app.add_option("--shutdown-grace", a.grace, "At SIGINT, SIGTERM or SIGHUP, time left to requests in flight (default 10s).")
        ->type_name("TIME");
}

std::vector<cli::OptionName> serveOptionNames() {
    // Nothing is parsed here: the options are defined on a throwaway App just to read their names,
    // so the list cannot drift from the parser's.
    CLI::App app;
    ServeArguments a;
    defineServeOptions(app, a);
    return cli::namesOf(app);
}

}  // namespace kestrin::serve
