// Error objects, argument texts, call counting and injected errors.
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "api_export.h"
#include "api_guard.h"

namespace kv2sim {

// The quotes keep an empty string visible and tell the text "nullptr" apart from a null pointer.
void write_arg(std::ostream& os, const char* s) {
    if (s) os << '"' << s << '"';
    else os << "nullptr";
}
void write_arg(std::ostream& os, const void* p) {
    if (p) os << p;
    else os << "nullptr";
}
void write_arg(std::ostream& os, kv2_option v) { os << kv2_option_to_string(v); }
void write_arg(std::ostream& os, kv2_stream v) { os << kv2_stream_to_string(v); }
void write_arg(std::ostream& os, kv2_format v) { os << kv2_format_to_string(v); }
void write_arg(std::ostream& os, kv2_camera_info v) { os << kv2_camera_info_to_string(v); }
void write_arg(std::ostream& os, kv2_extension v) { os << kv2_extension_type_to_string(v); }
void write_arg(std::ostream& os, kv2_frame_metadata_value v) { os << kv2_frame_metadata_to_string(v); }

// Takes one name off the stringified argument list and advances the caller's pointer. From
// "sensor, option" the first call returns "sensor" and stops at the comma; the next skips the
// comma and space and returns "option". Each comma splits, so the arguments must be plain
// parameter names, not expressions containing commas.
std::string next_arg_name(const char*& names) {
    while (*names == ' ' || *names == ',') ++names;
    const char* end = names;
    while (*end && *end != ',') ++end;
    const char* last = end;
    while (last > names && last[-1] == ' ') --last;
    std::string name(names, last);
    names = end;
    return name;
}

namespace {

// One mutex guards all four maps, which are keyed by API function name. texts holds the message
// first, then the function and argument texts to report.
struct registry {
    std::mutex mutex;
    std::map<std::string, std::atomic<int>*> calls;   // never shrinks: call sites keep pointers
    std::map<std::string, kv2_test_error_injection> injections;
    std::map<std::string, std::pair<std::optional<std::string>, std::array<std::optional<std::string>, 2>>> texts;
    std::map<std::string, int> hits;
};

registry& reg() {
    static registry* r = new registry;  // outlives every static call site
    return *r;
}

std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

}  // namespace

// Number of injections whose count is not zero. guard reads it before taking any lock, so calls
// skip the registry while nothing is armed.
std::atomic<int> armed_injections{0};

// Runs once per site, on the first call of its function. Sites with the same function name share
// one counter.
call_site::call_site(const char* f) : function(f) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& slot = r.calls[f];
    if (!slot) slot = new std::atomic<int>(0);
    calls = slot;
}

// Decides whether this call fails. With skip 2 and count 1, two calls pass, the third fails and
// later ones pass again. A negative count never runs out.
std::optional<injected_error> consume_injection(const char* function) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.injections.find(function);
    if (it == r.injections.end()) return std::nullopt;
    auto& inj = it->second;
    if (inj.skip > 0) {
        --inj.skip;
        return std::nullopt;
    }
    if (inj.count == 0) return std::nullopt;
    // Using up the last failure disarms the entry but keeps it in the map, so its hits can still
    // be read.
    if (inj.count > 0 && --inj.count == 0) armed_injections.fetch_sub(1);
    ++r.hits[function];
    const auto& t = r.texts[function];
    injected_error e;
    e.type = inj.type;
    e.message = t.first;
    e.function = t.second[0];
    e.args = t.second[1];
    // The call's own function name is reported unless the injection gave one or asked for none;
    // the arguments follow the same rule.
    e.use_call_function = !inj.omit_function && !t.second[0];
    e.use_call_args = !inj.omit_args && !t.second[1];
    e.return_result = inj.return_result != 0;
    return e;
}

void set_error(kv2_error** out, kv2_exception_type type, const char* message, const char* function,
               const std::string& args) {
    // A caller that passes no error pointer still gets the fail value from guard, but no details.
    if (!out) return;
    auto* e = new kv2_error;
    e->type = type;
    e->message = opt(message);
    e->function = opt(function);
    e->args = args;
    *out = e;
}

void deliver_injection(kv2_error** out, const injected_error& inj, const char* function, const std::string& args) {
    if (!out) return;
    auto* e = new kv2_error;
    e->type = inj.type;
    e->message = inj.message;
    e->function = inj.use_call_function ? std::optional<std::string>(function) : inj.function;
    e->args = inj.use_call_args ? std::optional<std::string>(args) : inj.args;
    *out = e;
}

void report_unexpected(kv2_error** out, const char* function, const std::string& args) {
    set_error(out, KV2_EXCEPTION_TYPE_UNKNOWN, "unknown exception", function, args);
}

}  // namespace kv2sim

extern "C" {

// The text belongs to the error object and is valid until kv2_free_error. Null means no error or
// no such text.
KV2_API const char* kv2_get_error_message(const kv2_error* error) {
    return error && error->message ? error->message->c_str() : nullptr;
}
KV2_API const char* kv2_get_failed_function(const kv2_error* error) {
    return error && error->function ? error->function->c_str() : nullptr;
}
KV2_API const char* kv2_get_failed_args(const kv2_error* error) {
    return error && error->args ? error->args->c_str() : nullptr;
}
KV2_API kv2_exception_type kv2_get_libkorvane_exception_type(const kv2_error* error) {
    return error ? error->type : KV2_EXCEPTION_TYPE_UNKNOWN;
}
KV2_API void kv2_free_error(kv2_error* error) { delete error; }

// The caller owns the result and releases it with kv2_free_error. Null texts stay absent, whereas
// set_error stores even an empty argument list.
KV2_API kv2_error* kv2_create_error(const char* message, const char* function, const char* args,
                                    kv2_exception_type type) {
    auto* e = new kv2_error;
    e->type = type;
    e->message = kv2sim::opt(message);
    e->function = kv2sim::opt(function);
    e->args = kv2sim::opt(args);
    return e;
}

KV2_API void kv2_test_inject_error(const kv2_test_error_injection* injection) {
    using namespace kv2sim;
    if (!injection || !injection->function) return;
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.injections.find(injection->function);
    // Replacing an entry that is still armed first takes it out of the total, so the addition
    // below doesn't count it twice.
    if (it != r.injections.end() && it->second.count != 0) armed_injections.fetch_sub(1);
    auto& slot = r.injections[injection->function];
    slot = *injection;
    slot.function = nullptr;  // the key holds the name
    // Later calls read these copies, so the caller's strings need not outlive this call.
    r.texts[injection->function] = {opt(injection->message), {opt(injection->failed_function), opt(injection->failed_args)}};
    r.hits[injection->function] = 0;
    if (slot.count != 0) armed_injections.fetch_add(1);
}

KV2_API void kv2_test_clear_injected_errors(void) {
    using namespace kv2sim;
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.injections.clear();
    r.texts.clear();
    r.hits.clear();
    // Call counts are reset as well. They are zeroed in place because call sites hold pointers to
    // them.
    for (auto& c : r.calls) c.second->store(0);
    armed_injections.store(0);
}

KV2_API int kv2_test_injected_error_hits(const char* function) {
    using namespace kv2sim;
    if (!function) return 0;
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.hits.find(function);
    return it == r.hits.end() ? 0 : it->second;
}

KV2_API int kv2_test_call_count(const char* function) {
    using namespace kv2sim;
    if (!function) return 0;
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.calls.find(function);
    return it == r.calls.end() ? 0 : it->second->load();
}

}
