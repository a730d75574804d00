/*
 * Plays the device end of a serial line. One background thread polls the master side of a
 * pseudo-terminal, gathers bytes into lines, lets each line change the axes and answers it, then
 * moves the axes by the time that has passed and hands a new pose to the callback. One mutex
 * guards the axes, the log and the flags that this thread shares with callers. Shutting down sets
 * a flag, joins the thread and only then closes the descriptor. The scene function at the end
 * builds a callback that fits the pose option.
 */
#include "simgimbal/simulated_gimbal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include <korvane2/kv2.h>
#include <korvane2/kv2_test_hooks.h>

namespace simgimbal {

namespace {

// A whole number without sign or leading zeros.
bool ParseSpeed(const std::string& text, int& out) {
  // Three characters are enough for 100 and keep the sum below from overflowing. "010" and "0"
  // both fail on their first character.
  if (text.empty() || text.size() > 3 || text[0] == '0') return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return out >= 1 && out <= 100;
}

// [-]digits "." two digits.
bool ParseAngle(const std::string& text, double& out) {
  // Index of the first digit, which doubles as the sign flag below.
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const size_t dot = text.find('.');
  // For "-30.00" i is 1, dot is 3 and the size is 6, so it passes; "-30.0" is one short, and ".50"
  // has no digit before its point.
  if (dot == std::string::npos || dot == i || text.size() != dot + 3) return false;
  long hundredths = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (k == dot) continue;
    if (text[k] < '0' || text[k] > '9') return false;
    hundredths = hundredths * 10 + (text[k] - '0');
    // Stops long before the sum could overflow; the bound, 10000 degrees, is far beyond either
    // axis.
    if (hundredths > 1000000) return false;
  }
  // Dividing whole hundredths once makes "-30.00" exactly -30, so poses can be compared with ==.
  out = (i ? -1.0 : 1.0) * static_cast<double>(hundredths) / 100.0;
  return true;
}

// Splits at every single blank and keeps empty words: "m  1 1.00" gives four words and a trailing
// blank adds an empty one, so the three-word test in Handle refuses both.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at <= line.size()) {
    const size_t blank = line.find(' ', at);
    words.push_back(line.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
    if (blank == std::string::npos) break;
    at = blank + 1;
  }
  return words;
}

}  // namespace

SimulatedGimbal::SimulatedGimbal(Options o) : options(std::move(o)) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    master = -1;
    return;
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) == 0) portName = name;
  // Started last, because Loop reads master without taking the lock.
  thread = std::thread(&SimulatedGimbal::Loop, this);
}

SimulatedGimbal::~SimulatedGimbal() {
  {
    std::lock_guard<std::mutex> guard(lock);
    quit = true;
  }
  // Joined with the lock released, since Loop needs it to see quit. After HangUp there is nothing
  // left to join or close.
  if (thread.joinable()) thread.join();
  if (master >= 0) ::close(master);
}

void SimulatedGimbal::GoSilent(bool s) {
  std::lock_guard<std::mutex> guard(lock);
  silent = s;
}

void SimulatedGimbal::HangUp() {
  {
    std::lock_guard<std::mutex> guard(lock);
    quit = true;
  }
  if (thread.joinable()) thread.join();
  if (master >= 0) ::close(master);
  master = -1;
}

// Not muted by GoSilent, which affects only the answers given in Handle.
void SimulatedGimbal::Say(const std::string& line) {
  std::lock_guard<std::mutex> guard(lock);
  Reply(line);
}

Pose SimulatedGimbal::CurrentPose() const {
  std::lock_guard<std::mutex> guard(lock);
  return Pose{axes[0].position, axes[1].position};
}

std::vector<std::string> SimulatedGimbal::Received() const {
  std::lock_guard<std::mutex> guard(lock);
  return received;
}

int SimulatedGimbal::Rejected() const {
  std::lock_guard<std::mutex> guard(lock);
  return rejected;
}

bool SimulatedGimbal::WaitFor(const std::function<bool(const std::vector<std::string>&, const Pose&)>& done,
                              std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock);
  // The predicate runs under the lock, so it must not call this object's locking methods.
  return changed.wait_for(guard, limit, [&] {
    return done(received, Pose{axes[0].position, axes[1].position});
  });
}

