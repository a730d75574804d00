/*
 * Records simulated framesets through a metrics_model into a temporary folder and checks the
 * files, report rows and notifications that result. start() opens a recording through the
 * choose_path callback, feed() then hands framesets over singly and moves the manual clock, and
 * the recording ends by its capture limit or by stop_recording, after which the tests read the
 * report. Two clocks are in play: the manual one stamps the captures, while the system clock
 * decides which framesets arrived after the start. Small helpers split and check CSV text.
 */
#include "flatscope/metrics_recorder.h"

#include "flatscope/metrics.h"
#include "flatscope/metrics_model.h"
#include "sim_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <functional>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>

using namespace kv2::flatscope;
using flatscope_test::eventually;

namespace {

// The cells of a CSV line.
std::vector<std::string> cells(const std::string& line) {
  // getline yields no cell after a final comma, so one is added below: "1,2,," gives "1", "2", ""
  // from the loop and a fourth, empty cell from the check. Report rows end in a comma, so their
  // last cell is empty.
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) out.push_back(cell);
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

// A number in fixed notation with four decimals.
bool fixed4(const std::string& text) {
  // "97.5000" and "-1.0050" pass; "97.5", ".5000", an empty cell and "nan" do not.
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || text.size() - dot - 1 != 4) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != dot && !(std::isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text[i] == '-'))) return false;
  return true;
}

std::string read(const std::string& path) {
  // Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RecorderNames, StemAndStreamNames) {
  const std::pair<const char*, const char*> stems[] = {
      {"/out/run1.csv", "/out/run1"},
      {"/my.dir/run1", "/my.dir/run1"},  // the dot of a folder is not an extension
      {"C:\\my.dir\\run1", "C:\\my.dir\\run1"},
      {"run.1.csv", "run.1"},
      {"plain", "plain"},
  };
  for (const auto& [base, stem] : stems) EXPECT_EQ(metrics_recorder::stem_of(base), stem) << base;
  EXPECT_EQ(metrics_recorder::stream_file_name(KV2_STREAM_DEPTH, 0), "Depth");
  // Index 0 adds no suffix to the stream's name, while other indices tell streams of one type
  // apart.
  EXPECT_EQ(metrics_recorder::stream_file_name(KV2_STREAM_INFRARED, 2), "Infrared_2");
}

