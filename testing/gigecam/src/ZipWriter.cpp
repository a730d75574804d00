#include "ZipWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace gigecam {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<uint8_t> RawDeflate(const std::string& content) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::vector<uint8_t> out(deflateBound(&z, uLong(content.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = uInt(content.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

std::vector<uint8_t> MakeZipArchive(const std::string& name, const std::string& content) {
  const std::vector<uint8_t> packed = RawDeflate(content);
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
  const uint32_t dosTime = 0, dosDate = (2024 - 1980) << 9 | 1 << 5 | 1;  // 2024-01-01 00:00

  std::vector<uint8_t> zip;
  Put32(zip, 0x04034b50);  // local file header
  Put16(zip, 20);          // version needed
  Put16(zip, 0);           // flags
  Put16(zip, 8);           // deflated
  Put16(zip, dosTime);
  Put16(zip, dosDate);
  Put32(zip, crc);
  Put32(zip, uint32_t(packed.size()));
  Put32(zip, uint32_t(content.size()));
  Put16(zip, uint32_t(name.size()));
  Put16(zip, 0);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), packed.begin(), packed.end());

  const uint32_t directory = uint32_t(zip.size());
  Put32(zip, 0x02014b50);  // central directory header
  Put16(zip, 3 << 8 | 20);  // made by: Unix
  Put16(zip, 20);
  Put16(zip, 0);
  Put16(zip, 8);
  Put16(zip, dosTime);
  Put16(zip, dosDate);
  Put32(zip, crc);
  Put32(zip, uint32_t(packed.size()));
  Put32(zip, uint32_t(content.size()));
  Put16(zip, uint32_t(name.size()));
  Put16(zip, 0);  // extra
  Put16(zip, 0);  // comment
  Put16(zip, 0);  // disk
  Put16(zip, 0);  // internal attributes
  Put32(zip, 0100644u << 16);  // external attributes: a regular file
  Put32(zip, 0);               // local header offset
  zip.insert(zip.end(), name.begin(), name.end());
  const uint32_t directorySize = uint32_t(zip.size()) - directory;

  Put32(zip, 0x06054b50);  // end of central directory
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, directorySize);
  Put32(zip, directory);
  Put16(zip, 0);
  return zip;
}

}  // namespace gigecam
