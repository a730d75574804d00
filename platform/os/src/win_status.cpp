#include "os/win_status.h"

#include <cerrno>

namespace os {

std::uint32_t win32_from_errno(int err) {
  switch (err) {
    case ENOENT: return win32::file_not_found;
    case ENOTDIR: return win32::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS: return win32::access_denied;
    case EINVAL: return win32::invalid_parameter;
    default: return win32::gen_failure;
  }
}

std::string system_message(std::uint32_t code) {
  std::uint32_t e = code;
  if ((code & 0xFFFF0000u) == 0x80070000u) e = code & 0xFFFFu;
  switch (e) {
    case 1: return "Incorrect function.\n";
    case win32::file_not_found: return "The system cannot find the file specified.\n";
    case win32::path_not_found: return "The system cannot find the path specified.\n";
    case win32::access_denied: return "Access is denied.\n";
    case 14: return "Not enough memory resources are available to complete this operation.\n";
    case win32::gen_failure: return "A device attached to the system is not functioning.\n";
    case win32::invalid_parameter: return "The parameter is incorrect.\n";
    case 122: return "The data area passed to a system call is too small.\n";
    case win32::more_data: return "More data is available.\n";
    case win32::no_more_items: return "No more data is available.\n";
    case win32::service_request_timeout:
      return "The service did not respond to the start or control request in a timely fashion.\n";
    case win32::service_already_running: return "An instance of the service is already running.\n";
    case win32::service_does_not_exist: return "The specified service does not exist as an installed service.\n";
    case win32::service_not_active: return "The service has not been started.\n";
    case win32::service_specific_error: return "The service has returned a service-specific error code.\n";
    case win32::service_exists: return "The specified service already exists.\n";
    case win32::cancelled: return "The operation was canceled by the user.\n";
    case win32::inf_in_use_by_devices: return "The INF file is in use by installed devices.\n";
    default: return {};
  }
}

}  // namespace os
