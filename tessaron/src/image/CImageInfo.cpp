/*
 * Answers image queries from a borrowed frame record and works out the geometry of chunk-data
 * frames. AttachNodeMap has to come first, since it makes the adapter without which ReadChunkData
 * gives up at once. ReadChunkData then writes the geometry into the frame record itself, so the
 * plain getters report it once SetFrame has handed them that record. With no frame the getters
 * return zero or null.
 */
#include "image/CImageInfo.h"

#include "tessaron/gvcp/BigEndian.h"
#include "tessaron/image/PixelType.h"

namespace tsx {

namespace {

// A null node, or one whose access mode cannot be queried, counts as unreadable, so callers need
// no handling of their own.
bool Readable(GenApi::INode* node) {
  try {
    return node && GenApi::IsReadable(node->GetAccessMode());
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

// Null stands for a missing map as well as a lookup that threw.
GenApi::INode* Find(GenApi::INodeMap* map, const char* name) {
  try {
    return map ? map->GetNode(name) : nullptr;
  } catch (const GenICam::GenericException&) {
    return nullptr;
  }
}

}  // namespace

CImageInfo::~CImageInfo() { DetachNodeMap(); }

uint8_t* CImageInfo::GetRawData(uint32_t line) {
  // The cast to const picks the const overload; without it this method would call itself forever.
  return const_cast<uint8_t*>(static_cast<const CImageInfo*>(this)->GetRawData(line));
}

const uint8_t* CImageInfo::GetRawData(uint32_t line) const {
  if (!m_frame || !m_frame->data) return nullptr;
  return m_frame->Data() + LineOffset(m_frame->pixelType, m_frame->width, m_frame->paddingX, line);
}

uint32_t CImageInfo::GetRawDataSize() const {
  if (!m_frame) return 0;
  // In any payload other than a plain image the frame size also covers chunk data and tags, so the
  // size of the image chunk found by ReadChunkData is reported instead.
  return m_frame->payloadType == kPayloadTypeImage ? m_frame->size : m_chunkImageSize;
}

uint32_t CImageInfo::GetLineSize() const { return m_frame ? m_frame->lineSize : 0; }

bool CImageInfo::GetSize(uint32_t& width, uint32_t& height) const {
  width = GetWidth();
  height = GetHeight();
  return true;
}

uint32_t CImageInfo::GetWidth() const { return m_frame ? m_frame->width : 0; }
uint32_t CImageInfo::GetHeight() const { return m_frame ? m_frame->height : 0; }

bool CImageInfo::GetPadding(uint32_t& x, uint32_t& y) const {
  x = GetPaddingX();
  y = GetPaddingY();
  return true;
}

uint32_t CImageInfo::GetPaddingX() const { return m_frame ? m_frame->paddingX : 0; }
uint32_t CImageInfo::GetPaddingY() const { return m_frame ? m_frame->paddingY : 0; }

bool CImageInfo::GetPixelType(uint32_t& type) const {
  type = m_frame ? m_frame->pixelType : 0;
  return true;
}

bool CImageInfo::GetOffset(uint32_t& x, uint32_t& y) const {
  x = m_frame ? m_frame->offsetX : 0;
  y = m_frame ? m_frame->offsetY : 0;
  return true;
}

uint64_t CImageInfo::GetTimestamp() const { return m_frame ? m_frame->hostTimestamp : 0; }
uint64_t CImageInfo::GetCameraTimestamp() const { return m_frame ? m_frame->cameraTimestamp : 0; }
uint32_t CImageInfo::GetImageID() const { return m_frame ? m_frame->blockId : 0; }
uint32_t CImageInfo::GetMissingPackets() const { return m_frame ? uint32_t(m_frame->missingPackets) : 0; }
uint8_t* CImageInfo::GetFrameExtra() { return m_frame ? m_frame->extra : nullptr; }

INodeInterface CImageInfo::GetChunkNode(const char* name) const {
  // Looks in the device node map, not the chunk node map; a null name or no attached map gives an
  // interface around a null node.
  return INodeInterface(m_deviceNodeMap && name ? Find(*m_deviceNodeMap, name) : nullptr);
}

INodeInterface CImageInfo::GetChunkNode(const std::string& name) const { return GetChunkNode(name.c_str()); }

INodeInterface CImageInfo::GetChunkRootNode() const { return INodeInterface(m_chunkRoot); }

bool CImageInfo::IsReadable(const std::string& name) const {
  return m_deviceNodeMap && Readable(Find(*m_deviceNodeMap, name.c_str()));
}

void CImageInfo::SetFrame(CFrameRecord* frame) {
  m_frame = frame;
  if (frame && frame->payloadType != kPayloadTypeChunkData) m_chunkNodeMap = nullptr;
}

void CImageInfo::AttachNodeMap(const GenApi::CNodeMapRef& deviceNodeMap) {
  // The old adapter lets go of its buffer while the map it reads still lives.
  DetachChunkAdapter();
  m_deviceNodeMap = std::make_unique<GenApi::CNodeMapRef>(deviceNodeMap);
  GenApi::INodeMap* map = *m_deviceNodeMap;
  m_chunkRoot = Find(map, "ChunkDataControl");
  // The second category name is tried when the first is absent or not readable.
  if (!Readable(m_chunkRoot)) m_chunkRoot = Find(map, "ChunkData");
  // The adapter starts without a buffer or node map; ReadChunkData supplies both with the first
  // frame.
  if (Readable(m_chunkRoot)) m_chunkAdapter = std::make_unique<GenApi::CChunkAdapterGEV>(nullptr, -1);
}

void CImageInfo::DetachChunkAdapter() {
  if (m_chunkAdapter && m_attached) {
    // Runs from the destructor too, so a GenICam exception must not escape; the state below is
    // cleared even when detaching throws.
    try {
      m_chunkAdapter->DetachBuffer();
      m_chunkAdapter->DetachNodeMap();
    } catch (const GenICam::GenericException&) {
    }
  }
  m_attached = false;
  m_chunkNodeMap = nullptr;
}

void CImageInfo::DetachNodeMap() {
  // The adapter has to let go and be destroyed before the device node map it works on is released.
  DetachChunkAdapter();
  m_chunkAdapter.reset();
  m_deviceNodeMap.reset();
}

// The frame's geometry is written only after every check has passed, so a false return leaves
// those fields as they were.
bool CImageInfo::ReadChunkData(CFrameRecord* frame) {
  if (!m_chunkAdapter || !frame) return false;
  m_chunkImageSize = 0;
  const uint64_t total = frame->size;
  uint8_t* const start = frame->Data();
  if (total < 8 || !start) return false;

  // Every chunk ends with the tag {id, length}; walk them from the end.
  uint64_t end = total;  // offset from start
  uint32_t length = 0;
  while (end > 0) {
    // A tag that starts at offset 0 would leave the first chunk without data, so that layout is
    // refused, as is a remainder too short for a tag.
    if (end < 8 || end - 8 == 0) return false;
    length = gvcp::LoadBe32(start + end - 4);
    // The length is widened before the 8 is added, so a huge value cannot wrap round and pass.
    if (uint64_t(length) + 8 > end) return false;
    end -= uint64_t(length) + 8;
  }
  // The walk ends on the chunk at the start of the buffer, which is taken as the image. With 1040
  // bytes and a last chunk of length 8, end drops to 1024; a length of 1016 then takes it to 0,
  // and the image is 1016 bytes.
  m_chunkImageSize = length;

  try {
    // While the total size stays the same only the buffer address is swapped; another size needs a
    // full detach and a new attach.
    if (m_attached && m_attachedSize == total) {
      m_chunkAdapter->UpdateBuffer(start);
    } else {
      if (m_attached) {
        m_chunkAdapter->DetachBuffer();
        m_chunkAdapter->DetachNodeMap();
        m_attached = false;
      }
      m_chunkNodeMap = m_chunkRoot ? m_chunkRoot->GetNodeMap() : nullptr;
      if (m_chunkNodeMap) {
        m_chunkAdapter->AttachNodeMap(m_chunkNodeMap);
        m_chunkAdapter->AttachBuffer(start, int64_t(total));
        m_attached = true;
        m_attachedSize = total;
      }
    }
    if (!m_chunkNodeMap) return false;

    GenApi::CIntegerPtr width = Find(m_chunkNodeMap, "ChunkWidth");
    GenApi::CIntegerPtr height = Find(m_chunkNodeMap, "ChunkHeight");
    GenApi::CIntegerPtr offsetX = Find(m_chunkNodeMap, "ChunkOffsetX");
    GenApi::CIntegerPtr offsetY = Find(m_chunkNodeMap, "ChunkOffsetY");
    GenApi::CEnumerationPtr format = Find(m_chunkNodeMap, "ChunkPixelFormat");
    GenApi::CIntegerPtr pitch = Find(m_chunkNodeMap, "ChunkLinePitch");
    // Devices may name the line pitch either way; the second name is used only when the first
    // cannot be read.
    if (!GenApi::IsReadable(pitch)) pitch = Find(m_chunkNodeMap, "ChunkStrideValue");
    if (!GenApi::IsReadable(width) || !GenApi::IsReadable(height) || !GenApi::IsReadable(offsetX) ||
        !GenApi::IsReadable(offsetY) || !GenApi::IsReadable(format) || !GenApi::IsReadable(pitch) ||
        m_chunkImageSize == 0)
      return false;

    const int64_t w = width->GetValue(), h = height->GetValue(), ox = offsetX->GetValue(), oy = offsetY->GetValue();
    const int64_t pixelType = format->GetIntValue(), linePitch = pitch->GetValue();
    auto fits = [](int64_t v) { return v >= 0 && v <= int64_t(UINT32_MAX); };
    if (!fits(w) || !fits(h) || !fits(ox) || !fits(oy) || !fits(pixelType) || !fits(linePitch)) return false;
    const uint64_t bpp = BitsPerPixel(uint32_t(pixelType));
    // The geometry comes from the device: every product is checked, and the
    // lines must fit the image chunk.
    const uint64_t lineBits = 8 * uint64_t(linePitch), pixelBits = uint64_t(w) * bpp;
    if (lineBits < pixelBits) return false;
    // Padding is rounded up to whole bytes. For width 100 at 8 bits and pitch 104 that is (832 -
    // 800 + 7) >> 3 = 4.
    const uint64_t paddingX = (lineBits - pixelBits + 7) >> 3;
    uint64_t imageBits = 0, padding = 0;
    if (__builtin_mul_overflow(pixelBits, uint64_t(h), &imageBits) ||
        __builtin_mul_overflow(paddingX, uint64_t(h), &padding))
      return false;
    const uint64_t used = ((imageBits >> 3) + ((imageBits & 7) != 0)) + padding;
    // The first test catches a sum that wrapped round. With height 50 the example above uses 5000
    // + 200 = 5200 bytes, so an image chunk of 5208 leaves a paddingY of 8.
    if (used < padding || used > m_chunkImageSize || !fits(int64_t(paddingX))) return false;
    const uint64_t paddingY = m_chunkImageSize - used;
    frame->width = uint32_t(w);
    frame->height = uint32_t(h);
    frame->offsetX = uint32_t(ox);
    frame->offsetY = uint32_t(oy);
    frame->pixelType = uint32_t(pixelType);
    frame->lineSize = uint32_t(linePitch);
    frame->paddingX = uint32_t(paddingX);
    frame->paddingY = uint32_t(paddingY);
    return true;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

}  // namespace tsx
