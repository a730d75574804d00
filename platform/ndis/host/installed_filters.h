// The filters the network configuration has installed and loaded, with the
// service each one's driver-store INF adds (its AddService line).
#pragma once

#include <string>
#include <vector>

namespace ndis_host {

struct InstalledFilter {
  std::string component;  // the component id
  std::string inf;        // its driver-store copy
  std::string service;    // "" when the INF adds none
};

std::vector<InstalledFilter> InstalledFilters(const std::string& root);

// The service an INF's text adds: the first field of its first AddService
// line, without quotes; "" when there is none.
std::string ServiceOfInf(const std::string& text);

}  // namespace ndis_host
