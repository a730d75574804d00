// The gimbal controller against the simulated gimbal on a pseudo-terminal.
#include "gimbal_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include <simgimbal/simulated_gimbal.h>

namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

constexpr milliseconds kLimit(20000);  // generous: the machine may be loaded

size_t Count(const Lines& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}
bool Has(const Lines& lines, const std::string& line) { return Count(lines, line) > 0; }

class Gimbal : public testing::Test {
 protected:
  void Start(simgimbal::SimulatedGimbal::Options options = {}) {
    options.timeScale = 20;
    options.onPose = [this](const simgimbal::Pose&) { ++poses; };
    sim.reset(new simgimbal::SimulatedGimbal(options));
    ASSERT_FALSE(sim->PortName().empty());
    controller.reset(new GIMBAL::GimbalController(sim->PortName()));
    ASSERT_TRUE(controller->IsConnected());
    controller->StartThread();
  }
  void TearDown() override {
    if (controller) controller->Cleanup();
    if (sim) {
      EXPECT_EQ(sim->Rejected(), 0) << "lines the gimbal did not take";
    }
  }
  // Waits until `line` has been received `times` times after `from` lines.
  bool WaitForLine(const std::string& line, size_t from = 0, size_t times = 1) {
    return sim->WaitFor(
        [&](const Lines& l, const simgimbal::Pose&) {
          return l.size() > from && Count(Lines(l.begin() + static_cast<long>(from), l.end()), line) >= times;
        },
        kLimit);
  }
  bool WaitForPose(double pan, double tilt) {
    return sim->WaitFor([&](const Lines&, const simgimbal::Pose& p) { return p.pan == pan && p.tilt == tilt; },
                        kLimit);
  }
  std::unique_ptr<simgimbal::SimulatedGimbal> sim;
  std::unique_ptr<GIMBAL::GimbalController> controller;
  std::atomic<int> poses{0};
};

TEST_F(Gimbal, WorkerDrivesTheGimbalThroughThePhases) {
  Start();
  // Reset, speeds, the initial position.
  ASSERT_TRUE(WaitForLine("m 2 0.00"));
  const Lines start = sim->Received();
  const Lines head = {"r", "s 1 10", "s 2 10", "m 1 0.00", "m 2 0.00"};
  ASSERT_GE(start.size(), head.size());
  EXPECT_EQ(Lines(start.begin(), start.begin() + 5), head);

  // Scale preparation: pan to -30 once, and there it stays.
  controller->SetPhase(3);
  ASSERT_TRUE(WaitForPose(-30, 0));
  const size_t atHold = sim->Received().size();
  ASSERT_TRUE(WaitForLine("q", atHold, 20));
  EXPECT_EQ(Count(sim->Received(), "m 1 -30.00"), 1u);

  // RGB preparation: pan to +30.
  controller->SetPhase(5);
  ASSERT_TRUE(WaitForPose(30, 0));

  // A targetless capture (no tilt steps, as the calibrator runs it):
  // nothing until the grid is known, then 45-degree pan steps while the
  // scene shows too few features.
  const size_t grid = sim->Received().size();
  controller->SetTiltSteps(false);
  controller->SetTargeted(false);
  controller->SetPhase(2);
  std::vector<int32_t> levels(6 * 8, 0);
  controller->UpdateGrid(levels.data(), 8, 6, false);
  ASSERT_TRUE(WaitForLine("m 1 -15.00", grid));
  ASSERT_TRUE(WaitForLine("m 1 -60.00", grid));

  // A targeted capture: slow sweeps between -30 and +30 in 15-degree steps.
  const size_t sweep = sim->Received().size();
  controller->SetTargeted(true);
  controller->SetPhase(4);
  ASSERT_TRUE(WaitForLine("m 1 -30.00", sweep));
  ASSERT_TRUE(WaitForLine("m 1 30.00", sweep));
  const Lines all = sim->Received();
  const Lines swept(all.begin() + static_cast<long>(sweep), all.end());
  for (const char* m : {"m 1 15.00", "m 1 0.00", "m 1 -15.00", "s 1 3", "s 2 3"}) EXPECT_TRUE(Has(swept, m)) << m;

  EXPECT_GT(poses.load(), 0);
}