// Under lock.
void SimulatedGimbal::Reply(const std::string& line) {
  if (master < 0) return;
  const std::string bytes = line + "\n";
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Under lock.
void SimulatedGimbal::Handle(const std::string& line) {
  received.push_back(line);
  const auto words = Words(line);
  std::string answer = "ERR";
  int axis = 0;
  // Stays 0 unless the line has three words and names a known axis; the array index is one less.
  if (words.size() == 3 && (words[1] == "1" || words[1] == "2")) axis = words[1] == "1" ? 1 : 2;
  if (line == "r") {
    for (auto& a : axes) a.position = a.target = 0;
    answer = options.readyReply;
  } else if (line == "q") {
    // Exact comparison works because Advance assigns the target itself on the last step.
    const bool idle = axes[0].position == axes[0].target && axes[1].position == axes[1].target;
    answer = idle ? "IDLE" : "MOVING";
  } else if (line == "c") {
    answer = "OK";
  } else if (axis && words[0] == "s") {
    int speed = 0;
    if (ParseSpeed(words[2], speed)) {
      axes[axis - 1].speed = speed;
      answer = "OK";
    }
  } else if (axis && words[0] == "m") {
    double angle = 0;
    Axis& a = axes[axis - 1];
    if (ParseAngle(words[2], angle) && angle >= a.low && angle <= a.high) {
      a.target = angle;
      answer = "OK";
    }
  }
  if (answer == "ERR") ++rejected;
  // Silence holds back only the answer; the command has already taken effect.
  if (!silent) Reply(answer);
}

// Under lock. True when an axis moved.
bool SimulatedGimbal::Advance(double seconds) {
  bool moved = false;
  for (auto& a : axes) {
    if (a.position == a.target) continue;
    const double step = a.speed * options.timeScale * seconds;
    const double gap = a.target - a.position;
    // Landing on the target prevents overshoot. At speed 10, scale 1000 and 5 ms the step is 50
    // degrees, so a 30 degree move ends in one pass.
    a.position = std::fabs(gap) <= step ? a.target : a.position + (gap > 0 ? step : -step);
    moved = true;
  }
  return moved;
}

void SimulatedGimbal::Loop() {
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // The 5 ms limit keeps the axes moving while the line is quiet.
    const int ready = ::poll(&p, 1, 5);
    std::string bytes;
    if (ready > 0 && (p.revents & POLLIN)) {
      char b[256];
      const ssize_t n = ::read(master, b, sizeof b);
      if (n > 0) bytes.assign(b, static_cast<size_t>(n));
    }
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last).count();
    last = now;
    bool moved;
    Pose pose;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (quit) return;
      partial += bytes;
      // One read may bring part of a command or several; an unfinished tail waits in partial for
      // the next pass.
      for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
        Handle(partial.substr(0, end));
        partial.erase(0, end + 1);
      }
      moved = Advance(seconds);
      pose = Pose{axes[0].position, axes[1].position};
    }
    // Called with a copy and without the lock, so the callback may itself ask for CurrentPose.
    if (moved && options.onPose) options.onPose(pose);
    changed.notify_all();
    // No reader on the other end yet (or any more): poll reports a hang-up
    // at once, so the loop paces itself.
    if (ready > 0 && !(p.revents & POLLIN)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::function<void(const Pose&)> MoveCameraScene(const std::string& serial, double pivotMm) {
  return [serial, pivotMm](const Pose& pose) {
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
    char scene[128];
    // With a pivot of 1000 mm, pan 10 and tilt -5 give shifts of 176.3 and -87.5 mm.
    std::snprintf(scene, sizeof scene, "{\"shift_mm\": [%.1f, %.1f]}", pivotMm * std::tan(pose.pan * kRadiansPerDegree),
                  pivotMm * std::tan(pose.tilt * kRadiansPerDegree));
    kv2_error* e = nullptr;
    kv2_test_set_scene(serial.empty() ? nullptr : serial.c_str(), scene, &e);
    if (e) kv2_free_error(e);
  };
}

}  // namespace simgimbal
