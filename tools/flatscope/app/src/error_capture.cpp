/*
 * Redirects a stream into a string guarded by a mutex, from construction until restore or the
 * destructor gives the stream its old buffer back.
 */
#include "flatscope/app/error_capture.h"

namespace kv2::flatscope {

error_capture::buffer::int_type error_capture::buffer::overflow(int_type c) {
    // An eof call carries no character; a value other than eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard<std::mutex> lock(mutex);
    text.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize error_capture::buffer::xsputn(const char* s, std::streamsize n) {
    std::lock_guard<std::mutex> lock(mutex);
    text.append(s, static_cast<size_t>(n));
    return n;
}

error_capture::error_capture(std::ostream& stream) : stream_(stream), original_(stream.rdbuf(&buffer_)) {
    stream_.clear();
}

// Runs before buffer_ is destroyed, so the stream is not left pointing at it.
error_capture::~error_capture() { restore(); }

void error_capture::restore() {
    if (restored_) return;
    stream_.rdbuf(original_);
    stream_.clear();
    restored_ = true;
}

std::string error_capture::text() const {
    std::lock_guard<std::mutex> lock(buffer_.mutex);
    return buffer_.text;
}

std::string error_capture::try_text() const {
    // Does not wait for a writer: a busy buffer yields an empty string.
    std::unique_lock<std::mutex> lock(buffer_.mutex, std::try_to_lock);
    return lock ? buffer_.text : std::string();
}

}  // namespace kv2::flatscope
