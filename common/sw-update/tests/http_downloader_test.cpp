/*
 * Drives http_downloader against a local HTTPS server, and in one test against a plain HTTP
 * listener, to pin which transfers succeed, which fail and what is left in the output. The suite
 * shares one server; each test trusts its certificate through the process-wide set_ca_file and
 * returns to the system's store afterwards. A captured log lets the tests count error lines. A new
 * downloader is made for each fetch.
 */
#include "sw_update/http_downloader.h"

#include "local_https_server.h"

#include <kvutils/log_capture.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kv2::http {
namespace {

class downloader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new test::local_https_server(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { set_ca_file(server->certificate()); }
    // The setting is process-wide, so leaving it in place would carry over into other tests of the
    // same program.
    void TearDown() override { set_ca_file(""); }

    static test::local_https_server* server;
    kvutils::log::log_capture log;
};

test::local_https_server* downloader::server = nullptr;

// The capture may hold other messages, so lines are picked by the fixed start that download()
// writes.
std::vector<std::string> download_errors(const kvutils::log::log_capture& log) {
    std::vector<std::string> lines;
    for (const std::string& m : log.messages())
        if (m.rfind("Download error from URL: ", 0) == 0) lines.push_back(m);
    return lines;
}

TEST_F(downloader, a_body_is_appended_behind_what_out_holds) {
    server->put_file("db.json", "{\"versions\": []}");
    http_downloader d;
    std::stringstream text;
    // Written with << so that the write position stands behind the text; a stream constructed from
    // a string would be overwritten from its start.
    text << "kept:";
    ASSERT_TRUE(d.download_to_stream(server->url("/files/db.json"), text, nullptr));
    EXPECT_EQ(text.str(), "kept:{\"versions\": []}");

    std::vector<uint8_t> bytes = {7};
    http_downloader d2;
    ASSERT_TRUE(d2.download_to_bytes_vector(server->url("/bytes?size=1000"), bytes, nullptr));
    ASSERT_EQ(bytes.size(), 1001u);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[1], 0);
    // One byte was there before, so index 256 is body byte 255.
    EXPECT_EQ(bytes[256], 255);
    EXPECT_TRUE(download_errors(log).empty());
}

