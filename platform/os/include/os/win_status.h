#pragma once
// Windows status codes kept by the system-service stand-ins, and the system
// texts that go with them.
#include <cstdint>
#include <string>

namespace os {

namespace win32 {
constexpr std::uint32_t success = 0;
constexpr std::uint32_t file_not_found = 2;
constexpr std::uint32_t path_not_found = 3;
constexpr std::uint32_t access_denied = 5;
constexpr std::uint32_t gen_failure = 31;
constexpr std::uint32_t invalid_parameter = 87;
constexpr std::uint32_t insufficient_buffer = 122;
constexpr std::uint32_t more_data = 234;
constexpr std::uint32_t no_more_items = 259;
constexpr std::uint32_t service_request_timeout = 1053;
constexpr std::uint32_t service_already_running = 1056;
constexpr std::uint32_t service_does_not_exist = 1060;
constexpr std::uint32_t service_not_active = 1062;
constexpr std::uint32_t service_specific_error = 1066;
constexpr std::uint32_t service_exists = 1073;
constexpr std::uint32_t cancelled = 1223;
constexpr std::uint32_t inf_in_use_by_devices = 0xE000023D;  // SetupAPI
}  // namespace win32

namespace hr {
constexpr std::uint32_t ok = 0;
constexpr std::uint32_t s_false = 1;
constexpr std::uint32_t netcfg_s_reboot = 0x0004A020;
constexpr std::uint32_t netcfg_e_no_write_lock = 0x8004A024;
constexpr std::uint32_t netcfg_e_not_initialized = 0x8004A025;
constexpr std::uint32_t e_outofmemory = 0x8007000E;
constexpr std::uint32_t cancelled = 0x800704C7;
constexpr std::uint32_t spapi_e_no_driver_selected = 0x800F0203;
}  // namespace hr

// HRESULT_FROM_WIN32: codes that are already zero or negative pass through.
constexpr std::uint32_t hresult_from_win32(std::uint32_t e) {
  return static_cast<std::int32_t>(e) <= 0 ? e : ((e & 0xFFFFu) | 0x80070000u);
}

inline bool hr_succeeded(std::uint32_t code) { return static_cast<std::int32_t>(code) >= 0; }

// The Win32 error for an errno value of a failed file operation.
std::uint32_t win32_from_errno(int err);

// The system text for a Win32 error or an HRESULT made from one, ending in a
// line end; "" when the system has none (as for NETCFG codes).
std::string system_message(std::uint32_t code);

}  // namespace os