// A model on the simulated camera with the five metrics, recording into a
// temporary folder with a driven clock.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/flatscope_rec_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The model goes first, so that it is no longer writing when the folder is removed.
    model_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // base_ and cancel_ are read when the dialog callback runs, not here, so tests may set them
  // after open() but before start().
  void open(bool advanced_mode = false) {
    session_ = std::make_unique<flatscope_test::sim_session>("{\"distance_mm\": 1000}", advanced_mode);
    metrics_model::options opts;
    opts.idle_poll = std::chrono::milliseconds(1);
    opts.analysis_pause = std::chrono::milliseconds(1);
    opts.clock = &clock_;
    opts.choose_path = [this]() -> std::optional<std::string> {
      // The hook runs inside start_recording, before a path is known. It lets a test hand
      // framesets over while the dialog is still open.
      if (while_dialog_open_) while_dialog_open_();
      if (cancel_) return std::nullopt;
      return base_;
    };
    model_ = std::make_unique<metrics_model>(host_, opts);
    std::shared_ptr<metric_plot> p[5];
    for (size_t i = 0; i < depth_metrics.size(); ++i) {
      const auto& m = depth_metrics[i];
      p[i] = model_->register_metric(m.name, m.min, m.max, m.requires_plane_fit, m.units, m.description);
    }
    // Unlike a wrapped callback, the one installed here passes its values on to the recorder. The
    // third and fourth plots are in the opposite order to the table.
    model_->use_metrics(std::make_shared<metrics_context>(metric_plots{p[0], p[1], p[3], p[2], p[4]}));
    model_->set_stream_parameters(session_->intrinsics, session_->depth_units, session_->baseline_mm);
    model_->set_device_info_text(metrics_recorder::write_csv_header(session_->device, session_->profile));
  }

  // Starts a recording; the framesets fed from then on arrived after it.
  bool start(int captures) {
    const bool started = model_->start_recording(captures);
    // Read after start_recording returns, so it is no earlier than the recorder's own start. It
    // uses the system clock because arrival times are compared with it; clock_ would not match.
    started_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    return started;
  }

  // Hands framesets over one at a time until the recorder has stopped or
  // `count` were analysed; returns their frame numbers. Framesets that
  // arrived before the recording started, which it rightly leaves out, are
  // not handed over.
  std::vector<unsigned long long> feed(int count) {
    // count is an upper bound: with a limit of 3, feed(8) returns three numbers. If nothing is
    // recording, nothing is handed over and the result is empty.
    std::vector<unsigned long long> numbers;
    for (int i = 0; i < count && model_->is_recording(); ++i) {
      kv2::frameset frames = session_->next();
      while (arrived_before_start(frames)) frames = session_->next();
      numbers.push_back(frames.get_frame_number());
      // Read before enqueue, so an analysis that finishes at once is still noticed.
      const uint64_t before = model_->framesets_done();
      model_->enqueue(frames);
      EXPECT_TRUE(eventually([&] { return model_->framesets_done() > before; }));
      // Advanced after the analysis is done, so the capture keeps the old time and the next one
      // lies exactly 33 ms later.
      clock_.advance(std::chrono::milliseconds(33));
    }
    return numbers;
  }

  bool arrived_before_start(const kv2::frameset& frames) const {
    // One early frame is enough to reject the whole frameset. Frames without arrival metadata
    // count as fresh.
    for (const kv2::frame f : frames)
      if (f.supports_frame_metadata(KV2_FRAME_METADATA_TIME_OF_ARRIVAL) &&
          f.get_frame_metadata(KV2_FRAME_METADATA_TIME_OF_ARRIVAL) < started_ms_)
        return true;
    return false;
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (auto* e = ::readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    ::closedir(d);
    return names;
  }

  std::string dir_;
  std::string base_;
  long long started_ms_ = 0;
  bool cancel_ = false;
  std::function<void()> while_dialog_open_;
  kv2::manual_clock clock_;
  flatscope_test::fake_host host_;
  std::unique_ptr<flatscope_test::sim_session> session_;
  // Declared last and so destroyed first, while the session, host and clock given to it still
  // exist.
  std::unique_ptr<metrics_model> model_;
};

TEST_F(Recording, CaptureLimitWritesExactlyTheNamedFiles) {
  open();
  base_ = dir_ + "/run1.csv";
  ASSERT_TRUE(start(3));
  // The first frameset has no valid plane yet: its row holds the fill rate only.
  // Every frameset fed after the start is recorded.
  const auto numbers = feed(8);
  EXPECT_FALSE(model_->is_recording());  // stopped with the third capture
  ASSERT_EQ(numbers.size(), 3u);

  // The report name is appended to the whole chosen path, ".csv" included, while the frame files
  // use the stem "run1". With five files for each of three captures, 16 files are expected.
  std::set<std::string> expected = {"run1.csv_depth_metrics.csv"};
  for (size_t i = 0; i < 3; ++i) {
    const std::string n = std::to_string(numbers[i]);
    for (const char* f : {"_Depth_", "_Infrared_1_"}) {
      expected.insert("run1" + std::string(f) + n + ".raw");
      expected.insert("run1" + std::string(f) + n + "_metadata.csv");
    }
    expected.insert("run1_Depth_" + n + ".png");
  }
  EXPECT_EQ(files(), expected);  // no configuration file when the limit stops it

  const std::string csv = read(base_ + "_depth_metrics.csv");
  // rfind at position 0 tests for a prefix: the report must begin with the device text.
  EXPECT_EQ(csv.rfind(metrics_recorder::write_csv_header(session_->device, session_->profile), 0), 0u);
  EXPECT_NE(csv.find("\nEnvironment:\nPlane-Fit_distance_mm,N/A\nGround-Truth_Distance_mm,N/A\n"), std::string::npos);
  std::vector<std::string> rows;
  std::istringstream lines(csv.substr(csv.find("Sample Id")));
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    // No valid plane: the fill rate, then empty cells for the other metrics.
    const auto c = cells(rows[i + 1]);
    // Three leading cells, five registered metrics, the extra millimetre column and the empty cell
    // after the final comma.
    ASSERT_EQ(c.size(), 10u) << rows[i + 1];
    EXPECT_EQ(c[0], std::to_string(i));
    EXPECT_EQ(c[1], std::to_string(numbers[i]));
    EXPECT_TRUE(fixed4(c[2])) << c[2];
    EXPECT_TRUE(fixed4(c[3])) << c[3];
    for (size_t k = 4; k < c.size(); ++k) EXPECT_EQ(c[k], "") << rows[i + 1];
  }
  // Capture times come from the driven clock, 33 ms apart.
  EXPECT_NEAR(std::stod(cells(rows[2])[2]) - std::stod(cells(rows[1])[2]), 33.0, 1e-9);

  const auto notes = host_.notifications();
  ASSERT_FALSE(notes.empty());
  // Compared as exact text, including its spelling and the trailing space.
  EXPECT_EQ(notes.back().description, "Finished to record frames and matrics data ");
  EXPECT_EQ(notes.back().severity, 1);
  EXPECT_EQ(notes.back().category, 4);
}

