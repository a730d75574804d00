// GVSP datagrams as a camera streams them to Tessaron's socket image
// engine, fed straight to the engine's receive routine (no sockets), with
// the engine's clock and housekeeping driven here and its PACKETRESEND
// requests dropped. The input is a sequence of datagrams, each a 16-bit
// big-endian length and that many bytes; a length of 0 lets 10 ms pass
// and runs the housekeeping (missing packets, frame timeouts). Frames the
// engine completes are then taken and read whole, as a caller would.
#include <cstdint>
#include <vector>

#include "engine/CSocketImageEngine.h"
#include "tessaron/image/FrameRecord.h"

namespace {

constexpr uint32_t kDevice = 0xA9FE010A;  // 169.254.1.10

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint64_t now = 1'000'000'000;
  tsx::CSocketImageEngine engine(nullptr);
  engine.SetHousekeepingTimer(false);
  engine.SetClock([&now] { return now; });
  engine.SetResendSender([](uint32_t, uint32_t, const uint8_t*, std::size_t) { return true; });
  engine.SetMaxFrameSize(1 << 20);
  engine.CreateChannel(kDevice, 0, 3, 1);
  engine.SetChannelParameter(kDevice, 0xC017, 1);  // the device supports PACKETRESEND

  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
    at += 2;
    if (length == 0) {
      now += 10'000'000;
      engine.RunHousekeeping();
      continue;
    }
    const std::size_t n = length < size - at ? length : size - at;
    const std::vector<uint8_t> datagram(data + at, data + at + n);  // exactly the datagram's bytes
    engine.ProcessDatagram(kDevice, 0, datagram.data(), datagram.size());
    at += n;
  }
  now += 10'000'000;
  engine.RunHousekeeping();

  volatile uint8_t sink = 0;
  for (int i = 0; i < 4; ++i) {
    tsx::CFrameRecord* r = nullptr;
    if (!engine.GetImage(kDevice, &r, 0) || !r) break;
    const uint8_t* bytes = r->Data();
    if (bytes && r->size > 0) sink = sink + bytes[0] + bytes[r->size - 1];
    engine.PopImage(kDevice, r);
  }
  engine.DeleteChannel(kDevice);
  return 0;
}
