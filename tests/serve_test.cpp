// kestrin serve, run as a process on a free loopback port and spoken to over
// TCP: the symbols of GET and POST read back by a real decoder in every
// format, the error answers, caching, and each limit that keeps it up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "formats.h"
#include "support/decode.h"
#include "support/pictures.h"

// Runs the kestrin command as a real server process and checks over loopback TCP what its clients
// get. ServerProcess starts the child and learns its port from the first line it prints;
// Connection sends raw HTTP to that port and parses what comes back into a Reply; call, get and
// post wrap one request in one connection. Pictures in the answers are decoded and compared with
// the message sent. The fixtures start a new server for each test, so counters and connections do
// not carry over. A port of 0 means that the start failed, so tests check it first.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kestrin::test::Decoded;

// How the server process starts: its worker threads ("" for the default,
// one per core); when not 0, the open-file limit it runs under (soft and
// hard, so that it cannot lift it); and a program with its arguments that
// runs it (strace), if any.
struct Launch {
    // Two workers unless a test says otherwise. ControlCharactersInValuesAreQuotedWhole counts on
    // this number to reach both of them in turn.
    std::string threads = "2";
    rlim_t fileLimit = 0;
    std::vector<std::string> wrapper = {};
    std::vector<std::string> environment = {};  // NAME=VALUE, in place of the test's own
};

// The test's environment with `changes` (NAME=VALUE) in place.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so that whole names are compared and not prefixes: a change of
        // PATH=/x replaces PATH but leaves PATHEXT as it is.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& c : changes) replaced = replaced || c.rfind(name, 0) == 0;
        if (!replaced) out.push_back(entry);
    }
    // The changes go in whole, so a name that the test's environment lacks is added as well; with
    // no changes the result is a plain copy.
    out.insert(out.end(), changes.begin(), changes.end());
    return out;
}

// The server process: started with --listen 127.0.0.1:0, its port read from
// the line it prints.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> extra = {}, const Launch& launch = {}) {
        int out[2];
        // On failure the object stays as its fields start, with port 0, which a test's check of
        // port() catches. O_CLOEXEC keeps both pipe ends out of the new program; the copy that
        // dup2 puts on its standard output does not carry the flag and stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        wrapped_ = !launch.wrapper.empty();
        std::vector<std::string> args = launch.wrapper;
        // Port 0 lets the system pick a free port, so tests that run side by side do not collide.
        // A wrapper's words must come before these, because argv[0] is the program that gets
        // executed.
        args.insert(args.end(), {KESTRIN_CLI, "serve", "--listen", "127.0.0.1:0"});
        if (!launch.threads.empty()) args.insert(args.end(), {"--threads", launch.threads});
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not grow or change after this
        // loop. The null pointer added at its end marks the end of the list for exec; envp below
        // is built the same way.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = environmentWith(launch.environment);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn has no means to set a resource limit in the child, so a limit needs the fork
        // branch. That branch uses execve, which does not search PATH as posix_spawnp does, so
        // argv[0] has to be a path there.
        if (launch.fileLimit == 0) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            // The call returns an error number and may leave pid_ undefined when it fails; -1
            // keeps the destructor from sending a signal to some unrelated process.
            if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
            posix_spawn_file_actions_destroy(&actions);
        } else {
            // Only calls that are safe between fork and exec in the child.
            pid_ = ::fork();
            if (pid_ == 0) {
                const rlimit limit{launch.fileLimit, launch.fileLimit};
                // _exit and not exit: the child must not run the test process's exit handlers or
                // flush its copied output buffers. The new limit holds for the program that execve
                // starts, as limits survive exec.
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || ::dup2(out[1], 1) < 0) ::_exit(127);
                ::execve(argv[0], argv.data(), envp.data());
                ::_exit(127);
            }
        }
        ::close(out[1]);
        // The parent's write end is closed by now, so a child that dies without printing ends the
        // loop with end of file instead of blocking it. One byte is read at a time, so nothing
        // past the first line is taken from the pipe.
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        // The read end stays open until the destructor; with no reader left, anything the server
        // printed later would fail with a broken pipe.
        stdout_ = out[0];
        std::smatch m;
        // A line without an address, or no line at all, leaves port_ at 0.
        if (std::regex_search(line, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) port_ = std::stoi(m[1]);
    }
    ~ServerProcess() {
        // A process that stop() has already waited for is left alone, since its number may belong
        // to another process by now. Otherwise the kill needs the wait after it, or a zombie would
        // stay behind for as long as the test program runs.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) ::close(stdout_);
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Sends `sig` to the server (not to a wrapper: strace would detach and
    // leave it running) and waits up to `patience` for the exit; the exit
    // status, or -1 when it did not exit in time.
    int stop(int sig, std::chrono::milliseconds patience) {
        pid_t target = pid_;
        // Under a wrapper pid_ is the wrapper's, and the signal has to go to the server below it.
        // The wait further down still uses pid_, because a process can wait only for its own
        // children, and strace ends when the program it runs has ended.
        if (wrapped_) {
            // The wrapper's one child, which it started.
            std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
            children >> target;
        }
        ::kill(target, sig);
        const auto until = Clock::now() + patience;
        while (Clock::now() < until) {
            int status = 0;
            // WNOHANG makes this a poll every 10 ms, so that the patience can run out while the
            // process is still alive.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // A death by signal is reported the way shells do, as 128 plus the signal's
                // number: SIGKILL gives 137. A result of 0 therefore means a normal exit with
                // status 0 and nothing else.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        // The process still runs and reaped_ is false, so the destructor kills it.
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool wrapped_ = false;
    int port_ = 0;
    int stdout_ = -1;
    bool reaped_ = false;
};

// With ok and partial both false and status 0, no byte of an answer arrived: the connection
// failed, closed or stayed silent. With partial set, status and headers may already be filled in
// when only the body was cut short.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool ok = false;       // a whole answer arrived
    bool partial = false;  // some of an answer arrived, and then the connection ended

    // The name must be given in lower case, as read() stores it. A missing header and an empty one
    // both give "", which is how tests check that a header is absent.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// One client connection, blocking, every wait bounded.
class Connection {
public:
    explicit Connection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The five seconds hold for each recv, not for a whole answer. A server that says nothing
        // thus gives a failed read and not a test that hangs.
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // connect succeeds as soon as the kernel has finished the handshake, which can be before
        // the server accepts. Tests that need the server to have seen the connection therefore
        // sleep for a moment afterwards.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The destructor closes the descriptor, so a copy would close it twice. Tests that need many
    // connections hold them through unique_ptr.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return connected_; }

    bool send(const std::string& data) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the whole test program. A short count is a failure too, while true says only
        // that the kernel took the bytes, not that the server read them.
        return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }

    // One answer; a HEAD or 304 answer has no body whatever its length says.
    Reply read(bool head = false) {
        Reply r;
        std::size_t end;
        // buffer_ outlives the call: whatever came in behind an earlier answer is searched first,
        // which is what lets pipelined answers be read one by one.
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                // An end before the first byte is a plain close, an end after it is an answer cut
                // short. The shutdown and file limit tests depend on this difference.
                r.partial = !buffer_.empty();
                return r;
            }
        }
        const std::string top = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        std::istringstream lines(top);
        std::string line;
        std::getline(lines, line);
        // Twelve characters are the least that hold a status, as in "HTTP/1.1 200", whose digits
        // start at index 9. Anything else comes back with status 0 and ok false.
        if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) return r;
        r.status = std::stoi(line.substr(9, 3));
        while (std::getline(lines, line)) {
            // getline splits at the line feed and leaves the carriage return. The last header has
            // none, since the text was cut before the blank line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // A header sent more than once keeps only its last value here.
            r.headers[name] = value;
        }
        std::size_t length = 0;
        // Without a Content-Length the body counts as empty, so an answer sent in chunks would not
        // be understood. For HEAD the length describes a body that does not come, and waiting for
        // it would run into the receive timeout.
        if (!head && r.status != 304 && r.status != 204) length = std::stoul(r.header("content-length").empty() ? "0" : r.header("content-length"));
        while (buffer_.size() < length) {
            if (!fill()) {
                r.partial = true;
                return r;
            }
        }
        r.body = buffer_.substr(0, length);
        // Only this answer's bytes are removed; what follows them belongs to the next read().
        buffer_.erase(0, length);
        r.ok = true;
        return r;
    }

    // Whether the server closes the connection within `limit` (reading and
    // dropping whatever it sends).
    bool closedWithin(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            // The clock moves on between the loop's test and this line, so the rest can be zero or
            // less. The lower bound of 1 ms below matters because poll waits without end on a
            // negative timeout.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
            char sink[4096];
            // This reads past buffer_ and throws the bytes away, so an answer that is still wanted
            // must be fetched with read() first. A reset connection, which gives -1, counts as
            // closed just like an orderly end, which gives 0.
            const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
            if (n <= 0) return true;
        }
        return false;
    }

private:
    // False stands for a close, an error and the receive timeout alike, so a caller that must tell
    // a close from silence has to measure the time as well.
    bool fill() {
        char chunk[16384];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

std::string requestText(const std::string& method, const std::string& target, const std::string& body = {},
                        const std::string& contentType = {}, const std::string& extraHeaders = {}) {
    // The Host line is always there, so a test of a request without one has to write its text by
    // hand. Each line in extraHeaders must bring its own "\r\n", or it would run into the next
    // one.
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!contentType.empty()) r += "Content-Type: " + contentType + "\r\n";
    // A POST states its length even when it is 0, so that the server knows where the request ends;
    // other methods get the line only with a body.
    if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

Reply call(int port, const std::string& method, const std::string& target, const std::string& body = {},
           const std::string& contentType = {}, const std::string& extraHeaders = {}) {
    Connection c(port);
    // A failure to connect or send gives an empty Reply with status 0, so the caller's check of
    // the status fails instead of the helper.
    if (!c.connected() || !c.send(requestText(method, target, body, contentType, extraHeaders))) return {};
    return c.read(method == "HEAD");
}

Reply get(int port, const std::string& target, const std::string& extraHeaders = {}) {
    return call(port, "GET", target, {}, {}, extraHeaders);
}

// dump() throws on strings that are not UTF-8, so raw bytes can only be sent through here as
// data_base64.
Reply post(int port, const nlohmann::json& body) { return call(port, "POST", "/aztec", body.dump(), "application/json"); }

// Sends raw request bytes on `conn` and checks the answer's status and, when
// `kind` is not empty, the error kind of its JSON body.
void expectRawAnswer(Connection& conn, const std::string& text, int status, const std::string& kind) {
    // A failed ASSERT leaves only this helper and not the test that called it, so the caller's
    // next lines still run.
    ASSERT_TRUE(conn.send(text));
    const Reply r = conn.read();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, status) << r.body;
    if (!kind.empty()) {
        EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false).value("error", ""), kind) << r.body;
    }
}

std::string percentEncode(const std::string& text) {
    std::string out;
    // The loop works on bytes, so a character of two UTF-8 bytes becomes two escapes: U+00E9 gives
    // "%C3%A9". The type is unsigned because isalnum is undefined for negative values, and "%02X"
    // would print a negative one with eight digits.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The query of a JSON object of settings.
std::string queryOf(const nlohmann::json& settings) {
    std::string q;
    for (const auto& [name, value] : settings.items()) {
        // dump() would put quotes around a string, so strings are taken as they are; other values
        // are written as in JSON, 40 as "40" and true as "true". A colour like "#003366" then
        // becomes "%23003366". Names are not encoded and have to be plain.
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        q += (q.empty() ? "" : "&") + name + "=" + percentEncode(text);
    }
    return q;
}

// The picture of an answer, read back by the decoder.
Decoded decodeAnswer(const Reply& r, const std::string& format) {
    // PNG and BMP are read as grey images, SVG and text as grids of modules. Any format name not
    // listed here is taken for text rows, so a new picture format needs a line of its own.
    if (format == "png") return kestrin::test::decode(kestrin::test::greyFromPng(r.body));
    if (format == "bmp") return kestrin::test::decode(kestrin::test::greyFromBmp(r.body));
    if (format == "svg") return kestrin::test::decode(kestrin::test::modulesFromSvg(r.body));
    return kestrin::test::decode(kestrin::test::modulesFromRows(r.body));
}

class ServeTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test's body from running against a server that is not
    // there.
    void SetUp() override { ASSERT_GT(server_.port(), 0) << "the server did not start"; }
    int port() const { return server_.port(); }
    // Built with the fixture, before SetUp, and killed with it. googletest makes a new fixture
    // object for each test, so each one has a new server whose counters start afresh.
    ServerProcess server_;
};

