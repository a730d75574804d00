// The GUI front end in its own window on the virtual display: clicks and
// keys go in through the GLUT callbacks the program registers, the main
// loop is the program's, and what the window shows is read back from the
// screen.
#include <gtest/gtest.h>
#include <test_support/requires.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <korvane2/kv2_test_hooks.h>

#include "capture_manager.h"
#include "gui_resources.h"
#include "gui_view.h"
#include "process_dyn_calib.h"
#include "result_codes.h"
#include "support/main_loop_script.h"
#include "gldriver/gl_driver.h"

// Xlib's macros (None, Status, ...) come last.
#include <GL/freeglut.h>
#include <GL/glx.h>

#include "screen_probe_x11.h"

namespace {

using calibrator_test::MainLoopScript;
using Pixels = std::vector<std::array<int, 3>>;

struct Rect {
  int x, y, w, h;
};

// A view that counts its frames, so a script can wait for the next one.
// With a frame time each frame takes that much longer, as on a busy
// machine: the script's polls then fall between the frames of one click.
class CountingGui : public Fieldtuner::GuiView {
 public:
  void Display() override {
    GuiView::Display();
    if (frameTime.count() > 0) std::this_thread::sleep_for(frameTime);
    ++frames;
  }
  int frames = 0;
  std::chrono::milliseconds frameTime{0};
};

bool Near(const std::array<int, 3>& p, const std::array<int, 3>& c, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - c[i]) > tolerance) return false;
  return true;
}

// A button's colour as drawn plain, under the mouse (each channel 0.1
// lighter) or pressed (0.1 darker).
bool ButtonShade(const std::array<int, 3>& p, const std::array<int, 3>& c) {
  for (int by : {0, 25, -25}) {
    std::array<int, 3> shaded;
    for (int i = 0; i < 3; ++i) shaded[i] = std::min(255, std::max(0, c[i] + by));
    if (Near(p, shaded, 6)) return true;
  }
  return false;
}

