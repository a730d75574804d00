// The README's examples paragraph, run: its Ethernet camera description
// works for each example program, and on the default (USB) camera each ends
// where the paragraph says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foreign_window.h"
#include "program_runner.h"
#include "sim_cameras.h"

namespace examples::test {

using kv2::test::foreign_window;

namespace {

// The KORVANE_SIM value of the README's command that starts imager-demo.
std::string readme_world() {
    std::ifstream in(EXAMPLES_README);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const std::string command = "' scripts/run.sh imager-demo";
    const size_t end = readme.find(command);
    const std::string head = "KORVANE_SIM='";
    const size_t start = end == std::string::npos ? end : readme.rfind(head, end);
    if (start == std::string::npos) return {};
    return readme.substr(start + head.size(), end - start - head.size());
}

TEST(ReadmeExamples, TheEthernetCameraSuitsEachProgram) {
    const std::string world = readme_world();
    ASSERT_FALSE(world.empty()) << "no imager-demo command in " << EXAMPLES_README;
    {
        SCOPED_TRACE("imager-demo");
        program_runner p(IMAGER_DEMO, gl_program_env(world));
        EXPECT_NE(p.wait_for("Streaming depth, colour and the left imager in colour (640 x 480, 30 fps) from OLVARA "
                             "Ulvor-F5 #"),
                  std::string::npos)
            << p.output() << p.errors();
        foreign_window w;
        ASSERT_TRUE(w.find("CPP Color-Left-Imager Example", std::chrono::seconds(30))) << p.output() << p.errors();
        w.close();
        EXPECT_EQ(p.wait_exit(), 0) << p.errors();
        EXPECT_NE(p.output().find("Streaming stopped.\r\n"), std::string::npos) << p.output();
    }
    {
        SCOPED_TRACE("trigger-demo");
        program_runner p(TRIGGER_DEMO, gl_program_env(world));
        ASSERT_NE(p.wait_for("Select a device by index: "), std::string::npos) << p.output() << p.errors();
        p.send("0\n");
        const size_t streaming = p.wait_for("Streaming depth, both infrared streams and colour from OLVARA Ulvor-F5 #");
        EXPECT_NE(streaming, std::string::npos) << p.output() << p.errors();
        EXPECT_NE(p.wait_for("h|H : Help\r\n\r\n", streaming), std::string::npos) << p.output() << p.errors();
        foreign_window w;
        ASSERT_TRUE(w.find("CPP Software-Trigger Example", std::chrono::seconds(30))) << p.output() << p.errors();
        w.close();
        EXPECT_EQ(p.wait_exit(), 0) << p.errors();
    }
    {
        SCOPED_TRACE("transport-demo");
        program_runner p(TRANSPORT_DEMO, {{"KORVANE_SIM", world}});
        ASSERT_NE(p.wait_for("Enter a key to terminate\r\n"), std::string::npos) << p.output() << p.errors();
        p.send("\n");
        EXPECT_EQ(p.wait_exit(), 0) << p.errors();
        EXPECT_NE(p.output().find("IP address of camera connected:  169.254.3.7\r\n"), std::string::npos) << p.output();
    }
}

// "{}": the default world, one USB camera.
TEST(ReadmeExamples, OnTheUsbCameraEachEndsWhereTheReadmeSays) {
    {
        SCOPED_TRACE("trigger-demo: streams, then its first trigger option fails");
        program_runner p(TRIGGER_DEMO, gl_program_env("{}"));
        ASSERT_NE(p.wait_for("Select a device by index: "), std::string::npos) << p.output() << p.errors();
        p.send("0\n");
        EXPECT_EQ(p.wait_exit(), 1);
        EXPECT_NE(p.output().find("Streaming depth, both infrared streams and colour from "), std::string::npos)
            << p.output();
        EXPECT_NE(p.errors().find("Korvane error calling kv2_set_option("), std::string::npos) << p.errors();
    }
    {
        SCOPED_TRACE("imager-demo: asks for another camera");
        program_runner p(IMAGER_DEMO, gl_program_env("{}"));
        EXPECT_EQ(p.wait_exit(), 1);
        EXPECT_EQ(p.output(), "Please connect Ulvor-B5 or Ulvor-F5 camera!\r\n");
    }
    {
        SCOPED_TRACE("transport-demo: the settings and the diagnostics heading, then the IP address fails");
        program_runner p(TRANSPORT_DEMO, {{"KORVANE_SIM", "{}"}});
        EXPECT_EQ(p.wait_exit(), 1) << p.output() << p.errors();
        const std::string& out = p.output();
        EXPECT_NE(out.find("Returning buffer count to: 8.\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Device Diagnostics:\r\n"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.rfind("\r\n") + 2), "IP address of camera connected:  ") << out;
        EXPECT_NE(p.errors().find("Korvane error calling kv2_get_device_info("), std::string::npos) << p.errors();
        EXPECT_NE(p.errors().find("IP Address"), std::string::npos) << p.errors();
    }
}

// A description that cannot be used is no camera: each program ends at once
// with the reason instead of running on a camera nobody described.
TEST(ReadmeExamples, AnUnusableDescriptionEndsEachProgramWithItsReason) {
    struct program {
        const char* name;
        const char* path;
    };
    const program programs[] = {{"imager-demo", IMAGER_DEMO}, {"trigger-demo", TRIGGER_DEMO},
                                {"transport-demo", TRANSPORT_DEMO}};
    struct description {
        const char* text;
        const char* reason;
    };
    const description descriptions[] = {
        {R"({"devices": [{"nmae": "OLVARA Ulvor-F5"}]})", "unknown device member \"nmae\""},
        {R"({"devices": [)", "parse error"},
        {"/nonexistent/world.json", "names a file that cannot be read: /nonexistent/world.json"},
    };
    for (const program& prog : programs)
        for (const description& d : descriptions) {
            SCOPED_TRACE(std::string(prog.name) + " with " + d.text);
            program_runner p(prog.path, gl_program_env(d.text));
            EXPECT_EQ(p.wait_exit(), 1) << p.output() << p.errors();
            EXPECT_NE(p.errors().find("KORVANE_SIM is not a valid description"), std::string::npos) << p.errors();
            EXPECT_NE(p.errors().find(d.reason), std::string::npos) << p.errors();
            EXPECT_EQ(p.output().find("Streaming"), std::string::npos) << p.output();
        }
}

}  // namespace
}  // namespace examples::test
