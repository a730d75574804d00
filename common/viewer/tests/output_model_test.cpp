// The output model's bounded log and its firmware-log thread over the
// simulated camera's firmware logs.
#include "viewer/toasts/output_model.h"

#include <core/config_file.h>
#include "camera.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

namespace kv2 {
namespace {

TEST(output_log, keeps_the_newest_hundred_lines_and_ignores_empty_ones) {
    output_model out;
    out.add_log(1, "", 0, "");
    EXPECT_TRUE(out.entries().empty());
    EXPECT_FALSE(out.new_log);
    for (int i = 1; i <= 101; ++i) out.add_log(1, "f.cpp", i, "line " + std::to_string(i));
    const auto entries = out.entries();
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.front().text, "line 2");
    EXPECT_EQ(entries.back().text, "line 101");
    EXPECT_EQ(entries.back().line, 101);
    EXPECT_EQ(entries.back().file, "f.cpp");
    EXPECT_EQ(entries.back().time.size(), 8u);
    EXPECT_FALSE(entries.back().selected);
    EXPECT_TRUE(out.new_log);
}

// Eight writers add 400 lines, four times the bound. Their order across threads is open, so only
// the final size is checked.
TEST(output_log, lines_from_many_threads_all_arrive_within_the_bound) {
    output_model out;
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&out, t] {
            for (int i = 0; i < 50; ++i) out.add_log(1, "", 0, std::to_string(t) + ":" + std::to_string(i));
        });
    // All writers are joined before the read, so the count cannot be taken midway; a std::thread
    // destroyed while joinable would also end the process.
    for (auto& w : writers) w.join();
    EXPECT_EQ(out.entries().size(), 100u);
}

class firmware_log_thread : public ::testing::Test {
protected:
    void SetUp() override {
        // The camera is chosen before a test queries ctx for its devices.
        test::use_camera(test::depth_camera);
        xml = folder.file("hwlogger.xml");
    }
    void TearDown() override {
        // The settings object is shared by the tests in this process, so a path left behind would
        // give the next test a format description it does not expect.
        config_file::instance().set("viewer_model.hwlogger_xml", "");
        test::restore_default_world();
    }
    // Waits until some line satisfies `pred` (up to 20 s) and returns it.
    static log_entry wait_for(const output_model& out, const std::function<bool(const log_entry&)>& pred) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const log_entry& l : out.entries())
                if (pred(l)) return l;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // ADD_FAILURE does not end the test: the caller goes on with an empty entry, and its own
        // checks then fail as well.
        ADD_FAILURE() << "no such log line";
        return {};
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    static bool starts(const log_entry& l, const std::string& prefix) { return l.text.rfind(prefix, 0) == 0; }

    context ctx;
    test_support::scratch_folder folder{"firmware-log"};
    std::string xml;
};

TEST_F(firmware_log_thread, parses_with_the_format_description_and_drops_an_unknown_module) {
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the setting names it.
    std::ofstream(xml) << R"(<Format>
        <Event id="1" numberOfArguments="1" format="Frame counter {0}"/>
        <Event id="2" numberOfArguments="0" format="Heartbeat"/>
        <File id="1" Name="depth_ctrl.c"/> <File id="2" Name="power.c"/>
        <Thread id="0" Name="MAIN"/> <Thread id="1" Name="WORKER"/>
        <Module id="2" Name="DEPTH"/>
      </Format>)";
    config_file::instance().set("viewer_model.hwlogger_xml", xml);
    output_model out;
    out.set_firmware_log_devices({ctx.query_devices()[0]});
    out.enable_firmware_logs(true);
    // The match stops before the counter's value, which the test leaves open.
    const log_entry counter = wait_for(out, [](const log_entry& l) { return starts(l, "FW-LOG [MAIN][DEPTH]Frame counter "); });
    EXPECT_EQ(counter.file, "depth_ctrl.c");
    EXPECT_EQ(counter.line, 120);
    EXPECT_EQ(counter.severity, 1);
    // The description names only module 2. An event from another module keeps its thread and text
    // but gets no module bracket.
    const log_entry beat = wait_for(out, [](const log_entry& l) { return starts(l, "FW-LOG [WORKER]"); });
    EXPECT_EQ(beat.text, "FW-LOG [WORKER]Heartbeat");
    // An event the description does not know comes as its bytes.
    const log_entry raw = wait_for(out, [](const log_entry& l) { return l.file == "common/output-model"; });
    EXPECT_EQ(raw.line, 0);
    // Each of the 20 bytes takes two hex digits and a space, so the text has 60 characters.
    EXPECT_EQ(raw.text.size(), 20u * 3);
    EXPECT_EQ(raw.text.substr(0, 3), "a5 ");
    out.enable_firmware_logs(false);
}

TEST_F(firmware_log_thread, without_a_description_lines_are_hex_and_a_bad_one_is_reported) {
    {
        output_model out;
        out.set_firmware_log_devices({ctx.query_devices()[0]});
        out.enable_firmware_logs(true);
        // No description is configured in this block, so even events that the other test reads as
        // text arrive as bytes.
        const log_entry raw = wait_for(out, [](const log_entry& l) { return starts(l, "a5 01 00 02 01 00 78 00 01 00 "); });
        EXPECT_EQ(raw.text.back(), ' ');
    }
    // The markup breaks off inside a tag, so it cannot be parsed as XML.
    std::ofstream(xml) << "<Format><Event";
    config_file::instance().set("viewer_model.hwlogger_xml", xml);
    output_model out;
    out.set_firmware_log_devices({ctx.query_devices()[0]});
    out.enable_firmware_logs(true);
    // The broken description shows up as a log line of its own, with severity 2 where the parsed
    // counter line has 1.
    const log_entry bad = wait_for(out, [](const log_entry& l) { return starts(l, "Invalid Hardware Logger XML at '"); });
    EXPECT_EQ(bad.line, 52);
    EXPECT_EQ(bad.severity, 2);
    EXPECT_NE(bad.text.find("\nEither configure valid XML or remove it"), std::string::npos);
}

}  // namespace
}  // namespace kv2