class GuiScreen : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::have_display()) TEST_SKIP_MISSING("a display (ctest gives each case one of its own)");
    gldriver::pin_gl_driver();
    base = testing::TempDir() + "calibrator_gui_" + std::to_string(::getpid());
    ::mkdir(base.c_str(), 0777);
    ::setenv("LocalAppData", base.c_str(), 1);
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(R"({"devices": [{"serial": "GUI0001"}]})", &e);
    ASSERT_EQ(e, nullptr);
  }
  void TearDown() override {
    view.reset();
    if (glutGet(GLUT_INIT_STATE)) glutExit();
    if (!base.empty()) std::system(("rm -rf '" + base + "'").c_str());
  }

  void Open(int timeout = 900) {
    view.reset(new CountingGui);
    view->mSettings.timeout = timeout;
    view->ApplySettings();
    ASSERT_EQ(view->Run(), 0);
    display = glXGetCurrentDisplay();
    window = glXGetCurrentDrawable();
    W = view->mWindowWidth;
    H = view->mWindowHeight;
    P = view->mPanelWidth;
    L = view->mLogHeight;
  }

  Pixels Read(Rect r) { return kv2::test::screen_pixels(display, window, r.x, r.y, r.w, r.h); }
  int Count(Rect r, const std::function<bool(const std::array<int, 3>&)>& wanted) {
    int n = 0;
    for (const auto& p : Read(r)) n += wanted(p) ? 1 : 0;
    return n;
  }
  int CountColor(Rect r, std::array<int, 3> c, int tolerance = 6) {
    return Count(r, [&](const std::array<int, 3>& p) { return Near(p, c, tolerance); });
  }
  int CountButton(Rect r, std::array<int, 3> c) {
    return Count(r, [&](const std::array<int, 3>& p) { return ButtonShade(p, c); });
  }
  // The centre of the pixels in `r` that `wanted` picks; false when there are none.
  bool Find(Rect r, const std::function<bool(const std::array<int, 3>&)>& wanted, int& x, int& y) {
    const Pixels px = Read(r);
    long sx = 0, sy = 0, n = 0;
    for (int i = 0; i < static_cast<int>(px.size()); ++i)
      if (wanted(px[i])) sx += i % r.w, sy += i / r.w, ++n;
    if (n < 20) return false;
    x = r.x + static_cast<int>(sx / n);
    y = r.y + static_cast<int>(sy / n);
    return true;
  }
  static bool Bright(const std::array<int, 3>& p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; }
  static bool White(const std::array<int, 3>& p) { return p[0] > 245 && p[1] > 245 && p[2] > 245; }

  // The idle window's panel and help, then the demo's slides through Next and Back.
  void IdleWindowScript();
  // A session on the simulated camera's `simulation`; with `target` its
  // frames are used, else none is.
  void UsedFramesScript(const char* simulation, bool target);

  Rect Panel() const { return {0, 0, P, H}; }
  Rect Help() const { return {P + 15, H / 25, W - P - 25, H * 15 / 16 - L - H / 25}; }
  Rect LogText() const { return {P + 2, H - L + 24, W - P - 4, L - 26}; }
  bool Logged(const std::string& text) { return view->mLogPanel->Text().find(text) != std::string::npos; }

  // Waits for the frame after the current one. The redraw is asked for at
  // every poll: one request may be taken by a frame already under way.
  void NextFrame(MainLoopScript& s, const std::string& name) {
    auto mark = std::make_shared<int>(-1);
    s.Step(name + ": frame", [this, mark] {
      if (*mark < 0) *mark = view->frames;
      if (view->frames > *mark) return true;
      glutPostRedisplay();
      return false;
    });
  }
  // A click of the left button at the centre of what `wanted` picks in
  // `area`, through the program's mouse callbacks.
  void ClickWhere(MainLoopScript& s, const std::string& name, std::function<Rect()> area,
                  std::function<bool(const std::array<int, 3>&)> wanted) {
    auto at = std::make_shared<std::pair<int, int>>();
    s.Step(name + ": found", [=] {
      if (!Find(area(), wanted, at->first, at->second)) return false;
      Fieldtuner::GuiView::MotionCallback(at->first, at->second);
      return true;
    });
    NextFrame(s, name);
    s.Step(name + ": press", [=] {
      Fieldtuner::GuiView::MouseCallback(GLUT_LEFT_BUTTON, GLUT_DOWN, at->first, at->second);
      return true;
    });
    NextFrame(s, name);
    s.Step(name + ": release", [=] {
      Fieldtuner::GuiView::MouseCallback(GLUT_LEFT_BUTTON, GLUT_UP, at->first, at->second);
      return true;
    });
    // The click takes effect in the frame of the release and shows in the
    // one after it: a step reading the screen earlier sees the old layout.
    NextFrame(s, name);
    NextFrame(s, name + " shown");
  }
  // A click at the centre of the button of colour `c` in `area`.
  void Click(MainLoopScript& s, const std::string& name, std::function<Rect()> area, std::array<int, 3> c) {
    ClickWhere(s, name, std::move(area), [c](const std::array<int, 3>& p) { return ButtonShade(p, c); });
  }
  // The window as it was when a step timed out, for the failure message.
  void DumpOnTimeout(MainLoopScript& s) {
    s.onTimeout = [this] {
      const Pixels px = Read({0, 0, W, H});
      // Kept for the developer, so outside the test's folder; the process id
      // keeps runs side by side apart.
      const std::string path = testing::TempDir() + "calibrator_gui_" +
                               testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                               std::to_string(::getpid()) + ".ppm";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", W, H);
        for (const auto& p : px)
          for (int c : p) std::fputc(c, f);
        std::fclose(f);
        ADD_FAILURE() << "window at the time-out: " << path;
      }
    };
  }
  void ExpectCompleted(MainLoopScript& s) {
    DumpOnTimeout(s);
    EXPECT_EQ(s.Run(), MainLoopScript::Outcome::Completed) << "stuck at: " << s.Pending() << "\n"
                                                          << view->mLogPanel->Text();
  }

  // The start and stop buttons' colours, the help slides' backgrounds.
  static constexpr std::array<int, 3> kButtonBlue{0, 115, 200}, kAlertRed{255, 46, 54};
  static std::array<int, 3> SlideBackground(int i) {
    const unsigned char* p = Fieldtuner::SlidePicture(i);
    return {p[0], p[1], p[2]};
  }

  std::string base;
  std::unique_ptr<CountingGui> view;
  Display* display = nullptr;
  Window window = 0;
  int W = 0, H = 0, P = 0, L = 0;
};

