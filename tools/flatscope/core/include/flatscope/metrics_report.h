#pragma once
// The metrics report of a recording ("_depth_metrics.csv"): the device and
// streaming-profile block, the environment (plane-fit distance and ground
// truth), and one row per capture with a column per metric.
#include "flatscope/analysis_result.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kv2::flatscope {

// One capture: the frameset's metric values, when it was taken (ms since the
// recorder started) and its frame number.
struct capture_record {
  std::vector<single_metric_data> samples;
  double time_ms = 0;
  uint64_t frame_number = 0;
};

struct report_environment {
  bool plane_fit_valid = false;
  float distance_mm = 0;  // of the latest analysis
  bool use_ground_truth = false;
  int ground_truth_mm = 0;
};

// (name, units) of each metric column, in registration order.
using report_columns = std::vector<std::pair<std::string, std::string>>;

// The report's text. After the registered columns comes "Plane Fit RMS
// Error mm" with empty units. A cell holds the capture's first sample of
// that name in fixed notation with 4 decimals, or nothing. Numbers always
// use "." as the decimal point.
std::string metrics_report_text(const std::string& device_info, const report_environment& environment,
                                const report_columns& columns, const std::vector<capture_record>& captures);

}  // namespace kv2::flatscope
