#include "installed_filters.h"

#include <strings.h>

#include <algorithm>
#include <sstream>

#include "os/atomic_file.h"
#include "os/driver_store.h"
#include "os/net_config.h"

namespace ndis_host {

namespace {
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\"");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\"") - b + 1);
}
}  // namespace

std::string ServiceOfInf(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find(';'));
    const auto eq = line.find('=');
    if (eq == std::string::npos || strcasecmp(Trim(line.substr(0, eq)).c_str(), "AddService") != 0) continue;
    const std::string value = line.substr(eq + 1);
    return Trim(value.substr(0, value.find(',')));
  }
  return {};
}

std::vector<InstalledFilter> InstalledFilters(const std::string& root) {
  const std::vector<std::string> loaded = os::loaded_drivers(root);
  const os::driver_store store(root);
  std::vector<InstalledFilter> out;
  for (const os::net_component& c : os::installed_components(root)) {
    if (strcasecmp(c.class_guid.c_str(), os::netservice_class_guid) != 0) continue;
    if (std::find(loaded.begin(), loaded.end(), c.id) == loaded.end()) continue;
    InstalledFilter f{c.id, c.oem_inf, ""};
    std::string text;
    if (os::read_file(store.folder() + "/" + c.oem_inf, text)) f.service = ServiceOfInf(text);
    out.push_back(f);
  }
  return out;
}

}  // namespace ndis_host
