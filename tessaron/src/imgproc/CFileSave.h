#pragma once
// Writes an image to a still-image file chosen by the path's extension
// (.jpg, .jpeg, .tif, .tiff, .png, .bmp) through OpenCV's image writers.
#include "imgproc/CAlgorithm.h"
#include "params/CParams.h"

namespace tsx {

class CFileSaveParams : public CParameterSet {
 public:
  CFileSaveParams() : CParameterSet("CFileSaveParams") {}
  std::string& FilePath() { return *Text(1); }
};

class CFileSave : public CAlgorithm {
 public:
  explicit CFileSave(CImageProcAPI* api) : CAlgorithm("filesave", "FileSave", kAlgorithmOther, api) {}
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  // The destination is not used. True when the writer wrote the file.
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

IAlgorithm* MakeFileSave(CImageProcAPI*);

}  // namespace tsx
