/*
 * Formats one line per message and sends it to stderr, to a file or to both, each with its own
 * threshold. All settings sit in one log_state behind its mutex: the C functions change the
 * thresholds and the file, and log() and report() both pass through write(), which reads them. The
 * file starts switched off, and so does the console unless KORVANE_LOG names a severity.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "api_export.h"
#include "api_guard.h"

namespace kv2sim {
namespace {

struct log_state {
    std::mutex mutex;
    kv2_log_severity console = KV2_LOG_SEVERITY_NONE;
    kv2_log_severity file = KV2_LOG_SEVERITY_NONE;
    std::FILE* out = nullptr;
};

// KORVANE_LOG names the console's starting severity ("debug" .. "fatal").
kv2_log_severity console_from_environment() {
    const char* v = std::getenv("KORVANE_LOG");
    if (!v) return KV2_LOG_SEVERITY_NONE;
    const std::string name(v);
    const char* names[] = {"debug", "info", "warn", "error", "fatal"};
    // The index is cast to the enum, so the list order has to match the enum values: "warn" is
    // entry 2 and gives severity 2. Matching is exact, so "WARN" leaves the console off.
    for (int i = 0; i < 5; ++i)
        if (name == names[i]) return static_cast<kv2_log_severity>(i);
    return KV2_LOG_SEVERITY_NONE;
}

log_state& state() {
    static log_state* s = [] {
        // Allocated once and not deleted, so destructors of static objects can still log at
        // program exit.
        auto* st = new log_state;
        st->console = console_from_environment();
        return st;
    }();
    return *s;
}

std::string stamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%d/%m %H:%M:%S", &tm);
    // Taken from the same clock reading as the seconds, so the two parts agree: 5123 ms since the
    // epoch ends in ",123".
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    char out[48];
    std::snprintf(out, sizeof out, "%s,%03d", buf, static_cast<int>(ms));
    return out;
}

bool valid(kv2_log_severity s) { return s >= KV2_LOG_SEVERITY_DEBUG && s < KV2_LOG_SEVERITY_COUNT; }

void write(kv2_log_severity severity, const std::string& message, bool always_to_console) {
    auto& s = state();
    // One lock covers the thresholds and the output, so lines from two threads don't mix and the
    // file can't be closed midway.
    std::lock_guard<std::mutex> lock(s.mutex);
    // With the console at warn, an error line passes and an info line doesn't. NONE switches a
    // sink off whatever the line's severity.
    bool to_console = always_to_console || (severity >= s.console && s.console != KV2_LOG_SEVERITY_NONE);
    bool to_file = s.out && severity >= s.file && s.file != KV2_LOG_SEVERITY_NONE;
    if (!to_console && !to_file) return;
    std::string line = " " + stamp() + " " + kv2_log_severity_to_string(severity) + " [" + "korvane2] " + message + "\n";
    if (to_console) std::fputs(line.c_str(), stderr);
    if (to_file) {
        std::fputs(line.c_str(), s.out);
        std::fflush(s.out);
    }
}
}  // namespace

void log(kv2_log_severity severity, const std::string& message) { write(severity, message, false); }

void report(kv2_log_severity severity, const std::string& message) { write(severity, message, true); }

}  // namespace kv2sim

extern "C" {

KV2_API int kv2_get_api_version(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, 0, [&] { return KV2_API_VERSION; });
}

KV2_API void kv2_log_to_console(kv2_log_severity min_severity, kv2_error** error) {
    KV2_ENTRY(min_severity);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        if (!kv2sim::valid(min_severity)) kv2sim::throw_invalid_value("invalid log severity");
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.console = min_severity;
    });
}

KV2_API void kv2_log_to_file(kv2_log_severity min_severity, const char* file_path, kv2_error** error) {
    KV2_ENTRY(min_severity, file_path);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        if (!kv2sim::valid(min_severity)) kv2sim::throw_invalid_value("invalid log severity");
        kv2sim::require(file_path, "file_path");
        // Opened before the old file is closed, so a path that can't be opened leaves the current
        // log as it was.
        std::FILE* f = std::fopen(file_path, "a");
        if (!f) kv2sim::throw_invalid_value(std::string("cannot open log file ") + file_path);
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.out) std::fclose(s.out);
        s.out = f;
        s.file = min_severity;
    });
}

KV2_API void kv2_log(kv2_log_severity severity, const char* message, kv2_error** error) {
    KV2_ENTRY(severity, message);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // NONE makes sense only as a threshold, so a message can't carry it.
        if (!kv2sim::valid(severity) || severity == KV2_LOG_SEVERITY_NONE)
            kv2sim::throw_invalid_value("invalid log severity");
        kv2sim::require(message, "message");
        kv2sim::log(severity, message);
    });
}

}
