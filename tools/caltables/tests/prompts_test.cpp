// The menu's number conversion, the table-file check and the console
// prompts of the table actions, on files in a temporary folder.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "caltables/table_files.h"
#include "calibration_tables.h"
#include "camera_rig.h"
#include "camfw/factory_calibration.h"
#include "table_check.h"
#include "console_capture.h"

namespace {

using caltables_test::TempFolder;

// Trailing text is dropped and leading blanks are skipped, but a sign must touch its digits: " 2
// word" gives 2 while " - 5" gives 0. A number outside int32_t also gives 0 instead of being
// clamped or wrapped, so 2147483648 reads the same as an empty line.
TEST(Menu, ChoicesAsADecimalConversionReadsThem) {
  const struct {
    const char* line;
    int32_t choice;
  } cases[] = {
      {"3", 3},          {"3abc", 3},       {" 2 word", 2},    {"\t+4", 4},       {"-1", -1},
      {"", 0},           {"abc", 0},        {"+", 0},          {" - 5", 0},       {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},           {"2147483648", 0}, {"99999999999999999999999", 0},
      {"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseChoice(c.line), c.choice) << '"' << c.line << '"';
}

// Table files of every kind: good ones from the factory, and faulty ones.
class TableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const camfw::CalibrationTableSet t = camfw::MakeFactoryTables({});
    coefficients = t.coefficients.bytes();
    depth = t.depth.bytes();
    rgb = t.rgb.bytes();
  }
  // The stream is a temporary, closed at the end of its statement, so the bytes are on disk before
  // the path is returned. A subfolder in `name` has to exist already, since opening a stream
  // creates no folders.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return folder / name;
  }
  void WriteDefaults(const std::string& sub) const {
    std::filesystem::create_directory(folder / sub);
    Write(sub + "/CalibrationCoefficientsTable.bin", coefficients);
    Write(sub + "/DepthCalibrationTable.bin", depth);
    Write(sub + "/RGBCalibrationTable.bin", rgb);
  }

  TempFolder folder;
  std::vector<uint8_t> coefficients, depth, rgb;
  CCalibrationTables tables;
};

TEST_F(TableFiles, OnlyWholeSignedTablesOfTheirKindPass) {
  // Works on its own copy and either cuts or pads with zeros. The coefficients table is 512 bytes,
  // so 513 adds one zero byte: the header still names a 496-byte body while 497 bytes follow the
  // 16-byte header.
  auto resized = [](std::vector<uint8_t> b, std::size_t n) {
    b.resize(n);
    return b;
  };
  // Flips the lowest bit of one byte in a copy. Offset 100 lies in the body, past the 16-byte
  // header, so type and size still match and only the CRC disagrees.
  auto changed = [](std::vector<uint8_t> b, std::size_t at) {
    b[at] ^= 0x01;
    return b;
  };
  // The files are written while this array is being built. Type 255 stands for the XML prompt.
  // Only a wrong extension prints a message here; the other refusals are silent, and the prompt
  // that called the check words them. The depth and colour tables are both 256 bytes long, so the
  // type field is what tells them apart.
  const struct {
    const char* name;
    uint16_t type;
    std::string path;
    bool accepted;
    const char* printed;
  } cases[] = {
      {"coefficients", 25, Write("c.bin", coefficients), true, ""},
      {"depth", 31, Write("d.bin", depth), true, ""},
      {"colour", 32, Write("r.bin", rgb), true, ""},
      {"depth table at the colour prompt", 32, Write("d2.bin", depth), false, ""},
      {"15 bytes", 25, Write("short.bin", resized(coefficients, 15)), false, ""},
      {"size field off by one", 25, Write("size.bin", resized(coefficients, 513)), false, ""},
      {"body changed, CRC kept", 31, Write("crc.bin", changed(depth, 100)), false, ""},
      {"4097 bytes", 25, Write("big.bin", resized(coefficients, 4097)), false, ""},
      {"extension in capitals", 25, Write("c.BIN", coefficients), false, "ERROR! Unsupported file format\n"},
      {"no extension", 25, Write("table", coefficients), false, "ERROR! Unsupported file format\n"},
      {"XML file at a table prompt", 25, Write("t.xml", {'<', '?'}), false, ""},
      {"XML file at the XML prompt", 255, Write("v.xml", {'<', '?'}), true, ""},
      {"table at the XML prompt", 255, Write("c2.bin", coefficients), false, ""},
      {"missing XML file", 255, folder / "none.xml", false, ""},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps one case's message out of the next comparison.
    ConsoleCapture console;
    EXPECT_EQ(tables.CheckTableFile(c.type, c.path), c.accepted) << c.name;
    EXPECT_EQ(console.output(), c.printed) << c.name;
  }
}

