/*
 * Decides whether bytes are a whole table of an expected kind. A reply has its lengths settled
 * first, then its table part goes through the same check as a table from a file.
 */
#include "table_check.h"

#include "fieldtune/crc32.h"
#include "hw_monitor_packet.h"

namespace {

constexpr uint32_t kHeaderSize = 16;
constexpr std::size_t kMinReply = hwm::kReplyHeadSize, kMaxReply = hwm::kMaxReplySize;

}  // namespace

bool IsWholeTable(const TableKind& kind, const uint8_t* bytes, std::size_t size) {
  // Must come first: the loads below reach byte 15, and `body` would wrap for a size under the
  // 16-byte header.
  if (size != kind.size) return false;
  const uint64_t body = size - kHeaderSize;
  return hwm::LoadLe16(bytes + 2) == kind.type && hwm::LoadLe32(bytes + 4) == body &&
         hwm::LoadLe32(bytes + 12) == FieldtuneAPI::Crc32(bytes + kHeaderSize, (long long)body);
}

TableReply CheckTableReply(const TableKind& kind, const std::vector<uint8_t>& reply) {
  const std::size_t n = reply.size();
  if (n < kMinReply || n > kMaxReply) return TableReply::kSizeOutOfRange;
  const std::size_t head = hwm::kReplyHeadSize;
  if (n < head + kHeaderSize) return TableReply::kNoWholeTable;
  // The camera's own length, in 64 bits so that no value wraps.
  const uint64_t t = uint64_t(hwm::LoadLe32(&reply[head + 4])) + kHeaderSize;
  // The buffer may be longer than head and table together; what follows the table is ignored.
  if (t != kind.size || n < head + t || !IsWholeTable(kind, reply.data() + head, std::size_t(t)))
    return TableReply::kNoWholeTable;
  return TableReply::kGood;
}
