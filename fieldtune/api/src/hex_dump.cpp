#include "fieldtune/hex_dump.h"

#include <iomanip>
#include <sstream>

namespace FieldtuneAPI {

std::string HexDump(const unsigned char* bytes, int count) {
  std::ostringstream out;
  out << "buffer size: " << count << " bytes" << '\n';
  out << std::uppercase << std::hex << std::setfill('0');
  out << '\n' << "Offset (h)";
  for (int k = 0; k < 16; ++k) out << ' ' << std::setw(2) << k;
  out << '\n' << std::string(58, '-');
  const int rows = (bytes == nullptr || count < 0) ? 0 : count % 65536;
  for (int i = 0; i < rows; ++i) {
    if (i % 16 == 0) out << '\n' << std::setw(6) << i << " ==>";
    out << ' ' << std::setw(2) << static_cast<unsigned>(bytes[i]);
  }
  out << "\n\n";
  return out.str();
}

}  // namespace FieldtuneAPI
