#pragma once

#include <cstdint>
#include <vector>

#include "GenApi/IPort.h"

namespace GenApi {

// Records port writes so that they can be replayed to a port later.
class CPortWriteList : public IPortWriteList {
 public:
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
  void Replay(IPort* pPort) override;
  size_t Size() const { return m_Entries.size(); }

 private:
  struct Entry {
    int64_t Address;
    std::vector<uint8_t> Data;
  };
  std::vector<Entry> m_Entries;
};

}  // namespace GenApi
