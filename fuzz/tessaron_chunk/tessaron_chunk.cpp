// A chunk-data frame as a camera streams it: the chunks are found from the
// end of the payload, attached to the chunk features of the description
// and the image geometry is taken from them, as the image engines do for
// every chunk frame. When the geometry is accepted, the image's first and
// last lines are read as a caller of the image info would.
#include <GenApi/GenApi.h>

#include <cstdint>
#include <vector>

#include "image/CImageInfo.h"
#include "stream/ChunkDescription.h"
#include "tessaron/image/FrameRecord.h"

namespace {


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static GenApi::CNodeMapRef* map = [] {
    auto* m = new GenApi::CNodeMapRef("Device");
    m->_LoadXMLFromString(tsx::test::kChunkDescription);
    return m;
  }();
  std::vector<uint8_t> payload(data, data + size);
  tsx::CFrameRecord frame{};
  frame.SetData(payload.data());
  frame.size = uint32_t(payload.size());
  frame.payloadType = tsx::kPayloadTypeChunkData;
  tsx::CImageInfo info;
  info.AttachNodeMap(*map);
  if (info.ReadChunkData(&frame)) {
    info.SetFrame(&frame);
    volatile uint8_t sink = 0;
    if (info.GetWidth() > 0 && info.GetHeight() > 0 && info.GetRawDataSize() > 0) {
      sink = sink + *info.GetRawData(0);
      sink = sink + *info.GetRawData(info.GetHeight() - 1);
    }
    info.ClearFrame();
  }
  return 0;
}
