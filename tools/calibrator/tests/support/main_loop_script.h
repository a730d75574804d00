// Runs the program's own GLUT main loop and, from a timer inside it, a
// script of steps. Each step is polled until it reports done or its
// deadline passes, so the test sees the window as the program runs it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace calibrator_test {

class MainLoopScript {
 public:
  enum class Outcome { Completed, TimedOut, LeftByProgram };

  // `done` is polled on the GLUT thread until it returns true.
  void Step(std::string name, std::function<bool()> done);
  // Runs the main loop until the script completes, a step times out or the
  // program leaves the loop itself.
  Outcome Run(std::chrono::seconds stepDeadline = std::chrono::seconds(90));
  // Called on the GLUT thread when a step times out, before the loop ends.
  std::function<void()> onTimeout;
  // The step that was pending when the loop ended.
  const std::string& Pending() const { return pending; }

 private:
  static void Tick(int);
  void Poll();

  struct Entry {
    std::string name;
    std::function<bool()> done;
  };
  std::vector<Entry> steps;
  size_t next = 0;
  std::chrono::steady_clock::time_point stepStart;
  std::chrono::seconds deadline{90};
  Outcome outcome = Outcome::LeftByProgram;
  std::string pending;
};

}  // namespace calibrator_test
