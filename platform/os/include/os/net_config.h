#pragma once
// The network configuration: which network components are installed (and
// from which driver-store INF), which of their drivers are loaded in the
// running system, the pending-restart record and the configuration's write
// lock, all kept under root/netcfg. Changes are made in a session and take
// effect on apply(), under the write lock. A filter driver that is loaded
// stays loaded until the system restarts: removing it, or installing it
// again before that restart, needs a restart, which apply() records and
// reports with NETCFG_S_REBOOT. Calls return HRESULTs (os/win_status.h).
#include <cstdint>
#include <string>
#include <vector>

namespace os {

constexpr const char* netservice_class_guid = "{4D36E974-E325-11CE-BFC1-08002BE10318}";

struct net_component {
  std::string id;
  std::string class_guid;
  std::string oem_inf;  // the driver-store copy it was installed from
};

std::vector<net_component> installed_components(const std::string& root);
std::vector<std::string> loaded_drivers(const std::string& root);
std::vector<std::string> restart_record(const std::string& root);
// The system restarted: the installed components' drivers are the loaded
// ones and no restart is pending.
void restart_system(const std::string& root);

class net_config {
 public:
  explicit net_config(std::string root);
  ~net_config();
  net_config(const net_config&) = delete;
  net_config& operator=(const net_config&) = delete;

  // Waits up to `timeout_ms` for the write lock. S_FALSE when another
  // client keeps it; `holder` then names that client.
  std::uint32_t acquire_write_lock(unsigned timeout_ms, const std::string& client, std::string& holder);
  std::uint32_t release_write_lock();

  std::uint32_t initialize();
  std::uint32_t uninitialize();  // drops what was not applied

  // S_OK and the component, or S_FALSE when it is not installed.
  std::uint32_t find_component(const std::string& id, net_component& out) const;
  // E_INVALIDARG for a class that is not a network class.
  std::uint32_t query_class(const std::string& class_guid) const;
  // Installs from the driver-store INF that lists `id`. An INF that names
  // no catalog file is unsigned and needs the user's consent (a message
  // box, os/message_box.h): anything but OK gives HRESULT(ERROR_CANCELLED).
  std::uint32_t install(const std::string& class_guid, const std::string& id);
  std::uint32_t deinstall(const std::string& id);
  std::uint32_t apply();

 private:
  bool is_pending_installed(const std::string& id) const;
  std::string root_;
  int lock_fd_ = -1;
  bool initialized_ = false;
  bool restart_needed_ = false;
  std::vector<net_component> components_;  // the session's view
  std::vector<std::string> changes_;       // what apply() records
};

}  // namespace os
