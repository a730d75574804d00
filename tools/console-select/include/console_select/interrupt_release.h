#pragma once
// Ctrl-C (SIGINT), SIGTERM or SIGHUP (the terminal closed) while a console
// tool waits at a prompt: a thread of its own takes the signal, runs the
// release that is held at that moment (a camera given back as on a normal
// exit), says so on the console and ends the process by the same signal.
//
// Construct it before any other thread starts: the signals are blocked in
// the constructing thread, and threads started later inherit that.
//
//   InterruptRelease interrupts;
//   tsx::InitCameraAPI();                    // its threads leave the signals alone
//   interrupts.Hold([&] { return GiveBack(camera); });  // true: something was given back
//   ...
//   interrupts.Drop();                       // given back on the normal path
#include <pthread.h>
#include <signal.h>

#include <functional>
#include <mutex>
#include <thread>

// Ends the process by `signal` as the signal's default action does (the
// caller sees it ended by that signal); for a thread that took it by sigwait.
[[noreturn]] void EndBySignal(int signal);

class InterruptRelease {
 public:
  InterruptRelease();
  // Stops the waiting thread and unblocks the signals: one that arrived after
  // the last release takes its default action then.
  ~InterruptRelease();
  InterruptRelease(const InterruptRelease&) = delete;
  InterruptRelease& operator=(const InterruptRelease&) = delete;

  // What a signal runs from now on, in place of what was held; it returns
  // whether it gave anything back, which the console line then says.
  void Hold(std::function<bool()> release);
  // Nothing to run any more; waits for a release already under way, which
  // ends the process.
  void Drop();

 private:
  void Wait();

  sigset_t signals_{};
  sigset_t previousMask_{};
  std::mutex mutex_;
  std::function<bool()> release_;
  bool closing_ = false;
  std::thread waiter_;
};
