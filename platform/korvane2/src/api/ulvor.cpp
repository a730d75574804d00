// Transport settings of the Ethernet cameras: process-wide values that the
// stream and control channels of devices opened later use.
#include <korvane2/kv2_ulvor.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api_export.h"
#include "api_guard.h"
#include "ethernet_transport.h"
#include "live_counters.h"
#include "log.h"
#include "world.h"

struct kv2_ulvor_port_list : kv2sim::counted<KV2_TEST_HANDLE_PORT_LIST> {
    std::vector<uint16_t> ports;
};

namespace kv2sim {
namespace {

constexpr uint16_t kControlPort = 3956;  // the cameras' control channel

struct transport_state {
    std::mutex mutex;
    std::vector<std::string> cli_args;
    uint16_t low = 40000, high = 49999;
    double heartbeat_s = 0.5;
    unsigned buffer_count = 8;
    std::map<std::string, bool> diagnostics;  // by serial number
};

transport_state& state() {
    static transport_state* s = new transport_state;
    return *s;
}

std::vector<std::shared_ptr<sim_device>> ethernet_devices() {
    std::vector<std::shared_ptr<sim_device>> out;
    for (auto& d : world::instance().connected())
        if (is_ethernet_device(*d)) out.push_back(d);
    return out;
}

}  // namespace
}  // namespace kv2sim

extern "C" {

KV2_API void kv2_ulvor_set_cli_args(int argc, const char* const* argv) {
    KV2_COUNT_CALL();
    auto& s = kv2sim::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cli_args.clear();
    for (int i = 0; argv && i < argc; ++i)
        if (argv[i]) s.cli_args.emplace_back(argv[i]);
}

KV2_API void kv2_ulvor_set_port_range(uint16_t low, uint16_t high, kv2_error** error) {
    KV2_ENTRY(low, high);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        if (low == 0 || low > high) kv2sim::throw_invalid_value("invalid port range");
        // One stream port per Ethernet camera must fit.
        if (static_cast<size_t>(high - low) + 1 < kv2sim::ethernet_devices().size())
            kv2sim::throw_invalid_value("port range too small for the connected cameras");
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.low = low;
        s.high = high;
    });
}

KV2_API void kv2_ulvor_get_port_range(uint16_t* low, uint16_t* high, kv2_error** error) {
    KV2_ENTRY(low, high);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& lo = kv2sim::require(low, "low");
        auto& hi = kv2sim::require(high, "high");
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        lo = s.low;
        hi = s.high;
    });
}

KV2_API kv2_ulvor_port_list* kv2_ulvor_query_ports_by_type(unsigned int port_type, kv2_error** error) {
    KV2_ENTRY(port_type);
    return KV2_GUARD(error, nullptr, [&] {
        if (port_type != KV2_ULVOR_PORT_TYPE_STREAM && port_type != KV2_ULVOR_PORT_TYPE_CONTROL)
            kv2sim::throw_invalid_value("unknown port type");
        const auto devices = kv2sim::ethernet_devices();
        auto list = std::make_unique<kv2_ulvor_port_list>();
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Stream ports are taken from the bottom of the range, one per camera.
        for (size_t i = 0; i < devices.size(); ++i)
            list->ports.push_back(port_type == KV2_ULVOR_PORT_TYPE_STREAM ? static_cast<uint16_t>(s.low + i)
                                                                          : kv2sim::kControlPort);
        return list.release();
    });
}

KV2_API int kv2_ulvor_get_port_count(const kv2_ulvor_port_list* list, kv2_error** error) {
    KV2_ENTRY(list);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(kv2sim::require(list, "list").ports.size()); });
}

KV2_API uint16_t kv2_ulvor_get_port(const kv2_ulvor_port_list* list, int index, kv2_error** error) {
    KV2_ENTRY(list, index);
    return KV2_GUARD(error, static_cast<uint16_t>(0), [&] {
        const auto& l = kv2sim::require(list, "list");
        if (index < 0 || static_cast<size_t>(index) >= l.ports.size()) kv2sim::throw_invalid_value("port index out of range");
        return l.ports[static_cast<size_t>(index)];
    });
}

KV2_API void kv2_ulvor_delete_port_list(kv2_ulvor_port_list* list) {
    KV2_COUNT_CALL();
    delete list;
}

KV2_API void kv2_ulvor_set_heartbeat_time(double seconds, kv2_error** error) {
    KV2_ENTRY(seconds);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        if (!(seconds >= 0.5 && seconds <= 60)) kv2sim::throw_invalid_value("heartbeat time must lie between 0.5 and 60 s");
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.heartbeat_s = seconds;
        kv2sim::log(KV2_LOG_SEVERITY_DEBUG, "heartbeat time set to " + std::to_string(seconds) + " s");
    });
}

KV2_API double kv2_ulvor_get_heartbeat_time(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, 0.0, [&] {
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.heartbeat_s;
    });
}

KV2_API void kv2_ulvor_set_buffer_count(unsigned int count, kv2_error** error) {
    KV2_ENTRY(count);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        if (count < 1 || count > 64) kv2sim::throw_invalid_value("buffer count must lie between 1 and 64");
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.buffer_count = count;
        kv2sim::log(KV2_LOG_SEVERITY_DEBUG, "buffer count set to " + std::to_string(count));
    });
}

KV2_API unsigned int kv2_ulvor_get_buffer_count(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, 0u, [&] {
        auto& s = kv2sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.buffer_count;
    });
}

KV2_API int kv2_ulvor_toggle_device_diagnostics(const char* serial, int enable, kv2_error** error) {
    KV2_ENTRY(serial, enable);
    return KV2_GUARD(error, 0, [&] {
        kv2sim::require(serial, "serial");
        const std::string sn = serial;
        for (const auto& d : kv2sim::ethernet_devices())
            if (d->serial() == sn) {
                auto& s = kv2sim::state();
                std::lock_guard<std::mutex> lock(s.mutex);
                s.diagnostics[sn] = enable != 0;
                kv2sim::log(KV2_LOG_SEVERITY_DEBUG, "diagnostics of " + sn + (enable ? " on" : " off"));
                return 0;
            }
        return -1;
    });
}

}  // extern "C"
