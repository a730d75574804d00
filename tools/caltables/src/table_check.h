#pragma once
// What makes bytes a table of a kind: its whole size, its type at byte 2,
// its body size at byte 4 and the CRC-32 of the body at byte 12.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "caltables/table_kinds.h"

bool IsWholeTable(const TableKind& kind, const uint8_t* bytes, std::size_t size);

// A table read's reply: the whole receive buffer, 4 bytes of reply head
// and then the table.
enum class TableReply {
  kGood,
  kSizeOutOfRange,  // fewer than 4 or more than 8192 bytes
  kNoWholeTable,    // the length it names (in 64 bits) is not the kind's, or the table is not whole
};
TableReply CheckTableReply(const TableKind& kind, const std::vector<uint8_t>& reply);