constexpr std::array<int, 3> GuiScreen::kButtonBlue, GuiScreen::kAlertRed;

TEST_F(GuiScreen, IdleWindowShowsPanelCameraHelpAndSlides) {
  for (const int frameMs : {0, 100}) {
    SCOPED_TRACE("frame time " + std::to_string(frameMs) + " ms");
    Open();
    view->frameTime = std::chrono::milliseconds(frameMs);
    IdleWindowScript();
    view.reset();
    if (glutGet(GLUT_INIT_STATE)) glutExit();
  }
}

void GuiScreen::IdleWindowScript() {
  MainLoopScript s;
  NextFrame(s, "first");
  s.Step("panel, camera data and help text", [this] {
    // Panel grey behind the control panel's widgets, its camera rows, the
    // start button, and the introduction in the help window.
    EXPECT_GT(CountColor({0, 200, P, H - 250}, {36, 44, 51}, 2), P * 100);
    EXPECT_GT(Count({0, 40, P, 70}, Bright), 100) << "camera data rows";
    EXPECT_GT(CountButton(Panel(), kButtonBlue), 300) << "start button";
    EXPECT_GT(Count({P + 15, H / 25, W - P - 25, 80}, Bright), 500) << "introduction text";
    EXPECT_EQ(CountColor(Help(), SlideBackground(0)), 0) << "no slide before Show Demo";
    return true;
  });
  Click(s, "Show Demo", [this] { return Help(); }, kButtonBlue);
  s.Step("slide 0", [this] { return CountColor(Help(), SlideBackground(0)) > 20000; });
  s.Step("slide 0 text", [this] { return view->mShowDemo && view->mSlideIndex == 0u; });
  // Next sits right of the picture, Back left of it.
  const auto rightOfPicture = [this] { return Rect{P + 15 + 250 + 500, H / 25 + 30, W - P - 25 - 750, H / 2}; };
  const auto leftOfPicture = [this] { return Rect{P + 15 + 150, H / 25 + 30, 100, H / 2}; };
  Click(s, "Next", rightOfPicture, kButtonBlue);
  s.Step("slide 1", [this] {
    return CountColor(Help(), SlideBackground(1)) > 20000 && CountColor(Help(), SlideBackground(0)) == 0;
  });
  Click(s, "Back", leftOfPicture, kButtonBlue);
  s.Step("slide 0 again", [this] { return CountColor(Help(), SlideBackground(0)) > 20000; });
  s.Step("no Back on slide 0", [this, leftOfPicture] { return CountButton(leftOfPicture(), kButtonBlue) < 20; });
  ExpectCompleted(s);
}

// Start shows the rectification overlay: the coverage grid's cells, the
// used-frames line and the instruction; Stop returns to the help window.
TEST_F(GuiScreen, StartShowsTheRectificationOverlayAndStopEndsIt) {
  Open();
  MainLoopScript s;
  NextFrame(s, "first");
  s.Step("empty log", [this] { return Count(LogText(), Bright) == 0; });
  Click(s, "Start", [this] { return Panel(); }, kButtonBlue);
  s.Step("running", [this] { return view->mState == 1; });
  const int vh = H - L;
  // The coverage grid's cells cover the middle of the picture, blue until
  // the target clears them; the picture's border carries none.
  s.Step("grid cells", [this, vh] {
    const auto blue = [](const std::array<int, 3>& p) { return p[2] > p[0] + 50 && p[2] > p[1] + 20; };
    const int inside = Count({P + (W - P) * 3 / 10 - 3, vh * 3 / 10 - 3, 6, 6}, blue);
    const int border = Count({P + (W - P) / 20 - 3, vh / 20 - 3, 6, 6}, blue);
    return inside == 36 && border == 0;
  });
  s.Step("overlay texts", [this, vh] {
    // "Used frames: n" right-aligned above the overlay's bottom edge (the
    // rows above it hold none), the instruction across the middle. The
    // target status line may share the used-frames row on its left.
    const int usedFrames = Count({W - 170, vh - 30 - 12, 160, 14}, White);
    const int control = Count({W - 170, vh - 70 - 12, 160, 14}, White);
    const int instruction = Count({P + 50, vh / 2 - 16, W - P - 100, 40}, White);
    return usedFrames > 15 && control == 0 && instruction > 200;
  });
  s.Step("log shows the start", [this] {
    return Logged("Calibration Type: Targeted") && Logged("Serial number: GUI0001") && Count(LogText(), Bright) > 100;
  });
  Click(s, "Stop", [this] { return Panel(); }, kAlertRed);
  s.Step("stopped", [this] { return view->mState == 0 && Logged("#") && Logged("Calibration has been cancelled.\n"); });
  NextFrame(s, "idle");
  s.Step("idle window again", [this] {
    return CountButton(Panel(), kAlertRed) == 0 && CountButton(Panel(), kButtonBlue) > 300 &&
           Count({P + 15, H / 25, W - P - 25, 80}, Bright) > 500;
  });
  ExpectCompleted(s);
  EXPECT_EQ(view->mResultCode, 0);
}

