// The simulated gimbal on its own: its reading of the protocol and how it
// turns the simulated camera's view.
#include "simgimbal/simulated_gimbal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <korvane2/kv2_test_hooks.h>
#include <kvwrap/kvwrap.h>
#include <opencv2/core.hpp>
#include <os/serial_port.h>

namespace {

using std::chrono::milliseconds;

// One command line to the gimbal; its one-line answer.
std::string Ask(os::SerialPort& port, const std::string& line) {
  if (!port.write(line + "\n")) return "(line failed)";
  std::string reply;
  char b[64];
  size_t n = 0;
  while (reply.find('\n') == std::string::npos &&
         port.read(b, sizeof b, milliseconds(5000), n) == os::SerialPort::ReadResult::kData)
    reply.append(b, n);
  return reply.substr(0, reply.find('\n'));
}

TEST(SimulatedGimbal, AnswersTheProtocolAndRefusesWhatItDoesNotKnow) {
  simgimbal::SimulatedGimbal::Options options;
  options.timeScale = 1000;
  simgimbal::SimulatedGimbal gimbal(options);
  os::SerialPort port;
  ASSERT_EQ(port.open(gimbal.PortName(), 19200), os::SerialPort::OpenError::kNone);
  struct Case {
    const char* line;
    const char* answer;
  };
  const Case cases[] = {
      {"r", "READY"},          {"s 1 10", "OK"},       {"s 2 100", "OK"},      {"s 1 0", "ERR"},
      {"s 1 010", "ERR"},      {"m 1 -30.00", "OK"},   {"m 2 15.00", "OK"},    {"m 1 -30.0", "ERR"},
      {"m 1 30", "ERR"},       {"m 3 1.00", "ERR"},    {"m 1 165.01", "ERR"},  {"m 2 -90.01", "ERR"},
      {"m  1 1.00", "ERR"},    {"m 1 1.00 ", "ERR"},   {"c", "OK"},            {"R", "ERR"},
  };
  int refused = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(port, c.line), c.answer) << c.line;
    refused += std::string(c.answer) == "ERR";
  }
  EXPECT_EQ(gimbal.Rejected(), refused);
  // The moves that were taken: pan to -30, tilt to 15.
  ASSERT_TRUE(gimbal.WaitFor([](const std::vector<std::string>&, const simgimbal::Pose& p) {
    return p.pan == -30 && p.tilt == 15;
  }, milliseconds(20000)));
  EXPECT_EQ(Ask(port, "q"), "IDLE");
  gimbal.GoSilent(true);
  port.write("q\n");
  char b[8];
  size_t n = 0;
  EXPECT_EQ(port.read(b, sizeof b, milliseconds(300), n), os::SerialPort::ReadResult::kTimeout);
}

cv::Mat LeftImage(kv2::pipeline& pipeline) {
  // Queued frames may show the scene before the change, and so may the one
  // being made: the second frame after the queue is drained began after it.
  kv2::frameset set;
  while (pipeline.poll_for_frames(&set)) {
  }
  pipeline.wait_for_frames();
  set = pipeline.wait_for_frames();
  const kv2::video_frame f = set.get_infrared_frame(1);
  return cv::Mat(f.get_height(), f.get_width(), CV_8U, const_cast<void*>(f.get_data())).clone();
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_L1) / a.total(); }

TEST(SimulatedGimbal, TurningTheCameraMovesWhatItSees) {
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(
      R"({"seed": 5, "noise": "per_scene", "scene": {"distance_mm": 2400, "dot_density": 0.0, "ambient": 0.9,
          "boxes": [{"centre_mm": [0, 0, 1250], "size_mm": [1200, 800, 20], "texture_mm": 28}]}})",
      &e);
  ASSERT_EQ(e, nullptr);
  kv2::context context;
  kv2::pipeline pipeline(context);
  kv2::config config;
  config.enable_stream(KV2_STREAM_INFRARED, 1, 640, 480, KV2_FORMAT_Y8, 30);
  pipeline.start(config);
  const auto turn = simgimbal::MoveCameraScene("", 1000);
  const cv::Mat straight = LeftImage(pipeline);
  turn({10, -5});
  const cv::Mat turned = LeftImage(pipeline);
  turn({0, 0});
  const cv::Mat back = LeftImage(pipeline);
  pipeline.stop();
  // Sensor noise alone differs by about a grey level; the turned view by
  // far more.
  EXPECT_GT(MeanDifference(straight, turned), 8.0);
  EXPECT_LT(MeanDifference(straight, back), 3.0);
}

}  // namespace
