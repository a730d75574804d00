#pragma once
// System services: programs the system starts and stops by name, as it
// loads and unloads an installed driver. Kept under root/services:
// <name>.service holds the program's argument vector (one per line),
// <name>.pid the running process (its id and start time, so a reused id is
// not taken for the service), <name>.log its standard output and error.
// A service program runs in a session of its own and tells the manager
// that it is running through report_service_running(). Calls return Win32
// error codes (os/win_status.h).
#include <cstdint>
#include <string>
#include <vector>

namespace os {

// The variable that gives a service program the descriptor on which it
// reports that it runs.
constexpr const char* service_ready_variable = "DS_SERVICE_READY_FD";

class services {
 public:
  explicit services(std::string root);

  // CreateService: service_exists when the name is taken.
  std::uint32_t create(const std::string& name, const std::vector<std::string>& argv) const;
  // DeleteService: service_does_not_exist for an unknown name; a running
  // service keeps running.
  std::uint32_t remove(const std::string& name) const;
  // StartService: starts the program and waits up to timeout_ms for it to
  // report that it runs. service_already_running, service_does_not_exist,
  // service_specific_error when the program ended first (its exit status
  // goes to *exit_code), service_request_timeout (the program is killed).
  std::uint32_t start(const std::string& name, unsigned timeout_ms, int* exit_code = nullptr) const;
  // ControlService(STOP): SIGTERM, then waits up to timeout_ms for the
  // process to end; after that it is killed and service_request_timeout
  // returned. service_not_active when it does not run.
  std::uint32_t stop(const std::string& name, unsigned timeout_ms) const;

  bool exists(const std::string& name) const;
  // The id of the running process, or 0.
  int running_pid(const std::string& name) const;
  std::string log_path(const std::string& name) const;

 private:
  std::string path(const std::string& name, const char* suffix) const;
  std::string root_;
};

// Called by a service program once it runs: tells the manager that started
// it (no effect when it was started otherwise). True when a manager was told.
bool report_service_running();

}  // namespace os
