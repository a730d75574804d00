// Skips for lack of something the test machine is meant to have (root, a
// display, a program of a Debian package). Such a skip says "requires: <what>"
// in the test's output, and scripts/test.sh fails a run that has one, naming
// the test and what it lacked. A test that cannot run on some machines by
// design (a build the machine cannot make) skips plainly with GTEST_SKIP().
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace test_support {

// Programs named in $DS_TEST_HIDE (separated by commas) count as missing, so
// that a run can show what a machine without them does.
inline bool hidden(const std::string& program) {
  const char* list = ::getenv("DS_TEST_HIDE");
  if (!list) return false;
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');)
    if (name == program) return true;
  return false;
}

// True when `program` is an executable file in a folder of $PATH and not
// hidden.
inline bool have_program(const std::string& program) {
  if (hidden(program)) return false;
  const char* path = ::getenv("PATH");
  std::istringstream in(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(in, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// True when an X display is named (ctest runs each GUI case on an X server
// of its own, testing/display).
inline bool have_display() {
  const char* display = ::getenv("DISPLAY");
  return display && *display;
}

}  // namespace test_support

// Ends the running test as skipped for lack of `what` (a noun phrase: "tshark",
// "a display", ...).
#define TEST_SKIP_MISSING(what) GTEST_SKIP() << "requires: " << (what)
