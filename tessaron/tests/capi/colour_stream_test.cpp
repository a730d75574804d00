// A colour camera's Bayer stream through the default colour pipeline, as a C
// caller of libTessaron.so does it: the frames of the simulated camera's
// colour bars, taken by its colour-cast sensor, come out as BGRa8 images of
// the bars' own colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "api/ApiFixture.h"
#include "gigecam/ColourScene.h"
#include "imgproc/CApiImaging.h"
#include "tessaron/tessaron.h"

namespace tsx {
namespace {

using namespace test;

// The test connects the one simulated camera, sets it to 640 by 480 BayerRG8, and passes each
// received image through the pipeline into a single reused BGRa8 bitmap. Each result is compared
// pixel by pixel with the colours the scene is defined to have, and after the last frame the
// measured white balance gains are compared with the sensor's factors. The pipeline and the bitmap
// belong to the image-processing object and are given up before it ends.
constexpr uint32_t kBayerRG8 = 0x01080009, kBGRa8 = 0x02200017;
constexpr uint32_t kWidth = 640, kHeight = 480, kFrames = 4;

TEST(ColourStream, BayerFramesComeOutInTheScenesColours) {
  TSX_REQUIRE_NETNS();
  CameraNetwork network(1, [](int, gigecam::CameraConfig& c) {
    c.stream.frameRate = 50;
    // The camera sends exactly as many frames as the loop takes, so a lost frame is not made up
    // for: the wait runs out and the count after the loop fails.
    c.stream.frameCount = kFrames;
  });
  network.InHost([&] {
    ASSERT_TRUE(tsx_InitCameraAPI());
    TSX_API_HANDLE api = tsx_GetCameraAPI();
    ASSERT_TRUE(api);
    tsx_ICameraAPI_FindAllDevices(api, 1.0, kFlagAckRequiredAndBroadcast, 0);
    TSX_DEVICE_HANDLE* devices = nullptr;
    uint32_t count = 0;
    tsx_ICameraAPI_GetAllDevices(api, &devices, &count);
    ASSERT_EQ(count, 1u);
    TSX_DEVICE_HANDLE device = devices[0];
    ASSERT_TRUE(tsx_IDevice_Connect(device));
    ASSERT_TRUE(tsx_IDevice_SetStringNodeValue(device, "PixelFormat", "BayerRG8"));
    ASSERT_TRUE(tsx_IDevice_SetIntegerNodeValue(device, "Width", kWidth));
    ASSERT_TRUE(tsx_IDevice_SetIntegerNodeValue(device, "Height", kHeight));

    TSX_IMAGEPROC_HANDLE proc = tsx_GetImageProcAPI();
    // Held by pointer so that it can be destroyed at a chosen point, before tsx_ExitImageProcAPI.
    auto pipeline = std::make_unique<test::PipelineC>(proc);
    ASSERT_TRUE(pipeline->Ok());
    TSX_BITMAP_HANDLE colour = tsx_IImageProcAPI_CreateBitmap(proc, nullptr);

    ASSERT_TRUE(tsx_IDevice_CommandNodeExecute(device, "AcquisitionStart"));
    uint32_t received = 0;
    while (received < kFrames && tsx_IDevice_WaitForImage(device, 5.0)) {
      TSX_IMAGE_HANDLE image = nullptr;
      ASSERT_TRUE(tsx_IDevice_GetImageInfo(device, &image) && image);
      uint32_t type = 0, w = 0, h = 0;
      tsx_IImageInfo_GetPixelType(image, &type);
      EXPECT_EQ(type, kBayerRG8);
      EXPECT_EQ(tsx_IImageInfo_GetMissingPackets(image), 0u);
      TSX_BITMAP_HANDLE raw = nullptr;
      tsx_IImageInfo_GetImageBitmapHandle(image, &raw);
      // The raw bitmap belongs to the received image, so the conversion has to be done before the
      // image is popped. The comparison below needs only the colour bitmap.
      ASSERT_TRUE(tsx_IImageProcAPI_ExecuteAlgorithm(proc, pipeline->algorithm, raw, colour, pipeline->params, pipeline->results));
      ASSERT_TRUE(tsx_IDevice_PopImage(device, image));
      ++received;

      tsx_IImageBitmap_GetPixelType(colour, &type);
      tsx_IImageBitmap_GetSize(colour, &w, &h);
      ASSERT_EQ(type, kBGRa8);
      ASSERT_EQ(w, kWidth);
      ASSERT_EQ(h, kHeight);
      // Every pixel at least two columns inside its bar.
      const uint32_t bar = kWidth / gigecam::kSceneBars;
      int wrong = 0;
      std::string first;
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = tsx_IImageBitmap_GetRawData(colour, y);
        for (uint32_t x = 0; x < w; ++x) {
          // Leaves out two columns at each side of a bar, where interpolating the Bayer pattern
          // mixes in the neighbouring bar. In a bar of 80 columns, 0, 1, 78 and 79 are skipped.
          if (x % bar < 2 || x % bar >= bar - 2) continue;
          const gigecam::SceneColour want = gigecam::SceneAt(x, w);
          // Four bytes per pixel in the order blue, green, red, alpha: column 10 starts at byte
          // 40.
          const uint8_t* p = row + 4 * x;
          if (p[0] == want.b && p[1] == want.g && p[2] == want.r && p[3] == 255) continue;
          // Only the first mismatch is put into words; the rest are counted, so a wholly wrong
          // frame gives one message and not hundreds of thousands.
          if (wrong++ == 0) {
            char text[128];
            std::snprintf(text, sizeof text, "(%u, %u): b %u g %u r %u, want %u %u %u", x, y, p[0], p[1], p[2],
                          want.b, want.g, want.r);
            first = text;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "frame " << received << ", first at " << first;
    }
    EXPECT_EQ(received, kFrames);

    // The white balance found the sensor's cast.
    double red = 0, green = 0, blue = 0;
    EXPECT_TRUE(tsx_INodeTree_GetFloatNodeValue(pipeline->measured, "RedGain", &red));
    EXPECT_TRUE(tsx_INodeTree_GetFloatNodeValue(pipeline->measured, "GreenGain", &green));
    EXPECT_TRUE(tsx_INodeTree_GetFloatNodeValue(pipeline->measured, "BlueGain", &blue));
    // Gains are relative to green: a sensor that records red at half the strength of green needs a
    // red gain of 2. The cast to double avoids an integer division, and the float comparison
    // allows for rounding.
    EXPECT_FLOAT_EQ(red, double(gigecam::kSensorGreen) / gigecam::kSensorRed);
    EXPECT_FLOAT_EQ(green, 1.0);
    EXPECT_FLOAT_EQ(blue, double(gigecam::kSensorGreen) / gigecam::kSensorBlue);

    tsx_IImageProcAPI_DestroyBitmap(proc, colour);
    pipeline.reset();
    tsx_ExitImageProcAPI();
    EXPECT_TRUE(tsx_IDevice_Disconnect(device));
  });
  // An ASSERT that fails above leaves only the lambda, so ending the library in a call of its own
  // happens in that case too.
  network.InHost([] { EXPECT_TRUE(tsx_ExitCameraAPI()); });
}

}  // namespace
}  // namespace tsx
