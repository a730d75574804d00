// Device settings files: the path rules, the "viewer" part written from the
// stream selection and applied back, the preset scan, and failed saves.
#include "viewer/core/device_model.h"
#include "viewer/app/viewer_model.h"
#include "viewer/blocks/settings_files.h"

#include "settings_sandbox.h"

#include "camera.h"

#include <korvane2/kv2_test_hooks.h>
#include <nlohmann/json.hpp>
#include <os/atomic_file.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kv2 {
namespace {

namespace fs = std::filesystem;

TEST(settings_paths, join_path_and_pattern_matching) {
    struct join_row {
        const char *a, *b, *joined;
    };
    for (const join_row& r : {join_row{"", "x", "x"}, {"a", "", "a"}, {"a/", "/b", "a/b"}, {"a\\", "b", "a\\b"},
                              {"a", "\\b", "a\\b"}, {"a", "b", "a\\b"}})
        EXPECT_EQ(join_path(r.a, r.b), r.joined) << r.a << " + " << r.b;

    struct match_row {
        const char *pattern, *name;
        bool match;
    };
    for (const match_row& r : {match_row{"Arvo-D5 *.preset", "Arvo-D5 near.preset", true},
                               {"Arvo-D5 *.preset", "Arvo-D5 .preset", true},
                               {"Arvo-D5 *.preset", "Arvo-D5near.preset", false},
                               {"Arvo-D5 *.preset", "Arvo-D5 near.preset.bak", false},
                               {"Arvo-D5 *.preset", "arvo-D5 near.preset", false},
                               {"a?c", "abc", true}, {"a?c", "ac", false}, {"*", "", true},
                               {"", "anything", true}, {"*a*b", "xxaxxb", true}, {"*a*b", "xxbxxa", false}})
        EXPECT_EQ(match_file_pattern(r.pattern, r.name), r.match) << r.pattern << " ~ " << r.name;

    EXPECT_EQ(preset_model_token("Mernak Korvane Arvo-D5 extra"), "Arvo-D5");
    EXPECT_EQ(preset_model_token("OLVARA X1"), "X1");
    EXPECT_THROW(preset_model_token("Other camera"), std::runtime_error);
}

class settings_files_test : public ::testing::Test {
protected:
    void SetUp() override {
        test::use_camera(test::depth_camera);
        char pattern[] = "/tmp/settings-files-XXXXXX";
        folder = mkdtemp(pattern);
        model = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, true);
        depth = model->sensor_models.front();
    }
    void TearDown() override {
        kv2_test_clear_injected_errors();
        depth.reset();
        model.reset();
        fs::remove_all(folder);
        test::restore_default_world();
    }
    int stream_uid(const std::string& name) {
        for (const auto& [uid, n] : depth->stream_names)
            if (n == name) return uid;
        throw std::runtime_error("no stream " + name);
    }
    nlohmann::json read_json(const std::string& path) {
        std::string text;
        EXPECT_TRUE(os::read_file(path, text)) << path;
        return nlohmann::json::parse(text);
    }

    context ctx;
    viewer_model viewer{ctx, false};
    std::string error;
    std::string folder;
    std::shared_ptr<device_model> model;
    std::shared_ptr<subdevice_model> depth;
};

TEST_F(settings_files_test, save_adds_json_only_without_it_and_writes_the_viewer_part_as_strings) {
    model->save_settings(folder + "/Mine");
    const std::string saved = folder + "/Mine.json";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(model->selected_settings_file, saved);
    EXPECT_EQ(model->preset_files.count(saved), 1u);

    model->save_settings(folder + "/Other.JSON");
    EXPECT_TRUE(fs::exists(folder + "/Other.JSON"));
    EXPECT_FALSE(fs::exists(folder + "/Other.JSON.json"));

    const nlohmann::json j = read_json(saved);
    ASSERT_TRUE(j.contains("viewer"));
    ASSERT_TRUE(j.contains("sensors")) << "the SDK's own members are kept";
    const auto& v = j["viewer"];
    EXPECT_EQ(v["stream-depth-format"], "Z16");
    for (const char* key : {"stream-width", "stream-height", "stream-fps"}) {
        ASSERT_TRUE(v.contains(key)) << key;
        EXPECT_TRUE(v[key].is_string()) << key;
    }
    EXPECT_EQ(v["stream-fps"], "30");
}