// The defaults describe a symbol without extras, where the reader reports no ECI and a sequence
// size of -1. The bytes are those in the symbol, which need not be the bytes of the request: the
// Cyrillic case goes in as UTF-8 and comes back as one byte a letter.
struct SymbolCase {
    const char* name;
    nlohmann::json settings;
    std::string bytes;  // what the reader gives back
    bool eci = false;
    int sequenceSize = -1;
    bool readerInit = false;
};

TEST_F(ServeTest, GetAndPostGiveTheSameSymbolInEveryFormat) {
    // The base64 text "AAFBQkP/" stands for the bytes 00 01 41 42 43 FF. The string expected for
    // it is given with its length of 6, as it would otherwise end at the leading NUL.
    const std::vector<SymbolCase> cases = {
        {"plain", {{"data", "HELLO WORLD"}}, "HELLO WORLD"},
        {"utf8 behind ECI 26", {{"data", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83"}, {"charset", "utf-8"}},
         "Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83", true},
        {"cyrillic in ISO-8859-5", {{"data", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}},
         "\xBF\xE0\xD8\xD2\xD5\xE2", true},
        {"raw bytes", {{"data_base64", "AAFBQkP/"}}, std::string("\x00\x01" "ABC\xFF", 6)},
        {"settings", {{"data", "PARCEL 4711"}, {"ecc", 40}, {"compact", true}, {"module", 3}, {"margin", 6},
                      {"fg", "#003366"}, {"bg", "#FFFFEE"}}, "PARCEL 4711"},
        {"binary full", {{"data", "abc123"}, {"binary", true}, {"full", true}, {"size", "23x23"}}, "abc123"},
        {"tilde on", {{"data", "A~~B"}, {"tilde", true}}, "A~B"},
        {"tilde as typed by default", {{"data", "http://example.com/~bob"}}, "http://example.com/~bob"},
        {"exact compaction", {{"data", "Mixed Case 123"}, {"compaction", "exact"}}, "Mixed Case 123"},
        {"tilde off", {{"data", "A~~B"}, {"tilde", false}}, "A~~B"},
        {"structured append", {{"data", "PART TWO"}, {"structapp", "2,3,DOC"}}, "PART TWO", false, 3},
        {"reader init", {{"data", "SETUP"}, {"readerinit", true}}, "SETUP", false, -1, true},
        {"quiet zone, turned", {{"data", "TURNED"}, {"quiet-zone", 3}, {"rotate", 90}}, "TURNED"},
    };
    const std::map<std::string, std::string> types = {
        {"png", "image/png"}, {"svg", "image/svg+xml"}, {"bmp", "image/bmp"}, {"txt", "text/plain; charset=utf-8"}};
    for (const SymbolCase& c : cases) {
        for (const auto& [format, type] : types) {
            SCOPED_TRACE(std::string(c.name) + " as " + format);
            nlohmann::json settings = c.settings;
            settings["format"] = format;
            // The same settings travel once as query text and once as typed JSON, so comparing the
            // two bodies shows that "true" and true, or "40" and 40, mean the same. Only the GET
            // body is decoded, because the two have been found equal.
            const Reply g = get(port(), "/aztec?" + queryOf(settings));
            const Reply p = post(port(), settings);
            ASSERT_EQ(g.status, 200) << g.body;
            ASSERT_EQ(p.status, 200) << p.body;
            EXPECT_EQ(g.header("content-type"), type);
            EXPECT_EQ(g.header("content-length"), std::to_string(g.body.size()));
            EXPECT_EQ(g.body, p.body) << "GET and POST differ";
            const Decoded d = decodeAnswer(g, format);
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.bytes, c.bytes) << kestrin::test::hexBytes(d.bytes);
            EXPECT_EQ(d.hasECI, c.eci);
            EXPECT_EQ(d.sequenceSize, c.sequenceSize);
            EXPECT_EQ(d.readerInit, c.readerInit);
        }
    }
}

TEST_F(ServeTest, PrintFormatsComeWithTheirTypes) {
    struct Case {
        const char* format;
        const char* type;
        const char* starts;
    };
    for (const Case& c : {Case{"pdf", "application/pdf", "%PDF-"},
                          Case{"eps", "application/postscript", "%!PS-Adobe-3.0 EPSF-3.0"}}) {
        const Reply r = get(port(), std::string("/aztec?data=HI&dpi=300&format=") + c.format);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("content-type"), c.type);
        // rfind with position 0 can match only at the start, so this is a test for a prefix that
        // does not search the rest of the file. The two print formats are not decoded here.
        EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << c.format;
    }
}

// A ZPL label placed as the command line places it: ^FO at zpl-origin,
// ^PW and ^LL from zpl-label (the picture's edges when not given), in dots
// or in millimetres and inches at the dpi; the graphic decodes.
TEST_F(ServeTest, ZplLabelsArePlacedAsAsked) {
    struct Case {
        std::string query;
        int x, y;           // ^FO
        int width, length;  // 0: the picture's right and bottom edges
    };
    // At 300 dpi 5 mm are 59.06 dots and 10 mm are 118.11, so the origin is 59,118; 50 mm and 40
    // mm are 590.55 and 472.44 dots, so the label is 591 by 472. Dots are rounded to the nearest,
    // not cut off. In the last row 2 inches give 406, which is 203 dots an inch when no dpi is
    // named.
    const Case cases[] = {
        {"", 0, 0, 0, 0},
        {"&dpi=300&module=6&zpl-origin=5mm,10mm&zpl-label=50mm,40mm", 59, 118, 591, 472},
        {"&dpi=600&zpl-origin=100,0", 100, 0, 0, 0},
        {"&zpl-label=2in,1in", 0, 0, 406, 203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Reply r = get(port(), "/aztec?data=ZPL%20LABEL%200042&format=zpl" + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("content-type"), "application/x-zpl");
        const kestrin::test::ZplLabel label = kestrin::test::readZpl(r.body);
        ASSERT_EQ(label.error, "") << r.body;
        EXPECT_EQ(label.x, c.x);
        EXPECT_EQ(label.y, c.y);
        // The symbol is square, so the number of rows serves as its width too. Without a label
        // size the expected edge is the origin plus the picture: with the origin 100,0 the width
        // is 100 more than the rows.
        EXPECT_EQ(label.width, c.width != 0 ? c.width : c.x + label.rows);
        EXPECT_EQ(label.length, c.length != 0 ? c.length : c.y + label.rows);
        const Decoded d = kestrin::test::decode(label.picture);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.bytes, "ZPL LABEL 0042");
    }
}

// The service reads the format table: each row with a MIME type is served
// under it and by each of its names, a row without one is refused, and the
// preview page has a download button for each labelled row.
TEST_F(ServeTest, EveryRowOfTheFormatTableIsServedWithItsType) {
    const std::string page = get(port(), "/").body;
    for (const kestrin::cli::FormatRow& f : kestrin::cli::formatTable()) {
        std::vector<std::string> names = {std::string(f.name)};
        for (std::string_view alias : f.aliases) {
            // A row has a fixed set of places for aliases, and unused ones are empty.
            if (!alias.empty()) names.emplace_back(alias);
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const Reply r = get(port(), "/aztec?data=ROW&format=" + name);
            // Rows without a MIME type are still asked for, to show that the service refuses them
            // with 400 rather than serving them under some general type.
            if (f.mimeType.empty()) {
                EXPECT_EQ(r.status, 400);
                continue;
            }
            ASSERT_EQ(r.status, 200) << r.body;
            EXPECT_EQ(r.header("content-type"), f.mimeType);
            // The download name uses the first of the row's extensions, whichever of the names or
            // aliases was asked for.
            EXPECT_NE(r.header("content-disposition").find("aztec." + std::string(f.extensions[0])), std::string::npos);
        }
        const std::string button = "data-format=\"" + std::string(f.name) + "\">Download " + std::string(f.label) + "<";
        // The comparison works both ways: a labelled row must have its button, and a row without a
        // label must not.
        EXPECT_EQ(page.find(button) != std::string::npos, !f.label.empty()) << f.name;
    }
}

// Without a format the answer is PNG, and the picture's options are checked
// against PNG, not against a terminal drawing.
TEST_F(ServeTest, PictureOptionsApplyToTheDefaultPng) {
    struct Case {
        const char* query;
        int status;
    };
    // The same dpi=300 is accepted when no format is named and refused with format=txt, which
    // shows that the options were checked against the format really used.
    for (const Case& c : {Case{"data=HI&dpi=300", 200}, Case{"data=HI&dpi=300&rotate=90&quiet-zone=1", 200},
                          Case{"data=HI&dpi=300&format=txt", 400}}) {
        SCOPED_TRACE(c.query);
        const Reply r = get(port(), std::string("/aztec?") + c.query);
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.header("content-type"), "image/png");
            // pHYs is the PNG chunk that holds the pixel density, and its name stands in the file
            // as plain letters.
            EXPECT_NE(r.body.find("pHYs"), std::string::npos) << "the resolution is in the PNG";
        }
    }
}

