/*
 * Wraps a few system calls, turns network adapters into records with ready-made text, edits one
 * kind of XML description and trims or lowers strings. The adapter functions build on each other:
 * the flat address list comes from the adapter list, which uses the two formatters.
 */
#include "util/SystemUtilities.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>

#include "os/net_adapters.h"

namespace tsx {

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Parents must exist already, and the process umask narrows the mode.
bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

std::string FormatIpv4(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
  return buf;
}

std::string FormatMacAddress(const uint8_t (&mac)[6]) {
  // An address of six zero bytes counts as none and gives an empty text.
  bool any = false;
  for (uint8_t b : mac) any |= b != 0;
  if (!any) return {};
  std::string text;
  char buf[4];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(buf, sizeof buf, "%x", mac[i]);
    if (i) text += ':';
    text += buf;
  }
  return text;
}

std::vector<NetworkAdapterInfo> GetNetworkAdapters() {
  std::vector<NetworkAdapterInfo> adapters;
  for (const os::NetAdapter& a : os::ListNetAdapters()) {
    if (!a.up) continue;
    NetworkAdapterInfo info;
    info.name = a.name;
    info.loopback = a.loopback;
    uint8_t mac[6];
    for (int i = 0; i < 6; ++i) mac[i] = a.mac[std::size_t(i)];
    info.hardwareAddress = FormatMacAddress(mac);
    for (const os::Ipv4Interface& v4 : a.ipv4) {
      AdapterAddressInfo address;
      address.address = v4.address;
      address.mask = v4.mask;
      address.addressText = FormatIpv4(v4.address);
      address.maskText = FormatIpv4(v4.mask);
      info.addresses.push_back(address);
    }
    adapters.push_back(std::move(info));
  }
  return adapters;
}

std::vector<AdapterAddressInfo> GetAdapterAddressList() {
  std::vector<AdapterAddressInfo> all;
  // Inserting at the front turns the adapter order round: a first adapter with a1, a2 and a second
  // with b1 give b1, a1, a2.
  for (const NetworkAdapterInfo& adapter : GetNetworkAdapters())
    all.insert(all.begin(), adapter.addresses.begin(), adapter.addresses.end());
  return all;
}

namespace {

// Counts elements from 1 and skips text and comments. With too few elements the result is an empty
// node, which a nested call accepts as a parent.
pugi::xml_node NthChildElement(pugi::xml_node parent, int n) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && --n == 0) return child;
  return {};
}

}  // namespace

void AddChannelEnumEntries(std::string& xml, uint32_t count) {
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size());
  pugi::xml_node enumeration = NthChildElement(NthChildElement(doc.document_element(), 2), 2);
  pugi::xml_node pValue = enumeration.child("pValue");
  if (pValue) {
    // Inserting before the fixed pValue keeps the entries in rising order: count 4 adds Channel1,
    // Channel2, Channel3, while 0 or 1 adds none.
    for (uint32_t i = 1; i < count; ++i) {
      const std::string name = "Channel" + std::to_string(i);
      pugi::xml_node entry = enumeration.insert_child_before("EnumEntry", pValue);
      entry.append_attribute("Name") = name.c_str();
      for (const char* field : {"ToolTip", "Description", "DisplayName"})
        entry.append_child(field).text() = name.c_str();
      entry.append_child("Value").text() = std::to_string(i).c_str();
    }
  }
  std::ostringstream out;
  doc.save(out, "\t");
  xml = out.str();
}

std::string ToLower(std::string text) {
  // Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences stay as they
  // are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // For " ab " the first kept index is 1 and the last 2, so the length is 2 - 1 + 1 = 2.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace tsx
