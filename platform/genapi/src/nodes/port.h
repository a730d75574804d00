// Port nodes: the node map's end of a port. A plain port forwards register
// accesses to the IPort connected to it; a chunk port (one with a ChunkID)
// serves the bytes of one chunk of the buffer a chunk adapter attached.
#pragma once

#include <vector>

#include "GenApi/IChunkPort.h"
#include "nodes/node.h"

namespace GenApi::impl {

class PortNode : public Node, public virtual IPort {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override;
  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }

  PortNode* AsPort() override { return this; }
  virtual bool IsChunkPort() const { return false; }
  // Throws OutOfRangeException unless the port can serve `length` bytes at
  // `address`: a plain port any access that does not wrap around its 64-bit
  // address space, a chunk port one inside its attached chunk.
  virtual void CheckReach(int64_t address, int64_t length) const;
  void Connect(IPort* port);

 protected:
  EAccessMode KindAccessMode() const override;

 private:
  IPort* m_port = nullptr;
  bool m_swapFromDescription = false;
  bool m_swap = false;
};

class ChunkPortNode : public PortNode, public virtual IChunkPort {
 public:
  using PortNode::PortNode;

  void Parse(const pugi::xml_node& element, Loader& loader) override;
  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
  uint64_t GetChunkID() const override { return m_chunkId; }
  int CacheChunkData() const override { return m_cacheChunkData ? 1 : 0; }

  bool IsChunkPort() const override { return true; }
  void CheckReach(int64_t address, int64_t length) const override;
  // Serves `length` bytes at `data`; a copy is kept when `copy` is set, so the
  // chunk stays readable after the buffer is reused.
  void AttachChunk(uint8_t* data, int64_t length, bool copy);
  void DetachChunk();
  bool IsAttached() const { return m_attached; }

 protected:
  EAccessMode KindAccessMode() const override { return m_attached ? RW : NA; }

 private:
  uint8_t* Bytes(int64_t address, int64_t length);

  uint64_t m_chunkId = 0;
  bool m_cacheChunkData = false;
  bool m_attached = false;
  uint8_t* m_data = nullptr;
  int64_t m_length = 0;
  std::vector<uint8_t> m_copy;
};

}  // namespace GenApi::impl
