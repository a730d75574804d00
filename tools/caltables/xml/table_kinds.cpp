/*
 * Scans kTableKinds for a type number; null when none matches.
 */
#include "caltables/table_kinds.h"

const TableKind* FindTableKind(int32_t type) {
  for (const TableKind& kind : kTableKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}
