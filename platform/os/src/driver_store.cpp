#include "os/driver_store.h"

#include "os/atomic_file.h"
#include "os/net_config.h"
#include "os/win_status.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace os {

namespace fs = std::filesystem;

namespace {

// The number of "oem<N>.inf", or -1.
long oem_number(const std::string& name) {
  if (name.size() < 8 || name.compare(0, 3, "oem") != 0 || name.compare(name.size() - 4, 4, ".inf") != 0)
    return -1;
  const std::string digits = name.substr(3, name.size() - 7);
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stol(digits);
}

}  // namespace

driver_store::driver_store(std::string root) : root_(std::move(root)) {}

std::vector<std::string> driver_store::list() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder(), ec))
    if (oem_number(entry.path().filename().string()) >= 0) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::uint32_t driver_store::copy_inf(const std::string& inf_path, const std::string& source_location,
                                     std::string& store_path) const {
  std::ifstream in(inf_path, std::ios::binary);
  if (!in) return win32_from_errno(errno);
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return win32::gen_failure;
  std::error_code ec;
  fs::create_directories(folder(), ec);
  if (ec) return win32_from_errno(ec.value());
  long next = 0;
  for (const auto& name : list()) {
    std::string existing;
    if (read_file(folder() + "/" + name, existing) && existing == content.str()) {
      store_path = folder() + "/" + name;
      return win32::success;
    }
    next = std::max(next, oem_number(name) + 1);
  }
  const std::string name = "oem" + std::to_string(next) + ".inf";
  if (!write_file_atomic(folder() + "/" + name + ".source", source_location + "\n") ||
      !write_file_atomic(folder() + "/" + name, content.str()))
    return win32::access_denied;
  store_path = folder() + "/" + name;
  return win32::success;
}

std::uint32_t driver_store::uninstall_inf(const std::string& oem_name) const {
  if (oem_number(oem_name) < 0) return win32::invalid_parameter;
  const std::string path = folder() + "/" + oem_name;
  std::error_code ec;
  if (!fs::exists(path, ec)) return win32::file_not_found;
  for (const auto& c : installed_components(root_))
    if (c.oem_inf == oem_name) return win32::inf_in_use_by_devices;
  if (!fs::remove(path, ec)) return win32_from_errno(ec.value());
  fs::remove(path + ".source", ec);
  return win32::success;
}

}  // namespace os
