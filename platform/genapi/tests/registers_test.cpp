// What a register costs: its length is bounded before the port is asked,
// a failed read keeps no buffer, and registers sharing an address are linked
// in memory that grows linearly with their number.
#include <gtest/gtest.h>

#include <string>

#include "nodes/register_core.h"
#include "test_port.h"

#if defined(__SANITIZE_ADDRESS__)
// From the address sanitizer's runtime (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using namespace GenApi;
using GenApi::impl::kMaxRegisterLength;
using genapi_test::Device;

// Bytes the heap holds at the moment.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  // Large blocks that malloc serves by mmap are not part of uordblks, so hblkhd is added; without
  // it a buffer of several MiB could go unnoticed.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

std::string StringReg(const std::string& name, const std::string& address, const std::string& length) {
  return "<StringReg Name=\"" + name + "\"><Address>" + address + "</Address><Length>" + length +
         "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>";
}

// The port raises its counters before it checks the range, so even an access it refuses would show
// up here. Zero reads and writes therefore prove that the request ended before the port. In the
// last case 0xFFFFFFFFFFFFFFF0 plus 32 passes 2^64 and ends at 16, which a plain comparison of the
// end address would accept.
TEST(Registers, AccessBeyondTheLayerOrThePortIsRefusedWithoutAskingThePort) {
  const struct {
    const char* what;
    std::string nodes;
  } cases[] = {
      {"one byte over the layer's limit", StringReg("R", "0", std::to_string(kMaxRegisterLength + 1))},
      {"1 GiB", StringReg("R", "0", "1073741824")},
      {"a length node over the limit",
       "<Integer Name=\"L\"><Value>1073741824</Value></Integer><StringReg Name=\"R\"><Address>0</Address>"
       "<pLength>L</pLength><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>"},
      {"wrapping around the address space", StringReg("R", "0xFFFFFFFFFFFFFFF0", "32")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new device for each case starts both counters at zero.
    Device d(c.nodes);
    CStringPtr r = d.Node("R");
    EXPECT_THROW(r->GetValue(), GenericException);
    EXPECT_THROW(r->SetValue("x"), GenericException);
    EXPECT_EQ(d.port.reads, 0);
    EXPECT_EQ(d.port.writes, 0);
  }

  // The limit itself is served.
  Device d("<Register Name=\"R\"><Address>0</Address><Length>" + std::to_string(kMaxRegisterLength) +
               "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>",
           static_cast<size_t>(kMaxRegisterLength));
  // Only the last byte is marked, so a read cut short anywhere would miss it.
  d.port.memory.back() = 0x5A;
  CRegisterPtr r = d.Node("R");
  EXPECT_EQ(r->GetLength(), kMaxRegisterLength);
  std::vector<uint8_t> bytes(static_cast<size_t>(kMaxRegisterLength));
  r->Get(bytes.data(), kMaxRegisterLength);
  EXPECT_EQ(bytes.back(), 0x5A);
}

TEST(Registers, FailedReadKeepsNoBuffer) {
  // 8 MiB on a port of 64 KiB: the port refuses the read.
  Device d(StringReg("Big", "0", std::to_string(8 << 20)));
  CStringPtr big = d.Node("Big");
  // Taken after loading, so the node map itself does not count towards the growth.
  const size_t before = HeapInUse();
  for (int i = 0; i < 3; ++i) EXPECT_THROW(big->GetValue(), GenericException);
  // One kept buffer of 8 MiB would already exceed the 1 MiB of slack.
  EXPECT_LT(HeapInUse(), before + (1 << 20));
  // Each attempt reached the port, so the length was within the layer's limit and the failure came
  // from the port.
  EXPECT_EQ(d.port.reads, 3);
}

// Distinct registers lie 4 bytes apart, matching their length, so none overlap; shared ones all
// sit at address 0.
std::string IntRegs(int count, bool sharedAddress) {
  std::string nodes;
  for (int i = 0; i < count; ++i)
    nodes += "<IntReg Name=\"R" + std::to_string(i) + "\"><Address>" + std::to_string(sharedAddress ? 0 : 4 * i) +
             "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>";
  return nodes;
}

TEST(Registers, AWriteInvalidatesEveryRegisterAtItsAddress) {
  Device d(R"(<IntReg Name="Whole"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>
                <pPort>Device</pPort></IntReg>
              <MaskedIntReg Name="Low"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>
                <pPort>Device</pPort><LSB>0</LSB><MSB>7</MSB></MaskedIntReg>
              <MaskedIntReg Name="High"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>
                <pPort>Device</pPort><LSB>8</LSB><MSB>15</MSB></MaskedIntReg>
              <IntReg Name="Other"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode>
                <pPort>Device</pPort></IntReg>)");
  CIntegerPtr whole = d.Node("Whole"), low = d.Node("Low"), high = d.Node("High"), other = d.Node("Other");
  EXPECT_EQ(whole->GetValue() + low->GetValue() + high->GetValue() + other->GetValue(), 0);  // all cached
  whole->SetValue(0x1234);
  EXPECT_EQ(low->GetValue(), 0x34);
  EXPECT_EQ(high->GetValue(), 0x12);
  // Only bits 0 to 7 change: 0x1234 becomes 0x1256, and High still reads 0x12.
  low->SetValue(0x56);
  EXPECT_EQ(whole->GetValue(), 0x1256);
  EXPECT_EQ(high->GetValue(), 0x12);
  high->SetValue(0x78);
  EXPECT_EQ(whole->GetValue(), 0x7856);
  EXPECT_EQ(low->GetValue(), 0x56);
  EXPECT_EQ(other->GetValue(), 0);
  // Other was read twice, but only the first read went to the port.
  EXPECT_EQ(d.port.readsAt[4], 1);  // another address keeps its cache
}

TEST(Registers, SharedAddressesCostLinearMemory) {
  constexpr int kCount = 16000;
  // Returns the heap bytes one loaded device holds. The description text is a temporary, freed
  // before the second measurement, and the device is released on return, so the two runs do not
  // add up.
  auto held = [](bool shared) {
    const size_t before = HeapInUse();
    auto d = std::make_unique<Device>(IntRegs(kCount, shared), 4 * kCount);
    const size_t bytes = HeapInUse() - before;
    // A write through the first reaches the last.
    CIntegerPtr first = d->Node("R0"), last = d->Node(("R" + std::to_string(kCount - 1)).c_str());
    // This read comes before the write so that a value of 0 can be cached; the 7 expected below
    // then shows that the write invalidated it.
    EXPECT_EQ(last->GetValue(), 0);
    first->SetValue(7);
    EXPECT_EQ(last->GetValue(), shared ? 7 : 0);
    return bytes;
  };
  const size_t distinct = held(false);
  const size_t shared = held(true);
  // Measuring against distinct addresses avoids a fixed byte limit. If each of the 16000 registers
  // listed all the others, there would be about 256 million links, far beyond the extra half
  // allowed.
  EXPECT_LT(shared, distinct + distinct / 2) << "distinct addresses: " << distinct << " bytes";
}

}  // namespace
