#include "holder_process.h"
#include "os/child_process.h"
#include "os/module_scan.h"

#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct holder_kind {
  const char* label;
  const char* holder;
  const char* library;
  const char* symbol;  // proves the library loaded
};

// The 64-bit holder loads the built libTessaron.so; the 32-bit one a small
// 32-bit library, as a 64-bit library does not load into a 32-bit process.
std::vector<holder_kind> holder_kinds() {
  std::vector<holder_kind> kinds{{"64-bit", HOLDER64, LIBRARY64, SYMBOL64}};
#ifdef HOLDER32
  kinds.push_back({"32-bit", HOLDER32, PROBE_LIB32, "probe_lib_marker"});
#endif
  return kinds;
}

// Not named by the process id: the tests run in PID namespaces of their own,
// where every test's process has the same one.
class scratch_dir {
 public:
  scratch_dir() : folder_("lockscan"), path_(folder_.path()) {}
  const fs::path& path() const { return path_; }

 private:
  test_support::scratch_folder folder_;
  fs::path path_;
};

os::child_result lockscan(std::vector<std::string> names) {
  names.insert(names.begin(), LOCKSCAN32_BINARY);
  return os::run_child(names, true);
}

TEST(Lockscan32, IsBuiltWithTheChosenWordSize) {
  std::ifstream elf(LOCKSCAN32_BINARY, std::ios::binary);
  char ident[5] = {};
  elf.read(ident, 5);
  ASSERT_EQ(std::string(ident, 4), "\x7f" "ELF");
  EXPECT_EQ(ident[4], LOCKSCAN32_BITS == 32 ? 1 : 2);  // ELFCLASS32 / ELFCLASS64
}

TEST(Lockscan32, NoNameIsAUsageError) {
  const auto r = lockscan({});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.output, "");  // the usage goes to standard error
  FILE* p = ::popen(LOCKSCAN32_BINARY " 2>&1", "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  EXPECT_TRUE(read);
  EXPECT_STREQ(line, "usage: lockscan32 NAME...\n");
}

TEST(Lockscan32, NothingHeldIsStatusZero) {
  const auto r = lockscan({"Tessaron.dll", "Parvex_32bit.dll"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "");
}

// Every kind of holder is found, and only under the exact bare file name.
TEST(Lockscan32, FindsHoldersOfEitherWordSizeByExactName) {
  scratch_dir dir;
  for (const auto& kind : holder_kinds()) {
    SCOPED_TRACE(kind.label);
    holder_process held(kind.holder, kind.library, kind.symbol, dir.path() / kind.label, "Tessaron.dll");
    struct {
      std::vector<std::string> names;
      int status;
    } cases[] = {
        {{"Tessaron.dll"}, 1},
        {{"Parvex.dll", "Parvex_NET.dll", "Tessaron.dll"}, 1},  // only the last is held
        {{"tessaron.dll"}, 0},
        {{"TESSARON.DLL"}, 0},
        {{held.path().string()}, 0},  // a directory in the name never matches
        {{""}, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.names.back());
      const auto r = lockscan(c.names);
      EXPECT_EQ(r.exit_code, c.status);
      EXPECT_EQ(r.output, c.status == 1 ? "Tessaron.dll is in use!\n" : "");
    }
  }
}

TEST(ModuleScan, ListsEachHolderWithItsPidAndPath) {
  scratch_dir dir;
  auto kinds = holder_kinds();
  std::vector<std::unique_ptr<holder_process>> held;
  for (const auto& kind : kinds)
    held.push_back(
        std::make_unique<holder_process>(kind.holder, kind.library, kind.symbol, dir.path() / kind.label, "Parvex.dll"));
  const os::module_scan scan = os::scan_module_holders({"Tessaron.dll", "Parvex.dll"});
  ASSERT_TRUE(scan.taken);
  ASSERT_EQ(scan.holders.size(), held.size());
  for (const auto& h : held) {
    auto it = std::find_if(scan.holders.begin(), scan.holders.end(),
                           [&](const os::module_holder& m) { return m.pid == h->pid(); });
    ASSERT_NE(it, scan.holders.end());
    EXPECT_EQ(it->name, "Parvex.dll");
    EXPECT_EQ(it->path, h->path().string());
  }
}

TEST(ModuleScan, UnreadableProcessListIsNotNoHolder) {
  const os::module_scan scan = os::scan_module_holders({"Tessaron.dll"}, false, "/nonexistent-proc");
  EXPECT_FALSE(scan.taken);
  EXPECT_NE(scan.error.find("/nonexistent-proc"), std::string::npos);
}

TEST(ModuleScan, MapsLineParsing) {
  struct {
    const char* line;
    const char* file;
  } cases[] = {
      {"7f00-7f10 r-xp 00000000 08:01 1234   /usr/lib/libc.so.6", "/usr/lib/libc.so.6"},
      {"7f00-7f10 r-xp 00000000 08:01 1234   /tmp/a dir/Tessaron.dll", "/tmp/a dir/Tessaron.dll"},
      {"7f00-7f10 r-xp 00000000 08:01 1234   /tmp/Tessaron.dll (deleted)", "/tmp/Tessaron.dll"},
      {"7ffd-7ffe rw-p 00000000 00:00 0      [stack]", ""},
      {"7ffd-7ffe rw-p 00000000 00:00 0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(os::mapped_file_of(c.line), c.file) << c.line;
}

}  // namespace
