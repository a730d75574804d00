// The registered algorithms as a C caller of libTessaron.so reaches them:
// the registry lists exactly these, and the copy and the demosaics fall
// back to a copy for a type they do not process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imgproc/CApiImaging.h"
#include "tessaron/tessaron.h"

namespace {

// kBGRa8 pixels take four bytes, which is why the tests reach pixel x of a demosaiced row at 4 *
// x; the Bayer and mono types take one byte per pixel.
constexpr uint32_t kBayerRG8 = 0x01080009, kBGRa8 = 0x02200017, kMono8 = 0x01080001;

// Fixture of the tests below; api, src and dst are handles it inherits from CApiImaging. One step
// after another overwrites dst, so a value read from it belongs to the latest run that wrote it.
class ImageProcC : public tsx::test::CApiImaging {
 protected:
  // Makes the source a w x h BayerRG8 frame of one colour cast: red 50,
  // green 100, blue 25.
  void CastFrame(uint32_t w, uint32_t h) {
    // This ASSERT leaves CastFrame, not the test that called it; gtest allows it here because the
    // function returns void.
    ASSERT_TRUE(tsx_IImageBitmap_Resize(src, kBayerRG8, w, h, 0, 0));
    // Even rows read 50 100 50 100 and odd rows 100 25 100 25, the RG layout. A 4 x 4 frame thus
    // holds 4 red, 8 green and 4 blue cells.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        tsx_IImageBitmap_GetRawData(src, y)[x] = uint8_t(y % 2 == 0 ? (x % 2 == 0 ? 50 : 100) : (x % 2 == 0 ? 100 : 25));
  }
};

// Checks the registry by index and by name, then runs one demosaic, one crop and the fallback on
// Mono8. The variables params and tree are reused, so a parameter set has to be destroyed before
// the next CreateParams overwrites its handle.
TEST_F(ImageProcC, RegisteredCopyAndDemosaicsRunThroughTheExportedFunctions) {
  // Row order is registration order, because row i is compared with the algorithm at index i. A
  // null alias makes the lookup below use the name itself.
  const struct {
    const char* name;
    const char* alias;
    int32_t cls;
  } built[] = {{"SimpleDemosaicBilinear", "demosaicbilinear", 4},
               {"SimpleDemosaicHQLinear", "demosaichqlinear", 4},
               {"SimpleDemosaicPixelGroup", "demosaicpixelgroup", 4},
               {"SimpleRGBToGray", "rgbtogray", 5},
               {"SimpleAdjustRGBGain", "adjustrgbgain", 5},
               {"SimpleAverage", "average", 5},
               {"SimpleWhiteBalance", "whitebalance", 1},
               {"SimpleSharpen", "sharpen", 3},
               {"copyimagebitmap", nullptr, 5},
               {"fifdemosaicbilinear", nullptr, 4},
               {"fifdemosaichqlinear", nullptr, 4},
               {"fifdemosaicrawcolor", nullptr, 4},
               {"SimpleLUTTable", "luttable", 5},
               {"SimpleMatrixMultRGB", "matrixmultrgb", 5},
               {"SimpleGamma", "gamma", 5},
               {"FIFColorGimp", "colorgimp", 5},
               {"colorpipeline", nullptr, 5},
               {"SimpleAutoExposure", "autoexposure", 2},
               {"changebitdepth", nullptr, 5},
               {"filesave", nullptr, 5},
               {"SimpleDemosaicColorized", "demosaiccolorized", 4},
               {"SimpleHistogram", "histogram", 5},
               {"ImageFlipRotate", "imagefliprotate", 5},
               {"SimpleDemosaicOpenCV", "demosaicopencv", 4},
               {"SimpleYUVToRGB", "yuvtorgb", 5}};
  const uint32_t count = sizeof built / sizeof built[0];
  // Fatal on a mismatch, because the loop below indexes both the registry and the table up to
  // count.
  ASSERT_EQ(tsx_IImageProcAPI_GetAlgorithmCount(api), count);
  for (uint32_t i = 0; i < count; ++i) {
    TSX_ALGORITHM_HANDLE a = tsx_IImageProcAPI_GetAlgorithmByIndex(api, i);
    ASSERT_TRUE(a);
    // Wrapped in std::string so that the characters are compared; two const char pointers would be
    // compared by address.
    EXPECT_EQ(std::string(tsx_IAlgorithm_GetName(a)), built[i].name);
    EXPECT_EQ(tsx_IAlgorithm_GetClass(a), built[i].cls);
    // The lookup must give back the very handle found by index, not just an algorithm of the same
    // name.
    EXPECT_EQ(tsx_IImageProcAPI_GetAlgorithmByName(api, built[i].alias ? built[i].alias : built[i].name), a);
  }
  EXPECT_FALSE(tsx_IImageProcAPI_GetAlgorithmByName(api, "paintborder"));  // not registered

  // A flat frame: whichever neighbours a demosaic averages, red, green and blue all come out as
  // 77, so the expected pixel does not depend on the interpolation.
  ASSERT_TRUE(tsx_IImageBitmap_Resize(src, kBayerRG8, 8, 6, 0, 0));
  std::memset(tsx_IImageBitmap_GetRawData(src, 0), 77, tsx_IImageBitmap_GetRawDataSize(src));

  // The table reaches this algorithm as "demosaicbilinear"; the capitals here must find it too, so
  // the lookup cannot depend on case.
  TSX_ALGORITHM_HANDLE bilinear = tsx_IImageProcAPI_GetAlgorithmByName(api, "DemosaicBilinear");
  TSX_PARAMS_HANDLE params = nullptr;
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(bilinear, &params));
  TSX_NODETREE_HANDLE tree = nullptr;
  // The tree is reached through the parameter set and is not released on its own; DestroyParams is
  // the one release call made.
  tsx_IParams_GetINodeTreeHandle(params, &tree);
  // With this border type the output loses one pixel on each side: 8 x 6 becomes 6 x 4.
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "BorderType", 2));
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, bilinear, src, dst, params, nullptr));
  uint32_t w = 0, h = 0, type = 0;
  tsx_IImageBitmap_GetSize(dst, &w, &h);
  tsx_IImageBitmap_GetPixelType(dst, &type);
  EXPECT_EQ(w, 6u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(type, kBGRa8);
  const uint8_t grey[4] = {77, 77, 77, 255};
  // Row 3, column 5 is the last pixel of the 6 x 4 output, so a wrong size or row stride shows
  // here as well.
  EXPECT_EQ(std::memcmp(tsx_IImageBitmap_GetRawData(dst, 3) + 4 * 5, grey, 4), 0);
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(bilinear, params));

  TSX_ALGORITHM_HANDLE copy = tsx_IImageProcAPI_GetAlgorithmByName(api, "copyimagebitmap");
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(copy, &params));
  tsx_IParams_GetINodeTreeHandle(params, &tree);
  // The crop starts at column 1, where row 0 reads green, red, green, red. The pixel type
  // therefore has to change along with the offset, or a later demosaic would swap colours.
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "OffsetX", 1));
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "SizeX", 4));
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "SizeY", 2));
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, copy, src, dst, params, nullptr));
  tsx_IImageBitmap_GetPixelType(dst, &type);
  EXPECT_EQ(type, 0x01080008u);  // BayerRG seen from an odd column is BayerGR
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(copy, params));

  // Every demosaic falls back to a copy for a type it does not process.
  ASSERT_TRUE(tsx_IImageBitmap_Resize(src, kMono8, 8, 8, 0, 0));
  // Runs the eight class 4 rows and the copy, with fresh parameters for each. The pixels of src
  // are left unset after the resize because the type of the result is what gets compared.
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
}

