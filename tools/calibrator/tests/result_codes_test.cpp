/*
 * Pins the wording ResultCodeToText gives: one test compares whole strings for chosen codes, line
 * breaks included, and the other checks the prefix of a longer list of codes and that no two share
 * a message.
 */
#include "result_codes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace {

TEST(ResultCodeToText, Table) {
  // Joined directly to the message's full stop, so the text expected for 9906 runs "from
  // device.Please check the device".
  const std::string gold =
      "Please check the device and use Tabwright tool to restore to factory gold settings and try again.\n"
      "check Tabwright tool.\n";
  struct Case {
    int code;
    std::string text;
  };
  // 3104 is the one row without the "Error (n): " prefix. 3103, 0 and -5 pin the fallback for
  // codes that have no text of their own.
  const Case cases[] = {
      {3104, "no device detected, please connect camera to calibrate."},
      {3103, "Error (3103): Unknown"},
      {0, "Error (0): Unknown"},
      {-5, "Error (-5): Unknown"},
      {14, "Error (14): rectification phase was not completed properly. Can't continue to scale phase.\n"},
      {3105, "Error (3105): unable to start Gimbal"},
      {9906, "Error (9906): failed to read coefficient calibration table (0x19) from device." + gold},
      {9905, "Error (9905): rgb calibration table (0x20) on device is not valid, the device may be corrupted." + gold},
      {9902,
       "Error (9902): image resolution in calibration table on device is invalid.\nPlease re-calibrate the device "
       "with latest OEM Calibration Tool and try again.\ncheck Tabwright tool.\n"},
      {9900,
       "Error (9900): calibration coefficient table does not support maximum resolution mode.\nPlease use 1280x720 "
       "resolution instead and try again.\n"},
      {3101,
       "Error (3101): calibration has been cancelled due to timeout! \nIf you prefer, try longer timeout in seconds "
       "using the -timeout option on the command line or the advanced settings in GUI.\nIt's likely the device is "
       "severely shifted and hard for fieldtuner to recover. \nPlease try latest technician calibration tool."},
      {9909, "Error (9909): calibration table update failed.\n"},
      {9951, "Error (9951): intermediate calibration table update failed.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultCodeToText(c.code), c.text) << c.code;
}

TEST(ResultCodeToText, EveryListedCodeHasItsOwnText) {
  const int listed[] = {14,   15,   16,   17,   2000, 2001, 2002, 2003, 2004, 3100, 3101, 3102, 3105, 9900,
                        9901, 9902, 9903, 9904, 9905, 9906, 9907, 9908, 9909, 9950, 9951};
  std::set<std::string> bodies;
  for (int code : listed) {
    const std::string text = ResultCodeToText(code);
    const std::string prefix = "Error (" + std::to_string(code) + "): ";
    // Searching backwards from position 0 can match only at the start. The assertion stops the
    // test here because the substr below relies on the prefix being there.
    ASSERT_EQ(text.rfind(prefix, 0), 0u);
    EXPECT_EQ(text.find("Unknown"), std::string::npos) << code;
    // The prefix is cut off because its number would make every text differ. The set drops
    // duplicates, so two codes with one message leave 24 bodies for the 25 codes.
    bodies.insert(text.substr(prefix.size()));
  }
  EXPECT_EQ(bodies.size(), std::size(listed));
}

}  // namespace