TEST_F(Recording, RowsCarryTheMetricsOnceThePlaneIsValid) {
  open();
  base_ = dir_ + "/run";
  // Without a ground truth the Z Accuracy cell checked below would be empty.
  model_->set_ground_truth(990);
  ASSERT_TRUE(start(-1));
  // The first capture supplies the plane that the next line validates; the two after it can then
  // carry plane metrics.
  feed(1);
  ASSERT_TRUE(model_->update_plane_fit_validity());
  feed(2);
  model_->stop_recording(nullptr);
  const std::string csv = read(base_ + "_depth_metrics.csv");
  EXPECT_NE(csv.find("Ground-Truth_Distance_mm,990\n"), std::string::npos);
  const size_t distance = csv.find("Plane-Fit_distance_mm,");
  ASSERT_NE(distance, std::string::npos);
  // 22 is the length of "Plane-Fit_distance_mm,", so the number starts right after it.
  EXPECT_NEAR(std::stod(csv.substr(distance + 22)), 1000, 3);
  // The third capture: every metric but temporal noise, which needs 40 frames.
  const size_t third = csv.find("\n2,");
  ASSERT_NE(third, std::string::npos);
  const auto c = cells(csv.substr(third + 1, csv.find('\n', third + 1) - third - 1));
  ASSERT_EQ(c.size(), 10u);
  for (size_t k : {3, 4, 5, 6, 8}) EXPECT_TRUE(fixed4(c[k])) << k << ": " << c[k];
  EXPECT_EQ(c[7], "");  // Temporal Noise
  EXPECT_EQ(c[9], "");
  EXPECT_FALSE(model_->is_recording());
  // A second stop does not overwrite the report.
  model_->stop_recording(nullptr);
  EXPECT_EQ(read(base_ + "_depth_metrics.csv"), csv);
}

TEST_F(Recording, StopWithAdvancedModeDeviceSavesItsSettings) {
  open(/*advanced_mode=*/true);
  base_ = dir_ + "/cfg";
  ASSERT_TRUE(start(-1));
  model_->stop_recording(&session_->device);  // before the first capture
  const std::string csv = read(base_ + "_depth_metrics.csv");
  const std::string last_header = "Temporal Noise %,Plane Fit RMS Error mm ,\n";
  // Without this check a shorter file would make the subtraction below wrap around.
  ASSERT_GE(csv.size(), last_header.size());
  EXPECT_EQ(csv.substr(csv.size() - last_header.size()), last_header);  // header rows only

  kv2_error* e = nullptr;
  // The buffer belongs to the C library and is released through its own delete function. Its
  // length is passed on explicitly when the text is copied.
  std::shared_ptr<const kv2_raw_data_buffer> json(kv2_serialize_json(session_->device.get().get(), &e),
                                                  kv2_delete_raw_data);
  kv2::error::handle(e);
  const std::string expected(reinterpret_cast<const char*>(kv2_get_raw_data(json.get(), nullptr)),
                             size_t(kv2_get_raw_data_size(json.get(), nullptr)));
  EXPECT_EQ(read(base_ + "_configuration.json"), expected);
}

