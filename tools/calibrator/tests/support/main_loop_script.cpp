/*
 * Runs the script from a GLUT timer inside the program's main loop: each poll passes over the
 * finished steps, then re-arms the timer or leaves the loop.
 */
#include "main_loop_script.h"

#include <GL/freeglut.h>

namespace calibrator_test {

namespace {

MainLoopScript* gScript = nullptr;
constexpr int kPollMs = 40;

}  // namespace

void MainLoopScript::Step(std::string name, std::function<bool()> done) {
  steps.push_back({std::move(name), std::move(done)});
}

void MainLoopScript::Tick(int) {
  if (gScript) gScript->Poll();
}

void MainLoopScript::Poll() {
  while (next < steps.size()) {
    pending = steps[next].name;
    if (!steps[next].done()) {
      if (std::chrono::steady_clock::now() - stepStart > deadline) {
        outcome = Outcome::TimedOut;
        if (onTimeout) onTimeout();
        glutLeaveMainLoop();
        return;
      }
      // A GLUT timer fires once, so polling goes on only if it is set again here.
      glutTimerFunc(kPollMs, Tick, 0);
      return;
    }
    ++next;
    stepStart = std::chrono::steady_clock::now();
  }
  pending.clear();
  outcome = Outcome::Completed;
  glutLeaveMainLoop();
}

MainLoopScript::Outcome MainLoopScript::Run(std::chrono::seconds stepDeadline) {
  deadline = stepDeadline;
  // Stands unless Poll replaces it, which is how a loop left by the program is told apart.
  outcome = Outcome::LeftByProgram;
  stepStart = std::chrono::steady_clock::now();
  gScript = this;
  glutTimerFunc(kPollMs, Tick, 0);
  glutMainLoop();
  gScript = nullptr;
  return outcome;
}

}  // namespace calibrator_test
