// The ZIP reader against archives made by Info-ZIP `zip` and Python's
// zipfile (tests/fixtures/make_zip_fixtures.py).
#include "zip/ZipReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tsx {
namespace {

// Checks the ZIP reader by opening fixture archives from a file or a memory block, finding entries
// by name and comparing the extracted bytes with reference files. Zip owns each handle, IndexOf
// turns a name into an index, and ExtractAll repeats the extraction call until the reader reports
// something other than ZipMore. Later cases feed the reader wrong passwords, bad arguments, cut
// archives and flipped bytes, and expect a refusal or an error result.
std::string Fixture(const std::string& name) { return std::string(TSX_ZIP_FIXTURES) + "/" + name; }

// A file that can't be opened gives an empty vector rather than an error, so a missing fixture
// shows up only in a later check.
std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// unique_ptr skips its deleter for a null pointer, so a failed open never reaches ZipClose.
struct Closer {
  void operator()(ZipHandle* h) const { ZipClose(h); }
};
using Zip = std::unique_ptr<ZipHandle, Closer>;

// Extracts a whole entry in pieces of `chunk` bytes.
ZipResult ExtractAll(ZipHandle* h, int index, std::vector<uint8_t>& out, uint32_t chunk = 65536,
                     int* calls = nullptr) {
  out.clear();
  std::vector<uint8_t> buffer(chunk);
  for (int n = 1;; ++n) {
    uint32_t got = 0;
    // The arguments are the same on every pass: the handle keeps the position within the entry,
    // and ZipMore means that another call continues from there.
    const ZipResult r = ZipExtractToMemory(h, index, buffer.data(), chunk, &got);
    // Appended before the result is looked at, so the last piece, which comes with ZipOk, is kept,
    // as is whatever was delivered before an error.
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    if (calls) *calls = n;
    if (r != ZipMore) return r;
  }
}

int IndexOf(ZipHandle* h, const std::string& name) {
  ZipEntry count;
  // Index -1 asks for the archive as a whole: the number of entries comes back in the index field.
  ZipGetEntry(h, -1, &count);
  for (int i = 0; i < count.index; ++i) {
    ZipEntry e;
    if (ZipGetEntry(h, i, &e) == ZipOk && name == e.name) return i;
  }
  // No entry has index -1, and extraction refuses it with ZipBadArgument, so a name that isn't
  // found can't pass for a real entry.
  return -1;
}

TEST(ZipReader, ReadsEveryKindOfArchive) {
  const auto big = Slurp(Fixture("big.bin"));
  const auto xml = Slurp(Fixture("desc.xml"));
  ASSERT_EQ(big.size(), 10000u);
  struct Case {
    const char* archive;
    const char* password;
    int entries;
  } cases[] = {
      {"stored.zip", nullptr, 2},     {"deflated.zip", nullptr, 4},  {"descriptor.zip", nullptr, 2},
      {"comment.zip", nullptr, 1},    {"prefixed.zip", nullptr, 4},  {"encrypted.zip", "secret", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // Read outside the inner loop so that the block outlives the handle opened on it.
    const auto bytes = Slurp(Fixture(c.archive));
    for (bool fromFile : {false, true}) {
      Zip zip(fromFile ? ZipOpenFile(Fixture(c.archive).c_str(), c.password)
                       : ZipOpenMemory(bytes.data(), bytes.size(), c.password));
      ASSERT_TRUE(zip) << (fromFile ? "file" : "memory");
      ZipEntry count;
      ASSERT_EQ(ZipGetEntry(zip.get(), -1, &count), ZipOk);
      EXPECT_EQ(count.index, c.entries);
      std::vector<uint8_t> out;
      const int x = IndexOf(zip.get(), "desc.xml");
      ASSERT_GE(x, 0);
      ZipEntry e;
      ASSERT_EQ(ZipGetEntry(zip.get(), x, &e), ZipOk);
      EXPECT_EQ(e.uncompressedSize, int32_t(xml.size()));
      ASSERT_EQ(ExtractAll(zip.get(), x, out), ZipOk);
      EXPECT_EQ(out, xml);
      const int b = IndexOf(zip.get(), "big.bin");
      // Not every archive holds big.bin; where it is missing, only desc.xml is compared.
      if (b >= 0) {
        ASSERT_EQ(ExtractAll(zip.get(), b, out, 4096), ZipOk);
        EXPECT_EQ(out, big);
      }
    }
  }
}

TEST(ZipReader, ExtractsALargeEntryPieceByPiece) {
  for (const char* archive : {"stored.zip", "deflated.zip", "encrypted-stored.zip"}) {
    SCOPED_TRACE(archive);
    // The password is given for the unencrypted archives too, and must not disturb their
    // extraction.
    Zip zip(ZipOpenFile(Fixture(archive).c_str(), "secret"));
    ASSERT_TRUE(zip);
    const int b = IndexOf(zip.get(), "big.bin");
    std::vector<uint8_t> out;
    int calls = 0;
    EXPECT_EQ(ExtractAll(zip.get(), b, out, 4096, &calls), ZipOk);
    // 10000 bytes in pieces of 4096 are 4096 + 4096 + 1808. The third call already returns ZipOk,
    // with no empty call after it.
    EXPECT_EQ(calls, 3);  // ZipMore, ZipMore, ZipOk
    EXPECT_EQ(out, Slurp(Fixture("big.bin")));
  }
}

TEST(ZipReader, EntryRecords) {
  Zip zip(ZipOpenFile(Fixture("deflated.zip").c_str()));
  ASSERT_TRUE(zip);
  // Unix hosts: read-only from the owner's write bit, directory from the mode.
  struct Case {
    const char* name;
    uint32_t attributes;
  } cases[] = {
      {"desc.xml", kZipArchive},
      {"ro.txt", kZipArchive | kZipReadOnly},
      {"dir/", kZipArchive | kZipDirectory},
  };
  for (const Case& c : cases) {
    const int i = IndexOf(zip.get(), c.name);
    ASSERT_GE(i, 0) << c.name;
    ZipEntry e;
    ASSERT_EQ(ZipGetEntry(zip.get(), i, &e), ZipOk);
    EXPECT_EQ(e.index, i);
    EXPECT_EQ(e.attributes, c.attributes) << c.name;
    // The extended timestamp of the local header: modification and access.
    EXPECT_EQ(e.modificationTime, (1700000000ull + 11644473600ull) * 10000000ull) << c.name;
    // Times count 100 ns units from 1601, and 11644473600 is the number of seconds from there to
    // 1970. Access is 100 s after modification, so swapped fields would fail.
    EXPECT_EQ(e.accessTime, (1700000100ull + 11644473600ull) * 10000000ull) << c.name;
  }
  ZipEntry e;
  ASSERT_EQ(ZipGetEntry(zip.get(), IndexOf(zip.get(), "big.bin"), &e), ZipOk);
  EXPECT_EQ(e.uncompressedSize, 10000);
  EXPECT_LT(e.compressedSize, 10000);
}

TEST(ZipReader, SanitisesNames) {
  Zip zip(ZipOpenFile(Fixture("names.zip").c_str()));
  ASSERT_TRUE(zip);
  const char* expected[] = {"file.xml", "abs/name", "..\\x", "c.txt"};
  for (int i = 0; i < 4; ++i) {
    ZipEntry e;
    ASSERT_EQ(ZipGetEntry(zip.get(), i, &e), ZipOk);
    EXPECT_STREQ(e.name, expected[i]);
  }
  // Going back to an earlier index restarts the directory walk.
  ZipEntry e;
  ASSERT_EQ(ZipGetEntry(zip.get(), 1, &e), ZipOk);
  EXPECT_STREQ(e.name, "abs/name");
  std::vector<uint8_t> out;
  // The walk last stood at entry 1, so this also checks that extraction goes back to an earlier
  // entry. The path here is the entry's content, which stays as stored while the name is reduced
  // to file.xml.
  ASSERT_EQ(ExtractAll(zip.get(), 0, out), ZipOk);
  EXPECT_EQ(std::string(out.begin(), out.end()), "C:\\dir\\..\\file.xml");
}

TEST(ZipReader, Passwords) {
  struct Case {
    const char* password;
    ZipResult result;
  } cases[] = {{nullptr, ZipPassword}, {"wrong", ZipPassword}, {"secret", ZipOk}};
  for (const Case& c : cases) {
    Zip zip(ZipOpenFile(Fixture("encrypted.zip").c_str(), c.password));
    // Opening succeeds even with no password or a wrong one; the refusal comes only from the
    // extraction.
    ASSERT_TRUE(zip);
    std::vector<uint8_t> out;
    EXPECT_EQ(ExtractAll(zip.get(), IndexOf(zip.get(), "desc.xml"), out), c.result)
        << (c.password ? c.password : "none");
  }
}

TEST(ZipReader, RefusesBadArgumentsAndNonArchives) {
  EXPECT_EQ(ZipOpenFile(Fixture("missing.zip").c_str()), nullptr);
  EXPECT_EQ(ZipOpenFile(Fixture("desc.xml").c_str()), nullptr);
  const uint8_t junk[100] = {};
  EXPECT_EQ(ZipOpenMemory(junk, sizeof junk), nullptr);
  EXPECT_EQ(ZipOpenMemory(junk, 0), nullptr);
  EXPECT_EQ(ZipClose(nullptr), ZipBadArgument);
  ZipEntry e;
  EXPECT_EQ(ZipGetEntry(nullptr, 0, &e), ZipBadArgument);

  Zip zip(ZipOpenFile(Fixture("single.zip").c_str()));
  ASSERT_TRUE(zip);
  // The archive has one entry, so 1 is the first index past the end. Below zero, -1 is the count
  // query, which makes -2 the first value refused here; extraction has no such query and refuses
  // -1 as well.
  EXPECT_EQ(ZipGetEntry(zip.get(), 1, &e), ZipBadArgument);
  EXPECT_EQ(ZipGetEntry(zip.get(), -2, &e), ZipBadArgument);
  uint8_t buffer[16];
  EXPECT_EQ(ZipExtractToMemory(zip.get(), 1, buffer, sizeof buffer), ZipBadArgument);
  EXPECT_EQ(ZipExtractToMemory(zip.get(), -1, buffer, sizeof buffer), ZipBadArgument);
}

// A cut archive fails to open unless only its comment was cut, and no
// read goes past the block (each cut lives in a heap block of exactly its
// size; ASan watches).
TEST(ZipReader, TruncatedArchivesFailCleanly) {
  for (const char* archive : {"deflated.zip", "stored.zip", "descriptor.zip", "comment.zip"}) {
    SCOPED_TRACE(archive);
    const auto whole = Slurp(Fixture(archive));
    const auto xml = Slurp(Fixture("desc.xml"));
    // The end record starts 22 bytes plus the comment before the end.
    std::size_t record = whole.size() - 22;
    // Walks back from the last place the record could start until its signature matches. Without a
    // comment the first probe hits; with one, it takes a step for each comment byte.
    while (!(whole[record] == 0x50 && whole[record + 1] == 0x4B && whole[record + 2] == 5 && whole[record + 3] == 6))
      --record;
    for (std::size_t keep = 0; keep < whole.size(); ++keep) {
      std::unique_ptr<uint8_t[]> block(new uint8_t[keep ? keep : 1]);
      std::copy(whole.begin(), whole.begin() + keep, block.get());  // the end cut off
      Zip zip(ZipOpenMemory(block.get(), keep));
      // Without a comment, record + 22 is the full size, so every cut must fail. With a 10-byte
      // comment, the ten longest cuts would still open.
      ASSERT_EQ(bool(zip), keep >= record + 22) << "first " << keep;
      if (zip) {
        std::vector<uint8_t> out;
        EXPECT_EQ(ExtractAll(zip.get(), IndexOf(zip.get(), "desc.xml"), out), ZipOk);
        EXPECT_EQ(out, xml);
      }
      // This overwrites the block that zip may still be reading, so the extraction above has to
      // come first. With a long enough tail the end record is intact, yet the archive must be
      // refused because data before it is gone.
      std::copy(whole.end() - keep, whole.end(), block.get());  // the front cut off
      Zip front(ZipOpenMemory(block.get(), keep));
      EXPECT_FALSE(front) << "last " << keep;
    }
  }
}

TEST(ZipReader, DamagedDataIsReported) {
  for (const char* archive : {"deflated.zip", "stored.zip"}) {
    SCOPED_TRACE(archive);
    std::vector<uint8_t> bytes = Slurp(Fixture(archive));
    Zip intact(ZipOpenMemory(bytes.data(), bytes.size()));
    ASSERT_TRUE(intact);
    std::vector<uint8_t> out;
    // Proves that entry 0 is readable before the damage, so the later failure can come only from
    // the flipped bytes.
    ASSERT_EQ(ExtractAll(intact.get(), 0, out), ZipOk);
    // Overwrite bytes inside the first entry's data.
    for (std::size_t i = 80; i < 280; ++i) bytes[i] ^= 0x5A;
    Zip zip(ZipOpenMemory(bytes.data(), bytes.size()));
    // The damage lies in the entry's data, so opening still works and the error appears on
    // extraction.
    ASSERT_TRUE(zip);
    const ZipResult r = ExtractAll(zip.get(), 0, out);
    // Damaged deflate data may stop the decoder or decode to other bytes, so either error is
    // accepted.
    EXPECT_TRUE(r == ZipInflateError || r == ZipCorrupt) << std::hex << r;
  }
}

}  // namespace
}  // namespace tsx