// "Used frames: n" counts the frames the calibration took, not the frames
// it was handed (those of the warm-up, those without the target). Read
// from its width: n's digits are 7 pixels each in the line's font. Each
// scene in a process of its own: the window is not opened twice.
TEST_F(GuiScreen, UsedFramesStayZeroWithoutTheTarget) {
  UsedFramesScript(R"({"devices": [{"serial": "GUI0001"}]})", false);
}

TEST_F(GuiScreen, UsedFramesCountTheTargetsFramesOnly) {
  UsedFramesScript(R"({"scene": {"target": {"bars": 6, "distance_mm": 700}}, "devices": [{"serial": "GUI0001"}]})",
                   true);
}

void GuiScreen::UsedFramesScript(const char* simulation, bool target) {
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(simulation, &e);
  ASSERT_EQ(e, nullptr);
  Open();
  MainLoopScript s;
  NextFrame(s, "first");
  Click(s, "Start", [this] { return Panel(); }, kButtonBlue);
  const int vh = H - L;
  // Where the line's first letter starts: it is right-aligned 10 pixels
  // from the window's edge on the row above the overlay's bottom.
  const auto lineStart = [this, vh] {
    const Rect row{W - 170, vh - 30 - 12, 160, 14};
    const Pixels px = Read(row);
    int left = -1;
    for (int i = 0; i < static_cast<int>(px.size()); ++i)
      if (White(px[i]) && (left < 0 || i % row.w < left)) left = i % row.w;
    return left < 0 ? -1 : row.x + left;
  };
  // The start of the line with a number of `digits` digits; its first
  // letter's bitmap may begin up to two pixels into its cell.
  const auto startsAsDigits = [this](int start, int digits) {
    int width = 0;
    for (const char ch : std::string("Used frames: ") + std::string(static_cast<size_t>(digits), '0'))
      width += glutBitmapWidth(GLUT_BITMAP_HELVETICA_12, ch);
    return start >= W - 10 - width && start <= W - 10 - width + 2;
  };
  const auto handled = [this] { return view->mCaptureManager->Procedure()->FramesHandled(); };
  // The overlay replaces the idle window once frames come; the line shows
  // from the end of the warm-up on.
  s.Step("frames", [=] { return view->mState == 1 && handled() > 0; });
  NextFrame(s, "overlay");
  if (!target) {
    // Every frame is handled, none used.
    auto seen = std::make_shared<int>(0);
    s.Step("used frames line", [=] {
      const int start = lineStart();
      if (start < 0) return false;
      *seen = handled();
      EXPECT_TRUE(startsAsDigits(start, 1)) << "line starts at " << start << " after " << *seen << " frames";
      return true;
    });
    s.Step("later frames", [=] { return handled() >= *seen + 30; });
    NextFrame(s, "later");
    s.Step("still none used", [=] {
      const int start = lineStart();
      EXPECT_TRUE(startsAsDigits(start, 1)) << "line starts at " << start << " after " << handled() << " frames";
      return true;
    });
  } else {
    // Frames are taken once the warm-up's hundreds have passed: a number
    // of two digits while the frames handled have three.
    s.Step("two digits used of three handled", [=] {
      const int before = handled();
      const int start = lineStart();
      return before >= 110 && startsAsDigits(start, 2);
    });
  }
  ExpectCompleted(s);
}

