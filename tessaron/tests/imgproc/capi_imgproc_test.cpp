// The copy and the demosaics as a C caller of libTessaron.so reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tessaron/tessaron.h"

namespace {

constexpr uint32_t kBayerRG8 = 0x01080009, kBGRa8 = 0x02200017, kMono8 = 0x01080001;

TEST(ImageProcC, RegisteredCopyAndDemosaicsRunThroughTheExportedFunctions) {
  tsx_InitImageProcAPI();
  TSX_IMAGEPROC_HANDLE api = tsx_GetImageProcAPI();
  ASSERT_TRUE(api);
  const struct {
    const char* name;
    const char* alias;
    int32_t cls;
  } built[] = {{"SimpleDemosaicBilinear", "demosaicbilinear", 4},
               {"SimpleDemosaicHQLinear", "demosaichqlinear", 4},
               {"SimpleDemosaicPixelGroup", "demosaicpixelgroup", 4},
               {"SimpleAdjustRGBGain", "adjustrgbgain", 5},
               {"SimpleAverage", "average", 5},
               {"SimpleWhiteBalance", "whitebalance", 1},
               {"copyimagebitmap", nullptr, 5},
               {"fifdemosaicbilinear", nullptr, 4},
               {"fifdemosaichqlinear", nullptr, 4},
               {"fifdemosaicrawcolor", nullptr, 4},
               {"SimpleLUTTable", "luttable", 5},
               {"SimpleMatrixMultRGB", "matrixmultrgb", 5},
               {"SimpleGamma", "gamma", 5},
               {"FIFColorGimp", "colorgimp", 5},
               {"SimpleAutoExposure", "autoexposure", 2},
               {"SimpleDemosaicColorized", "demosaiccolorized", 4},
               {"SimpleDemosaicOpenCV", "demosaicopencv", 4}};
  const uint32_t count = sizeof built / sizeof built[0];
  ASSERT_EQ(tsx_IImageProcAPI_GetAlgorithmCount(api), count);
  for (uint32_t i = 0; i < count; ++i) {
    TSX_ALGORITHM_HANDLE a = tsx_IImageProcAPI_GetAlgorithmByIndex(api, i);
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(tsx_IAlgorithm_GetName(a)), built[i].name);
    EXPECT_EQ(tsx_IAlgorithm_GetClass(a), built[i].cls);
    EXPECT_EQ(tsx_IImageProcAPI_GetAlgorithmByName(api, built[i].alias ? built[i].alias : built[i].name), a);
  }
  EXPECT_FALSE(tsx_IImageProcAPI_GetAlgorithmByName(api, "paintborder"));  // not registered

  TSX_BITMAP_HANDLE src = tsx_IImageProcAPI_CreateBitmap(api, nullptr);
  TSX_BITMAP_HANDLE dst = tsx_IImageProcAPI_CreateBitmap(api, nullptr);
  ASSERT_TRUE(tsx_IImageBitmap_Resize(src, kBayerRG8, 8, 6, 0, 0));
  std::memset(tsx_IImageBitmap_GetRawData(src, 0), 77, tsx_IImageBitmap_GetRawDataSize(src));

  TSX_ALGORITHM_HANDLE bilinear = tsx_IImageProcAPI_GetAlgorithmByName(api, "DemosaicBilinear");
  TSX_PARAMS_HANDLE params = nullptr;
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(bilinear, &params));
  TSX_NODETREE_HANDLE tree = nullptr;
  tsx_IParams_GetINodeTreeHandle(params, &tree);
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "BorderType", 2));
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, bilinear, src, dst, params, nullptr));
  uint32_t w = 0, h = 0, type = 0;
  tsx_IImageBitmap_GetSize(dst, &w, &h);
  tsx_IImageBitmap_GetPixelType(dst, &type);
  EXPECT_EQ(w, 6u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(type, kBGRa8);
  const uint8_t grey[4] = {77, 77, 77, 255};
  EXPECT_EQ(std::memcmp(tsx_IImageBitmap_GetRawData(dst, 3) + 4 * 5, grey, 4), 0);
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(bilinear, params));

  TSX_ALGORITHM_HANDLE copy = tsx_IImageProcAPI_GetAlgorithmByName(api, "copyimagebitmap");
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(copy, &params));
  tsx_IParams_GetINodeTreeHandle(params, &tree);
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "OffsetX", 1));
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "SizeX", 4));
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "SizeY", 2));
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, copy, src, dst, params, nullptr));
  tsx_IImageBitmap_GetPixelType(dst, &type);
  EXPECT_EQ(type, 0x01080008u);  // BayerRG seen from an odd column is BayerGR
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(copy, params));

  // Every demosaic falls back to a copy for a type it does not process.
  ASSERT_TRUE(tsx_IImageBitmap_Resize(src, kMono8, 8, 8, 0, 0));
  for (uint32_t i = 0; i < count; ++i) {
    if (built[i].cls != 4 && std::string(built[i].name) != "copyimagebitmap") continue;
    TSX_ALGORITHM_HANDLE a = tsx_IImageProcAPI_GetAlgorithmByIndex(api, i);
    TSX_PARAMS_HANDLE p = nullptr;
    ASSERT_TRUE(tsx_IAlgorithm_CreateParams(a, &p));
    EXPECT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, a, src, dst, p, nullptr)) << built[i].name;
    tsx_IImageBitmap_GetPixelType(dst, &type);
    EXPECT_EQ(type, kMono8) << built[i].name;
    tsx_IAlgorithm_DestroyParams(a, p);
  }
  tsx_IImageProcAPI_DestroyBitmap(api, src);
  tsx_IImageProcAPI_DestroyBitmap(api, dst);
  tsx_ExitImageProcAPI();
}

}  // namespace
