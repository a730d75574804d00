#include "flatscope/metrics_report.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace kv2::flatscope {

std::string metrics_report_text(const std::string& device_info, const report_environment& environment,
                                const report_columns& columns, const std::vector<capture_record>& captures) {
  std::ostringstream csv;
  csv.imbue(std::locale::classic());
  csv << device_info;

  csv << "\nEnvironment:\nPlane-Fit_distance_mm,";
  if (environment.plane_fit_valid) {
    csv << std::fixed << std::setprecision(6) << environment.distance_mm << std::defaultfloat;
  } else {
    csv << "N/A";
  }
  csv << "\n";
  csv << "Ground-Truth_Distance_mm,";
  if (environment.use_ground_truth) {
    csv << environment.ground_truth_mm;
  } else {
    csv << "N/A";
  }
  csv << "\n";

  report_columns all = columns;
  all.emplace_back("Plane Fit RMS Error mm", "");
  csv << "\nSample Id,Frame #,Timestamp (ms),";
  for (const auto& [name, units] : all) csv << name << " " << units << ",";
  csv << "\n";

  csv << std::fixed << std::setprecision(4);
  for (size_t i = 0; i < captures.size(); ++i) {
    const capture_record& capture = captures[i];
    csv << i << "," << capture.frame_number << "," << capture.time_ms << ",";
    for (const auto& column : all) {
      for (const auto& sample : capture.samples)
        if (sample.name == column.first) {
          csv << sample.value;
          break;
        }
      csv << ",";
    }
    csv << "\n";
  }
  return csv.str();
}

}  // namespace kv2::flatscope
