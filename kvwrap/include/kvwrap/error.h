#pragma once
// The exception family of the camera SDK side and the call check that turns
// an SDK error object into one of its members.
#include <korvane2/kv2.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kv2 {

class error : public std::runtime_error {
public:
    // Copies the SDK error's texts and type, then frees the SDK error.
    explicit error(kv2_error* e)
        : std::runtime_error(message_of(e)),
          function(text_of(kv2_get_failed_function(e))),
          args(text_of(kv2_get_failed_args(e))),
          type(kv2_get_libkorvane_exception_type(e)) {
        kv2_free_error(e);
    }
    // An error the wrapper detects itself: no function, no arguments, type 0.
    explicit error(const std::string& message) : std::runtime_error(message), type(0) {}
    error(const error&) = default;
    ~error() override = default;

    const std::string& get_failed_function() const { return function; }
    const std::string& get_failed_args() const { return args; }
    int32_t get_type() const { return type; }

    // Does nothing for a null error; otherwise throws the family member of the
    // error's exception type (which frees the error).
    static void handle(kv2_error* e);

private:
    // An SDK error without a message reads "Unknown exception"; an empty
    // message stays empty.
    static const char* message_of(kv2_error* e) {
        const char* m = kv2_get_error_message(e);
        return m ? m : "Unknown exception";
    }
    static std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

    std::string function;
    std::string args;
    int32_t type;
};

class recoverable_error : public error {
public:
    explicit recoverable_error(kv2_error* e) : error(e) {}
    explicit recoverable_error(const std::string& message) : error(message) {}
    recoverable_error(const recoverable_error&) = default;
};

class unrecoverable_error : public error {
public:
    explicit unrecoverable_error(kv2_error* e) : error(e) {}
    explicit unrecoverable_error(const std::string& message) : error(message) {}
    unrecoverable_error(const unrecoverable_error&) = default;
};

#define KVWRAP_ERROR_LEAF(name, parent)              \
    class name : public parent {                     \
    public:                                          \
        explicit name(kv2_error* e) : parent(e) {}   \
        name(const name&) = default;                 \
    };
KVWRAP_ERROR_LEAF(camera_disconnected_error, unrecoverable_error)
KVWRAP_ERROR_LEAF(backend_error, unrecoverable_error)
KVWRAP_ERROR_LEAF(invalid_value_error, recoverable_error)
KVWRAP_ERROR_LEAF(wrong_api_call_sequence_error, recoverable_error)
KVWRAP_ERROR_LEAF(not_implemented_error, recoverable_error)
KVWRAP_ERROR_LEAF(device_in_recovery_mode_error, unrecoverable_error)
#undef KVWRAP_ERROR_LEAF

inline void error::handle(kv2_error* e) {
    if (!e) return;
    switch (kv2_get_libkorvane_exception_type(e)) {
    case KV2_EXCEPTION_TYPE_CAMERA_DISCONNECTED: throw camera_disconnected_error(e);
    case KV2_EXCEPTION_TYPE_BACKEND: throw backend_error(e);
    case KV2_EXCEPTION_TYPE_INVALID_VALUE: throw invalid_value_error(e);
    case KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE: throw wrong_api_call_sequence_error(e);
    case KV2_EXCEPTION_TYPE_NOT_IMPLEMENTED: throw not_implemented_error(e);
    case KV2_EXCEPTION_TYPE_DEVICE_IN_RECOVERY_MODE: throw device_in_recovery_mode_error(e);
    default: throw error(e);
    }
}

}  // namespace kv2
