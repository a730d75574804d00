#pragma once
// The library's image type: a block of pixel memory with its geometry and
// GigE Vision pixel type. Received images (IImageInfo) and the images that
// callers and algorithms make (CImageBitmap) share it.
#include <cstdint>

namespace tsx {

class IImageBitmap {
 public:
  virtual ~IImageBitmap() = default;
  // Start of line `line`; no range check (line 0 is the start of the data).
  virtual uint8_t* GetRawData(uint32_t line) = 0;
  virtual const uint8_t* GetRawData(uint32_t line) const = 0;
  virtual uint32_t GetRawDataSize() const = 0;
  virtual uint32_t GetLineSize() const = 0;
  virtual bool GetSize(uint32_t& width, uint32_t& height) const = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual uint32_t GetHeight() const = 0;
  virtual bool GetPadding(uint32_t& x, uint32_t& y) const = 0;
  virtual uint32_t GetPaddingX() const = 0;
  virtual uint32_t GetPaddingY() const = 0;
  virtual bool GetPixelType(uint32_t& type) const = 0;
  // New geometry; the memory is zero-filled when its size changes. False
  // when the image would be larger than the bitmap allows (nothing changes).
  virtual bool Resize(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX, uint32_t paddingY) = 0;
  // No memory, every field 0.
  virtual void Reset() = 0;
};

}  // namespace tsx
