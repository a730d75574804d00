#include "console_select/interrupt_release.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "console_select/console_io.h"

void EndBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached: the signal ends the process
}

InterruptRelease::InterruptRelease() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGHUP);  // the terminal closed
  pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
  waiter_ = std::thread([this] { Wait(); });
}

InterruptRelease::~InterruptRelease() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
    release_ = nullptr;
  }
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void InterruptRelease::Hold(std::function<bool()> release) {
  std::lock_guard<std::mutex> hold(mutex_);
  release_ = std::move(release);
}

void InterruptRelease::Drop() {
  std::lock_guard<std::mutex> hold(mutex_);
  release_ = nullptr;
}

void InterruptRelease::Wait() {
  int signal = 0;
  if (sigwait(&signals_, &signal) != 0) return;
  // Held for good: the process ends below, and the main thread must not
  // give the camera back a second time meanwhile.
  mutex_.lock();
  if (closing_) {
    mutex_.unlock();
    return;
  }
  const bool gaveBack = release_ && release_();
  ConsoleWrite(gaveBack ? "\nInterrupted: the camera was given back.\n" : "\nInterrupted.\n");
  std::cout.flush();
  std::fflush(stdout);
  EndBySignal(signal);  // as the caller expects of Ctrl-C
}
