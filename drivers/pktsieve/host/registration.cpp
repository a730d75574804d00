// pktsieve in the kernel layer's host, under the service its INF adds.
#include "driver_registry.h"
#include "pktsieve/driver.h"

namespace {
const ndis_host::DriverRegistration registration("pktsieveOlvara", pktsieve::DriverEntry);
}