TEST_F(GuiScreen, TimeOutEndsTheSessionWithItsCode) {
  Open(3);
  MainLoopScript s;
  NextFrame(s, "first");
  Click(s, "Start", [this] { return Panel(); }, kButtonBlue);
  s.Step("running", [this] { return view->mState == 1; });
  s.Step("timed out", [this] { return view->mState == 0; });
  NextFrame(s, "idle");
  s.Step("idle window again", [this] { return CountButton(Panel(), kButtonBlue) > 300; });
  ExpectCompleted(s);
  EXPECT_EQ(view->mResultCode, 3101);
  EXPECT_TRUE(Logged(ResultCodeToText(3101)));
  EXPECT_FALSE(Logged("Calibration has been cancelled."));
}

// Escape cancels a running session; with none running it ends the loop.
TEST_F(GuiScreen, EscapeCancelsThenEndsTheProgram) {
  Open();
  MainLoopScript s;
  NextFrame(s, "first");
  Click(s, "Start", [this] { return Panel(); }, kButtonBlue);
  s.Step("frames", [this] { return view->mState == 1 && view->mCaptureManager->Procedure()->FramesReceived() > 0; });
  s.Step("Escape", [this] {
    view->OnKeyboard(27, 0, 0);
    return view->mState == 0 && Logged("Calibration has been cancelled.\n");
  });
  NextFrame(s, "idle");
  s.Step("Escape again", [this] {
    view->OnKeyboard(27, 0, 0);
    return false;  // the loop ends here
  });
  DumpOnTimeout(s);
  EXPECT_EQ(s.Run(), MainLoopScript::Outcome::LeftByProgram) << s.Pending();
  EXPECT_EQ(s.Pending(), "Escape again");
  EXPECT_EQ(view->mResultCode, 0);
}

// The camera goes away mid-session: the error is logged, the window stays
// live, follows the camera's return and can start again.
TEST_F(GuiScreen, WindowStaysLiveAfterTheCameraFails) {
  Open();
  MainLoopScript s;
  NextFrame(s, "first");
  Click(s, "Start", [this] { return Panel(); }, kButtonBlue);
  s.Step("frames", [this] { return view->mState == 1 && view->mCaptureManager->Procedure()->FramesReceived() > 0; });
  // The cable is pulled on another thread, as the SDK's threads notice it.
  auto unplug = std::make_shared<std::thread>();
  s.Step("unplug", [unplug] {
    *unplug = std::thread([] {
      kv2_error* e = nullptr;
      kv2_test_unplug_device("GUI0001", &e);
      EXPECT_EQ(e, nullptr);
    });
    return true;
  });
  s.Step("error reported", [this] { return view->mState == 0 && view->mResultCode == 3102; });
  s.Step("no device", [this] {
    return Logged("Camera disconnected, serial number GUI0001") && CountButton(Panel(), kButtonBlue) == 0 &&
           Count({0, 0, P, 40}, Bright) > 30;
  });
  s.Step("plug back", [unplug] {
    unplug->join();
    *unplug = std::thread([] {
      kv2_error* e = nullptr;
      kv2_test_plug_device(R"({"serial": "GUI0001"})", &e);
      EXPECT_EQ(e, nullptr);
    });
    return true;
  });
  s.Step("camera back", [this] {
    return Logged("Camera connected, serial number GUI0001") && CountButton(Panel(), kButtonBlue) > 300;
  });
  Click(s, "Start again", [this] { return Panel(); }, kButtonBlue);
  s.Step("running again", [this] { return view->mState == 1; });
  ExpectCompleted(s);
  if (unplug->joinable()) unplug->join();
  EXPECT_TRUE(Logged(ResultCodeToText(3102)));
}