// A Bayer frame measured, balanced and corrected as a C caller chains the
// colour algorithms: average, white balance, gain, gamma.
TEST_F(ImageProcC, ColourAlgorithmsChainThroughTheExportedFunctions) {
  // Each stage's result nodes feed the next stage's parameter nodes, and the parameter and result
  // sets stay alive until the end of the test.
  CastFrame(4, 4);

  TSX_ALGORITHM_HANDLE average = tsx_IImageProcAPI_GetAlgorithmByName(api, "average");
  TSX_PARAMS_HANDLE ap = nullptr;
  TSX_RESULTS_HANDLE ar = nullptr;
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(average, &ap));
  ASSERT_TRUE(tsx_IAlgorithm_CreateResults(average, &ar));
  TSX_NODETREE_HANDLE tree = nullptr;
  tsx_IParams_GetINodeTreeHandle(ap, &tree);
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "PixelDecimation", 1));
  // No destination: this algorithm measures the source and delivers through its result set.
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, average, src, nullptr, ap, ar));
  // From here tree points at the results; the same variable is moved from set to set, so it has to
  // be fetched again before nodes of another set are used.
  tsx_IResults_GetINodeTreeHandle(ar, &tree);
  double means[3] = {0, 0, 0};
  const char* averages[3] = {"RedAverage", "GreenAverage", "BlueAverage"};
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(tsx_INodeTree_GetFloatNodeValue(tree, averages[c], &means[c]));
  // Exact comparison works because all cells of one colour hold the same value, so the mean has no
  // rounding.
  EXPECT_EQ(means[0], 50);
  EXPECT_EQ(means[1], 100);
  EXPECT_EQ(means[2], 25);

  TSX_ALGORITHM_HANDLE balance = tsx_IImageProcAPI_GetAlgorithmByName(api, "whitebalance");
  TSX_PARAMS_HANDLE bp = nullptr;
  TSX_RESULTS_HANDLE br = nullptr;
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(balance, &bp));
  ASSERT_TRUE(tsx_IAlgorithm_CreateResults(balance, &br));
  tsx_IParams_GetINodeTreeHandle(bp, &tree);
  // The node names that average writes are the ones whitebalance reads, so one name array serves
  // both; the gain names below are shared with adjustrgbgain in the same way.
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(tsx_INodeTree_SetFloatNodeValue(tree, averages[c], means[c]));
  // Runs without any image: the three averages are its whole input.
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, balance, nullptr, nullptr, bp, br));
  tsx_IResults_GetINodeTreeHandle(br, &tree);
  const char* gains[3] = {"RedGain", "GreenGain", "BlueGain"};
  double gain[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(tsx_INodeTree_GetFloatNodeValue(tree, gains[c], &gain[c]));
  // The gains lift each mean to the green one: 100 / 50 = 2, 100 / 100 = 1, 100 / 25 = 4.
  EXPECT_EQ(gain[0], 2);
  EXPECT_EQ(gain[1], 1);
  EXPECT_EQ(gain[2], 4);

  // On the SSE path, the default, gain 4 is held at 3.9 (249/64): blue 25
  // becomes 97.
  TSX_ALGORITHM_HANDLE adjust = tsx_IImageProcAPI_GetAlgorithmByName(api, "adjustrgbgain");
  TSX_PARAMS_HANDLE gp = nullptr;
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(adjust, &gp));
  tsx_IParams_GetINodeTreeHandle(gp, &tree);
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(tsx_INodeTree_SetFloatNodeValue(tree, gains[c], gain[c]));
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, adjust, src, dst, gp, nullptr));
  // The image is still a mosaic of one byte per pixel. Row 1 starts green, blue: 100 * 1 = 100 and
  // 25 * 249 / 64 = 97.3, stored as 97. Row 0 starts with red, 50 * 2 = 100.
  const uint8_t* row = tsx_IImageBitmap_GetRawData(dst, 1);
  EXPECT_EQ(row[0], 100);
  EXPECT_EQ(row[1], 97);
  EXPECT_EQ(tsx_IImageBitmap_GetRawData(dst, 0)[0], 100);

  // Gain 2 in the gamma stage, in place.
  TSX_ALGORITHM_HANDLE gamma = tsx_IImageProcAPI_GetAlgorithmByName(api, "gamma");
  TSX_PARAMS_HANDLE yp = nullptr;
  ASSERT_TRUE(tsx_IAlgorithm_CreateParams(gamma, &yp));
  tsx_IParams_GetINodeTreeHandle(yp, &tree);
  ASSERT_TRUE(tsx_INodeTree_SetFloatNodeValue(tree, "GrayGain", 2.0));
  // Source and destination are the same bitmap. The gray gain acts on mosaic cells of different
  // colours alike: blue 97 becomes 194 and red 100 becomes 200.
  ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, gamma, dst, dst, yp, nullptr));
  EXPECT_EQ(tsx_IImageBitmap_GetRawData(dst, 1)[1], 194);
  EXPECT_EQ(tsx_IImageBitmap_GetRawData(dst, 0)[0], 200);

  // Sets go back to the algorithm that created them, which is why the algorithm handles are kept
  // to the end.
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(average, ap));
  EXPECT_TRUE(tsx_IAlgorithm_DestroyResults(average, ar));
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(balance, bp));
  EXPECT_TRUE(tsx_IAlgorithm_DestroyResults(balance, br));
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(adjust, gp));
  EXPECT_TRUE(tsx_IAlgorithm_DestroyParams(gamma, yp));
}

