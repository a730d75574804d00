// The GigE Vision chunk adapter: finding chunks from the end of a buffer and
// serving them through chunk ports.
#include <gtest/gtest.h>

#include <memory>

#include "test_port.h"

namespace {

using namespace GenApi;

// The two chunk ports write their ID in different notations, bare hexadecimal digits and a 0x
// prefix, so both get parsed. Register addresses count from the start of their chunk's data:
// ChunkWidth is bytes 0 to 3, ChunkHeight bytes 4 to 7. NoCache makes a register go back to its
// port on each read, so new bytes show up at once.
const char* const kChunkNodes = R"(
  <Category Name="ChunkDataControl"><pFeature>ChunkWidth</pFeature></Category>
  <Port Name="ChunkPortGeometry"><ChunkID>0000A001</ChunkID></Port>
  <Port Name="ChunkPortStamp"><ChunkID>0xA002</ChunkID></Port>
  <IntReg Name="ChunkWidth"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortGeometry</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ChunkHeight"><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortGeometry</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ChunkStamp"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortStamp</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
)";

// Most significant byte first, the order that the BigEndian registers and the chunk trailers use:
// 640 (0x280) becomes 00 00 02 80.
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// ID and length follow the data, so the layout can only be walked backwards: the last 8 bytes give
// the size of the last chunk, and with it the end of the one before. The length counts the data
// alone, without the 8 trailer bytes.
void AppendChunk(std::vector<uint8_t>& b, uint32_t id, const std::vector<uint8_t>& data) {
  b.insert(b.end(), data.begin(), data.end());
  Append32(b, id);
  Append32(b, static_cast<uint32_t>(data.size()));
}

// An image chunk of 12 bytes followed by a geometry chunk.
std::vector<uint8_t> Buffer(uint32_t width, uint32_t height) {
  // The result is 36 bytes: 12 of image, 8 of trailer, 8 of geometry (from offset 20) and 8 of
  // trailer. Tests that alter single bytes depend on these offsets.
  std::vector<uint8_t> b, geometry;
  AppendChunk(b, 1, std::vector<uint8_t>(12, 0x55));
  Append32(geometry, width);
  Append32(geometry, height);
  AppendChunk(b, 0xA001, geometry);
  return b;
}

struct ChunkDevice : genapi_test::Device {
  ChunkDevice() : Device(kChunkNodes) {}
  int64_t Get(const char* name) { return CIntegerPtr(Node(name))->GetValue(); }
};

TEST(ChunkAdapterGEV, AttachesChunksFoundFromTheEnd) {
  ChunkDevice d;
  EXPECT_EQ(d.Node("ChunkWidth")->GetAccessMode(), NA);  // no buffer yet
  CChunkAdapterGEV adapter(d.map._Ptr);
  std::vector<uint8_t> buffer = Buffer(640, 480);
  ASSERT_TRUE(adapter.CheckBufferLayout(buffer.data(), static_cast<int64_t>(buffer.size())));
  AttachStatistics_t stats{};
  adapter.AttachBuffer(buffer.data(), static_cast<int64_t>(buffer.size()), &stats);
  // Both ports and both chunks are counted, but only 0xA001 has a port and a chunk; the image
  // chunk, ID 1, has no port.
  EXPECT_EQ(stats.NumChunkPorts, 2);
  EXPECT_EQ(stats.NumChunks, 2);
  EXPECT_EQ(stats.NumAttachedChunks, 1);
  EXPECT_EQ(d.Get("ChunkWidth"), 640);
  EXPECT_EQ(d.Get("ChunkHeight"), 480);
  EXPECT_EQ(d.Node("ChunkStamp")->GetAccessMode(), NA);  // its chunk is not in this buffer
  EXPECT_EQ(CChunkPortPtr(d.Node("ChunkPortStamp"))->GetChunkID(), 0xA002u);

  // A buffer of the same layout elsewhere.
  std::vector<uint8_t> next = Buffer(1024, 768);
  // Only a pointer is passed, no size, so the chunk positions found by AttachBuffer are used again
  // and the new buffer must match them.
  adapter.UpdateBuffer(next.data());
  EXPECT_EQ(d.Get("ChunkWidth"), 1024);

  adapter.DetachBuffer();
  EXPECT_EQ(d.Node("ChunkWidth")->GetAccessMode(), NA);
  EXPECT_THROW(d.Get("ChunkWidth"), AccessException);
}

