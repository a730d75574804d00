#pragma once
// Captures what is written to the standard error stream while it lives:
// its buffer replaces std::cerr's, and the original comes back (with the
// stream's state cleared) when it ends. Writes from any thread are safe.
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace kv2::flatscope {

class error_capture {
public:
    explicit error_capture(std::ostream& stream = std::cerr);
    ~error_capture();
    error_capture(const error_capture&) = delete;
    error_capture& operator=(const error_capture&) = delete;

    // Puts the original buffer back (also done by the destructor).
    void restore();

    std::string text() const;
    // The text, or "" when another thread is writing (for fault handlers).
    std::string try_text() const;

private:
    class buffer : public std::streambuf {
    public:
        std::string text;
        mutable std::mutex mutex;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
    };

    std::ostream& stream_;
    buffer buffer_;
    std::streambuf* original_;
    bool restored_ = false;
};

}  // namespace kv2::flatscope