// Each refused transfer gives false, one error line naming the URL and
// nothing of the answer in `out`.
TEST_F(downloader, refused_transfers_give_false_one_line_and_no_body) {
    // The scheme alone has to stop this redirect; the port is the HTTPS server's own.
    const std::string http_target = "http://127.0.0.1:" + std::to_string(server->port()) + "/bytes?size=10";
    struct row {
        const char* name;
        std::string url;
        bool trust_server;
    } const rows[] = {
        {"404", server->url("/missing"), true},
        {"redirect to http", server->url("/redirect?to=" + http_target), true},
        {"certificate not trusted", server->url("/bytes?size=10"), false},
        {"another scheme", "file:///etc/hostname", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The empty path selects the system's store, where the test server's certificate is
        // expected to fail verification.
        set_ca_file(r.trust_server ? server->certificate() : std::string());
        log.clear();
        http_downloader d;
        std::vector<uint8_t> out = {1, 2};
        EXPECT_FALSE(d.download_to_bytes_vector(r.url, out, nullptr));
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
        const auto errors = download_errors(log);
        // ASSERT, since errors[0] is read next.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].find("Download error from URL: " + r.url + ", error info: "), 0u) << errors[0];
    }
}

// Answers beyond the size limit: a declared length is refused before its
// body, a chunked one once it passes the limit; an answer of the limit's
// size is taken whole.
TEST_F(downloader, answers_beyond_the_size_limit_are_refused) {
    // A chunked answer declares no length, so the byte count in the write callback has to stop it;
    // a limit of 0 switches the bound off.
    struct row {
        const char* name;
        const char* path;
        uint64_t limit;
        bool taken;
    } const rows[] = {
        {"declared beyond", "/bytes?size=2000", 1000, false},
        {"chunked beyond", "/chunked?size=50000&ms=0", 1000, false},
        {"exactly the limit", "/bytes?size=1000", 1000, true},
        {"no limit", "/bytes?size=2000", 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        log.clear();
        http_downloader d;
        d.set_size_limit(r.limit);
        std::vector<uint8_t> out;
        const bool ok = d.download_to_bytes_vector(server->url(r.path), out, nullptr);
        EXPECT_EQ(ok, r.taken);
        if (r.taken) {
            EXPECT_TRUE(download_errors(log).empty());
        } else {
            // Chunks taken before the limit was passed may remain, the one that passed it may not.
            EXPECT_LE(out.size(), r.limit);
            EXPECT_EQ(download_errors(log).size(), 1u);
        }
    }
}

// A plain HTTP address is refused before any connection, even to a server
// that would answer it.
TEST_F(downloader, a_plain_http_address_is_refused) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port lets the system pick a free one, which getsockname reads back for the URL.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    std::atomic<int> connections{0};
    std::atomic<bool> stop{false};
    // Answers every request with a small body, as a plain HTTP server would.
    std::thread plain([&] {
        while (!stop) {
            // The 50 ms timeout lets the loop look at `stop` even when no client connects, as this
            // test expects.
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) continue;
            ++connections;
            char request[4096];
            (void)::recv(c, request, sizeof request, 0);
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
            (void)::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(c);
        }
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/fw.bin";
    http_downloader d;
    std::vector<uint8_t> out;
    // EXPECT and not ASSERT while the thread runs: an early return would destroy a joinable
    // std::thread, which terminates the program.
    EXPECT_FALSE(d.download_to_bytes_vector(url, out, nullptr));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(connections.load(), 0);
    // The listener is closed after the join, because the thread polls it until then.
    stop = true;
    plain.join();
    ::close(listener);
    const auto errors = download_errors(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find("Download error from URL: " + url), 0u);
}

TEST_F(downloader, a_redirect_to_https_is_followed) {
    http_downloader d;
    std::stringstream out;
    ASSERT_TRUE(d.download_to_stream(server->url("/redirect?to=" + server->url("/bytes?size=5")), out, nullptr));
    // The length is given because the body begins with a zero byte, which would end a plain
    // literal.
    EXPECT_EQ(out.str(), std::string("\x00\x01\x02\x03\x04", 5));
}

// The last two rows pin the silent cases: a transfer done before half a second has passed, and one
// that lasts long enough but whose total stays 0.
TEST_F(downloader, progress_is_reported_after_half_a_second_and_only_with_a_length) {
    struct call {
        uint64_t done, total;
        std::chrono::steady_clock::time_point at;
    };
    struct row {
        const char* name;
        std::string path;
        bool expect_calls;
    } const rows[] = {
        {"slow with a length", "/slow?size=200000&ms=2000", true},
        {"fast", "/bytes?size=200000", false},
        {"chunked, no length", "/chunked?size=200000&ms=1500", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<call> calls;
        const auto start = std::chrono::steady_clock::now();
        http_downloader d;
        std::vector<uint8_t> out;
        ASSERT_TRUE(d.download_to_bytes_vector(server->url(r.path), out, [&](uint64_t done, uint64_t total) {
            calls.push_back({done, total, std::chrono::steady_clock::now()});
            return callback_result::proceed;
        }));
        EXPECT_EQ(out.size(), 200000u);
        if (!r.expect_calls) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_FALSE(calls.empty());
        // `start` was taken before the transfer began, so the half second on libcurl's clock
        // cannot look shorter here.
        EXPECT_GE(calls.front().at - start, std::chrono::milliseconds(500));
        for (size_t i = 1; i < calls.size(); ++i) {
            // Gaps are over 500 ms on libcurl's clock; 50 ms of slack allows for the delay until
            // the callback reads this one.
            EXPECT_GT(calls[i].at - calls[i - 1].at, std::chrono::milliseconds(450));
            EXPECT_GE(calls[i].done, calls[i - 1].done);
        }
        for (const call& c : calls) EXPECT_EQ(c.total, 200000u);
        EXPECT_LE(calls.size(), 4u);  // more than 500 ms apart within 2 s
    }
}

TEST_F(downloader, an_abort_at_the_first_callback_ends_the_transfer) {
    int calls = 0;
    http_downloader d;
    std::vector<uint8_t> out;
    // Three seconds would leave room for several reports, so a count of 1 shows that the first
    // abort ended the transfer.
    EXPECT_FALSE(d.download_to_bytes_vector(server->url("/slow?size=200000&ms=3000"), out, [&](uint64_t, uint64_t) {
        ++calls;
        return callback_result::abort;
    }));
    EXPECT_EQ(calls, 1);
    // What arrived before the abort stays in `out`, and the abort is logged like other failures.
    EXPECT_LT(out.size(), 200000u);
    EXPECT_EQ(download_errors(log).size(), 1u);
}

}  // namespace
}  // namespace kv2::http
