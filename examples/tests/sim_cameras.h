// Simulated camera descriptions (KORVANE_SIM) of the example programs' tests.
#pragma once

#include <map>
#include <string>

namespace examples::test {

inline std::string ethernet_camera(const std::string& name, const std::string& serial,
                                   const std::string& ip = "169.254.3.7") {
    return R"({"name": ")" + name + R"(", "serial": ")" + serial + R"(", "connection": "Ethernet", "ip_address": ")" +
           ip + R"(", "subnet_mask": "255.255.0.0", "product_line": "Ulvor"})";
}

// The environment of a program that opens a GL window: the GL driver unloads
// its modules at exit, so its process-lifetime allocations reach the leak
// checker without names that a suppression could match.
inline std::map<std::string, std::string> gl_program_env(const std::string& world) {
    return {{"KORVANE_SIM", world}, {"KORVANE_LOG", "debug"}, {"ASAN_OPTIONS", "detect_leaks=0:intercept_tls_get_addr=0"}};
}

inline std::string world_of(const std::string& devices) { return R"({"devices": [)" + devices + "]}"; }

}  // namespace examples::test
