#pragma once
// The caller's view of one received image: the bitmap operations answered
// straight from the engine's frame record (no pixels are copied), and for
// chunk-data frames the chunk features through a GigE Vision chunk adapter.
// The frame is borrowed from the engine between SetFrame and ClearFrame.
#include <GenApi/GenApi.h>

#include <memory>

#include "tessaron/IImageInfo.h"
#include "tessaron/image/FrameRecord.h"

namespace tsx {

class CImageInfo : public IImageInfo {
 public:
  CImageInfo() = default;
  ~CImageInfo() override;
  CImageInfo(const CImageInfo&) = delete;
  CImageInfo& operator=(const CImageInfo&) = delete;

  uint8_t* GetRawData(uint32_t line) override;
  const uint8_t* GetRawData(uint32_t line) const override;
  uint32_t GetRawDataSize() const override;
  uint32_t GetLineSize() const override;
  bool GetSize(uint32_t& width, uint32_t& height) const override;
  uint32_t GetWidth() const override;
  uint32_t GetHeight() const override;
  bool GetPadding(uint32_t& x, uint32_t& y) const override;
  uint32_t GetPaddingX() const override;
  uint32_t GetPaddingY() const override;
  bool GetPixelType(uint32_t& type) const override;
  bool Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
  void Reset() override {}

  bool GetOffset(uint32_t& x, uint32_t& y) const override;
  uint64_t GetTimestamp() const override;
  uint64_t GetCameraTimestamp() const override;
  uint32_t GetImageID() const override;
  uint32_t GetMissingPackets() const override;
  uint8_t* GetFrameExtra() override;
  INodeInterface GetChunkNode(const char* name) const override;
  INodeInterface GetChunkNode(const std::string& name) const override;
  INodeInterface GetChunkRootNode() const override;
  bool IsReadable(const std::string& name) const override;

  // Attaches a frame; any payload other than chunk data also forgets the
  // chunk node map, so the next chunk frame attaches anew.
  void SetFrame(CFrameRecord* frame);
  void ClearFrame() { m_frame = nullptr; }
  CFrameRecord* GetFrame() const { return m_frame; }

  // Keeps a share of the device node map and makes a chunk adapter when the
  // device has a readable chunk category.
  void AttachNodeMap(const GenApi::CNodeMapRef& deviceNodeMap);
  void DetachNodeMap();
  // Finds the chunks of a chunk-data frame, attaches them and takes the
  // image geometry from the chunk features into the frame. False when the
  // layout is broken or a geometry feature is missing.
  bool ReadChunkData(CFrameRecord* frame);
  void ResetChunkAttachment() { m_attached = false; }
  uint32_t GetChunkImageSize() const { return m_chunkImageSize; }

 private:
  // Detaches the adapter's buffer and node map; the adapter stays.
  void DetachChunkAdapter();

  GenApi::INodeMap* m_chunkNodeMap = nullptr;
  GenApi::INode* m_chunkRoot = nullptr;
  std::unique_ptr<GenApi::CChunkAdapterGEV> m_chunkAdapter;
  std::unique_ptr<GenApi::CNodeMapRef> m_deviceNodeMap;
  CFrameRecord* m_frame = nullptr;
  uint32_t m_chunkImageSize = 0;
  uint64_t m_attachedSize = 0;  // frame size of the buffer the adapter holds
  bool m_attached = false;
};

}  // namespace tsx
