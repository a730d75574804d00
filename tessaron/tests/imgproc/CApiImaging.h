#pragma once
// Image processing as a C caller of libTessaron.so does it: a fixture with
// the process-wide API and two bitmaps of the caller, and the colour
// pipeline with its own parameter and result sets.
#include <gtest/gtest.h>

#include "tessaron/tessaron.h"

namespace tsx::test {

class CApiImaging : public ::testing::Test {
 protected:
  void SetUp() override {
    tsx_InitImageProcAPI();
    api = tsx_GetImageProcAPI();
    ASSERT_TRUE(api);
    src = tsx_IImageProcAPI_CreateBitmap(api, nullptr);
    dst = tsx_IImageProcAPI_CreateBitmap(api, nullptr);
  }
  void TearDown() override {
    if (api) {
      tsx_IImageProcAPI_DestroyBitmap(api, src);
      tsx_IImageProcAPI_DestroyBitmap(api, dst);
    }
    tsx_ExitImageProcAPI();
  }
  static uint32_t Type(TSX_BITMAP_HANDLE b) {
    uint32_t t = 0;
    tsx_IImageBitmap_GetPixelType(b, &t);
    return t;
  }
  TSX_IMAGEPROC_HANDLE api = nullptr;
  TSX_BITMAP_HANDLE src = nullptr, dst = nullptr;
};

// The pipeline's parameter and result sets (and their node trees), given
// back when this goes, before the image-processing API ends.

struct PipelineC {
  explicit PipelineC(TSX_IMAGEPROC_HANDLE api) : algorithm(tsx_IImageProcAPI_GetAlgorithmByName(api, "colorpipeline")) {
    if (!algorithm || !tsx_IAlgorithm_CreateParams(algorithm, &params) ||
        !tsx_IAlgorithm_CreateResults(algorithm, &results))
      return;
    tsx_IParams_GetINodeTreeHandle(params, &settings);
    tsx_IResults_GetINodeTreeHandle(results, &measured);
  }
  ~PipelineC() {
    if (!algorithm) return;
    if (results) tsx_IAlgorithm_DestroyResults(algorithm, results);
    if (params) tsx_IAlgorithm_DestroyParams(algorithm, params);
  }
  PipelineC(const PipelineC&) = delete;
  PipelineC& operator=(const PipelineC&) = delete;
  bool Ok() const { return settings && measured; }

  TSX_ALGORITHM_HANDLE algorithm;
  TSX_PARAMS_HANDLE params = nullptr;
  TSX_RESULTS_HANDLE results = nullptr;
  TSX_NODETREE_HANDLE settings = nullptr, measured = nullptr;
};

}  // namespace tsx::test
