#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "foreign_window.h"
#include "program_runner.h"
#include "sim_cameras.h"

namespace examples::test {

using kv2::test::foreign_window;

namespace {

bool is_black(const std::array<int, 3>& p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }
bool is_grey(const std::array<int, 3>& p) { return std::abs(p[0] - p[1]) < 8 && std::abs(p[1] - p[2]) < 8; }

TEST(ImagerDemo, ShowsDepthColourAndTheRgbLeftImagerInAGrid) {
    program_runner p(IMAGER_DEMO, gl_program_env(world_of(ethernet_camera("OLVARA Ulvor-D5", "111122223333") + "," +
                                                            ethernet_camera("OLVARA Ulvor-F5", "444455556666"))));
    foreign_window w;
    ASSERT_TRUE(w.find("CPP Color-Left-Imager Example", std::chrono::seconds(60))) << p.output() << p.errors();
    // The F5 camera is the one streaming.
    ASSERT_NE(p.wait_for_error("pipeline started"), std::string::npos) << p.errors();
    // 2 x 2 cells of 640 x 480 ordered by stream: depth, colour, infrared.
    std::array<int, 3> depth{}, colour{}, infrared{}, empty{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {  // until the first frameset is on the screen
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        depth = w.pixel(320, 240), colour = w.pixel(960, 240), infrared = w.pixel(320, 720), empty = w.pixel(960, 720);
    } while (is_black(infrared) && std::chrono::steady_clock::now() < end);
    EXPECT_FALSE(is_black(depth));
    EXPECT_FALSE(is_grey(depth));  // colourised
    EXPECT_FALSE(is_black(colour));
    EXPECT_FALSE(is_black(infrared));
    EXPECT_TRUE(is_black(empty));
    // The frames keep their 4:3 shape inside the cell margins.
    EXPECT_TRUE(is_black(w.pixel(320, 5)));
    EXPECT_FALSE(is_black(w.pixel(320, 20)));
    w.close();
    EXPECT_EQ(p.wait_exit(), 0) << p.errors();
    EXPECT_NE(p.errors().find("pipeline stopped"), std::string::npos);
}

TEST(ImagerDemo, OtherModelsGetTheHintAndNoWindow) {
    program_runner p(IMAGER_DEMO, gl_program_env(world_of(ethernet_camera("OLVARA Ulvor-D5", "111122223333"))));
    EXPECT_EQ(p.wait_exit(), 1);
    EXPECT_EQ(p.output(), "Please connect Ulvor-B5 or Ulvor-F5 camera!\r\n");
}

}  // namespace
}  // namespace examples::test
