// Errors of the library's entry points: what a call throws inside becomes
// the caller's kv2_error.
#pragma once

#include <korvane2/kv2_types.h>

#include <stdexcept>
#include <string>

namespace kv2gl {

struct failure : std::runtime_error {
    failure(kv2_exception_type type, const std::string& message)
        : std::runtime_error(message), type(type) {}
    kv2_exception_type type;
};

// Fails with an invalid-value error unless the caller's API version can use
// this library (same major version, minor version not newer).
void check_api_version(int api_version);

// Hands the exception in flight to `error` (when not null).
void report_current_exception(const char* function, const std::string& args, kv2_error** error);

// Runs `body`; an exception becomes the caller's error and the result is `fallback`.
template <typename T, typename F>
T guarded(const char* function, const std::string& args, kv2_error** error, T fallback, F&& body) {
    try {
        return body();
    } catch (...) {
        report_current_exception(function, args, error);
        return fallback;
    }
}

template <typename F>
void guarded(const char* function, const std::string& args, kv2_error** error, F&& body) {
    try {
        body();
    } catch (...) {
        report_current_exception(function, args, error);
    }
}

}  // namespace kv2gl
