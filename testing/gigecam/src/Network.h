#pragma once
// The operating-system steps of a camera's network placement: entering a
// network namespace and owning an interface's IPv4 address.
#include <cstdint>
#include <string>

namespace gigecam {

// Moves the calling thread into the network namespace /run/netns/<name>.
// Threads it creates afterwards inherit it. Throws std::system_error.
void EnterNetworkNamespace(const std::string& name);

// Sets the interface's IPv4 address and mask (replacing its first address)
// and brings it up. Acts in the calling thread's namespace.
void SetInterfaceAddress(const std::string& interface, uint32_t ip, uint32_t mask);

}  // namespace gigecam
