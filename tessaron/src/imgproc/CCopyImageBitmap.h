#pragma once
// Whole and region copies of an image, the copy fallback of the algorithms,
// and the border painter.
#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CCopyImageBitmapParams : public CParameterSet {
 public:
  CCopyImageBitmapParams();
  int32_t& OffsetX() { return *Integer(1); }
  int32_t& OffsetY() { return *Integer(2); }
  int32_t& SizeX() { return *Integer(3); }
  int32_t& SizeY() { return *Integer(4); }
  int32_t& PaddingX() { return *Integer(5); }
  int32_t& PaddingY() { return *Integer(6); }
  int32_t& BorderType() { return *Integer(7); }  // 2: clip to the source; 0, 1: fill with zero
};

class CCopyImageBitmap : public CAlgorithm {
 public:
  CCopyImageBitmap() : CAlgorithm("copyimagebitmap", "CopyImageBitmap", kAlgorithmOther, nullptr) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

// Makes the destination an exact copy of the source (type, geometry, bytes).
bool CopyFallback(IImageBitmap* source, IImageBitmap* destination);

// A frame n pixels wide around the image. The 8-bit form takes 0xAARRGGBB and
// paints RGB8, BGR8, RGBa8 (alpha 255) and BGRa8; the 16-bit form paints
// 16-bit pixels with word1 and 48-bit pixels with the three words. Other
// types are left as they are.
void PaintBorder8(IImageBitmap* destination, uint32_t n, uint32_t colour);
void PaintBorder16(IImageBitmap* destination, uint32_t n, uint16_t word1, uint16_t word2, uint16_t word3);

// Copies the source and paints a black frame of width 1 where the type has a
// colour to paint.
class CPaintBorder : public CAlgorithm {
 public:
  CPaintBorder() : CAlgorithm("paintborder", "PaintBorder", kAlgorithmOther, nullptr) {}
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

IAlgorithm* MakeCopyImageBitmap(CImageProcAPI*);

}  // namespace tsx