// Framesets handed over before the dialog returned are not recorded: the
// one being analysed as the recording starts, and the one still waiting.
TEST_F(Recording, ARecordingStartsWithFreshFramesets) {
  open();
  base_ = dir_ + "/fresh";
  std::atomic<bool> analysing{false}, release{false};
  const auto depth_units = model_->on_depth_units;
  // Holds the analysis thread inside a pass until release is set. The earlier callback still runs
  // first, so the model's normal work is kept.
  model_->on_depth_units = [&, depth_units](float units) {
    if (depth_units) depth_units(units);
    analysing = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::set<unsigned long long> stale;
  const uint64_t done_before = model_->framesets_done();
  while_dialog_open_ = [&] {
    const kv2::frameset busy = session_->next();
    stale.insert(busy.get_frame_number());
    model_->enqueue(busy);
    // The second frameset may only follow once the first is being analysed; otherwise neither
    // would cover the busy case.
    EXPECT_TRUE(eventually([&] { return analysing.load(); }));
    const kv2::frameset waiting = session_->next();
    stale.insert(waiting.get_frame_number());
    model_->enqueue(waiting);
  };
  ASSERT_TRUE(start(-1));
  // Released after start() has returned, so the held frameset finishes its analysis while a
  // recording is already active. The callback no longer blocks from here on.
  release = true;
  ASSERT_TRUE(eventually([&] { return model_->framesets_done() > done_before; }));
  const auto fresh = feed(3);
  model_->stop_recording(nullptr);

  const std::string csv = read(base_ + "_depth_metrics.csv");
  std::vector<std::string> rows;
  std::istringstream lines(csv.substr(csv.find("Sample Id")));
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), fresh.size() + 1) << csv;
  for (size_t i = 0; i < fresh.size(); ++i) {
    const auto c = cells(rows[i + 1]);
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[1], std::to_string(fresh[i]));
    EXPECT_EQ(stale.count(std::stoull(c[1])), 0u) << c[1];
  }
  // Nor are their frames saved.
  for (const std::string& name : files())
    for (const unsigned long long n : stale) {
      const std::string mark = "_" + std::to_string(n);
      const size_t at = name.find(mark);
      // The character after the number must end it: "_12" also occurs in "_123.raw", which belongs
      // to another frame.
      EXPECT_FALSE(at != std::string::npos && (name[at + mark.size()] == '.' || name[at + mark.size()] == '_'))
          << name;
    }
}

TEST_F(Recording, CancelledDialogRecordsNothing) {
  open();
  cancel_ = true;
  EXPECT_FALSE(start(3));
  EXPECT_FALSE(model_->is_recording());
  feed(1);
  EXPECT_TRUE(files().empty());
}

TEST_F(Recording, UnwritableFilesAreReportedAtStop) {
  open();
  // The folder "missing" does not exist. Starting still succeeds, and the failure shows in the
  // notifications.
  base_ = dir_ + "/missing/run";
  ASSERT_TRUE(start(1));
  feed(3);
  const auto notes = host_.notifications();
  ASSERT_FALSE(notes.empty());
  const auto& stop = notes.back();
  EXPECT_EQ(stop.description.rfind("Finished to record frames and matrics data \nCould not write", 0), 0u)
      << stop.description;
  EXPECT_NE(stop.description.find(base_ + "_depth_metrics.csv"), std::string::npos);
  EXPECT_EQ(stop.severity, 2);
  bool raw_note = false;
  // The note about raw data need not be the last one, so the whole list is searched.
  for (const auto& n : notes) raw_note |= n.description.rfind("Failed to save frame raw data  " + dir_, 0) == 0;
  EXPECT_TRUE(raw_note);
}

TEST_F(Recording, PointCloudOfTheTextureSourceStream) {
  open();
  // Taken just to learn the depth stream's id, and not handed to the model.
  const kv2::frameset probe = session_->next();
  host_.texture_uid = probe.get_depth_frame().get_profile().unique_id();
  base_ = dir_ + "/mesh.csv";
  ASSERT_TRUE(start(1));
  const auto numbers = feed(2);
  // Exports may still be running when the recording ends, so the file is read after they finish.
  host_.exports.wait_all();
  const std::string ply = dir_ + "/mesh_" + std::to_string(numbers.at(0)) + "_3d_mesh.ply";
  EXPECT_EQ(read(ply).rfind("ply\n", 0), 0u);
}

}  // namespace
