// The issue report: a Markdown table of the SDK version, the operating system
// and the camera information of every connected device, opened as the body
// of a new issue on the project's issue tracker.
#pragma once

#include <kvwrap/kvwrap.h>

#include <string>
#include <utility>
#include <vector>

namespace kv2 {

// One device's information rows, (name, value), in the panel's order.
using device_info_list = std::vector<std::pair<std::string, std::string>>;

// The rows of every camera information the device supports.
device_info_list device_info(const device& dev);

// The report text. Rows named "Debug Op Code", "Physical Port" and
// "Product Id" are left out.
std::string issue_report_text(int api_version, const std::string& os_name, bool debug_build,
                              const std::vector<device_info_list>& devices);

// The tracker's new-issue page with the report as its "body" parameter.
std::string issue_page_address(const std::string& report);

// Builds the report of the devices and opens the page in the web browser;
// a page that cannot be opened waits for draw_unopened_page.
void build_issue_report(const std::vector<device_info_list>& devices);

}  // namespace kv2