std::string unbase64(const std::string& text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        // strchr also finds the terminating NUL of the digits, so a NUL in the text needs its own
        // check. Decoding stops at the first character that is not a digit, and what was decoded
        // until then is returned.
        if (c == '=' || at == nullptr || c == '\0') break;
        acc = (acc << 6) | static_cast<uint32_t>(at - digits);
        bits += 6;
        // Each digit adds 6 bits and a byte leaves once 8 are there. For "QUI=" 12 bits give 'A'
        // with 4 left over, the next digit makes 10 and gives 'B', and the last 2 bits are
        // dropped. Old bits that pile up in acc do no harm, as the mask takes only the low 8.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// split=true (or split-count=N) answers the series as JSON: each symbol's
// picture in base64 with its place, which read back and joined in index
// order is the message.
TEST_F(ServeTest, SplitAnswersTheSeriesAsJson) {
    std::string longText;
    // Each sentence carries its own number, so a slice that was lost, repeated or put in the wrong
    // place would show when the parts are joined.
    for (int i = 0; longText.size() < 4000; ++i) longText += "Ticket " + std::to_string(i) + " row B seat 7. ";
    struct Case {
        const char* name;
        nlohmann::json settings;
        std::size_t count;  // 0: more than one
    };
    const Case cases[] = {
        {"too long for one", {{"data", longText}, {"split", true}, {"series-id", "WEB"}}, 0},
        {"a short one in 3", {{"data", "SHORT ONE"}, {"split-count", 3}, {"module", 3}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = post(port(), c.settings);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json");
        const nlohmann::json answer = nlohmann::json::parse(r.body);
        const nlohmann::json& symbols = answer.at("symbols");
        ASSERT_EQ(answer.at("count").get<std::size_t>(), symbols.size());
        if (c.count != 0) {
            EXPECT_EQ(symbols.size(), c.count);
        } else {
            EXPECT_GE(symbols.size(), 2u);
        }
        EXPECT_EQ(answer.at("content_type"), "image/png");
        const std::string fileId = c.settings.value("series-id", "");
        // Without a series-id the answer must hold a JSON null, which is not the same as an empty
        // string; the reader, further down, is expected to give "" in that case.
        EXPECT_EQ(answer.at("file_id"), c.settings.contains("series-id") ? nlohmann::json(fileId) : nlohmann::json());
        std::string joined;
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            EXPECT_EQ(symbols[i].at("index").get<std::size_t>(), i + 1);
            const Decoded d = kestrin::test::decode(kestrin::test::greyFromPng(unbase64(symbols[i].at("base64"))));
            ASSERT_TRUE(d.ok) << i << ": " << d.error;
            // The JSON counts symbols from 1, the reader from 0.
            EXPECT_EQ(d.sequenceIndex, static_cast<int>(i));
            EXPECT_EQ(d.sequenceSize, static_cast<int>(symbols.size()));
            EXPECT_EQ(d.sequenceId, fileId);
            joined += d.bytes;
        }
        EXPECT_EQ(joined, c.settings.at("data").get<std::string>());
    }
}

TEST_F(ServeTest, AnswersSayTheSizeAndTheShareOfCapacity) {
    const Reply small = get(port(), "/aztec?data=HI&format=txt");
    // full=true rules out the compact sizes, so the name of this size must not contain "compact".
    const Reply larger = get(port(), "/aztec?data=" + std::string(60, 'A') + "&full=true&format=txt");
    EXPECT_EQ(small.header("kestrin-symbol-size"), "15x15 compact");
    EXPECT_EQ(larger.header("kestrin-symbol-size").find("compact"), std::string::npos);
    // stod throws when the header is missing, which also fails the test. The value is a share of 1
    // and not a percentage, as the upper bound below shows.
    const double a = std::stod(small.header("kestrin-capacity-used"));
    const double b = std::stod(larger.header("kestrin-capacity-used"));
    EXPECT_GT(a, 0);
    EXPECT_LE(b, 1);
    EXPECT_GT(b, a);
    const Reply rune = get(port(), "/aztec?rune=42&format=txt");
    ASSERT_EQ(rune.status, 200) << rune.body;
    // The side is counted in the drawn picture instead of being written down here, so the header
    // is held against what was really sent.
    const int side = kestrin::test::modulesFromRows(rune.body).size;
    EXPECT_GT(side, 0);
    EXPECT_EQ(rune.header("kestrin-symbol-size"), "rune " + std::to_string(side) + "x" + std::to_string(side));
}

// The command line's own message for the same settings.
std::string cliMessage(const std::vector<std::string>& args) {
    // One file a process: ctest runs the tests that call this side by side.
    const std::string base = ::testing::TempDir() + "/kestrin-serve-cli-" + std::to_string(::getpid());
    const std::string err = base + ".err", out = base + ".txt";
    // Each argument is put in single quotes for the shell, so spaces, '~' and '#' arrive as they
    // are. An argument with a single quote in it would break the command.
    std::string command = std::string("'") + KESTRIN_CLI + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " -o '" + out + "' --format txt 2>'" + err + "' >/dev/null";
    const bool accepted = std::system(command.c_str()) == 0;
    std::remove(out.c_str());
    // This text matches no error message, so a comparison with it fails and says why.
    if (accepted) return "(the command line accepted it)";
    std::string line;
    {
        std::ifstream in(err);
        std::getline(in, line);
    }
    std::remove(err.c_str());
    // The nine characters of "kestrin: " are cut off, because the service's message comes without
    // the program's name in front.
    return line.rfind("kestrin: ", 0) == 0 ? line.substr(9) : line;
}

// A bad setting is refused in the service's own words, naming its key,
// with the fault and the setting beside the message for programs.
TEST_F(ServeTest, BadSettingsNameTheirKeys) {
    struct Case {
        std::string query;
        std::string fault;
        std::string setting;
        std::string says;  // the message starts with it
    };
    // The two rune rows differ only in the order of their settings and expect the same words, so
    // the message must not depend on which one came first. A key given twice is a fault of its
    // own, also when the second comes under another name, as with data and data_base64.
    const std::vector<Case> cases = {
        {"data=X&ecc=100", "out_of_range", "ecc", "ecc 100 is out of range 0..99; error correction is 0 to 99"},
        {"data=X&ecc=high", "not_a_number", "ecc", "ecc high is not a whole number"},
        {"data=X&size=99x99", "bad_size", "size", "size 99x99: no such size"},
        {"data=X&fg=red", "bad_colour", "fg", "fg red: not a colour"},
        {"data=X&structapp=5,3", "bad_value", "structapp", "structapp 5,3: the index must be 1 to 3"},
        {"data=X&module=0", "out_of_range", "module", "module 0 is out of range 1..200"},
        {"data=X&compact=1&size=31x31", "contradiction", "size", "size 31x31 and compact contradict"},
        {"data=X&eci=1234567", "out_of_range", "eci", "eci 1234567 is out of range 0..999999"},
        {"data=X&compaction=best", "bad_value", "compaction", "compaction best: give optimal or exact"},
        {"data=A&data=B", "given_twice", "data", "data given twice"},
        {"data=A&data_base64=Qg", "given_twice", "data", "data given twice"},
        {"data=X&rune=5", "contradiction", "rune", "rune 5 and data X contradict"},
        {"rune=5&data=X", "contradiction", "rune", "rune 5 and data X contradict"},
        {"data=A&ecc=3&ecc=5", "given_twice", "ecc", "ecc given twice"},
        {"data=A~q&tilde=true", "bad_escape", "tilde", "the escape '~q' at character 2"},
        {"data=X&quiet-zone=1001", "out_of_range", "quiet-zone", "quiet-zone 1001 is out of range 0..1000"},
        {"data=X&modul=3", "unknown_setting", "modul", "unknown setting \"modul\" (did you mean module?)"},
        {"data=X&fixed-size=true", "missing", "fixed-size", "fixed-size needs size"},
        {"data=X&format=zpl&zpl-label=5cm,1", "bad_value", "zpl-label", "zpl-label 5cm,1: give W,H in dots"},
        {"data=X&format=zpl&zpl-origin=-1,0", "bad_value", "zpl-origin", "zpl-origin -1,0: give X,Y in dots"},
        {"data=X&format=zpl&dpi=250", "bad_value", "dpi", "dpi 250: ZPL printers print at 203, 300 or 600"},
        {"data=X&format=zpl&dpi=203.5", "bad_value", "dpi", "dpi 203.5: ZPL printers print at 203, 300 or 600"},
        {"data=X&format=png&zpl-origin=5,5", "contradiction", "zpl-origin",
         "zpl-origin 5,5 and format png cannot be combined"},
        {"data=X&zpl-label=50mm,40mm", "missing", "zpl-label", "zpl-label 50mm,40mm needs format zpl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Reply r = get(port(), "/aztec?" + c.query);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.header("content-type"), "application/json");
        const auto doc = nlohmann::json::parse(r.body, nullptr, false);
        // value() throws on anything but an object, and a text that is not JSON parses to a
        // discarded value, so this check has to come before the lookups.
        ASSERT_TRUE(doc.is_object()) << r.body;
        EXPECT_EQ(doc.value("error", ""), "bad_setting");
        EXPECT_EQ(doc.value("fault", ""), c.fault);
        EXPECT_EQ(doc.value("setting", ""), c.setting);
        EXPECT_EQ(doc.value("message", "").rfind(c.says, 0), 0u) << doc.value("message", "");
        // "--" would mean that the message names an option of the command line instead of the key
        // that the client sent.
        EXPECT_EQ(doc.value("message", "").find("--"), std::string::npos) << doc.value("message", "");
    }
    // A message too long says what the command line says.
    const std::string tooLong(4000, 'A');
    // Here the two texts must be equal as a whole, so a change in the wording on one side only
    // makes this fail. The second pair forces the compact sizes, where 200 characters are already
    // too many.
    for (const auto& [query, cli] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"data=" + tooLong, {tooLong}},
             {"data=" + std::string(200, 'A') + "&compact=true", {"--compact", std::string(200, 'A')}}}) {
        const Reply r = get(port(), "/aztec?" + query);
        EXPECT_EQ(r.status, 413);
        const auto doc = nlohmann::json::parse(r.body, nullptr, false);
        EXPECT_EQ(doc.value("error", ""), "message_too_long");
        EXPECT_EQ(doc.value("message", ""), cliMessage(cli));
    }
}

// A message too long for the symbol: 413 with the figures beside the
// message, as the command line states them, and the service's own names
// for its settings.
TEST_F(ServeTest, TooLongAnswersCarryTheFigures) {
    struct Case {
        std::string query;
        std::vector<std::string> cli;
        std::string unit;
        std::size_t length;
        std::string says;
    };
    // Each capital letter takes 5 bits: 3068 of them need 15340, which is 2 more than 15338, while
    // 3067 need 15335 and fit. In the second row 26 letters need 130 bits, and 70 over means that
    // the size holds 60.
    const std::vector<Case> cases = {
        {"data=" + std::string(3068, 'A'), {std::string(3068, 'A')}, "characters", 3068,
         "15340 data bits need more than the 15338-bit capacity of 151x151 at 23% error correction, 2 bits over; "
         "the first 3067 of the 3068 characters fit"},
        {"data=" + std::string(26, 'Z') + "&size=15x15c&fixed-size=true",
         {"--size", "15x15c", "--fixed-size", std::string(26, 'Z')}, "characters", 26, "(fixed-size), 70 bits over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.substr(0, 40));
        const Reply r = get(port(), "/aztec?" + c.query);
        EXPECT_EQ(r.status, 413);
        const auto doc = nlohmann::json::parse(r.body, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << r.body;
        EXPECT_EQ(doc.value("error", ""), "message_too_long");
        const std::string message = doc.value("message", "");
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // A figure that is missing counts as 0, so this line alone would pass with all three
        // absent; the figures are also looked for in the command line's text below.
        EXPECT_EQ(doc.value("over_bits", 0), doc.value("needed_bits", 0) - doc.value("capacity_bits", 0));
        EXPECT_EQ(doc.value("unit", ""), c.unit);
        EXPECT_EQ(doc.value("length", std::size_t{0}), c.length);
        EXPECT_TRUE(doc.value("fitting_exact", false));
        // The command line says the same figures.
        const std::string figures = std::to_string(doc.value("needed_bits", 0)) + " data bits need more than the " +
                                    std::to_string(doc.value("capacity_bits", 0)) + "-bit capacity of " +
                                    doc.value("size", "") + " at " + std::to_string(doc.value("ecc", 0)) + "%";
        const std::string fit = "the first " + std::to_string(doc.value("fitting", 0)) + " of the " +
                                std::to_string(c.length) + " " + c.unit + " fit";
        const std::string cli = cliMessage(c.cli);
        EXPECT_NE(cli.find(figures), std::string::npos) << cli;
        EXPECT_NE(cli.find(fit), std::string::npos) << cli;
        EXPECT_NE(message.find(fit), std::string::npos) << message;
    }
}

// The command line's PNG for the same settings.
std::string cliPicture(const std::vector<std::string>& args) {
    // One file a process: ctest runs the tests that call this side by side.
    const std::string out = ::testing::TempDir() + "/kestrin-serve-cli-" + std::to_string(::getpid()) + ".png";
    std::string command = std::string("'") + KESTRIN_CLI + "' -o '" + out + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // The callers look for the PNG signature at the start of the result, so this text fails there
    // and is printed as the reason.
    if (std::system(command.c_str()) != 0) return "(the command line refused it)";
    std::string bytes;
    {
        // The inner block closes the file before it is removed; binary mode keeps the bytes as
        // they are for the comparison.
        std::ifstream in(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(out.c_str());
    return bytes;
}

// The page's fields start where the command line does, and a request with
// no picture settings gives the command line's picture byte for byte.
TEST_F(ServeTest, ThePageAndTheServiceStartFromTheCommandLinesPicture) {
    const Reply page = get(port(), "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("{{"), std::string::npos) << "a field of the page is left unfilled";
    std::smatch quiet, module, tilde;
    // The values are read out of the page and sent back below, so the test keeps working when a
    // default changes, as long as the page, the service and the command line change together.
    ASSERT_TRUE(std::regex_search(page.body, quiet, std::regex("id=\"quiet-zone\"[^>]* value=\"([0-9]+)\"")));
    ASSERT_TRUE(std::regex_search(page.body, module, std::regex("id=\"module\"[^>]* value=\"([0-9]+)\"")));
    ASSERT_TRUE(
        std::regex_search(page.body, tilde, std::regex("<input type=\"checkbox\" id=\"tilde\"[^>]*>")));
    EXPECT_EQ(tilde.str().find("checked"), std::string::npos) << tilde.str();

    const std::string defaults = cliPicture({"HI"});
    ASSERT_EQ(defaults.rfind("\x89PNG", 0), 0u) << defaults;
    EXPECT_EQ(get(port(), "/aztec?data=HI").body, defaults);
    // The first comparison left out the picture settings; this one sends the page's own values and
    // expects the same bytes.
    const std::string fields = "/aztec?data=HI&module=" + module.str(1) + "&quiet-zone=" + quiet.str(1);
    EXPECT_EQ(get(port(), fields).body, defaults) << "the page's fields are not the defaults";
    // Tildes as typed, and the same picture settings, on both.
    const struct {
        std::string query;
        std::vector<std::string> cli;
    } same[] = {
        {"data=A~~B~d067", {"A~~B~d067"}},
        {"data=A~~B~d067&tilde=true", {"--tilde", "A~~B~d067"}},
        {"data=HI&module=7", {"--module", "7", "HI"}},
        {"data=HI&quiet-zone=5", {"--quiet-zone", "5", "HI"}},
        {"data=HI&margin=30", {"--margin", "30", "HI"}},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.query);
        const std::string expected = cliPicture(c.cli);
        ASSERT_EQ(expected.rfind("\x89PNG", 0), 0u) << expected;
        EXPECT_EQ(get(port(), "/aztec?" + c.query).body, expected);
    }
}

TEST_F(ServeTest, ErrorTable) {
    struct Case {
        const char* name;
        std::string method, target, body, contentType;
        int status;
        std::string kind;
    };
    // The first two rows name settings that would touch files and expect the same refusal as for
    // any unknown key. In the last row the space splits the request line into four parts instead
    // of three, so it is no valid HTTP.
    const std::vector<Case> cases = {
        {"no such setting, no file access", "GET", "/aztec?data=X&output=/tmp/x.png", "", "", 400, "bad_setting"},
        {"load settings from a file", "GET", "/aztec?data=X&load-settings=/etc/passwd", "", "", 400, "bad_setting"},
        {"no message", "GET", "/aztec?ecc=30", "", "", 400, "bad_setting"},
        {"empty message", "GET", "/aztec?data=", "", "", 400, "empty_message"},
        {"terminal format", "GET", "/aztec?data=X&format=term", "", "", 400, "bad_setting"},
        {"flag not boolean", "GET", "/aztec?data=X&compact=maybe", "", "", 400, "bad_setting"},
        {"broken escape", "GET", "/aztec?data=%zz", "", "", 400, "bad_query"},
        {"bad base64", "GET", "/aztec?data_base64=***", "", "", 400, "bad_setting"},
        {"picture too large", "GET", "/aztec?data=X&module=200", "", "", 400, "picture_too_large"},
        {"json not json", "POST", "/aztec", "{data:", "application/json", 400, "bad_json"},
        {"json not an object", "POST", "/aztec", "[\"X\"]", "application/json", 400, "bad_json"},
        {"json flag as a string value", "POST", "/aztec", "{\"data\": true}", "application/json", 400, "bad_setting"},
        {"json nested", "POST", "/aztec", "{\"data\": {\"a\": 1}}", "application/json", 400, "bad_setting"},
        {"wrong body type", "POST", "/aztec", "data=X", "application/x-www-form-urlencoded", 415,
         "unsupported_media_type"},
        {"no body type", "POST", "/aztec", "{\"data\":\"X\"}", "", 415, "unsupported_media_type"},
        {"wrong method", "PUT", "/aztec?data=X", "", "", 405, "method_not_allowed"},
        {"wrong method on the page", "POST", "/", "{}", "application/json", 405, "method_not_allowed"},
        {"wrong method on health", "DELETE", "/healthz", "", "", 405, "method_not_allowed"},
        {"unknown path", "GET", "/barcode?data=X", "", "", 404, "not_found"},
        {"not HTTP", "GET", "/aztec?data=X Y", "", "", 400, "bad_request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = call(port(), c.method, c.target, c.body, c.contentType);
        // Also for a malformed request a whole answer is wanted, not just a closed connection.
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json");
        const auto doc = nlohmann::json::parse(r.body, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << r.body;
        EXPECT_EQ(doc.value("error", ""), c.kind) << r.body;
        const std::string message = doc.value("message", "");
        EXPECT_FALSE(message.empty());
        // The message must be a single line, so that it can be shown or logged as it is.
        EXPECT_EQ(message.find('\n'), std::string::npos);
        // HTTP requires a 405 answer to list the methods that the target does allow.
        if (c.status == 405) {
            EXPECT_FALSE(r.header("allow").empty());
        }
    }
}

TEST_F(ServeTest, JsonBodiesAreKnownByTheirMediaTypeInAnyCase) {
    struct Case {
        const char* contentType;
        int status;
    };
    // "application/js" is shorter than the right type and "application/jsonl" is longer, so a
    // comparison of prefixes in either direction would let one of them pass. Parameters after the
    // semicolon and blanks in front do not count.
    for (const Case& c : {Case{"application/json", 200}, Case{"Application/JSON; charset=utf-8", 200},
                          Case{" application/json", 200}, Case{"application/jsonl", 415},
                          Case{"text/json", 415}, Case{"application/js", 415}}) {
        SCOPED_TRACE(c.contentType);
        const Reply r = call(port(), "POST", "/aztec", R"({"data":"JSON 7"})", c.contentType);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, c.status) << r.body;
    }
}

TEST_F(ServeTest, SameRequestSameBytesAndNotModified) {
    // In a query '+' stands for a space, so this is the message that the POST further down writes
    // as "TICKET 42".
    const std::string target = "/aztec?data=TICKET+42&ecc=33";
    const Reply first = get(port(), target);
    const Reply second = get(port(), target);
    ASSERT_EQ(first.status, 200);
    const std::string tag = first.header("etag");
    ASSERT_FALSE(tag.empty());
    // HTTP wants an entity tag in double quotes, and the quotes are part of the tag that a client
    // sends back.
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(second.header("etag"), tag);
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(first.header("cache-control"), "public, max-age=86400");
    EXPECT_NE(get(port(), "/aztec?data=TICKET+43&ecc=33").header("etag"), tag);

    // Four ways to name the tag: alone, marked as weak, in a list behind another one, and as '*',
    // which matches whatever there is. Each must give 304 with no body but with the tag and the
    // caching rules repeated.
    for (const std::string& match : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
        SCOPED_TRACE(match);
        const Reply r = get(port(), target, "If-None-Match: " + match + "\r\n");
        EXPECT_EQ(r.status, 304);
        EXPECT_TRUE(r.body.empty());
        EXPECT_EQ(r.header("etag"), tag);
        EXPECT_EQ(r.header("cache-control"), "public, max-age=86400");
    }
    EXPECT_EQ(get(port(), target, "If-None-Match: \"other\"\r\n").status, 200);
    // POST is no conditional read: the symbol comes every time.
    const Reply p = call(port(), "POST", "/aztec", R"({"data":"TICKET 42","ecc":33})", "application/json",
                         "If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(p.status, 200);
    // The POST has the same tag as the GET of the same settings, so the tag does not depend on how
    // the request was written.
    EXPECT_EQ(p.header("etag"), tag);

    // call() tells read() that this is a HEAD, so the length in the header is not waited for as a
    // body.
    const Reply head = call(port(), "HEAD", target);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(first.body.size()));
    EXPECT_EQ(head.header("etag"), tag);
}

TEST_F(ServeTest, KeepAliveServesManyRequestsOnOneConnection) {
    Connection c(port());
    ASSERT_TRUE(c.connected());
    // Two requests sent at once (pipelined), then one more.
    ASSERT_TRUE(c.send(requestText("GET", "/aztec?data=ONE&format=txt") + requestText("GET", "/healthz")));
    // HTTP/1.1 demands pipelined answers in the order of the requests, so the picture comes first
    // even though the health check is quicker to answer. Both may arrive in one recv, and the
    // connection's buffer then keeps the second.
    const Reply one = c.read();
    const Reply health = c.read();
    ASSERT_TRUE(c.send(requestText("GET", "/aztec?data=THREE&format=txt")));
    const Reply three = c.read();
    EXPECT_EQ(kestrin::test::decode(kestrin::test::modulesFromRows(one.body)).bytes, "ONE");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(nlohmann::json::parse(health.body, nullptr, false).value("status", ""), "ok");
    EXPECT_EQ(kestrin::test::decode(kestrin::test::modulesFromRows(three.body)).bytes, "THREE");
}

TEST_F(ServeTest, PageAndMetrics) {
    const Reply page = get(port(), "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    EXPECT_EQ(page.body.find("<script src"), std::string::npos) << "the page loads no scripts";
    // With 'none' as the default, the browser loads nothing for the page that the policy does not
    // name.
    EXPECT_NE(page.header("content-security-policy").find("default-src 'none'"), std::string::npos);

    // One success and two kinds of error, so that the counters read below have something to count.
    ASSERT_EQ(get(port(), "/aztec?data=A").status, 200);
    ASSERT_EQ(get(port(), "/aztec?data=A&ecc=100").status, 400);
    ASSERT_EQ(get(port(), "/nowhere").status, 404);
    Connection held(port());  // one connection open while the metrics are read
    ASSERT_TRUE(held.connected());
    // The handshake is done before the server accepts, so it gets a moment to count the
    // connection.
    std::this_thread::sleep_for(50ms);
    const Reply m = get(port(), "/metrics");
    ASSERT_EQ(m.status, 200);
    EXPECT_EQ(m.header("content-type").rfind("text/plain; version=0.0.4", 0), 0u);
    // The newline in front and the blank behind pin the match to one whole name at the start of a
    // line, so a longer name that contains this one is not taken. Both are skipped by the 2 in the
    // offset; -1 means that there is no such line.
    auto value = [&](const std::string& series) {
        const std::size_t at = m.body.find("\n" + series + " ");
        return at == std::string::npos ? -1.0 : std::stod(m.body.substr(at + series.size() + 2));
    };
    EXPECT_GE(value("kestrin_http_requests_total{status=\"200\"}"), 2);  // the page and the symbol
    EXPECT_GE(value("kestrin_http_requests_total{status=\"400\"}"), 1);
    EXPECT_GE(value("kestrin_http_requests_total{status=\"404\"}"), 1);
    EXPECT_GE(value("kestrin_errors_total{kind=\"bad_setting\"}"), 1);
    EXPECT_GE(value("kestrin_errors_total{kind=\"not_found\"}"), 1);
    EXPECT_GE(value("kestrin_encode_seconds_count"), 1);
    // Histogram buckets are cumulative, so the one for +Inf counts each finished request.
    EXPECT_GE(value("kestrin_request_seconds_bucket{le=\"+Inf\"}"), 3);
    EXPECT_GE(value("kestrin_open_connections"), 2);  // the held one and this one
    EXPECT_NE(m.body.find("# TYPE kestrin_request_seconds histogram"), std::string::npos);
}

TEST_F(ServeTest, HoldsHundredsOfIdleConnections) {
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 300; ++i) {
        // Connection can be neither copied nor moved, so the vector holds pointers.
        idle.push_back(std::make_unique<Connection>(port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Half of them begin a request and stall.
    for (std::size_t i = 0; i < idle.size(); i += 2) ASSERT_TRUE(idle[i]->send("GET /aztec?data=SLOW"));
    // The clock starts after the connections are set up, so only the one answer is timed. It has
    // to come within a second while 150 requests hang half sent and 150 sockets are silent.
    const auto start = Clock::now();
    const Reply r = get(port(), "/aztec?data=STILL+HERE&format=txt");
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(kestrin::test::decode(kestrin::test::modulesFromRows(r.body)).bytes, "STILL HERE");
}

// A server with small limits, so each one is quick to reach.
class LimitsTest : public ::testing::Test {
protected:
    // The limits are low but not equal: 300 ms for a header, 1 s for a request or an idle
    // connection, 1024 bytes for a body, 512 for the target. The tests below are written to these
    // numbers and have to change with them.
    LimitsTest()
        : server_({"--max-body", "1024", "--max-query", "512", "--max-headers", "1024", "--header-timeout", "300ms",
                   "--request-timeout", "1s", "--idle-timeout", "1s", "--max-connections", "6"}) {}
    void SetUp() override { ASSERT_GT(server_.port(), 0); }
    // Runs after the test's body, when its local connections are already closed. Each test thus
    // also shows that the server has survived the limit and still has a place for a new client.
    void TearDown() override {
        const Reply r = get(server_.port(), "/aztec?data=AFTER&format=txt");
        EXPECT_EQ(kestrin::test::decode(kestrin::test::modulesFromRows(r.body)).bytes, "AFTER")
            << "the server no longer answers";
    }
    int port() const { return server_.port(); }
    ServerProcess server_;
};

// Unlike expectRawAnswer this takes an answer already read, so the caller can go on to check its
// headers.
void expectError(const Reply& r, int status, const std::string& kind) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false).value("error", ""), kind) << r.body;
}

TEST_F(LimitsTest, OversizeBodyQueryAndHeaders) {
    // The object adds 11 characters to the 1100, so 1111 bytes meet the limit of 1024; the 900
    // further down make 911 and pass.
    const std::string big = nlohmann::json{{"data", std::string(1100, 'A')}}.dump();
    expectError(call(port(), "POST", "/aztec", big, "application/json"), 413, "body_too_large");
    // A length announced over the limit is refused before the body comes.
    Connection announced(port());
    ASSERT_TRUE(announced.send("POST /aztec HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                               "Content-Length: 100000000\r\n\r\n"));
    const Reply r = announced.read();
    expectError(r, 413, "body_too_large");
    // The announced body is never sent or read, so the connection cannot be used for another
    // request.
    EXPECT_EQ(r.header("connection"), "close");
    // A chunked body, whose size no header announces, found over the limit
    // while it is still on its way.
    Connection sending(port());
    const std::string huge(512 * 1024, ' ');
    ASSERT_TRUE(sending.send("POST /aztec HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n"));
    // Sending and reading have to run side by side: the send can block while the server has
    // stopped reading, and its answer would then not be fetched. The result of the send is
    // ignored, as the server may close in the middle of it.
    std::thread writer([&] {
        char size[32];
        // A chunk starts with its length in hexadecimal: 512 KiB is written as 80000.
        std::snprintf(size, sizeof size, "%zx\r\n", huge.size());
        sending.send(size + huge + "\r\n0\r\n\r\n");
    });
    const Reply chunked = sending.read();
    // The writer uses the connection and the text of this function, so it has to be done before
    // they go out of scope.
    writer.join();
    expectError(chunked, 413, "body_too_large");
    // Within the limit, the same kind of body is fine.
    EXPECT_EQ(post(port(), {{"data", std::string(900, 'A')}}).status, 200);

    // The path and "data=" take 12 characters: 612 are over the limit of 512, and 412 on the next
    // line are within it.
    expectError(get(port(), "/aztec?data=" + std::string(600, 'A')), 413, "query_too_long");
    EXPECT_EQ(get(port(), "/aztec?data=" + std::string(400, 'A')).status, 200);
    expectError(get(port(), "/aztec?data=X", "X-Filler: " + std::string(2000, 'f') + "\r\n"), 431,
                "headers_too_large");
}

TEST_F(LimitsTest, SlowClientsAreCutOff) {
    // A header sent a byte at a time stays slower than the header timeout
    // allows, however busy it looks.
    Connection trickle(port());
    ASSERT_TRUE(trickle.connected());
    // The request is 146 bytes long. At 20 ms a byte it would take about 2.9 seconds, far more
    // than the 300 ms that a header may take and more than the 2 s allowed below.
    const std::string text = requestText("GET", "/aztec?data=" + std::string(100, 'T'));
    const auto start = Clock::now();
    bool closed = false;
    for (char c : text) {
        if (!trickle.send(std::string(1, c))) {
            closed = true;
            break;
        }
        // This call is also the pause between two bytes, and it drops any answer that the server
        // sends before it closes.
        if (trickle.closedWithin(20ms)) {
            closed = true;
            break;
        }
    }
    const auto took = Clock::now() - start;
    EXPECT_TRUE(closed) << "the trickling client was not cut off";
    // A little less than the 300 ms of the timeout, as the two clocks do not start at the same
    // moment. An earlier close would mean that something other than the timeout ended the
    // connection.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);

    // A client that stops half way through its header.
    Connection stalled(port());
    // The header is never finished, so 300 ms would end it; the wait allows five times that.
    ASSERT_TRUE(stalled.send("GET /aztec?data=X HTTP/1.1\r\nHost:"));
    EXPECT_TRUE(stalled.closedWithin(1500ms));

    // A connection that never sends a byte is closed at --idle-timeout.
    Connection idle(port());
    ASSERT_TRUE(idle.connected());
    EXPECT_TRUE(idle.closedWithin(3s));

    const Reply m = get(port(), "/metrics");
    EXPECT_NE(m.body.find("\nkestrin_timeouts_total "), std::string::npos);
    // The counter has to be there and to be more than 0: the line before finds its name, this one
    // rules out the value 0.
    EXPECT_EQ(m.body.find("\nkestrin_timeouts_total 0\n"), std::string::npos);
}

TEST_F(LimitsTest, ConnectionsOverTheCapAreRefusedPolitely) {
    std::vector<std::unique_ptr<Connection>> held;
    // Six is the --max-connections of this fixture, so these take up every place.
    for (int i = 0; i < 6; ++i) {
        held.push_back(std::make_unique<Connection>(port()));
        ASSERT_TRUE(held.back()->connected());
    }
    std::this_thread::sleep_for(100ms);  // all six accepted
    Connection extra(port());
    ASSERT_TRUE(extra.send(requestText("GET", "/healthz")));
    const Reply r = extra.read();
    // A client over the cap gets a full answer with a reason and a time to come back, and only
    // then the close.
    expectError(r, 503, "overloaded");
    EXPECT_EQ(r.header("connection"), "close");
    EXPECT_EQ(r.header("retry-after"), "1");
    EXPECT_TRUE(extra.closedWithin(1s));

    held.clear();
    // Room again once they are gone.
    Reply again;
    // The server notices the closed sockets in its own time, so the request is tried for about a
    // second. A refused or failed try leaves the status other than 200 and the loop goes on.
    for (int attempt = 0; attempt < 50 && again.status != 200; ++attempt) {
        std::this_thread::sleep_for(20ms);
        again = get(port(), "/healthz");
    }
    EXPECT_EQ(again.status, 200);
}

TEST(ServeCommand, BadServiceOptionsAreUsageErrors) {
    // The --cors rows cover what is no plain origin: a line break, a missing scheme, a space, a
    // path and a port that is no number. The value ends up in an answer header, where a line break
    // would begin a new line.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "localhost"},         // no port
        {"--listen", "127.0.0.1:70000"},   // port out of range
        {"--listen", "not-an-address:80"},
        {"--threads", "0"},
        {"--header-timeout", "soon"},
        {"--idle-timeout", "0s"},
        {"--max-body", "1"},
        {"--no-such-option"},
        {"--cors", "https://labels.example\r\nX-Injected: 1"},
        {"--cors", "https://labels.example\n"},
        {"--cors", "labels.example"},
        {"--cors", "https://labels example"},
        {"--cors", "https://labels.example/path"},
        {"--cors", "https://labels.example:port"},
    };
    for (const auto& args : cases) {
        // A server that starts in spite of the option is stopped (124).
        std::string command = std::string("timeout 10 '") + KESTRIN_CLI + "' serve";
        // The single quotes hand each option to the server as one argument, with blanks and line
        // breaks in it.
        for (const std::string& a : args) command += " '" + a + "'";
        SCOPED_TRACE(command);
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        // system() gives a wait status and not an exit code, so it has to be taken apart;
        // WEXITSTATUS means something only for a normal exit.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

// The service's own options get the main command's did-you-mean, and
// "localhost" listens on the loopback address.
TEST(ServeCommand, OptionNamesAreCheckedAsTheCommandLinesAre) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--listn", "127.0.0.1:0"}, "kestrin serve: unknown option --listn (did you mean --listen?)"},
        {{"--max-bdy=5"}, "kestrin serve: unknown option --max-bdy (did you mean --max-body?)"},
        {{"--no-such-option"}, "kestrin serve: unknown option --no-such-option (see kestrin serve --help)"},
    };
    for (const auto& c : cases) {
        std::string command = std::string("timeout 10 '") + KESTRIN_CLI + "' serve";
        for (const std::string& a : c.args) command += " '" + a + "'";
        SCOPED_TRACE(command);
        // Errors are written to stderr, which popen does not read, so the shell joins it to
        // stdout. The comparison below then covers all that the command prints.
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(out, c.says + "\n");
    }
    // Host names do not depend on case, so both spellings have to end up at 127.0.0.1. The timeout
    // command sends SIGINT after 2 seconds, which ends a server that would otherwise run on.
    for (const std::string host : {"localhost", "LocalHost"}) {
        const std::string command =
            std::string("timeout -s INT 2 '") + KESTRIN_CLI + "' serve --listen " + host + ":0 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256] = {};
        // The first line is fetched before pclose, which waits for the command to end. The result
        // is checked only after that, so that a failed ASSERT does not leave the pipe open.
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        ASSERT_TRUE(read) << host;
        EXPECT_EQ(std::string(line).rfind("kestrin serve: listening on http://127.0.0.1:", 0), 0u) << line;
    }
}

TEST(ServePhysicalSize, TheAchievedSizeIsInAHeader) {
    ServerProcess server;
    ASSERT_GT(server.port(), 0);
    // 10 mm at 300 dpi are 118.1 dots. Dots are whole, and 118 of them measure 9.99 mm, which is
    // the width that the header gives beside the one asked for.
    const Reply sized = get(server.port(), "/aztec?data=HELLO&width=10mm&dpi=300");
    ASSERT_EQ(sized.status, 200) << sized.body;
    EXPECT_EQ(sized.header("kestrin-physical-size"), "9.99 mm wide at 300 dpi, 6 dots a module (asked 10 mm)");
    const Reply vector = get(server.port(), "/aztec?data=HELLO&module-size=0.5mm&format=svg");
    // SVG has no dots, so the module size is kept exactly: 19 modules of 0.5 mm make 9.5 mm.
    EXPECT_EQ(vector.header("kestrin-physical-size"), "9.50 mm wide, 0.500 mm a module (asked 0.5 mm a module)");
    EXPECT_NE(vector.body.find("width=\"9.5mm\" height=\"9.5mm\""), std::string::npos) << vector.body.substr(0, 200);
    // header() gives "" for a header that is missing, so this says that no size is reported when
    // none was asked for.
    EXPECT_EQ(get(server.port(), "/aztec?data=HELLO").header("kestrin-physical-size"), "");
}

TEST(ServeCors, OtherPagesMayCallTheApiWhenAllowed) {
    ServerProcess plain;
    ServerProcess open({"--cors", "https://labels.example"});
    ASSERT_GT(plain.port(), 0);
    ASSERT_GT(open.port(), 0);
    const std::string origin = "Origin: https://labels.example\r\n";
    // Without --cors the answer is still given but has no such header, and a browser then keeps it
    // from the page of another origin.
    EXPECT_EQ(get(plain.port(), "/aztec?data=X", origin).header("access-control-allow-origin"), "");
    const Reply r = get(open.port(), "/aztec?data=X", origin);
    EXPECT_EQ(r.header("access-control-allow-origin"), "https://labels.example");
    // A browser hides most answer headers from scripts of other origins unless they are listed
    // here.
    EXPECT_NE(r.header("access-control-expose-headers").find("Kestrin-Symbol-Size"), std::string::npos);
    // A browser sends this request by itself before a JSON POST to another origin, and makes the
    // real one only if the method and the Content-Type header are allowed.
    const Reply preflight = call(open.port(), "OPTIONS", "/aztec", {}, {},
                                 origin + "Access-Control-Request-Method: POST\r\n");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_NE(preflight.header("access-control-allow-methods").find("POST"), std::string::npos);
    EXPECT_NE(preflight.header("access-control-allow-headers").find("Content-Type"), std::string::npos);
    // Errors carry the header too, so that the calling page can read them.
    EXPECT_EQ(get(open.port(), "/aztec?data=X&ecc=100", origin).header("access-control-allow-origin"),
              "https://labels.example");
}

// Each stopping signal drains: idle connections close, no new ones are
// taken, and the request in flight is answered whole.
TEST(ServeShutdown, FinishesTheRequestInFlight) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        ServerProcess server({"--shutdown-grace", "5s"});
        ASSERT_GT(server.port(), 0);
        // Two connections in different states: one that sends nothing, which may be closed at
        // once, and one with half a request, which must be waited for.
        Connection idle(server.port());
        Connection busy(server.port());
        ASSERT_TRUE(idle.connected());
        const std::string body = R"({"data":"IN FLIGHT","format":"txt"})";
        // The header announces the whole length but only 10 bytes of the body follow, so the
        // request is in flight when the signal comes.
        ASSERT_TRUE(busy.send("POST /aztec HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
        // Time for the server to read the half request, since it would otherwise look like an idle
        // connection.
        std::this_thread::sleep_for(100ms);
        ::kill(server.pid(), sig);
        EXPECT_TRUE(idle.closedWithin(1s)) << "an idle connection stays open at shutdown";
        std::this_thread::sleep_for(100ms);
        // Without a listening socket on the port the kernel refuses the connection itself, so
        // connect fails.
        EXPECT_FALSE(Connection(server.port()).connected()) << "new connections are still taken";
        ASSERT_TRUE(busy.send(body.substr(10)));
        const Reply r = busy.read();
        EXPECT_EQ(r.status, 200);
        // The answer also tells the client that no further request will be taken on this
        // connection.
        EXPECT_EQ(r.header("connection"), "close");
        EXPECT_EQ(kestrin::test::decode(kestrin::test::modulesFromRows(r.body)).bytes, "IN FLIGHT");
        EXPECT_EQ(server.stop(0, 3s), 0);  // the signal above; signal 0 only waits
    }
}

TEST(ServeShutdown, GivesUpOnAStuckRequestAfterTheGrace) {
    // The request and header timeouts are raised to a minute, so that only the grace of 300 ms can
    // end the wait within the time allowed below.
    ServerProcess server({"--shutdown-grace", "300ms", "--request-timeout", "1m", "--header-timeout", "1m"});
    ASSERT_GT(server.port(), 0);
    Connection stuck(server.port());
    // 100 bytes are announced and 7 are sent, so this request never becomes complete.
    ASSERT_TRUE(stuck.send("POST /aztec HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: 100\r\n\r\n{\"data\""));
    std::this_thread::sleep_for(100ms);
    const auto start = Clock::now();
    // Giving up on a request is still an orderly end, so the exit status is 0. A server that had
    // to be killed would give -1 here, after the patience of 3 s.
    EXPECT_EQ(server.stop(SIGTERM, 3s), 0);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(stuck.closedWithin(1s));
}


// The value of one series in a /metrics text, or -1.
double metricValue(const std::string& text, const std::string& series) {
    // The newline and the blank around the name keep it from matching inside a longer one; the 2
    // in the offset skips them, and stod stops at the end of the number.
    const std::size_t at = text.find("\n" + series + " ");
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + series.size() + 2));
}

// Raw requests that break the framing rules: each is refused with its
// status, the connection closes, and nothing hidden behind it is answered.
TEST_F(ServeTest, FramingRulesAreKept) {
    // A request that would be answered with 200 if the server took it for the next one on the
    // connection. It stands where a wrong idea of where the first request ends would bring it to
    // light.
    const std::string hidden = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string json = R"({"data":"X","format":"txt"})";
    // One chunk with its length in hexadecimal, then the empty chunk that ends the body. The JSON
    // above has 27 characters, so its chunk starts with 1b.
    auto chunked = [&](const std::string& text) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", text.size());
        return std::string(size) + "\r\n" + text + "\r\n0\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string text;
        int status;
        std::string kind;  // empty: a success
        // False for requests whose target is wrong but whose end is clear; for these the test does
        // not ask whether the connection closes.
        bool closes = true;
    };
    const std::string post = "POST /aztec HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    const std::vector<Case> cases = {
        {"identity coding, a request hidden in the body", post + "Transfer-Encoding: identity\r\nContent-Length: " +
             std::to_string(hidden.size()) + "\r\n\r\n" + hidden, 400, "bad_request"},
        {"gzip before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(json), 501,
         "not_implemented"},
        {"chunked, then another coding", post + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunked(json), 400,
         "bad_request"},
        {"two fields, chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked(json), 400, "bad_request"},
        {"chunked on HTTP/1.0", "POST /aztec HTTP/1.0\r\nContent-Type: application/json\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" + chunked(json) + hidden, 400, "bad_request"},
        {"chunked alone is fine", post + "Transfer-Encoding: Chunked\r\n\r\n" + chunked(json), 200, ""},
        {"no Host in HTTP/1.1", "GET /aztec?data=X HTTP/1.1\r\n\r\n" + hidden, 400, "bad_request"},
        {"two Hosts", "GET /aztec?data=X HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + hidden, 400, "bad_request"},
        {"two Hosts in HTTP/1.0", "GET /aztec?data=X HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400, "bad_request"},
        {"HTTP/1.0 needs no Host", "GET /healthz HTTP/1.0\r\n\r\n", 200, ""},
        {"an unknown expectation", "GET /aztec?data=X HTTP/1.1\r\nHost: x\r\nExpect: foo\r\n\r\n", 417,
         "expectation_failed"},
        {"an asterisk for GET", "GET * HTTP/1.1\r\nHost: x\r\n\r\n", 400, "bad_request", false},
        {"a target of no known form", "GET aztec?data=X HTTP/1.1\r\nHost: x\r\n\r\n", 400, "bad_request", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn(port());
        expectRawAnswer(conn, c.text, c.status, c.kind);
        // After a success, or a refusal that may keep the connection, there is no close to wait
        // for, and the read below would only run into its timeout.
        if (c.kind.empty() || !c.closes) continue;
        const auto start = Clock::now();
        // read() also fails when nothing arrives for 5 seconds, so the time is checked as well:
        // under 3 s the connection must really have closed.
        EXPECT_FALSE(conn.read().ok) << "a second answer came after the refusal";
        EXPECT_LT(Clock::now() - start, 3s) << "the connection stayed open";
    }
}

TEST_F(ServeTest, AbsoluteFormAndTheServerWideOptions) {
    // A client may write the whole URL as the target, as it does towards a proxy. The host in it
    // need not be the server's own, and the scheme may be in capitals.
    const Reply absolute = get(port(), "http://labels.example/aztec?data=ABSOLUTE&format=txt");
    ASSERT_EQ(absolute.status, 200) << absolute.body;
    EXPECT_EQ(kestrin::test::decode(kestrin::test::modulesFromRows(absolute.body)).bytes, "ABSOLUTE");
    EXPECT_EQ(get(port(), "HTTP://labels.example:8080/healthz").status, 200);
    EXPECT_EQ(get(port(), "http://labels.example/nowhere").status, 404);
    // The asterisk means the server as a whole and is valid for OPTIONS alone, which is why
    // FramingRulesAreKept expects a refusal for GET.
    const Reply star = call(port(), "OPTIONS", "*");
    EXPECT_EQ(star.status, 204);
    EXPECT_NE(star.header("allow").find("GET"), std::string::npos);
}

// Values: the forms a query writes them in, and those it may not.
TEST_F(ServeTest, QueryValueForms) {
    struct Case {
        const char* name;
        std::string query;
        int status;
        std::string bytes;  // what the reader gives back, for a 200
        std::string size;   // the Kestrin-Symbol-Size, when it matters
    };
    // "QUI" holds 18 bits, two bytes and 2 bits to drop, so the padding adds nothing. "-_8" is
    // "+/8" in the URL alphabet, and both give FB FF. In "QUJDR" four digits make "ABC" and the
    // fifth brings only 6 bits, too few for a byte, so it is refused.
    const std::vector<Case> cases = {
        {"base64, padded", "data_base64=QUI%3D", 200, "AB", ""},
        {"base64, no padding", "data_base64=QUI", 200, "AB", ""},
        {"base64, standard alphabet", "data_base64=%2B%2F8%3D", 200, "\xFB\xFF", ""},
        {"base64, URL-safe alphabet", "data_base64=-_8", 200, "\xFB\xFF", ""},
        {"base64, a dangling sixth of a byte", "data_base64=QUJDR", 400, "", ""},
        {"base64, a character of neither alphabet", "data_base64=QU.D", 400, "", ""},
        {"a bare flag is true", "data=BARE&full", 200, "BARE", "19x19"},
        {"without it, compact", "data=BARE", 200, "BARE", "15x15 compact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The format is set in front of each query, so the cases that end in a bare flag still end
        // in it.
        const Reply r = get(port(), "/aztec?format=txt&" + c.query);
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status != 200) continue;
        EXPECT_EQ(kestrin::test::decode(kestrin::test::modulesFromRows(r.body)).bytes, c.bytes);
        if (!c.size.empty()) {
            EXPECT_EQ(r.header("kestrin-symbol-size"), c.size);
        }
    }
}

// A value with a NUL or another control character is refused, quoted in
// full with the controls escaped; the same settings without it are served,
// before and after, on both workers.
TEST_F(ServeTest, ControlCharactersInValuesAreQuotedWhole) {
    struct Case {
        std::string query;
        std::string quoted;  // in the message
        std::string clean;   // the same settings without the control character
    };
    // The quoted texts are raw strings: \x00 in them is four visible characters in the message,
    // while %00 in the query is a single NUL byte. The first row shows that the text behind the
    // NUL is neither lost nor taken for an option.
    const std::vector<Case> cases = {
        {"data=X&ecc=33%00--module=6", R"(ecc "33\x00--module=6")", "data=X&ecc=33&module=6"},
        {"data=X&fg=%23000000%0D%0AX-Injected:%201", R"(fg "#000000\x0D\x0AX-Injected: 1")", "data=X&fg=%23000000"},
        {"data=X&compact=tr%00ue", R"(compact "tr\x00ue")", "data=X&compact=true"},
        {"data=X&da%00ta=Y", R"("da\x00ta")", "data=X"},
        {"data=X&size=%7F", R"(size "\x7F")", "data=X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Connections go to the two workers in turn: both see the clean
        // query before each refused one, and each worker gets a refused one.
        for (int round = 0; round < 2; ++round) {
            // Three requests a round is an odd number, so the refused one is the third and then
            // the sixth, and the two fall to different workers.
            ASSERT_EQ(get(port(), "/aztec?" + c.clean).status, 200);
            ASSERT_EQ(get(port(), "/aztec?" + c.clean).status, 200);
            const Reply r = get(port(), "/aztec?" + c.query);
            expectError(r, 400, "bad_setting");
            const std::string message = nlohmann::json::parse(r.body, nullptr, false).value("message", "");
            EXPECT_NE(message.find(c.quoted), std::string::npos) << message;
        }
    }
}

TEST_F(ServeTest, JsonNamesGivenTwiceAreRefused) {
    // The third body repeats a name with the same value and is refused all the same: what counts
    // is the repetition, not a conflict. A JSON parser that keeps the last of two values would let
    // it pass unnoticed.
    for (const std::string body : {R"({"data":"A","data":"B"})", R"({"data":"A","ecc":3,"ecc":5})",
                                   R"({"data":"A","compact":true,"compact":true})"}) {
        SCOPED_TRACE(body);
        expectError(call(port(), "POST", "/aztec", body, "application/json"), 400, "bad_setting");
    }
    // A name inside a nested value is no setting's name: refused as nested.
    expectError(call(port(), "POST", "/aztec", R"({"data":"A","x":{"a":1,"a":2}})", "application/json"), 400,
                "bad_setting");
}

TEST_F(LimitsTest, EachPartOfTheRequestHasItsOwnLimit) {
    // --max-query 512 and --max-headers 1024.
    auto target = [](std::size_t bytes) {
        // The part in front has 23 characters, so bytes must be at least that, or the unsigned
        // difference would wrap around to a huge length. target(25) ends in two Qs.
        const std::string head = "/aztec?format=txt&data=";
        return head + std::string(bytes - head.size(), 'Q');
    };
    auto fields = [](std::size_t bytes) {  // header fields of `bytes` in all, Host among them
        // "Host: x" with its line end takes 9 bytes and the filler's name and line end take 12, so
        // fields(1024) has 1003 letters. The blank line that ends the header is added by request()
        // and is not counted.
        const std::string host = "Host: x\r\n";
        return host + "X-Filler: " + std::string(bytes - host.size() - 12, 'f') + "\r\n";
    };
    auto request = [](const std::string& t, const std::string& f) { return "GET " + t + " HTTP/1.1\r\n" + f + "\r\n"; };
    struct Case {
        const char* name;
        std::string text;
        int status;
        std::string kind;
    };
    // In the sixth row the target has 30 bytes and the fields 1404, together 1434. That is less
    // than 512 and 1024 added up, so one common limit would let it through; the parts have to be
    // counted separately.
    const std::vector<Case> cases = {
        {"a target of exactly the limit", request(target(512), fields(100)), 200, ""},
        {"a target one over", request(target(513), fields(100)), 413, "query_too_long"},
        {"a target far over", request(target(4000), fields(100)), 413, "query_too_long"},
        {"fields of exactly the limit", request(target(100), fields(1024)), 200, ""},
        {"fields one over, the target short", request(target(20 + 5), fields(1025)), 431, "headers_too_large"},
        {"fields over by the target's allowance", request(target(30), fields(1024 + 380)), 431, "headers_too_large"},
        {"both at their limits", request(target(512), fields(1024)), 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn(port());
        expectRawAnswer(conn, c.text, c.status, c.kind);
    }
}

// A chunk's extensions and the trailer are header text too: held to the
// header's limit while they are still coming, not read to the end.
TEST_F(LimitsTest, ChunkExtensionsAndTrailersAreBounded) {
    const std::string post = "POST /aztec HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
    const std::string json = R"({"data":"X","format":"txt"})";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", json.size());
    // 4 MiB stands far above the header limit of 1024 bytes, so a server that read to the end
    // before it judged would have much to read.
    const std::string huge(4 << 20, 'e');
    struct Case {
        const char* name;
        std::string head, tail;  // sent around `huge`
        int status;
    };
    // The extension belongs to the line with the chunk's size, the trailer to the lines behind the
    // last, empty chunk. The third row has both in short form and must succeed, so it is the
    // length that is refused and not their presence.
    const std::vector<Case> cases = {
        {"a long chunk extension", post + size + ";ext=", "\r\n" + json + "\r\n0\r\n\r\n", 431},
        {"a long trailer", post + size + "\r\n" + json + "\r\n0\r\nX-Trailer: ", "\r\n\r\n", 431},
        {"a short extension and trailer", post + size + ";a=b\r\n" + json + "\r\n0\r\nX-T: 1", "\r\n\r\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn(port());
        // Sent and checked before the thread starts: a failed ASSERT returns at once, and leaving
        // with a thread not yet joined would end the whole program.
        ASSERT_TRUE(conn.send(c.head));
        std::thread writer([&] {
            if (c.status == 200) conn.send(c.tail);
            else conn.send(huge + c.tail);  // fails part way when the server closes
        });
        const Reply r = conn.read();
        // Joined before the next ASSERT for the same reason.
        writer.join();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, c.status) << r.body;
    }
}

// Time limits that end a request half read answer 408 where the socket
// can still take it, and the metrics count what was sent.
TEST_F(LimitsTest, ReadTimeoutsAnswer408) {
    struct Case {
        const char* name;
        std::string text;  // sent, and then nothing more
    };
    // The first case meets the header timeout of 300 ms, the second the request timeout of 1 s, as
    // its header is complete and only the body is missing.
    const std::vector<Case> cases = {
        {"half a header", "GET /aztec?data=X HTTP/1.1\r\nHost:"},
        {"half a body", "POST /aztec HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                        "Content-Length: 100\r\n\r\n{\"data\""},
    };
    // metricValue gives -1 for a series that is not listed, so the sum at the end holds only if
    // the server lists 408 before the first one is sent.
    const int before = static_cast<int>(metricValue(get(port(), "/metrics").body,
                                                    "kestrin_http_requests_total{status=\"408\"}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn(port());
        ASSERT_TRUE(conn.send(c.text));
        const auto start = Clock::now();
        const Reply r = conn.read();
        ASSERT_TRUE(r.ok);
        expectError(r, 408, "timeout");
        EXPECT_EQ(r.header("connection"), "close");
        EXPECT_LT(Clock::now() - start, 3s);
        EXPECT_TRUE(conn.closedWithin(3s));
    }
    const Reply m = get(port(), "/metrics");
    // The two cases above add exactly one 408 each.
    EXPECT_EQ(metricValue(m.body, "kestrin_http_requests_total{status=\"408\"}"), before + 2);
}

// Sockets that never send are closed at the header timeout, not the idle
// one, so they cannot hold every slot; a connection that has asked once
// waits the idle timeout for its next request.
TEST(ServeSilentSockets, AreClosedAtTheHeaderTimeout) {
    // The three places are all taken by silent sockets. With an idle timeout of 30 s, a close
    // within 3 s can come only from the header timeout of 300 ms.
    ServerProcess server({"--max-connections", "3", "--header-timeout", "300ms", "--idle-timeout", "30s"});
    ASSERT_GT(server.port(), 0);
    std::vector<std::unique_ptr<Connection>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<Connection>(server.port()));
    for (auto& c : silent) EXPECT_TRUE(c->closedWithin(3s));
    Reply r;
    // Until the server has freed a place, a request can be refused with 503, so it is tried again
    // for about a second.
    for (int attempt = 0; attempt < 50 && r.status != 200; ++attempt) {
        r = get(server.port(), "/healthz");
        if (r.status != 200) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(r.status, 200);

    // One request first, which moves the connection from the header timeout to the idle one.
    Connection kept(server.port());
    ASSERT_TRUE(kept.send(requestText("GET", "/healthz")));
    ASSERT_EQ(kept.read().status, 200);
    std::this_thread::sleep_for(700ms);  // past the header timeout, within the idle one
    ASSERT_TRUE(kept.send(requestText("GET", "/healthz")));
    EXPECT_EQ(kept.read().status, 200);
}

// Shutdown, idle, with an accept pending: the process ends cleanly (under
// the sanitizers, with no use after free), for SIGTERM, SIGINT and SIGHUP,
// with one, two and many workers, before any connection and with one left
// idle after a request.
TEST(ServeShutdown, EndsCleanlyWithAnyNumberOfWorkers) {
    for (const std::string threads : {"1", "2", "16"}) {
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            for (const bool client : {false, true}) {
                SCOPED_TRACE("--threads " + threads + ", signal " + std::to_string(sig) +
                             (client ? ", a connection idle" : ", no connection yet"));
                // Eighteen servers in all, three numbers of workers by three signals by two
                // states, each started and ended within one turn of the loop.
                ServerProcess server({}, Launch{threads});
                ASSERT_GT(server.port(), 0);
                std::unique_ptr<Connection> idle;
                if (client) {
                    // get() uses a connection of its own and closes it, so the server has served
                    // once; the idle connection is another one, which sends nothing.
                    ASSERT_EQ(get(server.port(), "/healthz").status, 200);
                    idle = std::make_unique<Connection>(server.port());
                    ASSERT_TRUE(idle->connected());
                }
                // A crash during shutdown would come back as 128 plus the signal, for example 139
                // for SIGSEGV, and a hang as -1.
                EXPECT_EQ(server.stop(sig, 10s), 0);
            }
        }
    }
}

// SIGTERM while keep-alive clients fetch pictures: the process exits 0,
// and every answer a client got is whole (a connection may end between
// answers, never inside one).
TEST(ServeShutdown, UnderLoadEveryAnswerIsWhole) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ServerProcess server({"--shutdown-grace", "10s"}, Launch{"4"});
        ASSERT_GT(server.port(), 0);
        std::atomic<bool> stop{false};
        // Counted by all client threads at once, so the counters are atomic. A cut answer is one
        // that began and did not end; a wrong one came whole but was not the picture.
        std::atomic<int> whole{0}, cut{0}, wrong{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 24; ++i) {
            clients.emplace_back([&, i] {
                Connection c(server.port());
                const std::string target = "/aztec?module=4&data=CLIENT+" + std::to_string(i);
                // The limit on n ends a client even if the server never closes the connection.
                for (int n = 0; n < 2000 && !stop.load(); ++n) {
                    // A failed send means that the server closed between two answers, which is
                    // allowed, so it is not counted.
                    if (!c.send(requestText("GET", target))) return;
                    const Reply r = c.read();
                    if (r.partial) ++cut;
                    if (!r.ok) return;
                    if (r.status != 200 || r.header("content-type") != "image/png") ++wrong;
                    ++whole;
                    // The server has announced the end, and another request on this connection
                    // would get no answer.
                    if (r.header("connection") == "close") return;
                }
            });
        }
        std::this_thread::sleep_for(300ms);
        const int status = server.stop(SIGTERM, 15s);
        // Clients that are still running stop after their current answer. All must be joined
        // before the round ends, since they use the server and the counters by reference.
        stop = true;
        for (std::thread& t : clients) t.join();
        EXPECT_EQ(status, 0);
        // More answers than clients, so at least one connection was used again and the signal did
        // not come before the load.
        EXPECT_GT(whole.load(), 24);
        EXPECT_EQ(cut.load(), 0);
        EXPECT_EQ(wrong.load(), 0);
    }
}

// Under a low open-file limit, with a worker per core, many connections at
// once get an answer (200 or 503) or a close, never an abort; and the
// service goes on.
TEST(ServeFileLimit, ManyConnectionsUnderALowLimit) {
    // The empty string leaves --threads out, so the server picks its own number, and 64 is the
    // limit on open files, which takes the fork branch of ServerProcess.
    ServerProcess server({"--header-timeout", "2s"}, Launch{"", 64});
    ASSERT_GT(server.port(), 0);
    std::vector<std::unique_ptr<Connection>> conns;
    for (int i = 0; i < 200; ++i) {
        conns.push_back(std::make_unique<Connection>(server.port()));
        // The result is ignored, because the server may have closed this connection already.
        // Nothing is read until all 200 are open, far more than the limit of 64 allows at once.
        conns.back()->send(requestText("GET", "/healthz"));
    }
    int answered = 0, refused = 0, closed = 0, cut = 0;
    for (auto& c : conns) {
        const Reply r = c->read();
        if (r.partial) ++cut;
        // A cut answer is counted here as well as in cut, since ok is false for it too.
        if (!r.ok) ++closed;
        else if (r.status == 200) ++answered;
        else if (r.status == 503) ++refused;
    }
    // Any status other than 200 and 503 is in none of the three counts, so the sum would fall
    // short.
    EXPECT_EQ(answered + refused + closed, 200);
    EXPECT_GT(answered, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(cut, 0);
    conns.clear();
    int status = 0;
    // With WNOHANG waitpid gives 0 while the process lives and its number once it has ended.
    EXPECT_NE(::waitpid(server.pid(), &status, WNOHANG), server.pid()) << "the server ended";
    Reply r;
    for (int attempt = 0; attempt < 100 && r.status != 200; ++attempt) {
        r = get(server.port(), "/metrics");
        if (r.status != 200) std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(r.status, 200);
    // Not an equality, because tries of the loop above may have been refused too.
    EXPECT_GE(metricValue(r.body, "kestrin_refused_connections_total"), refused);
    EXPECT_EQ(server.stop(SIGTERM, 10s), 0);
}

// Large pictures are drawn off the connections' threads: with one worker,
// /healthz answers at once while large BMPs are drawn.
TEST(ServeDrawing, LargePicturesDoNotHoldUpSmallRequests) {
    ServerProcess server({}, Launch{"1"});
    ASSERT_GT(server.port(), 0);
    const std::string large = "/aztec?format=bmp&module=13&ecc=23&data=" + std::string(1500, 'A');
    std::vector<std::unique_ptr<Connection>> drawing;
    const auto start = Clock::now();
    for (int i = 0; i < 6; ++i) {
        drawing.push_back(std::make_unique<Connection>(server.port()));
        // The margins differ, so the six requests ask for six different pictures and none can be
        // answered from another's result.
        ASSERT_TRUE(drawing.back()->send(requestText("GET", large + "&margin=" + std::to_string(i))));
    }
    std::this_thread::sleep_for(5ms);
    const Reply health = get(server.port(), "/healthz");
    // Measured from before the first drawing was asked for, as is the total below, so the two
    // times can be compared directly.
    const auto healthTook = Clock::now() - start;
    for (auto& c : drawing) {
        const Reply r = c->read();
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), "image/bmp");
    }
    const auto drawingsTook = Clock::now() - start;
    EXPECT_EQ(health.status, 200);
    // If the one worker drew the pictures itself, the health check would have to wait behind them
    // and take nearly the whole time. Half of it leaves room for slow and fast machines; the fixed
    // bound comes on top.
    EXPECT_LT(healthTook, drawingsTook / 2);
    EXPECT_LT(healthTook, 500ms);
}

// What answers hold for clients that do not read is bounded in all: past
// --max-unread, a request gets 503 instead of one more answer held.
TEST(ServeDrawing, AnswersNotReadAreBoundedInAll) {
    // A double, because it is compared with a value that metricValue reads as one: 33554432 bytes.
    constexpr double LIMIT = 32 << 20;
    ServerProcess server({"--max-unread", std::to_string(32 << 20)}, Launch{"2"});
    ASSERT_GT(server.port(), 0);
    // 12 MB each.
    const std::string large = "/aztec?format=bmp&module=13&ecc=23&data=" + std::string(3000, 'A');
    std::vector<std::unique_ptr<Connection>> readers;
    // Twelve answers of 12 MB would be 144 MB, more than four times the limit, so some of them
    // have to be refused.
    for (int i = 0; i < 12; ++i) {
        readers.push_back(std::make_unique<Connection>(server.port()));
        ASSERT_TRUE(readers.back()->send(requestText("GET", large)));
    }
    // They do not read; the metrics say what is held meanwhile.
    double held = 0;
    double overloaded = 0;
    // Polls for at most about 10 seconds and stops at the first refusal. Both values come from the
    // same text, so held is what the server counted when it reported that refusal.
    for (int attempt = 0; attempt < 200 && overloaded < 1; ++attempt) {
        std::this_thread::sleep_for(50ms);
        const std::string m = get(server.port(), "/metrics").body;
        held = metricValue(m, "kestrin_held_answer_bytes");
        overloaded = metricValue(m, "kestrin_errors_total{kind=\"overloaded\"}");
    }
    EXPECT_GE(overloaded, 1);
    EXPECT_GT(held, 0);
    EXPECT_LE(held, LIMIT);
    int whole = 0, refused = 0;
    for (auto& c : readers) {
        const Reply r = c->read();
        // A refused client also gets a whole answer, and one already granted is delivered in full
        // once the client reads.
        ASSERT_TRUE(r.ok);
        if (r.status == 200) ++whole;
        if (r.status == 503) ++refused;
    }
    EXPECT_GE(whole, 1);
    EXPECT_GE(refused, 1);
    EXPECT_EQ(whole + refused, 12);
    // The count falls as the last bytes are handed over, which can be a moment after the client
    // has them, so it is polled for about a second.
    for (int attempt = 0; attempt < 50 && held != 0; ++attempt) {
        std::this_thread::sleep_for(20ms);
        held = metricValue(get(server.port(), "/metrics").body, "kestrin_held_answer_bytes");
    }
    EXPECT_EQ(held, 0) << "what was written is still counted";
}

// A client that asks many pictures at once and reads none holds one answer:
// the next request is read only once the answer before it is written.
TEST(ServeDrawing, AConnectionHoldsOneAnswerAtATime) {
    ServerProcess server;
    ASSERT_GT(server.port(), 0);
    const std::string large = "/aztec?format=bmp&module=13&ecc=23&data=" + std::string(3000, 'A');
    constexpr int REQUESTS = 8;
    Connection c(server.port());
    std::string pipelined;
    // All eight requests are sent before anything is read, each with its own margin.
    for (int i = 0; i < REQUESTS; ++i) pipelined += requestText("GET", large + "&margin=" + std::to_string(i));
    ASSERT_TRUE(c.send(pipelined));
    double held = 0, most = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::this_thread::sleep_for(50ms);
        held = metricValue(get(server.port(), "/metrics").body, "kestrin_held_answer_bytes");
        // The highest of 20 samples over about a second, as a single one might fall between two
        // answers.
        most = std::max(most, held);
    }
    EXPECT_GT(most, 0);
    // Each body is over 11 million bytes, as checked below, so two held at once would be over 22
    // million; 14 million lies between one and two.
    EXPECT_LT(most, 14e6) << "more than one answer held for one connection";
    // Reading at last makes room for one answer after another, and all eight must still come, in
    // order and whole.
    for (int i = 0; i < REQUESTS; ++i) {
        const Reply r = c.read();
        ASSERT_TRUE(r.ok) << "answer " << i;
        EXPECT_EQ(r.status, 200);
        EXPECT_GT(r.body.size(), 11e6);
    }
}

// ECI text is converted with the library's own tables: once the service
// has started, no request opens a file (no converter module is loaded).
// The server runs under strace; an open between its first accepted
// connection and the SIGTERM is a fault.
TEST(ServeFiles, EciRequestsOpenNoFile) {
    // An array and not a pointer to a literal, because mkstemp writes the name it has chosen over
    // the Xs. Only the name is needed, so the descriptor is closed and strace writes the file
    // itself.
    char logName[] = "/tmp/kestrin-strace-XXXXXX";
    const int fd = ::mkstemp(logName);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        // LeakSanitizer, if the build has it, cannot work under ptrace.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // -f follows the server's threads, and the filters keep the log to opens, accepts and
        // SIGTERM. The test's own ASAN_OPTIONS are put in front of the added setting, because an
        // entry in Launch replaces the variable as a whole.
        ServerProcess server({}, Launch{"2", 0,
                                        {KESTRIN_STRACE, "-f", "-qq", "-e", "trace=open,openat,openat2,accept,accept4",
                                         "-e", "signal=SIGTERM", "-o", logName},
                                        {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"}});
        ASSERT_GT(server.port(), 0) << "the server did not start under " << KESTRIN_STRACE;
        // Text for many different ECIs, one with a change of ECI in the middle, two where no
        // number is given, and several picture formats, so that each conversion gets its chance to
        // open a file.
        const std::vector<std::string> targets = {
            "/aztec?data=" + percentEncode("\u041f\u0440\u0438\u0432\u0435\u0442") + "&eci=7",
            "/aztec?data=" + percentEncode("\u03a9\u03bc\u03ad\u03b3\u03b1") + "&eci=9&format=svg",
            "/aztec?data=" + percentEncode("\u65e5\u672c\u8a9e") + "&eci=20",
            "/aztec?data=" + percentEncode("\u4e2d\u6587") + "&eci=28&format=bmp",
            "/aztec?data=" + percentEncode("\u4e2d\u6587\U0001F600") + "&eci=32&format=txt",
            "/aztec?data=" + percentEncode("\ud55c\uad6d\uc5b4") + "&eci=30&format=eps",
            "/aztec?data=" + percentEncode("\u0416~E000022\u0416") + "&eci=7&format=pdf",
            "/aztec?data=" + percentEncode("\u041f\u0440\u0438\u0432\u0435\u0442 \u65e5\u672c"),
            "/aztec?data=" + percentEncode("\u00e9\u20ac") + "&charset=windows-1252",
        };
        for (const std::string& target : targets) {
            const Reply r = get(server.port(), target);
            EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        }
        // The euro sign has no place in the character set of ECI 7, so this takes the path of a
        // failed conversion, which must open nothing either.
        const Reply refused = get(server.port(), "/aztec?data=" + percentEncode("\u20ac") + "&eci=7");
        EXPECT_EQ(refused.status, 400) << refused.body;
        EXPECT_NE(refused.body.find("U+20AC"), std::string::npos) << refused.body;
        // stop() signals the server below strace and waits for strace itself, so the log is
        // complete when it returns. strace passes on the exit status of the program it ran.
        EXPECT_EQ(server.stop(SIGTERM, 10s), 0);
    }
    std::ifstream log(logName);
    std::string line;
    bool accepted = false, signalled = false;
    std::vector<std::string> opened;
    // Reading ends with the signal, so files opened while the server shuts down are not held
    // against it.
    while (std::getline(log, line) && !signalled) {
        // With -f each line begins with a process number, so the name of the call has a blank in
        // front.
        const bool isAccept = line.find(" accept") != std::string::npos;
        // A finished accept gives a descriptor: "= 7", not "= -1 ...".
        if (isAccept && line.find("unfinished") == std::string::npos && line.find("= -1") == std::string::npos) {
            accepted = true;
        }
        if (line.find("SIGTERM") != std::string::npos) signalled = true;
        // Opens before the first accepted connection belong to the start of the program and are
        // allowed.
        if (accepted && !isAccept && line.find("open") != std::string::npos) opened.push_back(line);
    }
    ::unlink(logName);
    EXPECT_TRUE(accepted) << "strace saw no accepted connection";
    EXPECT_TRUE(signalled) << "strace saw no SIGTERM";
    // One failure for each file, so that a single run names them all.
    for (const std::string& o : opened) ADD_FAILURE() << "opened after start: " << o;
}

}  // namespace