// The same cast frame balanced by the colour pipeline in one call, set
// through its nodes: every pixel comes out gray.
TEST_F(ImageProcC, ColourPipelineRunsThroughTheExportedFunctions) {
  CastFrame(8, 8);
  {
    // Holds the pipeline's algorithm, parameter and result handles; settings is the node tree
    // written before a run and measured the one read after it.
    tsx::test::PipelineC pipeline(api);
    ASSERT_TRUE(pipeline.Ok());
    // Both rounds use the same parameter and result sets, so the demosaic type and the sharpen
    // switch are written in each round and nothing carries over from the first.
    for (const char* demosaic : {"Bilinear", "HQLinear"}) {
      SCOPED_TRACE(demosaic);
      ASSERT_TRUE(tsx_INodeTree_SetStringNodeValue(pipeline.settings, "DemosaicType", demosaic));
      // Sharpening joins in the second round only. It leaves a flat image as it is, so both rounds
      // expect the same pixels.
      ASSERT_TRUE(tsx_INodeTree_SetBooleanNodeValue(pipeline.settings, "EnableSharpen", std::string(demosaic) == "HQLinear"));
      ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(api, pipeline.algorithm, src, dst, pipeline.params, pipeline.results));
      uint32_t type = 0;
      tsx_IImageBitmap_GetPixelType(dst, &type);
      EXPECT_EQ(type, kBGRa8);
      // 50 * 2, 100 * 1 and 25 * 4 all give 100. Blue reaches the full 100 here, not the 97 of
      // adjustrgbgain, because the pipeline applies its gains in the gamma stage.
      const uint8_t gray[4] = {100, 100, 100, 255};
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(std::memcmp(tsx_IImageBitmap_GetRawData(dst, y) + 4 * x, gray, 4), 0);
    }
    double blueGain = 0;
    // Read after the loop, so this is the measurement of the last run.
    ASSERT_TRUE(tsx_INodeTree_GetFloatNodeValue(pipeline.measured, "BlueGain", &blueGain));
    EXPECT_EQ(blueGain, 4);
  }
}

}  // namespace
