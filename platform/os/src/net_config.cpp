#include "os/net_config.h"

#include "os/atomic_file.h"
#include "os/driver_store.h"
#include "os/message_box.h"
#include "os/win_status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace os {

namespace {

constexpr std::uint32_t e_invalidarg = 0x80070057;

std::string dir_of(const std::string& root) { return root + "/netcfg"; }

std::vector<std::string> read_lines(const std::string& path) {
  std::string data;
  std::vector<std::string> lines;
  if (!read_file(path, data)) return lines;
  std::istringstream in(data);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::string data;
  for (const auto& l : lines) data += l + "\n";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return write_file_atomic(path, data);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

struct inf_facts {
  bool lists_id = false;
  bool class_matches = false;
  bool signed_ = false;
};

// What an INF says about a component: whether a models line lists the id,
// the [Version] class and whether it names a catalog file.
inf_facts read_inf(const std::string& path, const std::string& id, const std::string& class_guid) {
  inf_facts facts;
  std::string data;
  if (!read_file(path, data)) return facts;
  std::istringstream in(data);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    line = trim(line.substr(0, line.find(';')));
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = lower(trim(line.substr(1, line.find(']') - 1)));
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = lower(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));
    if (section == "version") {
      if (key == "classguid" && lower(value) == lower(class_guid)) facts.class_matches = true;
      if (key.rfind("catalogfile", 0) == 0 && !value.empty()) facts.signed_ = true;
      continue;
    }
    std::istringstream fields(value);
    for (std::string field; std::getline(fields, field, ',');)
      if (lower(trim(field)) == lower(id)) facts.lists_id = true;
  }
  return facts;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

std::vector<net_component> installed_components(const std::string& root) {
  std::vector<net_component> out;
  for (const auto& line : read_lines(dir_of(root) + "/components")) {
    std::istringstream in(line);
    net_component c;
    if (std::getline(in, c.id, '\t') && std::getline(in, c.class_guid, '\t') && std::getline(in, c.oem_inf))
      out.push_back(c);
  }
  return out;
}

std::vector<std::string> loaded_drivers(const std::string& root) { return read_lines(dir_of(root) + "/loaded"); }

std::vector<std::string> restart_record(const std::string& root) {
  return read_lines(dir_of(root) + "/restart-pending");
}

void restart_system(const std::string& root) {
  std::vector<std::string> loaded;
  for (const auto& c : installed_components(root)) loaded.push_back(c.id);
  write_lines(dir_of(root) + "/loaded", loaded);
  write_lines(dir_of(root) + "/restart-pending", {});
}

net_config::net_config(std::string root) : root_(std::move(root)) {}

net_config::~net_config() {
  if (lock_fd_ >= 0) release_write_lock();
}

std::uint32_t net_config::acquire_write_lock(unsigned timeout_ms, const std::string& client, std::string& holder) {
  if (lock_fd_ >= 0) return hr::ok;
  std::error_code ec;
  std::filesystem::create_directories(dir_of(root_), ec);
  const int fd = open((dir_of(root_) + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return hresult_from_win32(win32_from_errno(errno));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      holder.clear();
      read_file(dir_of(root_) + "/lock-holder", holder);
      return hr::s_false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  lock_fd_ = fd;
  write_file_atomic(dir_of(root_) + "/lock-holder", client);
  return hr::ok;
}

std::uint32_t net_config::release_write_lock() {
  if (lock_fd_ < 0) return hr::s_false;
  std::error_code ec;
  std::filesystem::remove(dir_of(root_) + "/lock-holder", ec);
  flock(lock_fd_, LOCK_UN);
  close(lock_fd_);
  lock_fd_ = -1;
  return hr::ok;
}

std::uint32_t net_config::initialize() {
  components_ = installed_components(root_);
  changes_.clear();
  restart_needed_ = false;
  initialized_ = true;
  return hr::ok;
}

std::uint32_t net_config::uninitialize() {
  if (!initialized_) return hr::netcfg_e_not_initialized;
  initialized_ = false;
  changes_.clear();
  components_.clear();
  return hr::ok;
}

bool net_config::is_pending_installed(const std::string& id) const {
  return std::any_of(components_.begin(), components_.end(),
                     [&](const net_component& c) { return lower(c.id) == lower(id); });
}

std::uint32_t net_config::find_component(const std::string& id, net_component& out) const {
  if (!initialized_) return hr::netcfg_e_not_initialized;
  for (const auto& c : components_)
    if (lower(c.id) == lower(id)) {
      out = c;
      return hr::ok;
    }
  return hr::s_false;
}

std::uint32_t net_config::query_class(const std::string& class_guid) const {
  if (!initialized_) return hr::netcfg_e_not_initialized;
  static const char* const network_classes[] = {netservice_class_guid, "{4D36E973-E325-11CE-BFC1-08002BE10318}",
                                                "{4D36E975-E325-11CE-BFC1-08002BE10318}"};
  for (const char* g : network_classes)
    if (lower(g) == lower(class_guid)) return hr::ok;
  return e_invalidarg;
}

std::uint32_t net_config::install(const std::string& class_guid, const std::string& id) {
  if (std::uint32_t e = query_class(class_guid)) return e;
  if (lock_fd_ < 0) return hr::netcfg_e_no_write_lock;
  if (is_pending_installed(id)) return hr::ok;
  const driver_store store(root_);
  for (const auto& name : store.list()) {
    const inf_facts facts = read_inf(store.folder() + "/" + name, id, class_guid);
    if (!facts.lists_id || !facts.class_matches) continue;
    if (!facts.signed_ &&
        show_message_box(root_, "Windows can't verify the publisher of this driver software.", "Windows Security",
                         "installanyway|dontinstall|warning") != box_answer::ok)
      return hr::cancelled;
    components_.push_back({id, class_guid, name});
    if (contains(loaded_drivers(root_), id)) {
      restart_needed_ = true;
      changes_.push_back("install " + id);
      return hr::netcfg_s_reboot;
    }
    changes_.push_back("start " + id);
    return hr::ok;
  }
  return hr::spapi_e_no_driver_selected;
}

std::uint32_t net_config::deinstall(const std::string& id) {
  if (!initialized_) return hr::netcfg_e_not_initialized;
  if (lock_fd_ < 0) return hr::netcfg_e_no_write_lock;
  const auto it = std::find_if(components_.begin(), components_.end(),
                               [&](const net_component& c) { return lower(c.id) == lower(id); });
  if (it == components_.end()) return e_invalidarg;
  components_.erase(it);
  if (contains(loaded_drivers(root_), id)) {
    restart_needed_ = true;
    changes_.push_back("remove " + id);
    return hr::netcfg_s_reboot;
  }
  return hr::ok;
}

std::uint32_t net_config::apply() {
  if (!initialized_) return hr::netcfg_e_not_initialized;
  if (lock_fd_ < 0) return hr::netcfg_e_no_write_lock;
  std::vector<std::string> lines;
  for (const auto& c : components_) lines.push_back(c.id + "\t" + c.class_guid + "\t" + c.oem_inf);
  if (!write_lines(dir_of(root_) + "/components", lines)) return hresult_from_win32(win32::access_denied);
  std::vector<std::string> loaded = loaded_drivers(root_);
  std::vector<std::string> pending = restart_record(root_);
  for (const auto& change : changes_) {
    if (change.rfind("start ", 0) == 0) {
      if (!contains(loaded, change.substr(6))) loaded.push_back(change.substr(6));
    } else {
      pending.push_back(change);
    }
  }
  changes_.clear();
  if (!write_lines(dir_of(root_) + "/loaded", loaded) || !write_lines(dir_of(root_) + "/restart-pending", pending))
    return hresult_from_win32(win32::access_denied);
  return restart_needed_ ? hr::netcfg_s_reboot : hr::ok;
}

}  // namespace os