TEST_F(settings_files_test, two_infrared_streams_round_trip_as_r8l8) {
    const int ir1 = stream_uid("Infrared 1"), ir2 = stream_uid("Infrared 2");
    depth->enabled_streams[ir1] = true;
    depth->enabled_streams[ir2] = true;
    model->save_settings(folder + "/pair.json");
    EXPECT_EQ(read_json(folder + "/pair.json")["viewer"]["stream-ir-format"], "R8L8");

    // Another selection, then the file again.
    depth->enabled_streams[ir1] = false;
    depth->enabled_streams[ir2] = false;
    depth->selection.format_index_by_stream[ir1] = -1;
    depth->selection.format_index_by_stream[ir2] = -1;

    model->load_settings(folder + "/pair.json");
    for (int uid : {ir1, ir2}) {
        EXPECT_TRUE(depth->enabled_streams[uid]) << uid;
        const auto& formats = depth->format_values_by_stream[uid];
        const int index = depth->selection.format_index_by_stream[uid];
        ASSERT_GE(index, 0) << uid;
        EXPECT_EQ(formats.at(static_cast<size_t>(index)), KV2_FORMAT_Y8) << uid;
    }
    EXPECT_TRUE(model->reload_advanced_controls);
}

TEST_F(settings_files_test, bad_viewer_parts_are_refused_with_their_reason) {
    struct row {
        const char* json;
        const char* error_start;
    };
    const row rows[] = {
        {R"({"viewer": {"stream-depth-format": "Z16", "stream-width": 848, "stream-height": "480", "stream-fps": "30"}})",
         "Error parsing streams from JSON: "},
        {R"({"stream-depth-format": "Z16", "stream-width": "1234", "stream-height": "567", "stream-fps": "30"})",
         "No match found for requested resolution: 1234x567"},
        {R"({"stream-depth-format": "Z16", "stream-width": "848", "stream-height": "480", "stream-fps": "31"})",
         "No match found for requested fps: 31"},
        {R"({"stream-depth-format": "Q99"})", "Unsupported stream-depth-format: Q99"},
        {R"({"stream-ir-format": "Q99"})", "Unsupported stream-ir-format: Q99"},
    };
    for (const row& r : rows) {
        const std::string text = run_and_report([&] { model->apply_viewer_settings(r.json); });
        EXPECT_EQ(text.rfind(r.error_start, 0), 0u) << r.json << "\n" << text;
    }
    // No format key: nothing is needed and nothing changes.
    const auto before = depth->selection;
    EXPECT_EQ(run_and_report([&] { model->apply_viewer_settings(R"({"viewer": {}})"); }), "");
    EXPECT_TRUE(depth->selection == before);
}

TEST_F(settings_files_test, presets_are_found_by_the_scan_and_dropped_when_deleted) {
    for (const char* f : {"Arvo-D5 near.preset", "Arvo-F7 far.preset", "Arvo-D5 near.json"})
        std::ofstream(folder + "/" + f) << "{}";
    fs::create_directory(folder + "/sub");
    std::ofstream(folder + "/sub/Arvo-D5 deep.preset") << "{}";
    model->scan_presets(folder + "/");
    const std::string preset = folder + "/Arvo-D5 near.preset";
    EXPECT_EQ(model->preset_files, (std::set<std::string>{preset}));

    fs::remove(preset);
    model->selected_settings_file = preset;
    const std::string text = run_and_report([&] { model->load_settings(preset); });
    EXPECT_EQ(text, "Failed to read configuration file:\n\"" + preset + "\"\nRemoving it from presets.");
    EXPECT_TRUE(model->preset_files.empty());
    EXPECT_TRUE(model->selected_settings_file.empty());

    EXPECT_EQ(run_and_report([&] { model->scan_presets(folder + "/missing/"); }),
              "could not open directory: " + folder + "/missing/");
}

