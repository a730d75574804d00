/*
 * Reads zip archives from memory or a file, one entry at a time. Open finds the end record, works
 * out where the archive begins in the input and loads the first directory entry; the calls for
 * details and for extraction then walk the directory by index and check the local header. The
 * handle holds one directory position, one cached description and one open entry. That entry's
 * inflate, key and CRC state lasts between extraction calls, so a large entry can be fetched in
 * pieces.
 */
#include "zip/ZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace tsx {

namespace {

constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kSearchSpan = 65535;
constexpr std::size_t kInputBufferSize = 16384;
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDataDescriptor = 0x8;
// Seconds from the start of 1601 to the start of 1970.
constexpr uint64_t kUnixToFileTime = 11644473600ull;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened first, because p[3] << 24 on a promoted int could reach the sign bit.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Random-access input: a memory block or a file. Reads never go past the
// end; a short read returns the bytes that were there.
class Input {
 public:
  virtual ~Input() = default;
  virtual uint64_t Size() const = 0;
  // False means the read failed; reaching the end is true with a smaller *got, so callers must
  // check both.
  virtual bool Read(uint64_t offset, void* buffer, std::size_t length, std::size_t* got) = 0;
  // The whole range or false.
  bool ReadExact(uint64_t offset, void* buffer, std::size_t length) {
    std::size_t got = 0;
    return Read(offset, buffer, length, &got) && got == length;
  }
};

class MemoryInput : public Input {
 public:
  // Keeps the pointer without copying, so the caller's block must stay valid until the handle is
  // closed.
  MemoryInput(const void* data, std::size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
  uint64_t Size() const override { return m_size; }
  bool Read(uint64_t offset, void* buffer, std::size_t length, std::size_t* got) override {
    *got = 0;
    // Tested first, as m_size - offset below would wrap for an offset past the end.
    if (offset >= m_size) return true;
    *got = std::size_t(std::min<uint64_t>(length, m_size - offset));
    std::memcpy(buffer, m_data + offset, *got);
    return true;
  }

 private:
  const uint8_t* m_data;
  std::size_t m_size;
};

class FileInput : public Input {
 public:
  // Takes over the descriptor and closes it on destruction. A failed fstat leaves size 0, which
  // Open rejects as too short.
  explicit FileInput(int fd) : m_fd(fd) {
    struct stat st {};
    m_size = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
  }
  ~FileInput() override { ::close(m_fd); }
  uint64_t Size() const override { return m_size; }
  bool Read(uint64_t offset, void* buffer, std::size_t length, std::size_t* got) override {
    *got = 0;
    while (*got < length) {
      // pread may deliver less than asked, so the loop goes on from offset + *got until the range
      // is full or the file ends.
      const ssize_t n = ::pread(m_fd, static_cast<uint8_t*>(buffer) + *got, length - *got, off_t(offset + *got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      *got += std::size_t(n);
    }
    return true;
  }

 private:
  int m_fd;
  uint64_t m_size = 0;
};

struct DirectoryEntry {
  uint16_t versionMadeBy, versionNeeded, flags, method, dosTime, dosDate;
  uint32_t crc, compressedSize, uncompressedSize;
  uint16_t nameLength, extraLength, commentLength, disk, internalAttributes;
  uint32_t externalAttributes, localHeaderOffset;
  std::string name;
};

// Traditional PKWARE encryption keys.
struct CryptKeys {
  uint32_t k[3] = {0x12345678, 0x23456789, 0x34567890};
  static uint32_t Crc(uint32_t crc, uint8_t b) { return get_crc_table()[(crc ^ b) & 0xFF] ^ (crc >> 8); }
  // Takes the plain byte, not the encrypted one, and feeds each key into the next, so the order of
  // the three steps matters.
  void Update(uint8_t c) {
    k[0] = Crc(k[0], c);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813 + 1;
    k[2] = Crc(k[2], uint8_t(k[1] >> 24));
  }
  // The key stream depends on every earlier byte: each must pass through here once and in archive
  // order, or all that follow come out wrong.
  uint8_t Decrypt(uint8_t b) {
    const uint32_t t = (k[2] | 2) & 0xFFFF;
    const uint8_t c = uint8_t(b ^ uint8_t((t * (t ^ 1)) >> 8));
    Update(c);
    return c;
  }
};

// The entry being extracted.
struct OpenEntry {
  // -1 means no entry is open, so the next extraction call sets one up.
  int32_t index = -1;
  bool inflating = false;
  // zlib keeps a pointer back to this stream, so it is initialised in place inside the handle and
  // must not move while inflating.
  z_stream z{};
  std::vector<uint8_t> input;
  uint64_t readPosition = 0;     // next compressed byte in the archive
  uint32_t compressedLeft = 0;
  uint32_t uncompressedLeft = 0;
  uint32_t crc = 0;
  uint32_t expectedCrc = 0;
  bool encrypted = false;
  CryptKeys keys;
};

// Counts 100 ns steps. The sum is signed, so times before 1970 work too; t = 0 gives
// 116444736000000000.
uint64_t FileTimeFromUnix(int64_t t) { return uint64_t(t + int64_t(kUnixToFileTime)) * 10000000ull; }

uint64_t FileTimeFromDos(uint16_t dosTime, uint16_t dosDate) {
  std::tm tm{};
  // The date packs year since 1980, month and day: 0x5021 gives 40, 1 and 1, which is 1 January
  // 2020. Seconds are stored halved.
  tm.tm_year = 80 + (dosDate >> 9);
  tm.tm_mon = ((dosDate >> 5) & 0xF) - 1;
  tm.tm_mday = dosDate & 0x1F;
  tm.tm_hour = dosTime >> 11;
  tm.tm_min = (dosTime >> 5) & 0x3F;
  tm.tm_sec = 2 * (dosTime & 0x1F);
  tm.tm_isdst = -1;  // DOS times are local
  const std::time_t t = std::mktime(&tm);
  return t == std::time_t(-1) ? 0 : FileTimeFromUnix(int64_t(t));
}

// Leaves no drive prefix, no leading separator and no climb out of the
// archive's folder at the front of an entry name.
std::string SanitizeName(std::string name) {
  // Passes repeat until one changes nothing, since a cut can expose another prefix:
  // "C:/dir/../D:/x" becomes "D:/x" after the first pass and "x" after the second.
  for (bool changed = true; changed;) {
    changed = false;
    if (name.size() >= 2 && name[1] == ':') {
      name.erase(0, 2);
      changed = true;
    }
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
      name.erase(0, 1);
      changed = true;
    }
    std::size_t cut = std::string::npos;
    for (const char* climb : {"\\..\\", "\\../", "/../", "/..\\"}) cut = std::min(cut, name.find(climb));
    if (cut != std::string::npos) {
      name.erase(0, cut + 4);
      changed = true;
    }
  }
  if (name.size() > 259) name.resize(259);
  return name;
}

}  // namespace

struct ZipHandle {
  uint32_t mode = 1;  // opened for reading
  std::unique_ptr<Input> input;
  uint64_t archiveOffset = 0;  // bytes ahead of the archive
  uint32_t directoryOffset = 0;
  uint32_t directorySize = 0;
  uint16_t entryCount = 0;
  int32_t currentIndex = 0;
  uint64_t currentOffset = 0;  // of the current central directory entry, from the archive start
  DirectoryEntry current{};
  bool haveCached = false;
  ZipEntry cached{};
  OpenEntry open;
  std::string password;
  // Tells an empty password, which is tried, from a null one, which is not.
  bool hasPassword = false;
};

namespace {

// Offsets count from the archive start; archiveOffset turns them into input positions.
ZipResult ReadDirectoryEntry(ZipHandle& h, uint64_t offset, DirectoryEntry& e) {
  uint8_t b[kDirectoryHeaderSize];
  if (!h.input->ReadExact(h.archiveOffset + offset, b, sizeof b) || Le32(b) != kDirectorySignature) return ZipCorrupt;
  e.versionMadeBy = Le16(b + 4);
  e.versionNeeded = Le16(b + 6);
  e.flags = Le16(b + 8);
  e.method = Le16(b + 10);
  e.dosTime = Le16(b + 12);
  e.dosDate = Le16(b + 14);
  e.crc = Le32(b + 16);
  e.compressedSize = Le32(b + 20);
  e.uncompressedSize = Le32(b + 24);
  e.nameLength = Le16(b + 28);
  e.extraLength = Le16(b + 30);
  e.commentLength = Le16(b + 32);
  e.disk = Le16(b + 34);
  e.internalAttributes = Le16(b + 36);
  e.externalAttributes = Le32(b + 38);
  e.localHeaderOffset = Le32(b + 42);
  e.name.resize(e.nameLength);
  if (e.nameLength && !h.input->ReadExact(h.archiveOffset + offset + kDirectoryHeaderSize, e.name.data(), e.nameLength))
    return ZipCorrupt;
  return ZipOk;
}

// Checks the local header against the directory; gives the data's offset
// in the input and the local extra field.
ZipResult CheckLocalHeader(ZipHandle& h, const DirectoryEntry& e, uint64_t* dataOffset, std::vector<uint8_t>* extra) {
  uint8_t b[kLocalHeaderSize];
  const uint64_t at = h.archiveOffset + e.localHeaderOffset;
  if (!h.input->ReadExact(at, b, sizeof b) || Le32(b) != kLocalSignature) return ZipCorrupt;
  const uint16_t flags = Le16(b + 6), method = Le16(b + 8);
  // Only stored (0) and deflated (8) data can be extracted.
  if (method != e.method || (method != 0 && method != 8)) return ZipCorrupt;
  // With a data descriptor the writer did not yet know CRC and sizes when it wrote this header, so
  // they are not compared and the directory's values count.
  if (!(flags & kFlagDataDescriptor) &&
      (Le32(b + 14) != e.crc || Le32(b + 18) != e.compressedSize || Le32(b + 22) != e.uncompressedSize))
    return ZipCorrupt;
  // The local extra field may differ in length from the directory's, so the data offset uses the
  // local one: a header at 1000 with name 5 and extra 28 puts the data at 1000 + 30 + 5 + 28 =
  // 1063.
  const uint16_t nameLength = Le16(b + 26), extraLength = Le16(b + 28);
  if (nameLength != e.nameLength) return ZipCorrupt;
  *dataOffset = at + kLocalHeaderSize + nameLength + extraLength;
  if (extra) {
    extra->resize(extraLength);
    if (extraLength && !h.input->ReadExact(at + kLocalHeaderSize + nameLength, extra->data(), extraLength))
      return ZipReadError;
  }
  return ZipOk;
}

void CloseEntry(ZipHandle& h) {
  // Must come before the reset, which would otherwise lose zlib's memory. The flag is set only
  // after a successful inflateInit2.
  if (h.open.inflating) inflateEnd(&h.open.z);
  h.open = OpenEntry{};
}

// Moves the directory position to entry `index`.
ZipResult SeekEntry(ZipHandle& h, int32_t index) {
  // Directory entries vary in length and can only be walked forwards, so a lower index starts
  // again at the first. Calls in rising order read each entry once.
  if (index < h.currentIndex) {
    h.currentIndex = 0;
    h.currentOffset = h.directoryOffset;
    if (ZipResult r = ReadDirectoryEntry(h, h.currentOffset, h.current); r != ZipOk) return r;
  }
  while (h.currentIndex < index) {
    // An entry with a 5-byte name and neither extra field nor comment moves the offset by 46 + 5 =
    // 51.
    h.currentOffset += kDirectoryHeaderSize + h.current.nameLength + h.current.extraLength + h.current.commentLength;
    if (ZipResult r = ReadDirectoryEntry(h, h.currentOffset, h.current); r != ZipOk) return r;
    ++h.currentIndex;
  }
  return ZipOk;
}

ZipHandle* Open(std::unique_ptr<Input> input, const char* password) {
  // Owned here until the release at the end, so every early return also frees the input and closes
  // its file.
  auto h = std::make_unique<ZipHandle>();
  h->input = std::move(input);
  if (password) {
    h->password = password;
    h->hasPassword = true;
  }
  const uint64_t size = h->input->Size();
  const std::size_t span = std::size_t(std::min<uint64_t>(size, kSearchSpan));
  std::vector<uint8_t> tail(span);
  if (span < kEndOfDirectorySize || !h->input->ReadExact(size - span, tail.data(), span)) return nullptr;

  // The end record nearest the end of the input.
  std::size_t found = std::string::npos;
  // Starts at the last place where a whole record fits and goes down to 0: for a span of 100 the
  // first p tested is 78.
  for (std::size_t p = span - kEndOfDirectorySize + 1; p-- > 0;) {
    if (Le32(&tail[p]) == kEndOfDirectorySignature) {
      found = p;
      break;
    }
  }
  if (found == std::string::npos) return nullptr;
  const uint8_t* e = &tail[found];
  const uint16_t thisDisk = Le16(e + 4), directoryDisk = Le16(e + 6);
  const uint16_t entriesHere = Le16(e + 8), entries = Le16(e + 10);
  h->directorySize = Le32(e + 12);
  h->directoryOffset = Le32(e + 16);
  const uint64_t position = size - span + found;
  // Added in 64 bits, as two 32-bit fields could overflow.
  const uint64_t directoryEnd = uint64_t(h->directoryOffset) + h->directorySize;
  if (thisDisk != 0 || directoryDisk != 0 || entriesHere != entries || position < directoryEnd) return nullptr;
  // The directory is taken to end right at the end record, and any surplus is data ahead of the
  // archive: a record at 1500 with directory offset 1000 and size 300 gives 200. The check above
  // keeps this from wrapping.
  h->archiveOffset = position - directoryEnd;
  h->entryCount = entries;
  h->currentIndex = 0;
  h->currentOffset = h->directoryOffset;
  if (entries > 0 && ReadDirectoryEntry(*h, h->currentOffset, h->current) != ZipOk) return nullptr;
  return h.release();
}

// A failure can leave the open entry half set with its index already in place, so the caller must
// then call CloseEntry, or the next call would continue it.
ZipResult OpenForExtraction(ZipHandle& h, int32_t index) {
  CloseEntry(h);
  if (ZipResult r = SeekEntry(h, index); r != ZipOk) return r;
  const DirectoryEntry& e = h.current;
  uint64_t dataOffset = 0;
  if (ZipResult r = CheckLocalHeader(h, e, &dataOffset, nullptr); r != ZipOk) return r;
  OpenEntry& o = h.open;
  o.index = index;
  o.readPosition = dataOffset;
  o.compressedLeft = e.compressedSize;
  o.uncompressedLeft = e.uncompressedSize;
  o.expectedCrc = e.crc;
  o.input.resize(kInputBufferSize);
  if (e.method == 8) {
    // Negative window bits select raw deflate data, which is how zip stores it, without a zlib
    // header.
    if (inflateInit2(&o.z, -MAX_WBITS) != Z_OK) return ZipInflateError;
    o.inflating = true;
  }
  if (e.flags & kFlagEncrypted) {
    o.encrypted = true;
    if (!h.hasPassword || o.compressedLeft < 12) return ZipPassword;
    // The keys run on without a reset: first the password, then the 12 header bytes, then the
    // entry's data.
    for (char c : h.password) o.keys.Update(uint8_t(c));
    uint8_t header[12];
    if (!h.input->ReadExact(o.readPosition, header, sizeof header)) return ZipReadError;
    for (uint8_t& b : header) b = o.keys.Decrypt(b);
    o.readPosition += 12;
    o.compressedLeft -= 12;
    // The last header byte repeats the top byte of the CRC, or of the DOS time when the CRC was
    // not known yet: CRC 0xAABBCCDD expects 0xAA. A wrong password matches by chance about once in
    // 256; such a case is left to the inflate and CRC checks.
    const uint8_t check = (e.flags & kFlagDataDescriptor) ? uint8_t(e.dosTime >> 8) : uint8_t(e.crc >> 24);
    if (header[11] != check) return ZipPassword;
  }
  return ZipOk;
}

}  // namespace

ZipHandle* ZipOpenMemory(const void* data, std::size_t size, const char* password) {
  if (!data && size) return nullptr;
  return Open(std::make_unique<MemoryInput>(data, size), password);
}

ZipHandle* ZipOpenFile(const char* path, const char* password) {
  if (!path) return nullptr;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return Open(std::make_unique<FileInput>(fd), password);
}

ZipResult ZipGetEntry(ZipHandle* h, int32_t index, ZipEntry* out) {
  if (!h || !out) return ZipBadArgument;
  if (h->mode != 1) return ZipWrongMode;
  // Index -1 asks for the number of entries, returned in the index field.
  if (index == -1) {
    *out = ZipEntry{};
    out->index = h->entryCount;
    return ZipOk;
  }
  if (index < -1 || index >= h->entryCount) return ZipBadArgument;
  // Only the last described entry is cached. A hit leaves an extraction under way untouched, while
  // a miss closes it, so the next extraction call starts that entry from its beginning.
  if (h->haveCached && h->cached.index == index) {
    *out = h->cached;
    return ZipOk;
  }
  CloseEntry(*h);
  if (ZipResult r = SeekEntry(*h, index); r != ZipOk) return r;
  const DirectoryEntry& e = h->current;
  uint64_t dataOffset = 0;
  std::vector<uint8_t> extra;
  if (ZipResult r = CheckLocalHeader(*h, e, &dataOffset, &extra); r != ZipOk) return r;

  ZipEntry z{};
  z.index = index;
  const std::string name = SanitizeName(e.name);
  // The copy brings no terminator; the bytes after it come from the value-initialised z.
  std::memcpy(z.name, name.data(), name.size());

  // The high byte names the system that made the entry. The four listed here carry DOS attribute
  // bits in the low byte; for the others the Unix mode is read from the upper 16 bits. Mode
  // 0100444 (0x81240000) has neither the directory nor the owner-write bit, so it gives archive
  // plus read-only.
  const unsigned host = e.versionMadeBy >> 8;
  if (host == 0 || host == 7 || host == 11 || host == 14) {
    z.attributes = e.externalAttributes & (kZipReadOnly | kZipHidden | kZipSystem | kZipDirectory | kZipArchive);
  } else {
    z.attributes = kZipArchive;
    if (e.externalAttributes & 0x40000000) z.attributes |= kZipDirectory;
    if (!(e.externalAttributes & 0x00800000)) z.attributes |= kZipReadOnly;
  }

  // The DOS time serves for all three, and the extra field below replaces those it carries.
  z.modificationTime = z.accessTime = z.creationTime = FileTimeFromDos(e.dosTime, e.dosDate);
  for (std::size_t p = 0; p + 4 <= extra.size();) {
    const uint16_t id = Le16(&extra[p]), blockSize = Le16(&extra[p + 2]);
    if (id == 0x5455) {
      std::size_t q = p + 4;
      // The block may claim more bytes than the field holds, so its end is cut to the real size.
      const std::size_t end = std::min(extra.size(), p + 4 + blockSize);
      if (q < end) {
        const uint8_t flags = extra[q++];
        uint64_t* targets[3] = {&z.modificationTime, &z.accessTime, &z.creationTime};
        // The times present are packed without gaps: flags 5 means modification then creation
        // time, and the access time keeps its DOS value.
        for (int bit = 0; bit < 3; ++bit) {
          if (!(flags & (1 << bit))) continue;
          if (q + 4 > end) break;
          *targets[bit] = FileTimeFromUnix(int32_t(Le32(&extra[q])));
          q += 4;
        }
      }
      break;
    }
    // Even an empty block moves on by its 4-byte header, so the walk ends.
    p += 4 + std::size_t(blockSize);
  }
  z.compressedSize = int32_t(e.compressedSize);
  z.uncompressedSize = int32_t(e.uncompressedSize);
  // Cached only once everything has succeeded, so a failed call leaves the earlier description in
  // place.
  h->cached = z;
  h->haveCached = true;
  *out = z;
  return ZipOk;
}

ZipResult ZipExtractToMemory(ZipHandle* h, int32_t index, void* buffer, uint32_t size, uint32_t* delivered) {
  if (delivered) *delivered = 0;
  if (!h) return ZipBadArgument;
  if (h->mode != 1) return ZipWrongMode;
  if (index < 0 || index >= h->entryCount || (!buffer && size)) return ZipBadArgument;
  // The same index continues where the last call stopped. With a 40000-byte buffer, a 100000-byte
  // entry gives 40000 and 40000 with ZipMore, then 20000 with ZipOk; a further call starts it
  // anew.
  if (h->open.index != index) {
    if (ZipResult r = OpenForExtraction(*h, index); r != ZipOk) {
      CloseEntry(*h);
      return r;
    }
  }
  OpenEntry& o = h->open;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t filled = 0;
  // Reports the bytes written even on failure. Any result but ZipMore closes the entry, so its
  // progress is lost.
  auto finish = [&](ZipResult r) {
    if (delivered) *delivered = filled;
    if (r != ZipMore) CloseEntry(*h);
    return r;
  };

  while (filled < size && o.uncompressedLeft > 0) {
    const uint32_t want = std::min(size - filled, o.uncompressedLeft);
    if (!o.inflating) {
      // Stored: copy straight from the archive.
      const uint32_t n = std::min(want, o.compressedLeft);
      if (n == 0) return finish(ZipInflateError);
      std::size_t got = 0;
      if (!h->input->Read(o.readPosition, out + filled, n, &got) || got != n) return finish(ZipInflateError);
      // Decryption comes before the CRC, which is taken over the plain data.
      if (o.encrypted)
        for (uint32_t i = 0; i < n; ++i) out[filled + i] = o.keys.Decrypt(out[filled + i]);
      o.readPosition += n;
      o.compressedLeft -= n;
      o.crc = uint32_t(crc32(o.crc, out + filled, n));
      o.uncompressedLeft -= n;
      filled += n;
      continue;
    }
    // Refilled only when zlib has used up the buffer. Unused input stays in the open entry for the
    // next call, which is why the buffer lives there and not on the stack.
    if (o.z.avail_in == 0) {
      const uint32_t n = std::min<uint32_t>(uint32_t(kInputBufferSize), o.compressedLeft);
      if (n == 0) return finish(ZipInflateError);
      std::size_t got = 0;
      if (!h->input->Read(o.readPosition, o.input.data(), n, &got) || got != n) return finish(ZipInflateError);
      if (o.encrypted)
        for (uint32_t i = 0; i < n; ++i) o.input[i] = o.keys.Decrypt(o.input[i]);
      o.readPosition += n;
      o.compressedLeft -= n;
      o.z.next_in = o.input.data();
      o.z.avail_in = n;
    }
    o.z.next_out = out + filled;
    // Capped at the bytes still due, so inflate cannot write past the buffer or the entry's
    // declared size.
    o.z.avail_out = want;
    const int rc = inflate(&o.z, Z_SYNC_FLUSH);
    const uint32_t produced = want - o.z.avail_out;
    o.crc = uint32_t(crc32(o.crc, out + filled, produced));
    o.uncompressedLeft -= produced;
    filled += produced;
    if (rc == Z_STREAM_END) {
      // The stream ended before the declared size was reached.
      if (o.uncompressedLeft != 0) return finish(ZipInflateError);
      break;
    }
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced > 0)) return finish(ZipInflateError);
  }
  if (o.uncompressedLeft > 0) return finish(ZipMore);
  // The whole entry is out; a CRC that disagrees marks it corrupt.
  return finish(o.crc == o.expectedCrc ? ZipOk : ZipCorrupt);
}

ZipResult ZipClose(ZipHandle* h) {
  if (!h) return ZipBadArgument;
  if (h->mode != 1) return ZipWrongMode;
  CloseEntry(*h);
  // Also destroys the input, which closes a file; a memory block stays with the caller.
  delete h;
  return ZipOk;
}

}  // namespace tsx
