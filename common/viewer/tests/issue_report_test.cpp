/*
 * Checks the issue report's text, the address that carries it to the issue page, and the device
 * rows that feed it. The first two tests compare results for fixed input. The last one takes the
 * first device the context finds, so it needs at least one.
 */
#include "viewer/flows/issue_report.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kv2 {
namespace {

const std::string header = "| | |\n|---|---|\n";
const std::string closing = "\nPlease provide a description of the problem";

TEST(issue_report, rows_of_the_sdk_the_system_and_each_device) {
    struct report_case {
        const char* name;
        int version;
        bool debug;
        std::vector<device_info_list> devices;
        std::string expected;
    };
    // Version 25810 is split into 2.58.10, while 9999 is printed whole. Rows of several devices
    // follow one another without a separator.
    const report_case cases[] = {
        {"no device", 25810, false, {},
         header + "|**libkorvane**|2.58.10 RELEASE|\n|**OS**|Linux|\n" + closing},
        {"plain old version", 9999, true, {},
         header + "|**libkorvane**|9999 DEBUG|\n|**OS**|Linux|\n" + closing},
        {"hidden rows left out", 25810, false,
         {{{"Name", "Arvo-D5"}, {"Serial Number", "123"}, {"Product Id", "0B3A"}},
          {{"Debug Op Code", "15"}, {"Physical Port", "/dev/x"}, {"Name", "Second"}}},
         header + "|**libkorvane**|2.58.10 RELEASE|\n|**OS**|Linux|\n|**Name**|Arvo-D5|\n|**Serial Number**|123|\n"
                  "|**Name**|Second|\n" + closing}};
    for (const report_case& c : cases)
        EXPECT_EQ(issue_report_text(c.version, "Linux", c.debug, c.devices), c.expected) << c.name;
}

TEST(issue_report, the_page_takes_the_report_percent_encoded) {
    const std::string address = issue_page_address("|a b|\n");
    EXPECT_EQ(address.substr(0, 8), "https://");
    // Each pipe becomes %7C, the space %20 rather than a plus sign, and the line feed %0A; the
    // letters stay. Only scheme and tail are compared.
    const std::string tail = "/issues/new?body=%7Ca%20b%7C%0A";
    ASSERT_GE(address.size(), tail.size());
    EXPECT_EQ(address.substr(address.size() - tail.size()), tail);
}

TEST(issue_report, the_camera_tells_its_name_and_serial) {
    const context ctx;
    const device_info_list rows = device_info(ctx.query_devices()[0]);
    const auto has = [&](const char* name) {
        return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name && !r.second.empty(); });
    };
    EXPECT_TRUE(has("Name"));
    EXPECT_TRUE(has("Serial Number"));
}

}  // namespace
}  // namespace kv2