TEST_F(TableFiles, TablePromptAsksUntilAcceptedOrEmpty) {
  const std::string good = Write("c.bin", coefficients), wrong = Write("d.bin", depth);
  {
    // The slash binds tighter than the plus, so the first answer is a path inside the folder that
    // already carries its newline. The answers are a missing file, a table of the wrong kind and a
    // good one, giving two different errors and three prompts.
    ConsoleCapture console(folder / "none.bin\n" + wrong + "\n" + good + "\n");
    EXPECT_EQ(tables.AskTablePath("COEFFICIENTS", 25), good);
    EXPECT_EQ(console.output(),
              "\n COEFFICIENTS table path: ERROR! File not found.\n\n"
              " COEFFICIENTS table path: ERROR! The given file is not COEFFICIENTS table or file is not accessible.\n\n"
              " COEFFICIENTS table path: ");
  }
  {
    // An empty line means "skip this table" and comes back as an empty string. The end of the
    // input comes back as nullopt, so a caller can tell a skip from a closed input.
    ConsoleCapture console("\n");
    EXPECT_EQ(tables.AskTablePath("DEPTH", 31), "");
  }
  {
    ConsoleCapture console(folder / "none.bin\n");  // and then the input ends
    EXPECT_EQ(tables.AskTablePath("DEPTH", 31), std::nullopt);
  }
}

TEST_F(TableFiles, OutputPromptTakesOnlyFolders) {
  ConsoleCapture console(folder / "nothing" + "\n" + folder.path() + "\n");
  EXPECT_EQ(tables.AskOutputPath(), folder.path());
  EXPECT_EQ(console.output(), " Output path: ERROR! Directory not found or not accessible.\n\n Output path: ");
  ConsoleCapture ended("");
  EXPECT_EQ(tables.AskOutputPath(), std::nullopt);
}

TEST_F(TableFiles, InputFolderReportsEveryFileEachTime) {
  WriteDefaults("good");
  std::filesystem::create_directory(folder / "mixed");
  // Depth bytes under the coefficients name: the file exists, but its content is of the wrong
  // kind. With no depth file written and a good colour file, one folder yields all three outcomes,
  // and a fault in one file must not stop the report on the rest.
  Write("mixed/CalibrationCoefficientsTable.bin", depth);
  Write("mixed/RGBCalibrationTable.bin", rgb);
  const std::string mixed = folder / "mixed", good = folder / "good";
  ConsoleCapture console(folder / "nothing\n" + mixed + "\n" + good + "\n");
  std::string found;
  ASSERT_TRUE(tables.FindInputTables(found));
  // The accepted folder comes back with a slash added, though none was typed.
  EXPECT_EQ(found, good + "/");
  EXPECT_EQ(console.output(),
            " Input files directory path: ERROR! Directory not found or not accessible.\n\n"
            " Input files directory path: "
            "\nERROR! CalibrationCoefficientsTable.bin is not a table or file is not accessible.\n"
            "ERROR! File DepthCalibrationTable.bin not found.\n"
            "RGBCalibrationTable.bin good\n\n"
            " Input files directory path: "
            "\nCalibrationCoefficientsTable.bin good\n"
            "DepthCalibrationTable.bin good\n"
            "RGBCalibrationTable.bin good\n\n");
}

TEST_F(TableFiles, InputFolderPromptEndsWithTheInput) {
  ConsoleCapture console(folder / "nothing\n");
  std::string found;
  EXPECT_FALSE(tables.FindInputTables(found));
}

