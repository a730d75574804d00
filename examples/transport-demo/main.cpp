// transport-demo: reads, changes and restores the transport settings of the
// Ethernet cameras, then shows what the first camera reports about itself.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <korvane2/kv2_ulvor.h>
#include <kvwrap/kvwrap.h>

#include "console.h"

namespace {

// Serial number of the camera whose diagnostics are switched; the ON and OFF
// lines name this camera, the one that was changed.
const char* const kDiagnosedSerial = "0A1B2C3D4E5F";

std::vector<uint16_t> print_ports(unsigned int port_type) {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_ulvor_port_list> list(kv2_ulvor_query_ports_by_type(port_type, &e), kv2_ulvor_delete_port_list);
    kv2::error::handle(e);
    e = nullptr;
    const int count = kv2_ulvor_get_port_count(list.get(), &e);
    kv2::error::handle(e);
    std::vector<uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        e = nullptr;
        ports.push_back(kv2_ulvor_get_port(list.get(), i, &e));
        kv2::error::handle(e);
    }
    return ports;
}

void toggle_device_diagnostics(const kv2::device& dev, std::string serial) {
    std::cout << "Device Diagnostics:" << std::endl;
    std::cout << "Device diagnostics are used for troubleshooting and can be viewed via wireshark." << std::endl;
    if (serial.empty()) serial = dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    kv2_error* e = nullptr;
    if (kv2_ulvor_toggle_device_diagnostics(serial.c_str(), 1, &e) == 0 && !e)
        std::cout << "Device (SN: " << serial << ") diagnostics are turned ON."
                  << std::endl;
    kv2::error::handle(e);
    e = nullptr;
    if (kv2_ulvor_toggle_device_diagnostics(serial.c_str(), 0, &e) == 0 && !e)
        std::cout << "Device (SN: " << serial << ") diagnostics are turned OFF."
                  << std::endl;
    kv2::error::handle(e);
    std::cout << std::endl;
}

void check(kv2_error* e) { kv2::error::handle(e); }

int run() {
    kv2_error* e = nullptr;
    std::cout << "Ports:" << std::endl;
    kv2_ulvor_set_port_range(50000, 65000, &e);
    check(e);
    uint16_t low = 0, high = 0;
    e = nullptr;
    kv2_ulvor_get_port_range(&low, &high, &e);
    check(e);
    std::cout << "Port Range is: " << low << " to " << high << std::endl;
    const auto ports = print_ports(KV2_ULVOR_PORT_TYPE_STREAM);
    std::cout << "Ports used by Tessaron:" << std::endl;
    for (auto p : ports) std::cout << p << std::endl;
    std::cout << std::endl;

    std::cout << "Heartbeat time:" << std::endl;
    e = nullptr;
    const double t = kv2_ulvor_get_heartbeat_time(&e);
    check(e);
    std::cout << "Default heartbeat time is: " << t << " s, which causes camera Heartbeat Timeout every " << 4 * t
              << " s, (Heartbeat time *4)." << std::endl;
    e = nullptr;
    kv2_ulvor_set_heartbeat_time(1, &e);
    check(e);
    std::cout << "Setting Heartbeat Time to " << 1 << " s." << std::endl;
    e = nullptr;
    kv2_ulvor_set_heartbeat_time(t, &e);
    check(e);
    std::cout << "Setting Heartbeat Time to default again." << std::endl << std::endl;

    std::cout << "Buffer count:" << std::endl;
    e = nullptr;
    const unsigned int n = kv2_ulvor_get_buffer_count(&e);
    check(e);
    std::cout << "Current buffer count is: " << n << "." << std::endl;
    std::cout << "Setting buffer count to: " << 20 << "." << std::endl;
    e = nullptr;
    kv2_ulvor_set_buffer_count(20, &e);
    check(e);
    std::cout << "Returning buffer count to: " << n << "." << std::endl;
    e = nullptr;
    kv2_ulvor_set_buffer_count(n, &e);
    check(e);
    std::cout << std::endl;

    kv2::context ctx;
    kv2::device dev = ctx.query_devices()[0];
    toggle_device_diagnostics(dev, kDiagnosedSerial);

    std::cout << "Device Information: " << std::endl;
    std::cout << "Device version of camera connected: " << dev.get_info(KV2_CAMERA_INFO_DEVICE_VERSION) << std::endl;
    std::cout << "Firmware version of camera connected: " << dev.get_info(KV2_CAMERA_INFO_FIRMWARE_VERSION) << std::endl;
    std::cout << "IP address of camera connected:  " << dev.get_info(KV2_CAMERA_INFO_IP_ADDRESS) << std::endl;
    std::cout << "Subnet mask of camera connected:  " << dev.get_info(KV2_CAMERA_INFO_SUBNET_MASK) << std::endl;
    std::cout << std::endl;

    std::cout << "\nEnter a key to terminate" << std::endl;
    std::cin.get();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kv2_ulvor_set_cli_args(argc, argv);
    return examples::run_reporting(run);
}
