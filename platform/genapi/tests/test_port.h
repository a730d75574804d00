// A port over a block of memory that counts its accesses, and helpers that
// wrap node elements into a description.
#pragma once

#include <GenApi/GenApi.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace genapi_test {

class MemoryPort : public GenApi::CPortImpl {
 public:
  explicit MemoryPort(size_t size = 0x10000) : memory(size, 0) {}

  void Read(void* pBuffer, int64_t Address, int64_t Length) override {
    ++reads;
    ++readsAt[Address];
    if (failReads > 0) {
      --failReads;
      if (failWith == Failure::Timeout) throw TIMEOUT_EXCEPTION("No answer at 0x%llx", static_cast<unsigned long long>(Address));
      throw ACCESS_EXCEPTION("Access refused at 0x%llx", static_cast<unsigned long long>(Address));
    }
    Check(Address, Length);
    std::memcpy(pBuffer, memory.data() + Address, static_cast<size_t>(Length));
  }
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override {
    ++writes;
    if (refuseWrites) throw GENERIC_EXCEPTION("Value refused at 0x%llx", static_cast<unsigned long long>(Address));
    Check(Address, Length);
    std::memcpy(memory.data() + Address, pBuffer, static_cast<size_t>(Length));
  }
  GenApi::EAccessMode GetAccessMode() const override { return mode; }

  void Put(int64_t address, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
  }
  void Put32(int64_t address, uint32_t v) { std::memcpy(memory.data() + address, &v, 4); }  // host (little) order
  uint32_t Get32(int64_t address) const {
    uint32_t v;
    std::memcpy(&v, memory.data() + address, 4);
    return v;
  }

  std::vector<uint8_t> memory;
  int reads = 0, writes = 0;
  std::map<int64_t, int> readsAt;
  bool refuseWrites = false;
  // The next failReads reads fail as a device that does not answer (a
  // time-out) or refuses the access would.
  enum class Failure { Timeout, Access };
  int failReads = 0;
  Failure failWith = Failure::Timeout;
  GenApi::EAccessMode mode = GenApi::RW;

 private:
  void Check(int64_t address, int64_t length) const {
    if (address < 0 || length < 0 || static_cast<size_t>(address + length) > memory.size())
      throw RUNTIME_EXCEPTION("Access outside the test memory");
  }
};

// A description holding the port "Device" and the given node elements.
inline std::string Description(const std::string& nodes) {
  return "<?xml version=\"1.0\"?>\n"
         "<RegisterDescription ModelName=\"Test\" VendorName=\"Test\" SchemaMajorVersion=\"1\" "
         "SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" "
         "SubMinorVersion=\"0\" StandardNameSpace=\"GEV\">\n"
         "<Port Name=\"Device\"/>\n" +
         nodes + "\n</RegisterDescription>\n";
}

// A loaded node map connected to a memory port.
struct Device {
  explicit Device(const std::string& nodes, size_t memorySize = 0x10000) : port(memorySize) {
    map._LoadXMLFromString(Description(nodes));
    map._Connect(&port);
  }
  GenApi::INode* Node(const char* name) const { return map._GetNode(name); }

  MemoryPort port;
  GenApi::CNodeMapRef map{"Device"};
};

}  // namespace genapi_test