TEST_F(TableFiles, SavedIntoTheCurrentFolderShowsTheBareName) {
  // The current folder belongs to the whole process, so it is put back before the first ASSERT,
  // which could leave the test early.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  ConsoleCapture console;
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_TRUE(SaveFile(bytes, 3, true, "x.bin", ""));
  // A missing folder is not created: the save returns false, and the message names the file
  // without its folder.
  EXPECT_FALSE(SaveFile(bytes, 3, true, "y.bin", folder / "absent"));
  std::filesystem::current_path(cwd);
  const std::string out = console.output();
  // "File Saved (YYYY-MM-DD_hh_mm_ss) :x.bin"
  ASSERT_EQ(out.size(), std::strlen("File Saved (2026-01-01_00_00_00) :x.bin\nERROR! While saving file: y.bin\n"))
      << out;
  EXPECT_EQ(out.substr(0, 12), "File Saved (");
  // The time takes 19 characters from offset 12, so its separators sit at 16, 19, 22, 25 and 28,
  // and the closing bracket at 31.
  EXPECT_EQ(out.substr(16, 1) + out.substr(19, 1) + out.substr(22, 1) + out.substr(25, 1) + out.substr(28, 1), "--___");
  EXPECT_EQ(out.substr(31), ") :x.bin\nERROR! While saving file: y.bin\n");
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadWholeFile(folder / "x.bin", back));
  EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(TableFiles, ATableReplyMustHoldTheWholeSignedTableItNames) {
  // The receive buffer: reply head, table, zeros to its end.
  auto reply = [](const std::vector<uint8_t>& table, std::size_t length) {
    // The table starts after a 4-byte head. The resize pads with zeros or cuts: a length of 516
    // just holds the 512-byte table, and 515 loses its last byte.
    std::vector<uint8_t> r{0x15, 0, 0, 0};
    r.insert(r.end(), table.begin(), table.end());
    r.resize(length, 0);
    return r;
  };
  // Overwrites the body size at offset 4 of the table. With 0xFFFFFFF0, adding the 16-byte header
  // in 32 bits gives 0, which would slip past a plain length comparison.
  auto bodySize = [](std::vector<uint8_t> table, uint32_t size) {
    std::memcpy(&table[4], &size, 4);
    return table;
  };
  std::vector<uint8_t> cut = coefficients;
  // Keeps the header and the first 80 body bytes. Type and size still look right, so the CRC has
  // to reveal the loss.
  std::fill(cut.begin() + 96, cut.end(), 0);  // a reply that stopped early
  const TableKind& c = kTableKinds[0];
  const struct {
    const char* name;
    const TableKind& kind;
    std::vector<uint8_t> reply;
    TableReply result;
  } cases[] = {
      {"whole coefficients", c, reply(coefficients, 1028), TableReply::kGood},
      {"whole colour table", kTableKinds[2], reply(rgb, 1028), TableReply::kGood},
      {"exactly the table", c, reply(coefficients, 516), TableReply::kGood},
      {"3 bytes", c, reply({}, 3), TableReply::kSizeOutOfRange},
      {"9000 bytes", c, reply(coefficients, 9000), TableReply::kSizeOutOfRange},
      {"8192 bytes", c, reply(coefficients, 8192), TableReply::kGood},
      {"one byte short", c, reply(coefficients, 515), TableReply::kNoWholeTable},
      {"a size that wraps in 32 bits", c, reply(bodySize(coefficients, 0xFFFFFFF0u), 1028), TableReply::kNoWholeTable},
      {"another kind's size", c, reply(bodySize(coefficients, 240), 1028), TableReply::kNoWholeTable},
      {"the depth table asked as colour", kTableKinds[2], reply(depth, 1028), TableReply::kNoWholeTable},
      {"cut short, zeros after", c, reply(cut, 1028), TableReply::kNoWholeTable},
      {"an error code", c, reply({}, 1028), TableReply::kNoWholeTable},
  };
  for (const auto& k : cases) EXPECT_EQ(CheckTableReply(k.kind, k.reply), k.result) << k.name;
}

}  // namespace
