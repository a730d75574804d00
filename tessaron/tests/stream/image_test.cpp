// Bitmaps (sizes by pixel type, padding, line starts, resize rules) and the
// image info over engine frames, chunk data included.
#include <gtest/gtest.h>

#include <GenApi/GenApi.h>

#include "image/CImageBitmap.h"
#include "image/CImageInfo.h"
#include "stream/ChunkDescription.h"
#include "tessaron/gvcp/BigEndian.h"
#include "tessaron/image/PixelType.h"

namespace tsx {
namespace {

// Checks an owning bitmap and an image info that reads its pixels and geometry from a frame
// record. The bitmap tests go through Resize, which sets geometry, line size and buffer together,
// then read them back through the getters. The info tests build a byte vector with ChunkFrame,
// wrap it in a record with ChunkImage::Frame and pass it to ReadChunkData, which writes the
// geometry into the record. SetFrame then makes the info's getters answer for that record. The
// vector has to outlive the record, which points into it.
TEST(ImageBitmap, ResizeSizesLinesByPixelType) {
  struct Case {
    uint32_t type, width, height, padX, padY;
    uint32_t size, lineSize, line1;
  } cases[] = {
      {pixel::kMono8, 640, 480, 0, 0, 307200, 640, 640},
      {pixel::kMono12Packed, 3, 2, 0, 0, 9, 5, 4},  // line 1 begins inside byte 4
      {pixel::kRGB8Packed, 4, 3, 2, 5, 3 * 2 + 36 + 5, 14, 14},
      {pixel::kMono16, 0, 10, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CImageBitmap b;
    ASSERT_TRUE(b.Resize(c.type, c.width, c.height, c.padX, c.padY));
    EXPECT_EQ(b.GetRawDataSize(), c.size);
    EXPECT_EQ(b.GetLineSize(), c.lineSize);
    uint32_t w, h, px, py, t;
    EXPECT_TRUE(b.GetSize(w, h) && b.GetPadding(px, py) && b.GetPixelType(t));
    EXPECT_EQ(std::vector<uint32_t>({w, h, px, py, t}),
              std::vector<uint32_t>({c.width, c.height, c.padX, c.padY, c.type}));
    if (c.size == 0) {
      // A width of 0 gives no bytes, so there is no line address to compare.
      EXPECT_EQ(b.GetRawData(0), nullptr);
    } else {
      EXPECT_EQ(b.GetRawData(1) - b.GetRawData(0), c.line1);
      EXPECT_EQ(std::count(b.GetRawData(0), b.GetRawData(0) + c.size, 0), c.size) << "zero-filled";
    }
  }
}

TEST(ImageBitmap, ResizeKeepsPixelsOnlyWhenTheByteSizeStays) {
  CImageBitmap b;
  ASSERT_TRUE(b.Resize(pixel::kMono8, 480, 640, 0, 0));
  b.GetRawData(0)[123] = 0xAB;
  // 480 x 640 and 640 x 480 are both 307200 bytes, so byte 123 survives although it now belongs to
  // another pixel position. 641 x 480 is 307680 bytes, and the buffer comes back zeroed.
  ASSERT_TRUE(b.Resize(pixel::kMono8, 640, 480, 0, 0));
  EXPECT_EQ(b.GetRawData(0)[123], 0xAB);
  EXPECT_EQ(b.GetWidth(), 640u);
  ASSERT_TRUE(b.Resize(pixel::kMono8, 641, 480, 0, 0));
  EXPECT_EQ(b.GetRawData(0)[123], 0);
}

TEST(ImageBitmap, GeometryBeyondTheMaximumIsRefused) {
  CImageBitmap b;
  ASSERT_TRUE(b.Resize(pixel::kMono8, 8, 8, 0, 0));
  // At 4 bytes a pixel the size would wrap to just 4 in 32-bit arithmetic and pass for a tiny
  // image.
  EXPECT_FALSE(b.Resize(pixel::kRGBA8Packed, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0)) << "would wrap in 32 bits";
  b.SetMaxSize(1000);
  EXPECT_FALSE(b.Resize(pixel::kMono8, 1001, 1, 0, 0));
  EXPECT_EQ(b.GetRawDataSize(), 64u) << "nothing changed";
  EXPECT_EQ(b.GetWidth(), 8u);
}

TEST(ImageBitmap, ResetLeavesNothing) {
  CImageBitmap b;
  ASSERT_TRUE(b.Resize(pixel::kMono8, 8, 8, 1, 1));
  b.Reset();
  // Starting from 1 shows that the getters succeed on an empty bitmap and really write the zeros.
  uint32_t w = 1, h = 1, t = 1;
  EXPECT_TRUE(b.GetSize(w, h) && b.GetPixelType(t));
  EXPECT_EQ(w + h + t + b.GetRawDataSize() + b.GetLineSize() + b.GetPaddingX() + b.GetPaddingY(), 0u);
  EXPECT_EQ(b.GetRawData(0), nullptr);
}


void Append32(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t w[4];
  gvcp::StoreBe32(w, v);
  b.insert(b.end(), w, w + 4);
}

// An image chunk of `imageBytes`, then the geometry chunk.
std::vector<uint8_t> ChunkFrame(uint32_t imageBytes, uint32_t width, uint32_t height, uint32_t pitch,
                                uint32_t type = pixel::kMono8) {
  // Each chunk is its data followed by a big-endian id and length, so a reader starts at the end
  // and walks back. The two tags and six geometry words add 40 bytes to the image. Counted from
  // the end, width is at 32, height at 28, pitch at 12 and the last length at 4.
  std::vector<uint8_t> b(imageBytes, 0x5A);
  Append32(b, 1);
  Append32(b, imageBytes);
  for (uint32_t v : {width, height, 2u, 3u, type, pitch}) Append32(b, v);
  Append32(b, 0xA001);
  Append32(b, 24);
  return b;
}

struct ChunkImage {
  ChunkImage() {
    map._LoadXMLFromString(test::kChunkDescription);
    info.AttachNodeMap(map);
  }
  CFrameRecord Frame(std::vector<uint8_t>& bytes) {
    CFrameRecord f{};
    f.SetData(bytes.data());
    f.size = uint32_t(bytes.size());
    f.payloadType = kPayloadTypeChunkData;
    f.blockId = 9;
    return f;
  }
  // Declared before info, so it is destroyed after the info attached to it.
  GenApi::CNodeMapRef map{"Device"};
  CImageInfo info;
};

TEST(ImageInfo, ChunkDataGivesTheGeometry) {
  ChunkImage c;
  EXPECT_FALSE(c.info.GetChunkRootNode().IsNull());
  std::vector<uint8_t> bytes = ChunkFrame(4 * 3 * 2 + 6, 4, 3, 10, pixel::kMono16);  // 2 bytes padding a line
  CFrameRecord f = c.Frame(bytes);
  ASSERT_TRUE(c.info.ReadChunkData(&f));
  c.info.SetFrame(&f);
  // The record holds 70 bytes, but the image is only the first chunk: 3 lines of 10 bytes.
  EXPECT_EQ(c.info.GetChunkImageSize(), 30u);
  EXPECT_EQ(c.info.GetRawDataSize(), 30u);
  EXPECT_EQ(c.info.GetWidth(), 4u);
  EXPECT_EQ(c.info.GetHeight(), 3u);
  uint32_t x, y, type;
  EXPECT_TRUE(c.info.GetOffset(x, y) && c.info.GetPixelType(type));
  EXPECT_EQ(std::vector<uint32_t>({x, y, type}), std::vector<uint32_t>({2, 3, pixel::kMono16}));
  EXPECT_EQ(c.info.GetLineSize(), 10u);
  // The pitch of 10 less 4 pixels of 2 bytes leaves 2; three full lines use up all 30 bytes, so
  // nothing is left for Y padding.
  EXPECT_EQ(c.info.GetPaddingX(), 2u);
  EXPECT_EQ(c.info.GetPaddingY(), 0u);
  EXPECT_EQ(c.info.GetRawData(1) - c.info.GetRawData(0), 10);
  EXPECT_EQ(c.info.GetImageID(), 9u);
  EXPECT_TRUE(c.info.IsReadable("ChunkWidth"));
  EXPECT_FALSE(c.info.IsReadable("NoSuchNode"));
  int64_t width = 0;
  EXPECT_TRUE(c.info.GetChunkNode("ChunkWidth").GetIntegerNodeValue(width));
  EXPECT_EQ(width, 4);
  // The next frame of the same layout is read through the same attachment.
  std::vector<uint8_t> next = ChunkFrame(30, 5, 3, 10, pixel::kMono16);
  CFrameRecord g = c.Frame(next);
  ASSERT_TRUE(c.info.ReadChunkData(&g));
  EXPECT_EQ(g.width, 5u);
}

// A reconnect without a disconnect attaches the device node map again.
TEST(ImageInfo, ASecondAttachKeepsTheNodeMap) {
  ChunkImage c;
  std::vector<uint8_t> bytes = ChunkFrame(12, 4, 3, 4);
  CFrameRecord f = c.Frame(bytes);
  ASSERT_TRUE(c.info.ReadChunkData(&f));  // the adapter holds a buffer
  c.info.AttachNodeMap(c.map);
  EXPECT_FALSE(c.info.GetChunkNode("ChunkWidth").IsNull());
  EXPECT_FALSE(c.info.GetChunkRootNode().IsNull());
  std::vector<uint8_t> next = ChunkFrame(15, 5, 3, 5);
  CFrameRecord g = c.Frame(next);
  ASSERT_TRUE(c.info.ReadChunkData(&g));
  c.info.SetFrame(&g);
  EXPECT_EQ(g.width, 5u);
  EXPECT_TRUE(c.info.IsReadable("ChunkWidth"));
  int64_t width = 0;
  // A value of 5 rather than 4 shows that the node reads the second frame's buffer.
  EXPECT_TRUE(c.info.GetChunkNode("ChunkWidth").GetIntegerNodeValue(width));
  EXPECT_EQ(width, 5);
}

TEST(ImageInfo, BrokenChunkLayoutsWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"last tag runs past the start", [](std::vector<uint8_t>& b) { gvcp::StoreBe32(&b[b.size() - 4], 1000); }},
      {"bytes in front of the first chunk", [](std::vector<uint8_t>& b) { b.insert(b.begin(), 3, 0); }},
      {"shorter than a tag", [](std::vector<uint8_t>& b) { b.resize(7); }},
      {"line pitch below the width", [](std::vector<uint8_t>& b) { gvcp::StoreBe32(&b[b.size() - 12], 1); }},
      {"image larger than its chunk", [](std::vector<uint8_t>& b) { gvcp::StoreBe32(&b[b.size() - 28], 90); }},
      {"a geometry whose size overflows 64 bits",
       [](std::vector<uint8_t>& b) {
         // Width, height and pitch go up together; with width alone, the pitch would be below it
         // and the layout refused for that reason.
         for (std::size_t word : {32, 28, 12}) gvcp::StoreBe32(&b[b.size() - word], 0xFFFFFFFF);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkImage ci;
    std::vector<uint8_t> bytes = ChunkFrame(12, 4, 3, 4);
    // Spoiling comes before Frame because inserting or resizing can move the vector's storage and
    // changes the size the record takes over.
    c.spoil(bytes);
    CFrameRecord f = ci.Frame(bytes);
    // A marker no layout here contains: if it is still there after the refusal, the width was not
    // touched.
    f.width = 77;
    EXPECT_FALSE(ci.info.ReadChunkData(&f));
    EXPECT_EQ(f.width, 77u);
  }
}

TEST(ImageInfo, ImageFrameAfterChunkFrameAndNoNodeMap) {
  ChunkImage c;
  std::vector<uint8_t> bytes = ChunkFrame(12, 4, 3, 4);
  CFrameRecord chunk = c.Frame(bytes);
  ASSERT_TRUE(c.info.ReadChunkData(&chunk));
  std::vector<uint8_t> pixels(64, 1);
  CFrameRecord image{};
  image.SetData(pixels.data());
  image.size = 64;
  image.payloadType = kPayloadTypeImage;
  c.info.SetFrame(&image);
  // The size is now the whole record's 64 bytes, not the 12 of the chunk read before.
  EXPECT_EQ(c.info.GetRawDataSize(), 64u);
  c.info.ClearFrame();
  EXPECT_EQ(c.info.GetRawData(0), nullptr);

  CImageInfo bare;
  EXPECT_TRUE(bare.GetChunkNode("ChunkWidth").IsNull());
  EXPECT_TRUE(bare.GetChunkRootNode().IsNull());
  // The same record was read successfully above, so the refusal comes from the info and not from
  // the layout.
  EXPECT_FALSE(bare.ReadChunkData(&chunk)) << "no chunk adapter without a node map";
  EXPECT_FALSE(bare.Resize(pixel::kMono8, 1, 1, 0, 0));
}

}  // namespace
}  // namespace tsx
