/*
 * Runs one blocking libcurl transfer and hands the body, chunk by chunk, to a stream or a byte
 * vector. Both public downloads go through download() and differ in the write callback they pass;
 * that callback counts bytes against the limit before it appends. The byte count and the progress
 * state live in locals whose addresses are given to the handle for the length of the transfer. A
 * process-wide certificate path, behind its own mutex, is read while a transfer is set up.
 */
#include "sw_update/http_downloader.h"

#include <kvutils/log.h>

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

namespace kv2::http {

namespace {

// Guards handle creation and release (libcurl's global set-up is not
// thread-safe on every build); never held during a transfer.
std::mutex& handle_mutex() {
    static std::mutex m;
    return m;
}

std::mutex& ca_mutex() {
    static std::mutex m;
    return m;
}

std::string& ca_file() {
    static std::string path;
    return path;
}

struct progress_state {
    // Transfer time of the last report; starting at 0 holds back the first report for half a
    // second as well.
    int64_t last_report_us = 0;
    progress_callback callback;
    CURL* handle = nullptr;
};

// The output of one transfer and the bytes it may still take.
struct write_target {
    void* out = nullptr;
    uint64_t received = 0;
    uint64_t limit = 0;  // 0: none
    // False when `n` more bytes pass the limit.
    bool take(size_t n) {
        // The refused chunk is counted too: with a limit of 1000 and 900 bytes taken, 200 more
        // make 1100 and give false.
        received += n;
        return limit == 0 || received <= limit;
    }
};

size_t write_to_stream(char* data, size_t size, size_t count, void* target) {
    if (!data || !target || !static_cast<write_target*>(target)->out) return 0;
    auto& t = *static_cast<write_target*>(target);
    // Returning fewer bytes than offered makes libcurl end the transfer with a write error; the
    // refused chunk is not appended, while earlier ones stay in the output.
    if (!t.take(size * count)) return 0;
    static_cast<std::stringstream*>(t.out)->write(data, static_cast<std::streamsize>(size * count));
    return size * count;
}

size_t write_to_bytes_vector(char* data, size_t size, size_t count, void* target) {
    if (!data || !target || !static_cast<write_target*>(target)->out) return 0;
    auto& t = *static_cast<write_target*>(target);
    if (!t.take(size * count)) return 0;
    auto& out = *static_cast<std::vector<uint8_t>*>(t.out);
    out.insert(out.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size * count);
    return size * count;
}

int on_transfer_info(void* data, curl_off_t total, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto& state = *static_cast<progress_state*>(data);
    curl_off_t time_us = 0;
    // A total of 0 means that the length is not known, and nothing is reported.
    if (curl_easy_getinfo(state.handle, CURLINFO_TOTAL_TIME_T, &time_us) != CURLE_OK || total == 0) return 0;
    // Times are in microseconds: after a report at 600000, a call at 1000000 is skipped and one at
    // 1100001 reports again.
    if (time_us - state.last_report_us <= 500000) return 0;
    state.last_report_us = time_us;
    const callback_result r = state.callback(static_cast<uint64_t>(downloaded), static_cast<uint64_t>(total));
    // A non-zero result makes libcurl abort the transfer.
    return r == callback_result::proceed ? 0 : 1;
}

template <class T>
void set(CURL* h, CURLoption option, T value) {
    // curl_easy_setopt takes variadic arguments, so T must be the exact type the option expects,
    // hence the L on the numbers below.
    if (curl_easy_setopt(h, option, value) != CURLE_OK) throw std::invalid_argument("Setting CURL option failed");
}

}  // namespace

void set_ca_file(const std::string& path) {
    std::lock_guard<std::mutex> lock(ca_mutex());
    ca_file() = path;
}

http_downloader::http_downloader() {
    std::lock_guard<std::mutex> lock(handle_mutex());
    handle_ = curl_easy_init();
}

http_downloader::~http_downloader() {
    std::lock_guard<std::mutex> lock(handle_mutex());
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

bool http_downloader::download_to_stream(const std::string& url, std::stringstream& out, progress_callback callback) {
    return download(url, &write_to_stream, &out, callback);
}

bool http_downloader::download_to_bytes_vector(const std::string& url, std::vector<uint8_t>& out,
                                               progress_callback callback) {
    return download(url, &write_to_bytes_vector, &out, callback);
}

bool http_downloader::download(const std::string& url, write_function write, void* target, progress_callback& callback) {
    CURL* h = static_cast<CURL*>(handle_);
    if (!h) return false;
    set(h, CURLOPT_CONNECTTIMEOUT, 5L);
    set(h, CURLOPT_URL, url.c_str());
    set(h, CURLOPT_FOLLOWLOCATION, 1L);
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_FAILONERROR, 1L);
    set(h, CURLOPT_NOPROGRESS, 1L);
    // HTTPS only, for the address itself and for every redirect.
    set(h, CURLOPT_PROTOCOLS_STR, "https");
    set(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A declared length beyond the bound is refused before the body.
    set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(size_limit_));
    set(h, CURLOPT_SSL_VERIFYPEER, 1L);
    set(h, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        // Held while the path is read; libcurl copies the string, so a later set_ca_file does not
        // affect this handle.
        std::lock_guard<std::mutex> lock(ca_mutex());
        if (!ca_file().empty()) set(h, CURLOPT_CAINFO, ca_file().c_str());
    }
    // A transfer that stalls (under 1 byte/s for 60 s) ends as a failure.
    set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(h, CURLOPT_LOW_SPEED_TIME, 60L);
    write_target bounded{target, 0, size_limit_};
    set(h, CURLOPT_WRITEFUNCTION, write);
    set(h, CURLOPT_WRITEDATA, &bounded);

    // Must stay alive until curl_easy_perform returns, as the handle holds its address when a
    // callback is given.
    progress_state state;
    if (callback) {
        state.callback = callback;
        state.handle = h;
        set(h, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
        set(h, CURLOPT_XFERINFODATA, &state);
        set(h, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode result = curl_easy_perform(h);
    if (result == CURLE_OK) return true;
    KV_LOG(ERROR) << "Download error from URL: " << url << ", error info: " << curl_easy_strerror(result);
    return false;
}

}  // namespace kv2::http
