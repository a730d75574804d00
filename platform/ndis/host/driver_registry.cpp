#include "driver_registry.h"

#include <strings.h>

#include <utility>

namespace ndis_host {

namespace {
std::vector<std::pair<std::string, ndis::Driver::Entry>>& Table() {
  static std::vector<std::pair<std::string, ndis::Driver::Entry>> table;
  return table;
}
}  // namespace

DriverRegistration::DriverRegistration(const char* service, ndis::Driver::Entry entry) {
  Table().emplace_back(service, entry);
}

ndis::Driver::Entry FindDriver(const std::string& service) {
  for (const auto& [name, entry] : Table())
    if (strcasecmp(name.c_str(), service.c_str()) == 0) return entry;
  return nullptr;
}

std::vector<std::string> RegisteredDrivers() {
  std::vector<std::string> names;
  for (const auto& e : Table()) names.push_back(e.first);
  return names;
}

}  // namespace ndis_host