// The colour session cannot start after the scale phase: the window goes
// back to its idle state and draws it.
TEST_F(GuiScreen, FailedColourStartReturnsToTheIdleWindow) {
  Open();
  MainLoopScript s;
  NextFrame(s, "first");
  Click(s, "Start", [this] { return Panel(); }, kButtonBlue);
  s.Step("running", [this] { return view->mState == 1; });
  s.Step("scale phase done, colour start throws", [this] {
    kv2_test_error_injection inj{};
    inj.function = "kv2_get_stream_profiles";
    inj.type = KV2_EXCEPTION_TYPE_BACKEND;
    inj.message = "injected";
    inj.count = -1;
    kv2_test_inject_error(&inj);
    EXPECT_EQ(view->OnPhaseComplete("angles", true), 0);
    kv2_test_clear_injected_errors();
    return true;
  });
  s.Step("idle", [this] { return view->mState == 0 && !view->mRgbOnly && Logged("Failed starting RGB calibration"); });
  s.Step("idle window drawn", [this] {
    return CountButton(Panel(), kAlertRed) == 0 && CountButton(Panel(), kButtonBlue) > 300 &&
           Count({P + 15, H / 25, W - P - 25, 80}, Bright) > 500;
  });
  ExpectCompleted(s);
  EXPECT_FALSE(view->mCaptureManager->Capturing());
}

// The end of the last session shows the result box until "OK" is pressed.
TEST_F(GuiScreen, ResultBoxShowsTheOutcomeUntilOk) {
  const struct {
    bool ok;
    int titleChannel;  // the title's colour: 0 alert red, 1 success green
    int code;
    const char* logged;
  } cases[] = {{true, 1, 0, "Calibration completed, results updated to device successfully!"},
               {false, 0, 9909, "Calibration Failed. The results failed to update to the device."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ok ? "success" : "failure");
    // No colour sensor: the targeted session is the last one.
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(R"({"devices": [{"serial": "GUI0002", "sensors": ["depth"]}]})", &e);
    ASSERT_EQ(e, nullptr);
    Open();
    const Rect right{P + 15, H / 3, W - P - 25, 60};
    // Pixels of the title's text, its edges blended into the black behind.
    const auto title = [this, &c, right] {
      return Count(right, [&c](const std::array<int, 3>& p) {
        const int own = p[c.titleChannel], other = std::max(p[1 - c.titleChannel], p[2]);
        return own > 150 && other < 90;
      });
    };
    MainLoopScript s;
    NextFrame(s, "first");
    Click(s, "Start", [this] { return Panel(); }, kButtonBlue);
    s.Step("running", [this] { return view->mState == 1; });
    s.Step("session ends", [this, &c] { return view->OnPhaseComplete("tables written", c.ok) == 0; });
    NextFrame(s, "result");
    s.Step("result box", [this, &c, title] { return view->mState == 0 && title() > 30 && Logged(c.logged); });
    // The result's frame closes above the Output pane: its bottom edge is a
    // white row within 20 pixels above the pane, and its right edge does
    // not run down through the pane.
    s.Step("frame above the output", [this] {
      const int edge = Count({P + 15, H - L - 20, W - P - 25, 20}, White);
      const int through = Count({W - 12, H - L + 2, 5, L - 4}, White);
      return edge > (W - P - 25) / 2 && through == 0;
    });
    Click(s, "OK", [this] { return Rect{P + 15, H / 3, W - P - 25, H / 3}; }, kButtonBlue);
    s.Step("help again", [this, title] {
      return title() == 0 && Count({P + 15, H / 25, W - P - 25, 80}, Bright) > 500;
    });
    ExpectCompleted(s);
    EXPECT_EQ(view->mResultCode, c.code);
    view.reset();
    if (glutGet(GLUT_INIT_STATE)) glutExit();
  }
}

// "Advanced Settings" opens below its header and takes the automatic
// exposure for the next start, whatever the command line said.
TEST_F(GuiScreen, AdvancedSettingsOpenBelowTheirHeader) {
  Open();
  view->mAutoExposure = false;
  // The header's row lies between the camera data and the start button.
  const auto header = [this] { return Rect{0, 140, P, 45}; };
  const auto below = [this] { return Rect{0, 190, P, 150}; };
  auto closed = std::make_shared<int>(0);
  MainLoopScript s;
  NextFrame(s, "first");
  s.Step("closed", [this, closed, below] {
    *closed = Count(below(), Bright);
    return !view->mAdvancedOpen;
  });
  ClickWhere(s, "Advanced Settings", header, Bright);
  s.Step("open", [this, closed, below] {
    return view->mAdvancedOpen && view->mAutoExposure && Count(below(), Bright) > *closed + 300;
  });
  ExpectCompleted(s);
}

}  // namespace
