/*
 * Keeps one block of pixel memory together with the geometry that describes it. Resize sets both
 * at once, and the getters and line addresses are worked out from those stored values until Reset
 * drops them.
 */
#include "image/CImageBitmap.h"

#include <algorithm>
#include <new>

#include "tessaron/image/PixelType.h"

namespace tsx {

// Without memory every line is null.
uint8_t* CImageBitmap::GetRawData(uint32_t line) {
  if (!m_data) return nullptr;
  return m_data.get() + LineOffset(m_pixelType, m_width, m_paddingX, line);
}

const uint8_t* CImageBitmap::GetRawData(uint32_t line) const {
  if (!m_data) return nullptr;
  return m_data.get() + LineOffset(m_pixelType, m_width, m_paddingX, line);
}

bool CImageBitmap::GetSize(uint32_t& width, uint32_t& height) const {
  width = m_width;
  height = m_height;
  return true;
}

bool CImageBitmap::GetPadding(uint32_t& x, uint32_t& y) const {
  x = m_paddingX;
  y = m_paddingY;
  return true;
}

bool CImageBitmap::GetPixelType(uint32_t& type) const {
  type = m_pixelType;
  return true;
}

bool CImageBitmap::Resize(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX,
                          uint32_t paddingY) {
  const uint64_t size = ImageSize(pixelType, width, height, paddingX, paddingY);
  const uint64_t lineSize = LineSize(pixelType, width, paddingX);
  // Both sizes are kept in 32 bits, so that range bounds them even when the configured limit is
  // larger.
  if (size > std::min<uint64_t>(m_maxSize, UINT32_MAX) || lineSize > UINT32_MAX) return false;
  // An equal byte count reuses the memory, old pixels included; only a new array starts zeroed.
  if (size != m_size) {
    std::unique_ptr<uint8_t[]> data;
    if (size != 0) {
      // The old array is still held here, so a failed allocation leaves image and geometry
      // unchanged.
      data.reset(new (std::nothrow) uint8_t[size]());
      if (!data) return false;
    }
    m_data = std::move(data);
    m_size = uint32_t(size);
  }
  m_paddingY = paddingY;
  m_pixelType = pixelType;
  m_width = width;
  m_height = height;
  m_paddingX = paddingX;
  m_lineSize = uint32_t(lineSize);
  return true;
}

// The size limit survives a reset.
void CImageBitmap::Reset() {
  m_data.reset();
  m_size = m_width = m_height = m_lineSize = m_paddingX = m_paddingY = m_pixelType = 0;
}

}  // namespace tsx