TEST_F(Gimbal, FeaturesStartThePatternAroundTheFoundPosition) {
  Start();
  ASSERT_TRUE(WaitForLine("m 2 0.00"));
  controller->SetTiltSteps(true);
  controller->SetPhase(2);
  std::vector<int32_t> levels(6 * 8, 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) levels[r * 8 + c] = 2;  // the upper-left quadrant
  controller->UpdateGrid(levels.data(), 8, 6, true);
  EXPECT_EQ(controller->GridQuadrant(), 0);
  // Upper-left: pan steps up by 6, tilt down by 2.5 from the base (0, 0).
  ASSERT_TRUE(WaitForLine("m 1 6.00"));
  ASSERT_TRUE(WaitForLine("m 2 -2.50"));
  ASSERT_TRUE(WaitForLine("m 1 12.00"));
  ASSERT_TRUE(WaitForLine("m 2 -5.00"));
}

TEST_F(Gimbal, ResetWaitsForTheExactReadyLine) {
  struct Case {
    const char* reply;
  };
  for (const Case c : {Case{"READY now"}, Case{"ready"}}) {
    SCOPED_TRACE(c.reply);
    simgimbal::SimulatedGimbal::Options o;
    o.readyReply = c.reply;
    Start(o);
    ASSERT_TRUE(WaitForLine("r"));
    // Well past the reply: no speed command follows the wrong answer...
    EXPECT_FALSE(sim->WaitFor([](const Lines& l, const simgimbal::Pose&) { return l.size() > 1; }, milliseconds(300)));
    // ...but the exact line lets the worker go on.
    sim->Say("READY");
    ASSERT_TRUE(WaitForLine("s 1 10"));
    controller->Cleanup();
    controller.reset();
  }
}

TEST_F(Gimbal, WorkerEndsByItselfWhenTheGimbalFails) {
  struct Case {
    bool hangUp;
    const char* status;
  };
  for (const Case c : {Case{false, "Gimbal does not answer!"}, Case{true, "Gimbal serial port failed!"}}) {
    SCOPED_TRACE(c.status);
    Start();
    controller->SetPhase(3);
    ASSERT_TRUE(WaitForPose(-30, 0));
    if (c.hangUp) sim->HangUp();
    else sim->GoSilent(true);
    // The worker notices within its reply time-out; allow far more.
    for (int i = 0; i < 400 && !controller->Failed(); ++i) std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(controller->Failed());
    EXPECT_EQ(controller->GetStatusText(), c.status);
    controller->Cleanup();  // joins a worker that has already ended
    controller.reset();
    sim.reset();
  }
}

TEST(GimbalController, PortThatDoesNotOpenLeavesTheControllerFailed) {
  GIMBAL::GimbalController controller("/dev/no-such-gimbal");
  EXPECT_FALSE(controller.IsConnected());
  EXPECT_TRUE(controller.Failed());
  EXPECT_EQ(controller.GetStatusText(), "Failed to open serial port (/dev/no-such-gimbal) for gimbal!");
  controller.StartThread();
  EXPECT_EQ(controller.GetStatusText(), "Failed to start run thread");
  controller.Cleanup();
}

TEST(GimbalController, QuadrantIsTheBestCoveredQuarterOfTheGrid) {
  struct Case {
    const char* name;
    int upperLeft, upperRight, lowerLeft, lowerRight;  // level of every cell in the quarter
    int expected;
  };
  const Case cases[] = {
      {"upper-left full", 2, 0, 0, 0, 0}, {"upper-right", 0, 2, 0, 0, 1}, {"lower-left", 0, 0, 2, 0, 2},
      {"lower-right", 0, 0, 0, 2, 3},     {"ignored cells count as full ones", 2, 255, 0, 0, 0},
      {"empty grid", 0, 0, 0, 0, 0},      {"right half", 0, 2, 0, 2, 1},
  };
  GIMBAL::GimbalController controller("/dev/no-such-gimbal");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> levels(6 * 8);
    for (int r = 0; r < 6; ++r)
      for (int col = 0; col < 8; ++col)
        levels[r * 8 + col] = r < 3 ? (col < 4 ? c.upperLeft : c.upperRight) : (col < 4 ? c.lowerLeft : c.lowerRight);
    controller.UpdateGrid(levels.data(), 8, 6, false);
    EXPECT_EQ(controller.GridQuadrant(), c.expected);
  }
  EXPECT_THROW(controller.UpdateGrid(nullptr, 8, 6, false), std::runtime_error);
}

}  // namespace
