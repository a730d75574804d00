#include "sw_update/http_downloader.h"

#include "local_https_server.h"

#include <kvutils/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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
    void TearDown() override { set_ca_file(""); }

    static test::local_https_server* server;
    kvutils::log::log_capture log;
};

test::local_https_server* downloader::server = nullptr;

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
    text << "kept:";
    ASSERT_TRUE(d.download_to_stream(server->url("/files/db.json"), text, nullptr));
    EXPECT_EQ(text.str(), "kept:{\"versions\": []}");

    std::vector<uint8_t> bytes = {7};
    http_downloader d2;
    ASSERT_TRUE(d2.download_to_bytes_vector(server->url("/bytes?size=1000"), bytes, nullptr));
    ASSERT_EQ(bytes.size(), 1001u);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[256], 255);
    EXPECT_TRUE(download_errors(log).empty());
}

// Each refused transfer gives false, one error line naming the URL and
// nothing of the answer in `out`.
TEST_F(downloader, refused_transfers_give_false_one_line_and_no_body) {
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
        set_ca_file(r.trust_server ? server->certificate() : std::string());
        log.clear();
        http_downloader d;
        std::vector<uint8_t> out = {1, 2};
        EXPECT_FALSE(d.download_to_bytes_vector(r.url, out, nullptr));
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
        const auto errors = download_errors(log);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].find("Download error from URL: " + r.url + ", error info: "), 0u) << errors[0];
    }
}

TEST_F(downloader, a_redirect_to_https_is_followed) {
    http_downloader d;
    std::stringstream out;
    ASSERT_TRUE(d.download_to_stream(server->url("/redirect?to=" + server->url("/bytes?size=5")), out, nullptr));
    EXPECT_EQ(out.str(), std::string("\x00\x01\x02\x03\x04", 5));
}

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
        EXPECT_GE(calls.front().at - start, std::chrono::milliseconds(500));
        for (size_t i = 1; i < calls.size(); ++i) {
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
    EXPECT_FALSE(d.download_to_bytes_vector(server->url("/slow?size=200000&ms=3000"), out, [&](uint64_t, uint64_t) {
        ++calls;
        return callback_result::abort;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_LT(out.size(), 200000u);
    EXPECT_EQ(download_errors(log).size(), 1u);
}

}  // namespace
}  // namespace kv2::http
