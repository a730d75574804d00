/*
 * Checks the console helpers against exact output, for address parsing and formatting, the printed
 * blocks, yes/no questions, line input and line ends. Tests that print or read create a
 * ConsoleCapture, which swaps the buffers of std::cin and std::cout for strings until it is
 * destroyed. The larger tests run a table of cases and stream the case's text into the failure
 * message, so that a failing row can be found.
 */
#include "console_select/console_io.h"

#include <gtest/gtest.h>

#include "console_capture.h"

namespace {

// Packs the octets with the first one in the top byte, the layout ParseIpAddress and
// FormatIpAddress use.
constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

struct ParseCase {
  const char* text;
  bool check;
  bool ok;
  // Compared only when ok is true; refused rows carry 0 as a filler.
  std::uint32_t address;
};

// The rows pin the edges of the host check: 223 passes while 0, 127 and 224 are refused, and the
// same three pass once the check is off. Leading zeros are read as decimal, so "001" is 1.
TEST(ParseIpAddress, AcceptsFourDottedOctetsAndTheHostCheckRefusesReservedFirstOctets) {
  const ParseCase cases[] = {
      {"192.168.1.10", true, true, Ip(192, 168, 1, 10)},
      {"0.1.2.3", true, false, 0},
      {"0.1.2.3", false, true, Ip(0, 1, 2, 3)},
      {"127.0.0.1", true, false, 0},
      {"127.0.0.1", false, true, Ip(127, 0, 0, 1)},
      {"224.0.0.1", true, false, 0},
      {"224.0.0.1", false, true, Ip(224, 0, 0, 1)},
      {"223.255.255.255", true, true, Ip(223, 255, 255, 255)},
      {"0.0.0.0", false, true, 0},
      {"255.255.0.0", false, true, Ip(255, 255, 0, 0)},
      {"256.1.1.1", false, false, 0},
      {"1.2.3.256", false, false, 0},
      {"1.2.3", false, false, 0},
      {"1.2.3.4.5", false, false, 0},
      {" 1.2.3.4", false, false, 0},
      {"1.2.3.4 ", false, false, 0},
      {"12345678901.1.1.1", false, false, 0},
      {"1.2.3-4", false, false, 0},  // dots only
      {"1..3.4", false, false, 0},
      {"", false, false, 0},
      {"a.b.c.d", false, false, 0},
      {"001.002.003.004", true, true, Ip(1, 2, 3, 4)},
  };
  for (const auto& c : cases) {
    // A marker that no accepted row produces. Finding it unchanged after a refusal proves that the
    // function leaves the caller's address alone.
    std::uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(ParseIpAddress(c.text, out, c.check), c.ok) << c.text << " check=" << c.check;
    EXPECT_EQ(out, c.ok ? c.address : 0xDEADBEEF) << c.text;
  }
}

TEST(AddressFormatting, DottedDecimalAndUpperCaseColonMac) {
  EXPECT_EQ(FormatIpAddress(0), "0.0.0.0");
  EXPECT_EQ(FormatIpAddress(Ip(192, 168, 1, 10)), "192.168.1.10");
  EXPECT_EQ(FormatIpAddress(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(FormatMacAddress(0), "00:00:00:00:00:00");
  EXPECT_EQ(FormatMacAddress(0x001A2B3C4D5Eull), "00:1A:2B:3C:4D:5E");
  // The upper 16 bits of the value, FFFF here, must not show up in the text.
  EXPECT_EQ(FormatMacAddress(0xFFFFABCDEF010203ull), "AB:CD:EF:01:02:03");  // only 48 bits
}

TEST(IsHexString, EveryCharacterAHexDigit) {
  // Callers that need at least one digit have to test for an empty text themselves.
  EXPECT_TRUE(IsHexString(""));
  EXPECT_TRUE(IsHexString("0a1B"));
  EXPECT_TRUE(IsHexString("00A1B2C3D4E5"));
  // The "0x" prefix is refused because x is not a hex digit.
  EXPECT_FALSE(IsHexString("0x1"));
  EXPECT_FALSE(IsHexString("12 34"));
  EXPECT_FALSE(IsHexString("g"));
}

TEST(ConsoleBlocks, BannerIpSettingsAndCheckbox) {
  ConsoleCapture console;
  // The underline must match the whole heading: 25 characters of title, 7 of version and 4 of "
  // (v" and ")" make 36.
  PrintTitleBanner("OLVARA Camera Set IP Tool", "2.3.1.0");
  PrintIpSettings(0, 0, 0);
  // One non-zero value is enough to switch all three lines from dashes to addresses.
  PrintIpSettings(0, 0, Ip(10, 0, 0, 1));
  PrintCheckboxLine("DHCP", true);
  PrintCheckboxLine("LLA", false);
  EXPECT_EQ(console.output(),
            "\nOLVARA Camera Set IP Tool (v2.3.1.0)\n====================================\n\n"
            "|  Address        -\n"
            "|  Subnet Mask    -\n"
            "|  Gateway        -\n"
            "|  Address        0.0.0.0\n"
            "|  Subnet Mask    0.0.0.0\n"
            "|  Gateway        10.0.0.1\n"
            "| [X] DHCP\n"
            "| [ ] LLA\n");
}

TEST(ConsoleBlocks, LongIpFieldNameIsNotCut) {
  ConsoleCapture console;
  // The name has 22 characters and the padded field only 4 + 4 = 8, so the address follows without
  // a blank.
  PrintIpField("A very long field name", Ip(1, 2, 3, 4), 4);
  EXPECT_EQ(console.output(), "|  A very long field name1.2.3.4\n");
}

struct AskCase {
  const char* input;
  bool defaultYes;
  bool answer;
  const char* output;
};

TEST(AskYesNo, AcceptsOneLetterOrEmptyAndRepeatsSilentlyOtherwise) {
  const AskCase cases[] = {
      {"\n", true, true, "Rescan? [Y/n]\n"},
      {"\n", false, false, "Rescan? [y/N]\n"},
      {"Y\n", false, true, "Rescan? [y/N]\n"},
      {"N\n", true, false, "Rescan? [Y/n]\n"},
      {"yes\nn\n", true, false, "Rescan? [Y/n]\nInvalid input!\n"},
      {"\r\n", false, false, "Rescan? [y/N]\n"},  // a CR LF line end is one empty line
      {"", true, false, "Rescan? [Y/n]\n"},       // end of input answers no
      {"maybe", true, false, "Rescan? [Y/n]\nInvalid input!\n"},
  };
  for (const auto& c : cases) {
    // A new capture for each row keeps unread input and earlier output out of the next one. For
    // "maybe" the loop reads the unterminated line, refuses it, then meets the end of input and
    // answers no in spite of the default.
    ConsoleCapture console(c.input);
    EXPECT_EQ(AskYesNo("Rescan?", c.defaultYes), c.answer) << c.input;
    EXPECT_EQ(console.output(), c.output) << c.input;
  }
}

TEST(ConsoleInput, LinesLoseTheirEndAndEndOfInputIsReported) {
  ConsoleCapture console("one\ntwo\nthree");
  std::string line;
  EXPECT_TRUE(ReadConsoleLine(line));
  EXPECT_EQ(line, "one");
  EXPECT_TRUE(ReadConsoleLine(line));
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(ReadConsoleLine(line));
  EXPECT_EQ(line, "three");
  // Reading "three" reached the end without failing, so the input does not count as ended until
  // the next read comes back empty.
  EXPECT_FALSE(ConsoleInputEnded());
  EXPECT_FALSE(ReadConsoleLine(line));
  EXPECT_TRUE(ConsoleInputEnded());
  EXPECT_FALSE(ReadConsoleChar());
}

TEST(ConsoleInput, WaitForEnterTakesOneCharacter) {
  ConsoleCapture console("\nrest");
  WaitForEnter();
  EXPECT_EQ(console.output(), "Press Enter to continue ...\n");
  // Only the line feed was taken; whatever follows stays for the next reader.
  EXPECT_EQ(console.rest(), "rest");
}

// Every line end a text carries goes to the console as one "\n", whichever
// order its pair had; a lone carriage return (a line rewritten in place)
// stays.
TEST(PlatformLineEnds, EachLineEndPairBecomesOneLineFeed) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"Enabled\r\n", "Enabled\n"},
      {"Invaild IP format!\n\r", "Invaild IP format!\n"},
      {"\r\n\r\n\tx\r\n", "\n\n\tx\n"},
      {"a\nb\n", "a\nb\n"},
      {"50 %\r60 %\r", "50 %\r60 %\r"},
      {"\r\n\r", "\n\r"},
      {"", ""},
  };
  // Each text is checked twice, on the conversion itself and through ConsoleWrite, so a write that
  // bypassed the conversion would fail too.
  for (const auto& c : cases) {
    EXPECT_EQ(WithPlatformLineEnds(c.text), c.written) << c.text;
    ConsoleCapture console;
    ConsoleWrite(c.text);
    EXPECT_EQ(console.output(), c.written) << c.text;
  }
  ConsoleCapture console;
  PrintConsole("Enabled", true);
  // Without the line-end flag the text stays open, as a prompt needs when the answer is typed
  // behind it.
  PrintConsole(" Input: ", false);
  EXPECT_EQ(console.output(), "Enabled\n Input: ");
}

}  // namespace
