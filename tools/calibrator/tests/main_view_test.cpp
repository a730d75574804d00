/*
 * Checks what a view does around a run: turning settings into mode flags and limits, judging a
 * camera's firmware, and making, filling and removing the numbered run folders. The views under
 * test are RecordingView objects, which need no window, and the folder cases first point
 * LocalAppData at a scratch folder, since CreateResultFolder builds its path from that variable. A
 * run folder is created first, then logged into, then either removed or finished with an error
 * code. One case also opens a capture device, so it needs the capture manager to list at least
 * one.
 */
#include "main_view.h"

#include "capture_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <test_support/scoped_env.h>
#include <test_support/scratch_folder.h>

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

using Fieldtuner::MainView;

// A fresh folder as LocalAppData, where the run folders go, while the object
// lives; removed with what the runs left in it.
struct LocalAppData {
  // The order of the members matters: env is built from the folder's path, so folder comes first.
  // Destruction runs the other way, so the variable stops naming the folder before the folder
  // goes.
  const test_support::scratch_folder folder{"calibrator-appdata"};
  const test_support::scoped_env env{"LocalAppData", folder.path()};
};

// Fills in the view's callbacks with empty bodies, so that the settings and folder code of
// MainView can run without a user interface. Status texts are kept in the order they arrive.
class RecordingView : public MainView {
 public:
  int Run() override { return 0; }
  int OnPhaseComplete(std::string, bool) override { return 0; }
  void OnError(int) override {}
  void Display() override {}
  void OnKeyboard(unsigned char, int, int) override {}
  void ShowStatus(std::string text) override { statuses.push_back(text); }
  std::vector<std::string> statuses;
};

TEST(MainView, ApplySettings) {
  struct Case {
    int mode, maxImages, setpoint;
    bool autoSetpoint, aligned;
    bool targeted, scaleOnly, rgbOnly, hybrid;
    int images, setpointValue;
  };
  // With maxImages at -1 the mode decides the count: 15, but 8 in mode 2, or 6 there when aligned.
  // A count of 7 is taken as given. Setpoints 300 and 4095 are kept, while 5000 becomes 1000 and
  // is not cut to 4095. Mode 7 gets the same flags as mode 1.
  const Case cases[] = {
      {0, -1, 1000, true, false, false, false, false, false, 15, 1000},
      {1, -1, 5000, false, false, true, false, false, false, 15, 1000},
      {2, -1, 1000, true, false, false, false, false, true, 8, 1000},
      {2, -1, 1000, true, true, false, false, false, true, 6, 1000},
      {2, 7, 300, false, true, false, false, false, true, 7, 300},
      {3, 7, 1000, true, false, true, true, false, false, 7, 1000},
      {4, -1, 4095, false, false, true, false, true, false, 15, 4095},
      {7, -1, 1000, true, false, true, false, false, false, 15, 1000},
  };
  for (const auto& c : cases) {
    // A new view for each row, so that a flag set by one mode can't carry over into the next.
    RecordingView v;
    v.mSettings.mode = c.mode;
    v.mSettings.maxImages = c.maxImages;
    v.mSettings.setpoint = c.setpoint;
    v.mSettings.autoSetpoint = c.autoSetpoint;
    v.mSettings.aligned = c.aligned;
    v.ApplySettings();
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(v.mTargeted, c.targeted);
    EXPECT_EQ(v.mScaleOnly, c.scaleOnly);
    EXPECT_EQ(v.mRgbOnly, c.rgbOnly);
    EXPECT_EQ(v.mHybrid, c.hybrid);
    EXPECT_EQ(v.mNumTargetImages, c.images);
    EXPECT_EQ(v.mSetpoint.value, c.setpointValue);
    EXPECT_EQ(v.mAutoSetpoint, c.autoSetpoint ? 1 : 0);
  }
}

TEST(MainView, FirmwareCheck) {
  const struct {
    const char* version;
    bool supported;
  } cases[] = {{"5.10.5.0", false}, {"5.10.6.0", true}, {"5.11.0.0", true}, {"6.10.6.0", true},
               {"4.12.0.0", true},  {"5.9.99.0", false}, {"5.16.0.1", true}};
  for (const auto& c : cases) {
    CameraInfo camera;
    camera.firmwareVersion = c.version;
    const int32_t minimum[4] = {5, 10, 6, 0};
    std::copy(minimum, minimum + 4, camera.minFirmware);
    EXPECT_EQ(MainView::IsFirmwareSupported(camera), c.supported) << c.version;
  }
}

TEST(MainView, DeviceSerialsBecomeSafeFolderNames) {
  // Replacement goes byte by byte: the six characters of "../../" give six underscores, and a
  // two-byte UTF-8 letter gives two. An empty serial becomes one underscore, so the path still has
  // a folder at that level.
  const struct {
    const char* serial;
    const char* folder;
  } cases[] = {{"841612070098", "841612070098"}, {"AB-c_9", "AB-c_9"}, {"../../etc", "______etc"},
               {"a/b\\c d", "a_b_c_d"},          {"", "_"},             {"\xC3\xA9", "__"}};
  for (const auto& c : cases) EXPECT_EQ(Fieldtuner::FolderSafeSerial(c.serial), c.folder) << c.serial;
}

