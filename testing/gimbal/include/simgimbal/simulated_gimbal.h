// A simulated two-axis pan/tilt gimbal on the far end of a pseudo-terminal:
// the program under test opens PortName() as its serial port. The gimbal
// reads line-feed terminated commands, answers each with one line, turns
// its axes at the commanded speeds and reports every new pose.
//
// Commands (anything else, or a value out of range, is answered "ERR"):
//   r            home both axes to 0, answer "READY"
//   s <a> <n>    speed of axis a (1 pan, 2 tilt), n a whole number of
//                degrees per second, 1 to 100; "OK"
//   m <a> <x>    move axis a to x degrees, written with exactly two
//                decimals (pan -165 to 165, tilt -90 to 15); "OK"
//   q            "IDLE" when both axes stand at their targets, else "MOVING"
//   c            "OK"
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simgimbal {

struct Pose {
  double pan = 0, tilt = 0;  // degrees
};

class SimulatedGimbal {
 public:
  struct Options {
    // Motion runs this many times faster than the commanded speeds.
    double timeScale = 1;
    // The answer to "r".
    std::string readyReply = "READY";
    // Called on the gimbal's thread whenever the pose has changed.
    std::function<void(const Pose&)> onPose;
  };

  explicit SimulatedGimbal(Options options);
  ~SimulatedGimbal();
  SimulatedGimbal(const SimulatedGimbal&) = delete;
  SimulatedGimbal& operator=(const SimulatedGimbal&) = delete;

  // The pseudo-terminal's device name; empty when none could be made.
  const std::string& PortName() const { return portName; }

  // Stops answering (commands are still read and logged) or answers again.
  void GoSilent(bool silent);
  // Closes the line: the other end sees a hang-up.
  void HangUp();
  // Sends one line of its own, unasked.
  void Say(const std::string& line);

  Pose CurrentPose() const;
  // Every command line received so far, in order, without its line feed.
  std::vector<std::string> Received() const;
  // Lines that were no valid command.
  int Rejected() const;
  // Waits (at most `limit`) until `done` holds for the lines received and
  // the current pose; true when it did.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&, const Pose&)>& done,
               std::chrono::milliseconds limit);

 private:
  struct Axis {
    double position = 0, target = 0, speed = 10;
    double low, high;
  };
  void Loop();
  void Handle(const std::string& line);
  void Reply(const std::string& line);
  bool Advance(double seconds);

  Options options;
  int master = -1;
  std::string portName;
  mutable std::mutex lock;
  std::condition_variable changed;
  Axis axes[2] = {{0, 0, 10, -165, 165}, {0, 0, 10, -90, 15}};
  std::vector<std::string> received;
  int rejected = 0;
  bool silent = false;
  bool quit = false;
  std::string partial;
  std::thread thread;
};

// Turns the simulated camera's scene as the gimbal turns the camera: a pan
// or tilt by an angle shifts the boxes and the wall's print sideways by
// pivotMm x tan(angle), so the camera sees new views of the scene.
std::function<void(const Pose&)> MoveCameraScene(const std::string& serial, double pivotMm);

}  // namespace simgimbal
