#pragma once
// The calling convention of every API function: the body runs inside
// `guard`, which counts the call, applies an armed test injection and turns
// exceptions into a kv2_error carrying the function's name and arguments.
#include <korvane2/kv2.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "live_counters.h"

struct kv2_error : kv2sim::counted<KV2_TEST_HANDLE_ERROR> {
    kv2_exception_type type = KV2_EXCEPTION_TYPE_UNKNOWN;
    std::optional<std::string> message;
    std::optional<std::string> function;
    std::optional<std::string> args;
};

namespace kv2sim {

// Failure inside the library, with the exception type the caller sees.
class api_error : public std::runtime_error {
public:
    api_error(kv2_exception_type type, const std::string& message) : std::runtime_error(message), type_(type) {}
    kv2_exception_type type() const { return type_; }

private:
    kv2_exception_type type_;
};

[[noreturn]] inline void throw_invalid_value(const std::string& m) { throw api_error(KV2_EXCEPTION_TYPE_INVALID_VALUE, m); }
[[noreturn]] inline void throw_wrong_sequence(const std::string& m) { throw api_error(KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE, m); }
[[noreturn]] inline void throw_not_implemented(const std::string& m) { throw api_error(KV2_EXCEPTION_TYPE_NOT_IMPLEMENTED, m); }
[[noreturn]] inline void throw_disconnected(const std::string& m) { throw api_error(KV2_EXCEPTION_TYPE_CAMERA_DISCONNECTED, m); }
[[noreturn]] inline void throw_backend(const std::string& m) { throw api_error(KV2_EXCEPTION_TYPE_BACKEND, m); }

// A handle argument that must not be null.
template <class T>
T& require(T* p, const char* name) {
    if (!p) throw_invalid_value(std::string("null pointer passed for argument \"") + name + "\"");
    return *p;
}

// ---- argument texts ----------------------------------------------------
void write_arg(std::ostream& os, const char* s);
inline void write_arg(std::ostream& os, char* s) { write_arg(os, static_cast<const char*>(s)); }
void write_arg(std::ostream& os, const void* p);
void write_arg(std::ostream& os, kv2_option v);
void write_arg(std::ostream& os, kv2_stream v);
void write_arg(std::ostream& os, kv2_format v);
void write_arg(std::ostream& os, kv2_camera_info v);
void write_arg(std::ostream& os, kv2_extension v);
void write_arg(std::ostream& os, kv2_frame_metadata_value v);
template <class T>
void write_arg(std::ostream& os, T* p) { write_arg(os, static_cast<const void*>(p)); }
template <class T>
std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>> write_arg(std::ostream& os, const T& v) {
    if constexpr (std::is_enum_v<T>) os << static_cast<long long>(v);
    else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char> || std::is_same_v<T, char>) os << static_cast<int>(v);
    else os << v;
}

// "name:value, name:value" from the stringified argument list and the values.
std::string next_arg_name(const char*& names);
inline void format_args_into(std::ostringstream&, const char*) {}
template <class A, class... R>
void format_args_into(std::ostringstream& os, const char* names, const A& a, const R&... rest) {
    if (os.tellp() > 0) os << ", ";
    os << next_arg_name(names) << ':';
    write_arg(os, a);
    format_args_into(os, names, rest...);
}
template <class... A>
std::string format_args(const char* names, const A&... a) {
    std::ostringstream os;
    format_args_into(os, names, a...);
    return os.str();
}

// ---- call sites, injections ----------------------------------------------
struct call_site {
    explicit call_site(const char* function);
    const char* function;
    std::atomic<int>* calls;
};

struct injected_error {
    kv2_exception_type type;
    std::optional<std::string> message;
    std::optional<std::string> function;  // nullopt with use_call_function: the call's own
    std::optional<std::string> args;
    bool use_call_function;
    bool use_call_args;
    bool return_result;
};

extern std::atomic<int> armed_injections;
std::optional<injected_error> consume_injection(const char* function);

void set_error(kv2_error** out, kv2_exception_type type, const char* message, const char* function, const std::string& args);
void deliver_injection(kv2_error** out, const injected_error& inj, const char* function, const std::string& args);
void report_unexpected(kv2_error** out, const char* function, const std::string& args);

template <class Fail, class Body, class Args>
auto guard(call_site& site, kv2_error** error, Fail fail, Body&& body, Args&& args) -> decltype(body()) {
    using R = decltype(body());
    site.calls->fetch_add(1, std::memory_order_relaxed);
    std::optional<injected_error> inj;
    if (armed_injections.load(std::memory_order_relaxed) > 0) {
        inj = consume_injection(site.function);
        if (inj && !inj->return_result) {
            deliver_injection(error, *inj, site.function, args());
            if constexpr (!std::is_void_v<R>) return static_cast<R>(fail);
            else return;
        }
    }
    try {
        if constexpr (std::is_void_v<R>) {
            body();
            if (inj) deliver_injection(error, *inj, site.function, args());
        } else {
            R r = body();
            if (inj) deliver_injection(error, *inj, site.function, args());
            return r;
        }
    } catch (const api_error& e) {
        set_error(error, e.type(), e.what(), site.function, args());
    } catch (const std::exception& e) {
        set_error(error, KV2_EXCEPTION_TYPE_UNKNOWN, e.what(), site.function, args());
    } catch (...) {
        report_unexpected(error, site.function, args());
    }
    if constexpr (!std::is_void_v<R>) return static_cast<R>(fail);
}

struct no_result {};

}  // namespace kv2sim

// Opens an API function: its call site and the text of its arguments (the
// function's own parameters, named in error texts). KV2_GUARD then runs the
// body (a lambda) under the calling convention.
#define KV2_ENTRY(...)                                                                        \
    static ::kv2sim::call_site kv2_site_(__func__);                                           \
    auto kv2_args_ = [&] { return ::kv2sim::format_args(#__VA_ARGS__ __VA_OPT__(, ) __VA_ARGS__); }
#define KV2_GUARD(error, fail, ...) ::kv2sim::guard(kv2_site_, error, fail, __VA_ARGS__, kv2_args_)

// Counts a call of an API function that takes no error argument.
#define KV2_COUNT_CALL()                                            \
    static ::kv2sim::call_site kv2_site_(__func__);                 \
    kv2_site_.calls->fetch_add(1, std::memory_order_relaxed)
