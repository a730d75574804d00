/*
 * Collects the library version, the OS and the properties of each device into a Markdown table and
 * opens the new-issue page with that text in the address's body parameter.
 */
#include "viewer/flows/issue_report.h"

#include "viewer/core/viewer_state.h"

#include <core/os_helpers.h>
#include <viewer/shell/panel_widgets.h>
#include <core/string_helpers.h>
#include <kvutils/os.h>

namespace kv2 {

namespace {
const char* const new_issue_page = "https://source.korvane.example/korvane/flatscope/issues/new";
}  // namespace

// Rows follow the numeric order of the enum, and get_info is asked only for what the device
// supports.
device_info_list device_info(const device& dev) {
    device_info_list rows;
    for (int i = 0; i < KV2_CAMERA_INFO_COUNT; ++i) {
        const auto info = static_cast<kv2_camera_info>(i);
        if (dev.supports(info)) rows.emplace_back(kv2_camera_info_to_string(info), dev.get_info(info));
    }
    return rows;
}

std::string issue_report_text(int api_version, const std::string& os_name, bool debug_build,
                              const std::vector<device_info_list>& devices) {
    // Markdown needs a header row and a separator before table rows, so the header is left blank.
    std::string report = "| | |\n|---|---|\n";
    report += "|**libkorvane**|" + sdk_version_text(api_version) + (debug_build ? " DEBUG" : " RELEASE") + "|\n";
    report += "|**OS**|" + os_name + "|\n";
    for (const device_info_list& rows : devices)
        for (const auto& [name, value] : rows) {
            // These three rows are left out of the report; the rows of all devices run on in one
            // table.
            if (name == "Debug Op Code" || name == "Physical Port" || name == "Product Id") continue;
            report += "|**" + name + "**|" + value + "|\n";
        }
    report += "\nPlease provide a description of the problem";
    return report;
}

std::string issue_page_address(const std::string& report) {
    // The report holds line breaks, bars and spaces, which must be encoded to survive inside a
    // query string.
    return std::string(new_issue_page) + "?body=" + url_encode(report);
}

void build_issue_report(const std::vector<device_info_list>& devices) {
    kv2_error* e = nullptr;
    const int version = kv2_get_api_version(&e);
    // The error is checked before the version is used.
    error::handle(e);
#ifdef NDEBUG
    const bool debug_build = false;
#else
    const bool debug_build = true;
#endif
    open_url_or_notice(issue_page_address(issue_report_text(version, kvutils::os::os_name(), debug_build, devices)));
}

}  // namespace kv2