// A preset that is not valid JSON is named with the place where it breaks,
// in words; one the camera or the stream lists refuse is named with the
// reason: never the camera SDK's call that refused it. The presets combo
// keeps showing the file loaded last.
TEST_F(settings_files_test, a_broken_preset_is_named_with_the_place_it_breaks) {
    const std::string good = folder + "/good.preset";
    std::ofstream(good) << "{}";
    std::string error;
    model->pick_settings_file(good, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(model->selected_settings_file, good);
    const struct {
        const char* content;
        const char* start;   // the text's start after the file's name
        const char* reason;  // within the rest
    } cases[] = {
        {R"({"a": 1,,})", " is not valid JSON: line 1, column 9: ", "unexpected ','"},
        {"{\n  \"x\": 1\n  \"y\": 2\n}", " is not valid JSON: line 3, column 3: ", "expected '}'"},
        {R"({"a": 12 34})", " is not valid JSON: line 1, column 10: ", "unexpected number; expected '}'"},
        {R"({"a": [1, 2)", " is not valid JSON: line 1, column 12: ", "the text ends too early"},
        {"", " is not valid JSON: line 1, column 1: ", "the file is empty"},
        {"{\n\"a\": 2e400}", " is not valid JSON: line 2, column 6: ", "the number 2e400 is too large to be read"},
        {"[1, 2]", ": ", "settings JSON must be an object"},
        {R"({"sensors": {"Nothing": {}}})", ": ", "no sensor \"Nothing\""},
        {R"({"viewer": {"stream-depth-format": 16}})", " cannot be used: ", "stream-depth-format holds 16, not a text"},
        {R"({"viewer": {"stream-depth-format": "Z16", "stream-width": "848", "stream-fps": "30"}})", " cannot be used: ",
         "stream-height is missing"},
        {R"({"viewer": {"stream-depth-format": "Z16", "stream-width": "848", "stream-height": "x", "stream-fps": "30"}})",
         " cannot be used: ", "stream-height holds \"x\", not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string path = folder + "/broken.preset";
        std::ofstream(path, std::ios::trunc) << c.content;
        std::string text;
        model->pick_settings_file(path, text);
        EXPECT_EQ(model->selected_settings_file, good);
        const std::string named = "\"" + path + "\"" + c.start;
        EXPECT_NE(text.find(named), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason, text.find(named)), std::string::npos) << text;
        for (const char* raw : {"kv2_", "json.exception", "0x", "invalid_value", "(device:"})
            EXPECT_EQ(text.find(raw), std::string::npos) << raw << " in " << text;
    }
}

TEST_F(settings_files_test, a_failed_save_keeps_the_old_file_and_reports) {
    const std::string path = folder + "/kept.json";
    std::ofstream(path) << "old";
    kv2_test_error_injection inj{};
    inj.function = "kv2_serialize_json";
    inj.type = KV2_EXCEPTION_TYPE_BACKEND;
    inj.message = "serialization failed";
    inj.count = -1;
    kv2_test_inject_error(&inj);
    EXPECT_NE(run_and_report([&] { model->save_settings(path); }), "");
    kv2_test_clear_injected_errors();
    std::string text;
    ASSERT_TRUE(os::read_file(path, text));
    EXPECT_EQ(text, "old");

    // A target that cannot be replaced: a folder with content in its place.
    const std::string blocked = folder + "/blocked.json";
    fs::create_directories(blocked + "/inside");
    const std::string report = run_and_report([&] { model->save_settings(blocked); });
    EXPECT_EQ(report.rfind("Failed to save settings to \"" + blocked + "\"", 0), 0u) << report;
    EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
    EXPECT_EQ(model->preset_files.count(blocked), 0u);
}

}  // namespace
}  // namespace kv2
