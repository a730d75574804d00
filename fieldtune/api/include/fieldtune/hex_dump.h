// Upper-case hexadecimal dump used by the library's progress output: a size
// line, an empty line, a column head, a rule, then 16 bytes a row.
#pragma once

#include <string>
#include "fieldtune/export.h"

namespace FieldtuneAPI {

FIELDTUNE_API std::string HexDump(const unsigned char* bytes, int count);

}  // namespace FieldtuneAPI
