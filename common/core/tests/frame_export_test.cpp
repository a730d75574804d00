/*
 * Checks the saving of camera frames and the wording of library errors. The frame tests take one
 * frameset from a simulated camera, save parts of it into a temporary folder and compare the files
 * with the values the frame itself reports. Export jobs work in the background and answer through
 * a callback, so their results are read only after waiting for all of them.
 */
#include "core/error_message.h"
#include "core/frame_export.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <kvwrap/kvwrap.h>

#include <atomic>
#include <korvane2/kv2_test_hooks.h>

namespace {

// Framesets of the default simulated camera: depth and both infrared streams.
class SimulatedFrames : public ::testing::Test {
 protected:
  // The simulation is reset before the pipeline starts, so settings from an earlier test cannot
  // leak in. wait_for_frames() blocks until a frameset has arrived, so tests begin with data in
  // frames_.
  void SetUp() override {
    kv2_test_reset_simulation(nullptr, nullptr);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH);
    cfg.enable_stream(KV2_STREAM_INFRARED, 1);
    pipe_.start(cfg);
    frames_ = pipe_.wait_for_frames();
  }
  void TearDown() override { pipe_.stop(); }

  kv2::pipeline pipe_;
  kv2::frameset frames_;
  temp_folder dir_;
};

TEST_F(SimulatedFrames, RawDumpHoldsEveryRowWithItsStride) {
  const kv2::video_frame depth = frames_.get_depth_frame();
  ASSERT_TRUE(depth);
  const std::string path = dir_.file("depth.raw");
  ASSERT_TRUE(kv2::save_frame_raw_data(path, depth));
  const std::string bytes = temp_folder::read(path);
  // The stride counts any padding at the end of a row, so that padding is part of the dump. The
  // check is fatal because the next line reads this many bytes straight from the frame.
  ASSERT_EQ(bytes.size(), size_t(depth.get_height()) * size_t(depth.get_stride_in_bytes()));
  EXPECT_EQ(bytes, std::string(static_cast<const char*>(depth.get_data()), bytes.size()));

  EXPECT_FALSE(kv2::save_frame_raw_data(path, frames_));  // a frameset is no video frame
  // Missing folders are not created; the save just reports false.
  EXPECT_FALSE(kv2::save_frame_raw_data(dir_.file("missing/dir/x.raw"), depth));
}

TEST_F(SimulatedFrames, InfoCsvLines) {
  const kv2::video_frame ir = frames_.get_infrared_frame(1);
  ASSERT_TRUE(ir);
  const std::string path = dir_.file("ir_metadata.csv");
  ASSERT_TRUE(kv2::save_frame_info_csv(path, ir));
  const kv2::video_stream_profile vp(ir.get_profile());
  const kv2_intrinsics in = vp.get_intrinsics();
  char timestamp[64], fx[64];
  // The expected texts need the same precision as the file: two decimals for the timestamp, six
  // for the focal length.
  std::snprintf(timestamp, sizeof timestamp, "%.2f", ir.get_timestamp());
  std::snprintf(fx, sizeof fx, "%.6f", in.fx);
  const std::string expected_start = "Frame Info: \nType," + ir.get_profile().stream_name() + "\nFormat," +
                                     kv2_format_to_string(ir.get_profile().format()) + "\nFrame Number," +
                                     std::to_string(ir.get_frame_number()) + "\nTimestamp (ms)," + timestamp +
                                     "\nResolution x," + std::to_string(ir.get_width()) + "\nResolution y," +
                                     std::to_string(ir.get_height()) + "\nBytes per pixel,1\n\nIntrinsic:,\nFx," + fx +
                                     "\n";
  const std::string text = temp_folder::read(path);
  // Only the start is compared in full, up to and including Fx; the distortion line is searched
  // for separately.
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  EXPECT_NE(text.find("\nDistorsion," + std::string(kv2::distortion_to_string(in.model)) + "\n"), std::string::npos);
  EXPECT_FALSE(kv2::save_frame_info_csv(dir_.file("x.csv"), frames_));
  // A refused frame must not leave an empty file behind.
  EXPECT_FALSE(temp_folder::exists(dir_.file("x.csv")));
}

TEST_F(SimulatedFrames, ExportJobReportsSuccessAndFailure) {
  // Two jobs may report at the same time, so the callback locks before it touches the shared list.
  std::mutex mutex;
  std::vector<kv2::notification_data> posted;
  const auto notify = [&](const kv2::notification_data& n) {
    std::lock_guard<std::mutex> lock(mutex);
    posted.push_back(n);
  };
  // Declared after the mutex and the list, so it is destroyed before the things its callbacks
  // refer to.
  kv2::export_jobs jobs;
  const std::string ply = dir_.file("scan.ply");
  jobs.start(ply, std::make_unique<kv2::save_to_ply>(ply), notify, frames_);
  // An exporter whose processing throws.
  auto failing = std::make_unique<kv2::filter>(
      [](kv2::frame, kv2::frame_source&) { throw std::runtime_error("disk full"); }, 1);
  jobs.start(dir_.file("bad.ply"), std::move(failing), notify, frames_);
  // After this no callback is running, so the list can be read without the lock.
  jobs.wait_all();

  ASSERT_EQ(posted.size(), 2u);
  // The jobs may finish in either order; sorting by severity puts the success (1) ahead of the
  // failure (3).
  std::sort(posted.begin(), posted.end(), [](auto& a, auto& b) { return a.severity < b.severity; });
  // The message has two blanks before "to" and gives the file name without its folder.
  EXPECT_EQ(posted[0].description, "Finished saving 3D view  to scan.ply");
  EXPECT_EQ(posted[0].severity, 1);
  EXPECT_NE(posted[1].description.find("disk full"), std::string::npos);
  EXPECT_EQ(posted[1].severity, 3);
  // rfind with position 0 can only match at the start, so this tests the file's first line.
  EXPECT_EQ(temp_folder::read(ply).rfind("ply\n", 0), 0u);
}

TEST(ErrorMessage, NamesTypeFunctionAndArguments) {
  kv2_error* e = nullptr;
  // The null context makes the call fail, which fills in e.
  kv2_create_device(nullptr, 3, &e);
  ASSERT_NE(e, nullptr);
  try {
    // Turns the C error into a thrown kv2::error, whose parts the expected text is built from.
    kv2::error::handle(e);
  } catch (const kv2::error& err) {
    const std::string text = kv2::format_error_message(err);
    const std::string expected = std::string(kv2_exception_type_to_string(
                                     static_cast<kv2_exception_type>(err.get_type()))) +
                                 " in " + err.get_failed_function() + "(" + err.get_failed_args() + "):\n" + err.what();
    EXPECT_EQ(text, expected);
    EXPECT_NE(text.find(" in kv2_create_device("), std::string::npos) << text;
  }
}

}  // namespace
