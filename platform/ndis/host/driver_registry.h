// The drivers linked into the host, by the service name their installation
// gives them. A driver registers itself with a static DriverRegistration
// in a source file of the host program.
#pragma once

#include <string>
#include <vector>

#include "ndis/host.h"

namespace ndis_host {

struct DriverRegistration {
  DriverRegistration(const char* service, ndis::Driver::Entry entry);
};

// The entry of the driver of that service (letter case ignored), or null.
ndis::Driver::Entry FindDriver(const std::string& service);
std::vector<std::string> RegisteredDrivers();

}  // namespace ndis_host
