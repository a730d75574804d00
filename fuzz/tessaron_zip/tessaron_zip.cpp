// A ZIP archive as a camera serves its zipped description: opened from
// memory (with and without the fixtures' password), every entry listed and
// extracted in pieces into a small buffer.
#include <cstdint>
#include <vector>

#include "zip/ZipReader.h"

namespace {

void ReadAll(const uint8_t* data, std::size_t size, const char* password) {
  tsx::ZipHandle* zip = tsx::ZipOpenMemory(data, size, password);
  if (!zip) return;
  tsx::ZipEntry all;
  if (tsx::ZipGetEntry(zip, -1, &all) == tsx::ZipOk) {
    std::vector<uint8_t> buffer(4096);
    for (int32_t i = 0; i < all.index && i < 64; ++i) {
      tsx::ZipEntry entry;
      if (tsx::ZipGetEntry(zip, i, &entry) != tsx::ZipOk) continue;
      // Bounded: a lying size must not keep the loop going for long.
      for (int piece = 0; piece < 1024; ++piece) {
        uint32_t delivered = 0;
        const tsx::ZipResult r = tsx::ZipExtractToMemory(zip, i, buffer.data(), uint32_t(buffer.size()), &delivered);
        if (delivered > buffer.size()) __builtin_trap();
        if (r != tsx::ZipMore) break;
      }
    }
  }
  tsx::ZipClose(zip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ReadAll(data, size, nullptr);
  ReadAll(data, size, "secret");
  return 0;
}
