// The pktsieve filter driver's entry, for the host that loads it.
#pragma once

#include "ndis/ndis.h"

namespace pktsieve {
NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);
}
