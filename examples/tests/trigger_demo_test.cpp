#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foreign_window.h"
#include "program_runner.h"
#include "sim_cameras.h"
#include "trigger_commands.h"

namespace examples::test {

using kv2::test::foreign_window;

namespace {

using namespace trigger_demo;

TEST(TriggerCommands, InterPacketDelayRoundsUpPerPacket) {
    EXPECT_EQ(calc_inter_packet_delay(3, 1500), 39.0f);  // ceil(12.304 + 0.5) * 3
    EXPECT_EQ(calc_inter_packet_delay(3, 8000), 195.0f);  // ceil(64.304 + 0.5) * 3
    EXPECT_EQ(calc_inter_packet_delay(1, 462), 5.0f);     // (462 + 38) * 8 / 1000 = 4 exactly: 4.5 rounds up
}

TEST(TriggerCommands, RecognisesModelsAndFirmwareVersions) {
    EXPECT_TRUE(is_series("OLVARA Ulvor-D5"));
    EXPECT_TRUE(is_series("xx OLVARA Ulvor-B5 yy"));
    EXPECT_FALSE(is_series("OLVARA Ulvor-5"));
    EXPECT_FALSE(is_series("Mernak Korvane Arvo-D5"));
    EXPECT_TRUE(test_da("OLVARA Ulvor-D5", "HW:1.2_FW:5.16.0.1"));
    EXPECT_FALSE(test_da("OLVARA Ulvor-D5", "HW:1.2_FW:5.10.0.1"));  // second minor digit 0 is not version A
    EXPECT_FALSE(test_da("OLVARA Ulvor-F5", "HW:1.2_FW:5.16.0.1"));
    EXPECT_TRUE(test_fb("OLVARA Ulvor-F5", "HW:1.2_FW:5.7.0.1"));
    EXPECT_TRUE(test_fb("OLVARA Ulvor-F5", "HW:1.2_FW:5.16.0.1"));
    EXPECT_FALSE(test_fb("OLVARA Ulvor-F5", "HW:1.2_FW:5.4.0.1"));
    EXPECT_FALSE(test_fb("OLVARA Ulvor-F5", "1.0"));
}

// One key and what it must bring: text on the console and, in order, the
// simulated SDK's log lines of the option writes and pipeline restarts.
struct key_step {
    std::string keys;
    std::string console;
    std::vector<std::string> sdk;
    std::string answer = {};  // sent once the console text appeared
    std::vector<std::string> after_answer = {};
};

void run_steps(program_runner& p, const std::vector<key_step>& steps) {
    for (const auto& s : steps) {
        SCOPED_TRACE("keys " + s.keys);
        const size_t out_from = p.output().size();
        size_t err_from = p.errors().size();
        p.send(s.keys);
        ASSERT_NE(p.wait_for(s.console, out_from), std::string::npos) << p.output().substr(out_from);
        if (!s.answer.empty()) p.send(s.answer);
        for (const auto* list : {&s.sdk, &s.after_answer})
            for (const auto& line : *list) {
                const size_t at = p.wait_for_error(line, err_from);
                ASSERT_NE(at, std::string::npos) << line << "\n" << p.errors().substr(err_from);
                err_from = at + line.size();
            }
    }
}

const char* const kSerial = "0A1B2C3D4E5F";

// Starts the program, picks device 0 and waits for the menu.
void start_and_select(program_runner& p) {
    ASSERT_NE(p.wait_for("Select a device by index: "), std::string::npos) << p.output() << p.errors();
    p.send("0\n");
    ASSERT_NE(p.wait_for("h|H : Help\r\n\r\n"), std::string::npos) << p.output() << p.errors();
}

TEST(TriggerDemo, KeysChangeTheCameraAndRestartThePipeline) {
    program_runner p(TRIGGER_DEMO, gl_program_env(world_of(ethernet_camera("OLVARA Ulvor-D5", kSerial))));
    start_and_select(p);
    const std::string& out = p.output();
    EXPECT_NE(out.find(std::string("  0 : OLVARA Ulvor-D5 #") + kSerial + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("  Serial Number        : ") + kSerial + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Usb Type Descriptor  : N/A\r\n"), std::string::npos) << out;
    // Both synchronised sensors: packet size and the delay computed from it.
    const std::string packet = std::string(kSerial) + ", Packet Size = 1500 InterPacketDelay = 39\r\n";
    const size_t first = out.find(packet);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(packet, first + 1), std::string::npos) << out;
    // The menu is shown once at start.
    EXPECT_NE(out.find("Choose action: \r\n\r\na|A : Change Software Trigger Mode For All Sensors \r\n"),
              std::string::npos);
    EXPECT_EQ(out.find("Choose action:", out.find("Choose action:") + 1), std::string::npos);
    // Preparation before the start, then software-trigger mode on both sensors.
    const std::string& log = p.errors();
    const size_t sync3 = log.find("(42) set to 3");
    const size_t start = log.find("pipeline started, syncer mode 1");
    ASSERT_NE(sync3, std::string::npos) << log;
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_LT(sync3, log.find("(106) set to 39"));
    EXPECT_LT(log.find("(106) set to 39"), start);
    ASSERT_NE(p.wait_for_error("(109) set to 2", start), std::string::npos);

    run_steps(p, {
        {"a", "Software Trigger Forwarded To All Sensors!\r\n", {"(111) set to 1"}},
        {"S", "Software Trigger Forwarded To Stereo Sensor Only!\r\n", {"(111) set to 0"}},
        {"d", "Stereo Software Trigger Executed!\r\n", {std::string("software trigger 1 fired on Stereo Module of ") + kSerial}},
        {"r", "RGB Software Trigger Executed!\r\n", {std::string("software trigger 1 fired on RGB Camera of ") + kSerial}},
        {"w", "Syncer mode is wait_for_full_frameset!\r\n", {"pipeline stopped", "pipeline started, syncer mode 1"}},
        {"n", "Syncer mode is default!\r\n", {"pipeline stopped", "pipeline started, syncer mode 0"}},
        {"e", "Settings set to default external event mode!\r\n",
         {"pipeline stopped", "(42) set to 3", "(42) set to 1", "pipeline started", "(109) set to 2", "(109) set to 2"}},
        {"b", "Enter the number of frames in external event burst mode, value between 1-10000: \r\n", {}, "7\n",
         {"pipeline stopped", "(42) set to 260", "(42) set to 2", "pipeline started", "(113) set to 7",
          "(109) set to 2", "(109) set to 2", "(113) set to 7"}},
        {"x", "", {}},
        {"h", "Choose action: \r\n", {}},
    });
    EXPECT_NE(p.output().find("Burst mode set to : 7\r\n"), std::string::npos);

    // A D5 camera whose firmware is not of version A has no genlock.
    const size_t err_from = p.errors().size();
    run_steps(p, {{"g", "This device doesn't support genlock mode!\r\n", {}}});
    p.send("h");  // a later key still works, and nothing restarted in between
    ASSERT_NE(p.wait_for("h|H : Help", p.output().size() - 12), std::string::npos);
    EXPECT_EQ(p.errors().find("pipeline stopped", err_from), std::string::npos) << p.errors().substr(err_from);

    // Closing the window ends the program normally.
    foreign_window w;
    ASSERT_TRUE(w.find("CPP Software-Trigger Example", std::chrono::seconds(30)));
    w.close();
    EXPECT_EQ(p.wait_exit(), 0) << p.errors();
}

TEST(TriggerDemo, GenlockOnAnF5CameraOfAnyFirmware) {
    program_runner p(TRIGGER_DEMO, gl_program_env(world_of(ethernet_camera("OLVARA Ulvor-F5", kSerial))));
    start_and_select(p);
    // A count beyond the range is asked for again.
    run_steps(p, {{"G", "Enter the number of frames in genlock burst, value between 1-255: \r\n", {}, "256\n5\n",
                   {"pipeline stopped", "(42) set to 8", "(42) set to 1", "pipeline started", "(109) set to 2"}}});
    EXPECT_NE(p.wait_for("Genlock set to : 5\r\n"), std::string::npos);
    EXPECT_NE(p.output().find("Please enter a number between 1 and 255: "), std::string::npos) << p.output();
}

// With standard input a pipe: an empty line, one that holds no number or
// one whose number is out of range is asked for again at both prompts, and
// the keys after a number still reach the program.
TEST(TriggerDemo, PromptsAskAgainUntilTheyGetANumber) {
    program_runner p(TRIGGER_DEMO, gl_program_env(world_of(ethernet_camera("OLVARA Ulvor-D5", kSerial))), true);
    ASSERT_NE(p.wait_for("Select a device by index: "), std::string::npos) << p.output() << p.errors();
    const std::string index_again = "Please type the index of a device: ";
    size_t at = p.output().size();
    // The one camera has index 0: 1 is the first index past the end, and
    // 2^32 is 0 again in 32 bits.
    for (const char* line : {"\n", "first\n", "0x\n", "1\n", "-1\n", "4294967296\n"}) {
        p.send(line);
        at = p.wait_for(index_again, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << p.output() << p.errors();
        at += index_again.size();
    }
    p.send("0\nb");
    ASSERT_NE(p.wait_for("Enter the number of frames in external event burst mode, value between 1-10000: \r\n", at),
              std::string::npos)
        << p.output() << p.errors();
    const std::string count_again = "Please enter a number between 1 and 10000: ";
    at = p.output().size();
    for (const char* line : {"abc\n", "\n", "0\n", "10001\n"}) {
        p.send(line);
        at = p.wait_for(count_again, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << p.output() << p.errors();
        at += count_again.size();
    }
    const size_t err_from = p.errors().size();
    p.send("7\nh");
    EXPECT_NE(p.wait_for("Burst mode set to : 7\r\n", at), std::string::npos) << p.output() << p.errors();
    EXPECT_NE(p.wait_for_error("(113) set to 7", err_from), std::string::npos) << p.errors();
    EXPECT_NE(p.wait_for("h|H : Help", at), std::string::npos) << p.output();  // the key after the number
    EXPECT_EQ(p.errors().find("Korvane error"), std::string::npos) << p.errors();
}

TEST(TriggerDemo, CameraOutsideTheSeriesIsStreamedUnprepared) {
    program_runner p(TRIGGER_DEMO, gl_program_env(world_of(R"({"name": "Mernak Korvane Arvo-D5", "serial": "123"})")));
    ASSERT_NE(p.wait_for("Select a device by index: "), std::string::npos) << p.errors();
    p.send("0\n");
    EXPECT_EQ(p.output().find("Packet Size"), std::string::npos) << p.output();
    const size_t start = p.wait_for_error("pipeline started");
    ASSERT_NE(start, std::string::npos) << p.errors();
    EXPECT_EQ(p.errors().substr(0, start).find("set to"), std::string::npos) << p.errors();
    // Without the Ethernet cameras' trigger options the first write after the start fails.
    EXPECT_EQ(p.wait_exit(), 1);
    EXPECT_NE(p.errors().find("Korvane error calling kv2_set_option("), std::string::npos) << p.errors();
}

TEST(TriggerDemo, WaitsForACameraWhenNoneIsConnected) {
    program_runner p(TRIGGER_DEMO, gl_program_env(world_of("")));
    EXPECT_NE(p.wait_for_error("No device connected, please connect a Korvane device\n"), std::string::npos);
    EXPECT_EQ(p.wait_exit(std::chrono::milliseconds(300)), -1);  // still waiting
}

}  // namespace
}  // namespace examples::test
