/*
 * Checks five status maps against one table: each row pairs a map with its expected codes, and a
 * single loop runs them all, so a new calibrator needs only another row.
 */
#include "fieldtune/status_codes.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace FieldtuneAPI {
namespace {

struct MapCase {
  const char* calibrator;
  std::function<int32_t(int)> map;
  std::vector<int32_t> codes;  // code of status 0, 1, 2, ...
};

TEST(StatusMaps, TranslateEachCalibratorsStatusesAndRejectUnknownOnes) {
  const MapCase cases[] = {
      {"targetless", MapTargetlessStatus, {0, 1001, 1008, 1002, 1009, 1010, 1007}},
      {"targeted", MapTargetedStatus,
       {0, 1001, 1020, 1003, 1004, 1005, 6, 1011, 1012, 1013, 1002, 12, 4, 13, 10, 11, 1014}},
      {"colour", MapColourStatus,
       {0, 1001, 1002, 1003, 1004, 1015, 1005, 1016, 1017, 1018, 6, 1011, 1012, 1002, 12, 1019, 1014}},
      {"parameter writer", MapParameterWriteStatus, {0, 2000, 2001, 2002, 2003}},
      {"parameter reader", MapParameterReadStatus, {0, 2000, 2004}},
  };
  for (const MapCase& c : cases) {
    for (size_t s = 0; s < c.codes.size(); ++s) EXPECT_EQ(c.map(int(s)), c.codes[s]) << c.calibrator << " " << s;
    // The first number past the list must be unknown: the parameter reader lists 3 codes, so 3
    // gives 9999. A status added to a map without its code here fails.
    EXPECT_EQ(c.map(int(c.codes.size())), 9999) << c.calibrator;
    EXPECT_EQ(c.map(-1), 9999) << c.calibrator;
  }
}

}  // namespace
}  // namespace FieldtuneAPI
