// The overlay of a running command-line calibration, read back from the
// screen of the virtual display: the warm-up bar, then the coverage grid.
#include <gtest/gtest.h>
#include <test_support/requires.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Rgb {
  int r = -1, g = -1, b = -1;
};

// One pixel of the root window, through ImageMagick.
Rgb ScreenPixel(int x, int y) {
  const std::string cmd = "import -silent -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                          " -depth 8 txt:- 2>/dev/null";
  Rgb p;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (line[0] != '#') std::sscanf(line, "%*[^(](%d,%d,%d", &p.r, &p.g, &p.b);
    ::pclose(f);
  }
  return p;
}

// Polls the pixel until `wanted` holds or the deadline passes.
template <class Predicate>
bool ScreenShows(int x, int y, Predicate wanted, Rgb& last) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    last = ScreenPixel(x, y);
    if (wanted(last)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(OverlayOnScreen, WarmUpBarThenCoverageGrid) {
  if (!test_support::have_display()) TEST_SKIP_MISSING("a display (ctest gives each case one of its own)");
  if (!test_support::have_program("import")) TEST_SKIP_MISSING("import (ImageMagick)");
  const std::string base = testing::TempDir() + "calibrator_screen_" + std::to_string(::getpid());
  ::mkdir(base.c_str(), 0777);
  // The software GL renderer runs without threads of its own (their races
  // are the driver's, not the program's).
  const std::string cmd = "cd '" + base + "' && LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 LocalAppData='" +
                          base + "' " + CALIBRATOR_EXE + " -cli -mode 0 -timeout 60 >run.txt 2>&1";
  int status = -1;
  std::thread program([&] { status = std::system(cmd.c_str()); });
  // The window is 0.75 of the screen's width, at the top-left corner, with
  // the 16:9 picture filling it. The bar runs along the middle row from an
  // eighth of the width; the top-left grid cell's centre lies at 1/16, 1/12.
  Rgb seen;
  const int w = 1440, h = 810;
  EXPECT_TRUE(ScreenShows(w / 8 + 8, h / 2, [](Rgb p) { return p.g > p.r + 60 && p.g > p.b + 60; }, seen))
      << "no warm-up bar: " << seen.r << "," << seen.g << "," << seen.b;
  EXPECT_TRUE(ScreenShows(w / 16, h / 12, [](Rgb p) { return p.b > p.r + 50 && p.b > p.g + 20; }, seen))
      << "no grid cell: " << seen.r << "," << seen.g << "," << seen.b;
  program.join();
  EXPECT_NE(status, 0);  // the run ends at its time limit
  std::system(("rm -rf '" + base + "'").c_str());
}

}  // namespace