TEST(MainView, RunFoldersAreNumberedAndHoldTheLog) {
  const LocalAppData appData;
  const std::string& base = appData.folder.path();
  const std::string serialFolder = base + "/Mernak/FT/FieldtuneResult/x_y";
  RecordingView a, b, c;
  a.CreateResultFolder("x/y");
  EXPECT_EQ(a.mResultFolder, serialFolder + "/FT1");
  // The flush of std::endl matters, as the file is read below while this stream is still open.
  a.mLog << "first" << std::endl;
  b.CreateResultFolder("x/y");
  EXPECT_EQ(b.mResultFolder, serialFolder + "/FT2");
  std::ifstream log(a.mResultFolder + "/log.txt");
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "first");
  a.mLog.close();
  // rmdir takes empty folders only, so the log goes first. That frees number 1 while FT2 stays,
  // and the next run must get the lowest free number, not FT3.
  std::remove((a.mResultFolder + "/log.txt").c_str());
  ::rmdir(a.mResultFolder.c_str());
  c.CreateResultFolder("x/y");
  EXPECT_EQ(c.mResultFolder, serialFolder + "/FT1");
  // Removed again, the run folder goes; the folders other runs use stay.
  c.RemoveResultFolder();
  EXPECT_FALSE(Exists(serialFolder + "/FT1"));
  EXPECT_TRUE(Exists(serialFolder + "/FT2/log.txt"));
  // The first run in a fresh place leaves nothing of the path it made.
  const std::string fresh = base + "/fresh/";
  ::mkdir(fresh.c_str(), 0777);
  const test_support::scoped_env freshAppData("LocalAppData", fresh);
  RecordingView d;
  d.CreateResultFolder("x/y");
  EXPECT_EQ(d.mResultFolder, base + "/fresh/Mernak/FT/FieldtuneResult/x_y/FT1");
  d.RemoveResultFolder();
  // Removal climbs through the parents the run created, up to Mernak, and stops at the folder that
  // was there before.
  EXPECT_FALSE(Exists(fresh + "Mernak"));
  EXPECT_TRUE(Exists(fresh));
}

// At the program's end a failed run's folder goes only when no session
// started in it: the log of a session that ran and failed says why.
TEST(MainView, AFolderWhoseSessionRanKeepsItsLog) {
  const LocalAppData appData;
  {
    RecordingView ran;
    ran.mCaptureManager.reset(new Fieldtuner::CaptureManager(&ran, -1, false, 0));
    ran.mCameras = ran.mCaptureManager->QueryDevices();
    ASSERT_FALSE(ran.mCameras.empty());
    ASSERT_EQ(ran.CreateResultFolder(ran.mCameras[0].serialNumber), "");
    ASSERT_TRUE(ran.mCaptureManager->OpenDevice(ran.mCameras[0].serialNumber));
    ASSERT_EQ(ran.SelectStreamResolution(0), 0);
    ran.mState = 0;  // the session failed and ended, as the GUI's does
    EXPECT_TRUE(ran.StopSession());
    ran.mLog << "Error (3101): calibration has been cancelled due to timeout!" << std::endl;
    const std::string folder = ran.mResultFolder;
    ran.FinishResultFolder(3101);
    EXPECT_TRUE(Exists(folder + "/log.txt"));

    RecordingView refused;
    ASSERT_EQ(refused.CreateResultFolder(ran.mCameras[0].serialNumber), "");
    // Copied before finishing, so the check below doesn't depend on what the call leaves in the
    // view. This run made its folder but opened no device.
    const std::string unused = refused.mResultFolder;
    refused.FinishResultFolder(3100);
    EXPECT_FALSE(Exists(unused));
    EXPECT_TRUE(Exists(folder + "/log.txt"));
  }
}

// Runs started together each take a run folder of their own: the folder is
// taken by the mkdir that makes it, never checked for first.
TEST(MainView, RunsStartedTogetherTakeFoldersOfTheirOwn) {
  const LocalAppData appData;
  constexpr int kTakers = 12;
  // The serial changes with the round, so each round starts without run folders and the threads
  // compete for the same first number.
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<RecordingView>> views;
    for (int i = 0; i < kTakers; ++i) views.emplace_back(new RecordingView);
    // Sized before the threads start, so each one writes to an element of its own and no lock is
    // needed.
    std::vector<std::string> errors(kTakers);
    std::atomic<int> ready{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < kTakers; ++i)
      takers.emplace_back([&, i] {
        // Each thread counts itself in and then waits for the other eleven, so that the folder
        // calls overlap as closely as possible.
        ++ready;
        while (ready < kTakers) std::this_thread::yield();
        errors[i] = views[i]->CreateResultFolder("S" + std::to_string(round));
      });
    for (auto& t : takers) t.join();
    std::set<std::string> folders;
    for (int i = 0; i < kTakers; ++i) {
      EXPECT_EQ(errors[i], "") << i;
      folders.insert(views[i]->mResultFolder);
      views[i]->mLog << "run " << i << std::endl;
    }
    EXPECT_EQ(folders.size(), size_t(kTakers)) << "round " << round;
    // Each log holds its own run's line only.
    for (int i = 0; i < kTakers; ++i) {
      // Closed before reading, so that the whole text is on disk. Comparing the complete file also
      // catches a second run's line in a shared log.
      views[i]->mLog.close();
      std::ifstream log(views[i]->mResultFolder + "/log.txt");
      std::stringstream text;
      text << log.rdbuf();
      EXPECT_EQ(text.str(), "run " + std::to_string(i) + "\n") << views[i]->mResultFolder;
    }
  }
}

}  // namespace
