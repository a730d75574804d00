// A camera's GenICam description, as the camera serves it: loaded into a
// node map over a port of device memory, then every node read, its value
// written back and read again, as a viewer of the features would.
#include <GenApi/GenApi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 64 KiB of device memory; accesses outside it fail as a device would.
class MemoryPort : public GenApi::CPortImpl {
 public:
  MemoryPort() : m_memory(0x10000) {
    for (std::size_t i = 0; i < m_memory.size(); ++i) m_memory[i] = uint8_t(i * 7 + 3);
  }
  void Read(void* buffer, int64_t address, int64_t length) override {
    Check(address, length);
    std::memcpy(buffer, m_memory.data() + address, std::size_t(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    Check(address, length);
    std::memcpy(m_memory.data() + address, buffer, std::size_t(length));
  }

 private:
  void Check(int64_t address, int64_t length) const {
    if (address < 0 || length < 0 || length > int64_t(m_memory.size()) ||
        address > int64_t(m_memory.size()) - length)
      throw ACCESS_EXCEPTION("outside the device memory");
  }
  std::vector<uint8_t> m_memory;
};

void Visit(GenApi::INode* node) {
  GenApi::CValuePtr value(node);
  if (!value) return;
  try {
    switch (node->GetPrincipalInterfaceType()) {
      case GenApi::intfIInteger: {
        GenApi::CIntegerPtr i(node);
        (void)i->GetMin();
        (void)i->GetMax();
        (void)i->GetInc();
        break;
      }
      case GenApi::intfIFloat: {
        GenApi::CFloatPtr f(node);
        (void)f->GetMin();
        (void)f->GetMax();
        break;
      }
      case GenApi::intfIEnumeration: {
        GenApi::CEnumerationPtr e(node);
        GenApi::StringList_t symbolics;
        e->GetSymbolics(symbolics);
        break;
      }
      default:
        break;
    }
  } catch (const GenICam::GenericException&) {
  }
  try {
    if (!GenApi::IsReadable(value)) return;
    const GenICam::gcstring text = value->ToString();
    if (GenApi::IsWritable(value)) value->FromString(text);
    (void)value->ToString(false, true);
  } catch (const GenICam::GenericException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Warnings of the load (empty elements taking their defaults) are taken
  // and dropped rather than printed for every input.
  static const bool quiet = (GenApi::SetLoadWarningHandler([](const char*, void*) {}), true);
  (void)quiet;
  const std::string xml(reinterpret_cast<const char*>(data), size);
  try {
    GenApi::CNodeMapRef map("Device");
    map._LoadXMLFromString(xml.c_str());
    MemoryPort port;
    map._Connect(&port, "Device");
    map._ParseSwissKnifes();
    GenApi::NodeList_t nodes;
    map._GetNodes(nodes);
    for (GenApi::INode* node : nodes) Visit(node);
  } catch (const GenICam::GenericException&) {
  }
  return 0;
}
