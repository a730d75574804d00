/*
 * Converts between in-memory values and the little-endian bytes of tables and commands, and
 * computes the CRC that seals a table. Sign writes the header that HeaderSigns later checks, so
 * both must agree on the fields and on the range the CRC covers.
 */
#include <cstring>

#include "camfw/hw_monitor_wire.h"
#include "camfw/table_image.h"

namespace camfw {

// Bitwise CRC-32 in its reflected form, giving the same result as zlib's crc32; empty input gives
// 0.
uint32_t TableCrc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    c ^= data[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void TableImage::PutF32(size_t offset, float v) {
  uint32_t bits;
  // Copying the bits avoids reading a float through an integer pointer, which the language does
  // not allow.
  std::memcpy(&bits, &v, 4);
  PutU32(offset, bits);
}

float TableImage::F32(size_t offset) const {
  const uint32_t bits = U32(offset);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

namespace table {

const Kind* KindOf(uint32_t type) {
  for (const Kind* k : {&kCoefficients, &kDepth, &kRgb})
    if (k->type == type) return k;
  return nullptr;
}

// Call this after the body is complete, as any later change to the body makes the CRC stale. The
// CRC leaves out the header: a 512-byte table is summed over its last 496 bytes.
void Sign(TableImage& image, const Kind& kind, uint32_t param) {
  if (image.size() != kind.size) throw std::length_error("table image of the wrong size");
  image.PutU16(kVersion, kind.version);
  image.PutU16(kType, kind.type);
  image.PutU32(kBodySize, uint32_t(kind.size - kHeaderSize));
  image.PutU32(kParam, param);
  image.PutU32(kCrc, TableCrc32(image.data() + kHeaderSize, kind.size - kHeaderSize));
}

bool HeaderSigns(const TableImage& image, size_t offset, uint16_t type, uint32_t bodySize) {
  // Checked first so that the CRC cannot run past the image; an offset beyond the end is caught
  // before the subtraction could wrap.
  if (offset > image.size() || image.size() - offset < kHeaderSize + size_t(bodySize)) return false;
  return image.U16(offset + kType) == type && image.U32(offset + kBodySize) == bodySize &&
         image.U32(offset + kCrc) == TableCrc32(image.data() + offset + kHeaderSize, bodySize);
}

}  // namespace table

namespace wire {
namespace {
// Each byte is widened before the shift, so a high top byte does not overflow a signed int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

// Checks only that the head is there. Magic and length are returned as received, for the caller to
// judge.
std::optional<Command> ParseCommand(const uint8_t* bytes, size_t size) {
  if (size < kCommandSize) return std::nullopt;
  Command c;
  c.length = uint16_t(bytes[0] | bytes[1] << 8);
  c.magic = uint16_t(bytes[2] | bytes[3] << 8);
  c.opcode = Le32(bytes + 4);
  for (int i = 0; i < 4; ++i) c.param[i] = Le32(bytes + 8 + 4 * i);
  return c;
}

// Produces the head alone; the payload is appended by the caller, and c.length must already count
// it.
std::vector<uint8_t> EncodeCommand(const Command& c) {
  std::vector<uint8_t> out{uint8_t(c.length), uint8_t(c.length >> 8), uint8_t(c.magic), uint8_t(c.magic >> 8)};
  PutLe32(out, c.opcode);
  for (uint32_t p : c.param) PutLe32(out, p);
  return out;
}

std::vector<uint8_t> EncodeDepthControl(const DepthControl& d) {
  std::vector<uint8_t> out;
  for (uint32_t w : {d.depthUnits, uint32_t(d.clampMin), uint32_t(d.clampMax), d.disparityMode, uint32_t(d.disparityShift)})
    PutLe32(out, w);
  return out;
}

// The array bound is not enforced by the language, so the caller must check that 20 bytes are
// present.
DepthControl DecodeDepthControl(const uint8_t b[kDepthControlSize]) {
  return {Le32(b), int32_t(Le32(b + 4)), int32_t(Le32(b + 8)), Le32(b + 12), int32_t(Le32(b + 16))};
}

}  // namespace wire
}  // namespace camfw
