#pragma once
// A reader of ZIP archives held in memory or in a file: the central
// directory, entries by index, and extraction of stored and deflated
// entries (with traditional PKWARE decryption) into the caller's buffer.
// Data ahead of the archive (a prefixed archive) is allowed. A handle is
// used by one thread at a time.
#include <cstddef>
#include <cstdint>

namespace tsx {

struct ZipHandle;

enum ZipResult : uint32_t {
  ZipOk = 0,
  ZipNoFile = 0x200,         // no such file, or no archive in the input
  ZipMore = 0x600,           // the buffer is full and the entry has more
  ZipCorrupt = 0x700,        // the archive contradicts itself
  ZipReadError = 0x800,      // the input ended early or could not be read
  ZipPassword = 0x1000,      // wrong or missing password
  ZipBadArgument = 0x10000,  // null handle, or index out of range
  ZipWrongMode = 0x80000,    // the handle was not opened for reading
  ZipInflateError = 0x5000000,
};

// File attribute bits of ZipEntry::attributes.
inline constexpr uint32_t kZipReadOnly = 0x01, kZipHidden = 0x02, kZipSystem = 0x04, kZipDirectory = 0x10,
                          kZipArchive = 0x20;

struct ZipEntry {
  int32_t index = 0;  // for the query with index -1: the number of entries
  char name[260] = {};
  uint32_t attributes = 0;
  // 100-nanosecond intervals since 1601-01-01 UTC.
  uint64_t accessTime = 0;
  uint64_t creationTime = 0;
  uint64_t modificationTime = 0;
  int32_t compressedSize = 0;
  int32_t uncompressedSize = 0;
};

// The memory block must outlive the handle. Both return null on failure.
ZipHandle* ZipOpenMemory(const void* data, std::size_t size, const char* password = nullptr);
ZipHandle* ZipOpenFile(const char* path, const char* password = nullptr);
ZipResult ZipGetEntry(ZipHandle* handle, int32_t index, ZipEntry* entry);
// Fills the buffer with the entry's next bytes; ZipMore when the buffer is
// full and the entry has more (the next call with the same index goes on),
// ZipOk when the entry is complete. `delivered` receives the byte count.
ZipResult ZipExtractToMemory(ZipHandle* handle, int32_t index, void* buffer, uint32_t size,
                             uint32_t* delivered = nullptr);
ZipResult ZipClose(ZipHandle* handle);

}  // namespace tsx