TEST(ChunkAdapterGEV, CopiesChunksWithinTheCacheSize) {
  for (const int64_t cacheSize : {int64_t{-1}, int64_t{0}}) {
    SCOPED_TRACE(cacheSize);
    ChunkDevice d;
    CChunkAdapterGEV adapter(d.map._Ptr, cacheSize);
    std::vector<uint8_t> buffer = Buffer(640, 480);
    adapter.AttachBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
    // Offset 36 - 16 + 3 = 23 is the low byte of the width, so 0x0280 turns into 0x0201. With -1
    // the adapter serves its own copy; with 0 it reads the caller's memory, which must then stay
    // alive while attached.
    buffer[buffer.size() - 8 - 8 + 3] = 0x01;  // the buffer is reused: width becomes 513
    EXPECT_EQ(d.Get("ChunkWidth"), cacheSize < 0 ? 640 : 513);
  }
}

TEST(ChunkAdapterGEV, RefusesBrokenLayouts) {
  std::vector<uint8_t> overrun = Buffer(1, 1);
  // The length goes from 8 to 255, while only 28 bytes lie in front of this trailer. The other two
  // fail on a remainder too short for an 8-byte trailer: 4 bytes in gap, 7 in tiny.
  overrun[overrun.size() - 1] = 0xFF;  // last chunk claims more than the buffer holds
  std::vector<uint8_t> gap(4, 0);      // bytes in front of the first chunk
  const std::vector<uint8_t> good = Buffer(1, 1);
  gap.insert(gap.end(), good.begin(), good.end());
  std::vector<uint8_t> tiny(7, 0);

  ChunkDevice d;
  CChunkAdapterGEV adapter(d.map._Ptr);
  for (std::vector<uint8_t>* b : {&overrun, &gap, &tiny}) {
    EXPECT_FALSE(adapter.CheckBufferLayout(b->data(), static_cast<int64_t>(b->size())));
    EXPECT_THROW(adapter.AttachBuffer(b->data(), static_cast<int64_t>(b->size())), RuntimeException);
  }
  EXPECT_EQ(d.Node("ChunkWidth")->GetAccessMode(), NA);
}

TEST(ChunkAdapterGEV, ChunkRegistersStayInsideTheirChunk) {
  // PastEnd covers bytes 6 to 9 of a chunk with 8 bytes of data. The buffer does go on there, with
  // the chunk's trailer, so only a check against the chunk's own length can refuse the read.
  genapi_test::Device d(std::string(kChunkNodes) +
                        R"(<IntReg Name="PastEnd"><Address>6</Address><Length>4</Length><AccessMode>RO</AccessMode>
                             <pPort>ChunkPortGeometry</pPort></IntReg>)");
  CChunkAdapterGEV adapter(d.map._Ptr);
  std::vector<uint8_t> buffer = Buffer(1, 2);
  adapter.AttachBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
  EXPECT_THROW(CIntegerPtr(d.Node("PastEnd"))->GetValue(), OutOfRangeException);
}

TEST(ChunkAdapterGEV, MayOutliveItsNodeMap) {
  std::vector<uint8_t> buffer = Buffer(640, 480);
  auto adapter = std::make_unique<CChunkAdapterGEV>();
  {
    ChunkDevice d;
    adapter->AttachNodeMap(d.map._Ptr);
    adapter->AttachBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
  }  // the node map goes first, as when its last reference is dropped before the adapter
  EXPECT_THROW(adapter->UpdateBuffer(buffer.data()), LogicalErrorException);
  adapter.reset();  // touches nothing of the destroyed map
}

TEST(ChunkAdapterGEV, NeedsANodeMapOfThisLibrary) {
  CChunkAdapterGEV adapter;
  std::vector<uint8_t> buffer = Buffer(1, 1);
  EXPECT_THROW(adapter.AttachBuffer(buffer.data(), static_cast<int64_t>(buffer.size())), LogicalErrorException);
  EXPECT_THROW(adapter.AttachNodeMap(nullptr), InvalidArgumentException);
}

}  // namespace
