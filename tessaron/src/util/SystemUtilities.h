#pragma once
// Small services of the operating system and of text handling.
#include <cstdint>
#include <string>
#include <vector>

namespace tsx {

// One local IPv4 address of an adapter.
struct AdapterAddressInfo {
  std::string addressText;  // dotted decimal
  std::string maskText;
  uint32_t address = 0;     // host order, first octet highest
  uint32_t mask = 0;
  uint16_t ipv4 = 1;
};

struct NetworkAdapterInfo {
  std::string hardwareAddress;  // "0:1a:b:3c:4d:5e", empty without one
  std::string name;             // the system's link name
  std::vector<AdapterAddressInfo> addresses;
  bool loopback = false;
};

bool DirectoryExists(const std::string& path);
// Creates one directory; true when it was created.
bool MakeDirectory(const std::string& path);
// The variable's value; empty when it is not set.
std::string GetEnv(const std::string& name);

// The adapters that are up, in the system's order, each with its IPv4
// addresses, as the calling thread's network namespace sees them.
std::vector<NetworkAdapterInfo> GetNetworkAdapters();
// Every address of the adapters that are up; the last adapter's addresses
// come first, each adapter's own keep their order.
std::vector<AdapterAddressInfo> GetAdapterAddressList();
std::string FormatMacAddress(const uint8_t (&mac)[6]);

// Gives the channel selector of a statistics description one entry
// "Channel<n>" (value n) for n from 1 to count - 1, in front of its pValue,
// and re-serialises the text with tabs.
void AddChannelEnumEntries(std::string& xml, uint32_t count);

std::string ToLower(std::string text);
std::string Trim(const std::string& text);
std::string FormatIpv4(uint32_t address);

}  // namespace tsx
