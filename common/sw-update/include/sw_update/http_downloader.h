// Fetches one URL over HTTPS only into a string stream or a byte vector,
// with a throttled progress callback that may abort the transfer and an
// optional bound on the answer's size. Redirects are followed only to HTTPS
// addresses and server certificates are always verified. One object per
// fetch.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kv2::http {

enum class callback_result { proceed = 0, abort = 1 };

// (bytes downloaded so far, total bytes expected)
using progress_callback = std::function<callback_result(uint64_t, uint64_t)>;

// The certificate authorities to trust in place of the system's (a PEM file);
// empty restores the system's store. Process-wide.
void set_ca_file(const std::string& path);

class http_downloader {
public:
    http_downloader();
    ~http_downloader();
    http_downloader(const http_downloader&) = delete;
    http_downloader& operator=(const http_downloader&) = delete;

    // Append the received bytes to `out`; true when the transfer completed.
    // Throw std::invalid_argument("Setting CURL option failed") when the
    // transfer cannot be set up.
    bool download_to_stream(const std::string& url, std::stringstream& out, progress_callback callback);
    bool download_to_bytes_vector(const std::string& url, std::vector<uint8_t>& out, progress_callback callback);
    // The largest answer taken, in bytes (0: no bound). A larger declared
    // length is refused before its body, a longer body when it passes the
    // bound; either way the transfer fails.
    void set_size_limit(uint64_t bytes) { size_limit_ = bytes; }

private:
    using write_function = size_t (*)(char*, size_t, size_t, void*);
    bool download(const std::string& url, write_function write, void* target, progress_callback& callback);

    void* handle_ = nullptr;
    uint64_t size_limit_ = 0;
};

}  // namespace kv2::http
