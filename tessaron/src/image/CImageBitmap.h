/*
 * Declares a bitmap that owns its pixels and answers size, padding and format queries from fields
 * which Resize and Reset change together.
 */
#pragma once
// The owning bitmap: pixel memory allocated as one zero-filled array.
#include <cstdint>
#include <memory>

#include "tessaron/IImageBitmap.h"

namespace tsx {

class CImageBitmap : public IImageBitmap {
 public:
  // Largest image a bitmap takes unless told otherwise (1 GiB).
  static constexpr uint64_t kDefaultMaxSize = uint64_t(1) << 30;

  CImageBitmap() = default;
  ~CImageBitmap() override = default;
  // The pixel array has a single owner, so copying is ruled out.
  CImageBitmap(const CImageBitmap&) = delete;
  CImageBitmap& operator=(const CImageBitmap&) = delete;

  uint8_t* GetRawData(uint32_t line) override;
  const uint8_t* GetRawData(uint32_t line) const override;
  uint32_t GetRawDataSize() const override { return m_size; }
  uint32_t GetLineSize() const override { return m_lineSize; }
  bool GetSize(uint32_t& width, uint32_t& height) const override;
  uint32_t GetWidth() const override { return m_width; }
  uint32_t GetHeight() const override { return m_height; }
  bool GetPadding(uint32_t& x, uint32_t& y) const override;
  uint32_t GetPaddingX() const override { return m_paddingX; }
  uint32_t GetPaddingY() const override { return m_paddingY; }
  bool GetPixelType(uint32_t& type) const override;
  bool Resize(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX, uint32_t paddingY) override;
  void Reset() override;

  // Takes effect at the next Resize; an image already held is not checked again.
  void SetMaxSize(uint64_t bytes) { m_maxSize = bytes; }
  uint64_t GetMaxSize() const { return m_maxSize; }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  // Byte count of m_data, zero exactly when there is no array. Resize compares against it to
  // decide whether to allocate, so it must change together with m_data.
  uint32_t m_size = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_lineSize = 0;
  uint32_t m_paddingX = 0;
  uint32_t m_paddingY = 0;
  uint32_t m_pixelType = 0;
  uint64_t m_maxSize = kDefaultMaxSize;
};

}  // namespace tsx
