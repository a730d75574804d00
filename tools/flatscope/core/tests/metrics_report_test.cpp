/*
 * Checks the text of the metrics report without a camera or model: metrics_report_text gets a
 * device block, environment, columns and captures, and returns the whole CSV as one string. The
 * results are compared with a golden file or with literal text, so a change of layout, precision
 * or column order shows up here.
 */
#include "flatscope/metrics_report.h"

#include "flatscope/metrics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <locale>
#include <sstream>

using namespace kv2::flatscope;

namespace {

// A missing golden file reads as an empty string, so the comparison fails instead of stopping the
// run.
std::string golden(const char* name) {
  std::ifstream in(std::string(FLATSCOPE_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The millimetre RMS column is not in this list; the report adds it after the given columns.
report_columns registered_columns() {
  report_columns columns;
  for (const auto& m : depth_metrics) columns.emplace_back(m.name, m.units);
  return columns;
}

const char* const device_block =
    "Device Info:\nType:,Mernak Korvane Arvo-D5\nHW Id:,0B3A\nSerial Num:,123456789\nFirmware Ver:,5.16.0.1\n\n"
    "Streaming profile:\nStream,Format,Resolution,FPS\nDepth,Z16,848x480,30\nInfrared 1,Y8,848x480,30\n";

TEST(MetricsReport, MatchesGoldenFile) {
  const std::vector<capture_record> captures = {
      {{{99.12f, "Fill-Rate"}, {0.0567f, "Subpixel RMS Error"}, {0.1234f, "Plane Fit RMS Error"},
        {1.234f, "Plane Fit RMS Error mm"}, {55.f, "Fill-Rate"}},  // a second sample of a name is not used
       1250.5, 17},
      {{{98.f, "Fill-Rate"}}, 1283.8333333, 18},  // a capture without a plane
      {{{100.f, "Fill-Rate"}, {0.05f, "Subpixel RMS Error"}, {0.1f, "Plane Fit RMS Error"},
        {1.f, "Plane Fit RMS Error mm"}, {0.25f, "Temporal Noise"}},
       1350.0, 20},
  };
  EXPECT_EQ(metrics_report_text(device_block, {}, registered_columns(), captures), golden("metrics_report.csv"));
}

TEST(MetricsReport, EnvironmentValuesAndDecimalPoint) {
  // A global locale with a decimal comma must not reach the report.
  struct comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The locale owns the new facet and deletes it. global() returns the locale it replaced.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new comma));
  report_environment env;
  env.plane_fit_valid = true;
  env.distance_mm = 1000.125f;
  env.use_ground_truth = true;
  env.ground_truth_mm = 990;
  const std::string text = metrics_report_text("", env, {{"Fill-Rate", "%"}}, {{{{97.5f, "Fill-Rate"}}, 3.25, 4}});
  // Restored before the check, so a failure cannot leave the comma locale to later tests.
  std::locale::global(previous);
  EXPECT_EQ(text,
            "\nEnvironment:\nPlane-Fit_distance_mm,1000.125000\nGround-Truth_Distance_mm,990\n\n"
            "Sample Id,Frame #,Timestamp (ms),Fill-Rate %,Plane Fit RMS Error mm ,\n0,4,3.2500,97.5000,,\n");
}

TEST(MetricsReport, NoCapturesGivesHeaderRowsOnly) {
  const std::string text = metrics_report_text(device_block, {}, registered_columns(), {});
  // The golden file has captures, so just its beginning is compared; the check below makes sure
  // the text reaches the last header row.
  EXPECT_EQ(text, golden("metrics_report.csv").substr(0, text.size()));
  const std::string last_header = "Temporal Noise %,Plane Fit RMS Error mm ,\n";
  EXPECT_EQ(text.substr(text.size() - last_header.size()), last_header);
}

}  // namespace
