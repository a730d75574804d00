// The HDR preset editor's JSON, its editing rules, and presets applied to
// and read back from the simulated camera's HDR sequence.
#include "viewer/blocks/hdr_model.h"

#include "camera.h"

#include <korvane2/kv2_test_hooks.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kv2 {
namespace {

// The preset is filled with stale values first, so a test that expects id "0" or no items also
// proves that from_json() resets what the text leaves out.
hdr_preset read(const std::string& text) {
    hdr_preset p;
    p.id = "stale";
    p.items = {{5, 5, 5, 5, 5}};
    hdr_model::from_json(p, text);
    return p;
}

TEST(hdr_preset_json, the_builtin_preset_serialises_as_two_manual_items) {
    // Compared as exact text: indentation by four, keys in alphabetical order, numbers written as
    // strings, and no line break at the end.
    EXPECT_EQ(hdr_model::to_json(hdr_model::builtin_preset()), R"({
    "hdr-preset": {
        "id": "0",
        "items": [
            {
                "controls": {
                    "depth-exposure": "1",
                    "depth-gain": "16"
                },
                "iterations": "1"
            },
            {
                "controls": {
                    "depth-exposure": "32000",
                    "depth-gain": "16"
                },
                "iterations": "1"
            }
        ],
        "iterations": "0"
    }
})");
}

TEST(hdr_preset_json, an_automatic_preset_round_trips_behind_its_marker) {
    hdr_preset p;
    p.id = "auto-1";
    p.iterations = 3;
    p.auto_hdr = true;
    p.items = {{2, 0, 0, 30, 3000}, {1, 0, 0, -30, -3000}, {4, 0, 0, 7, -7}};
    const nlohmann::json j = nlohmann::json::parse(hdr_model::to_json(p));
    // Three items are written as four, because an item holding only "depth-ae" goes in front to
    // mark the preset as automatic. Reading takes it out again, which is why the copy below has
    // three.
    ASSERT_EQ(j["hdr-preset"]["items"].size(), 4u);
    EXPECT_EQ(j["hdr-preset"]["items"][0]["controls"], nlohmann::json({{"depth-ae", "1"}}));
    const hdr_preset back = read(hdr_model::to_json(p));
    EXPECT_TRUE(hdr_model::presets_equal(back, p));
    EXPECT_EQ(back.items.size(), 3u);
    EXPECT_TRUE(back.auto_hdr);
}

TEST(hdr_preset_json, reading_cases) {
    struct row {
        const char* what;
        const char* text;
        std::string id;
        size_t items;
        bool automatic;
    };
    // An id of "0" in these rows is the default that replaced the "stale" one set by read(). In
    // the fourth row "depth-ae-exp" alone makes the preset automatic, and since there is no marker
    // item to remove, both of its items stay.
    const row rows[] = {
        {"no hdr-preset is a new preset", R"({"other": 1})", "0", 0, false},
        {"a root that is not an object is a new preset", R"([1, 2])", "0", 0, false},
        {"missing members take their defaults", R"({"hdr-preset": {"items": [{"controls": {}}]}})", "0", 1, false},
        {"a delta without the marker makes the preset automatic",
         R"({"hdr-preset": {"id": "7", "items": [{"controls": {"depth-ae-exp": "-5"}}, {"controls": {"depth-gain": "3"}}]}})",
         "7", 2, true},
        {"unknown controls are ignored", R"({"hdr-preset": {"items": [{"controls": {"depth-x": "1"}}]}})", "0", 1,
         false},
    };
    for (const row& r : rows) {
        const hdr_preset p = read(r.text);
        EXPECT_EQ(p.id, r.id) << r.what;
        EXPECT_EQ(p.items.size(), r.items) << r.what;
        EXPECT_EQ(p.auto_hdr, r.automatic) << r.what;
    }
    // Numbers arrive as strings and are stored as integers. The delta is kept next to the manual
    // gain and exposure of the same item.
    const hdr_preset p = read(R"({"hdr-preset": {"items": [{"iterations": "4", "controls": {"depth-gain": "20",
        "depth-exposure": "8000", "depth-ae-gain": "-2"}}]}})");
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].iterations, 4);
    EXPECT_EQ(p.items[0].gain, 20);
    EXPECT_EQ(p.items[0].exposure, 8000);
    EXPECT_EQ(p.items[0].ae_gain_delta, -2);
}

// The kind of error tells the stage that failed. A value of the wrong JSON type, such as a bare 2
// where a string is expected, gives type_error; a comment breaks the parsing itself; a string that
// is no number gives invalid_argument; and 99999999999, above the 32-bit maximum of 2147483647,
// gives out_of_range.
TEST(hdr_preset_json, rejected_texts_raise_the_errors_of_their_kind) {
    EXPECT_THROW(read(R"({"hdr-preset": {"iterations": 2}})"), nlohmann::json::type_error);
    EXPECT_THROW(read(R"({"hdr-preset": {"items": [{"controls": {"depth-gain": 16}}]}})"), nlohmann::json::type_error);
    EXPECT_THROW(read(R"({"hdr-preset": 5})"), nlohmann::json::type_error);
    EXPECT_THROW(read(R"({"hdr-preset": {} // no comments
        })"),
                 nlohmann::json::parse_error);
    EXPECT_THROW(read(R"({"hdr-preset": {"items": [{"controls": {"depth-gain": "x"}}]}})"), std::invalid_argument);
    EXPECT_THROW(read(R"({"hdr-preset": {"iterations": "99999999999"}})"), std::out_of_range);
}

TEST(hdr_preset_rules, typed_values_are_limited_by_mode) {
    const hdr_option_range gain{16, 248, 16, 1};
    struct row {
        float typed;
        bool automatic;
        int32_t stored;
    };
    // In manual mode a value is held between 16 and 248, so 3 becomes 16. In automatic mode it is
    // a delta and may go from -248 to 248, so 3 stays and -300 becomes -248. Fractions are cut
    // off, not rounded: 20.7 gives 20.
    const row rows[] = {{300, false, 248}, {300, true, 248}, {-300, true, -248}, {-300, false, 16},
                        {3, false, 16},    {3, true, 3},     {20.7f, false, 20}};
    for (const row& r : rows) EXPECT_EQ(limit_hdr_control(r.typed, gain, r.automatic), r.stored) << r.typed;
    // Iterations have a lower limit of 1, which zero and negative counts are raised to.
    EXPECT_EQ(limit_hdr_iterations(0), 1);
    EXPECT_EQ(limit_hdr_iterations(-4), 1);
    EXPECT_EQ(limit_hdr_iterations(1), 1);
    EXPECT_EQ(limit_hdr_iterations(5), 5);
}

TEST(hdr_preset_rules, equality_looks_at_the_active_mode_only) {
    hdr_preset a = hdr_model::builtin_preset(), b = a;
    // Both presets are in manual mode here, so a differing delta does not count, while the gain of
    // 17 against 16 below does.
    b.items[0].ae_gain_delta = 99;
    EXPECT_TRUE(hdr_model::presets_equal(a, b));
    b.items[0].gain = 17;
    EXPECT_FALSE(hdr_model::presets_equal(a, b));
    // In automatic mode the roles swap: the delta of 99 now makes them differ. Once it is restored
    // they are equal again, although the gains are still 16 and 17.
    a.auto_hdr = b.auto_hdr = true;
    EXPECT_FALSE(hdr_model::presets_equal(a, b));
    b.items[0].ae_gain_delta = a.items[0].ae_gain_delta;
    EXPECT_TRUE(hdr_model::presets_equal(a, b));
}

// Gives each test a simulated camera with advanced mode and a depth sensor, and an hdr_model on
// it.
class hdr_device : public ::testing::Test {
protected:
    void SetUp() override {
        // The context member already exists at this point, so the world has to be replaced before
        // the devices are queried from it.
        test::use_camera(R"({"name": "Mernak Korvane Arvo-F5", "advanced_mode": true, "sensors": ["depth"]})");
        dev = ctx.query_devices()[0];
        model = std::make_unique<hdr_model>(dev);
    }
    void TearDown() override {
        // The model is released before the world its device belongs to is replaced.
        model.reset();
        test::restore_default_world();
    }
    depth_sensor depth() const { return dev.first<depth_sensor>(); }
    context ctx;
    device dev;
    std::unique_ptr<hdr_model> model;
};

TEST_F(hdr_device, a_camera_without_a_depth_sensor_is_unsupported) {
    test::use_camera(R"({"sensors": ["color"]})");
    // A second context, queried after the world has changed under the fixture, so that the camera
    // it lists is the one with only a color sensor.
    context c;
    EXPECT_FALSE(hdr_model(c.query_devices()[0]).is_supported());
}

TEST_F(hdr_device, an_applied_preset_runs_on_the_camera_and_reads_back) {
    ASSERT_TRUE(model->is_supported());
    EXPECT_EQ(model->gain_range.max, 248);
    EXPECT_TRUE(hdr_model::presets_equal(model->edited_preset, hdr_model::builtin_preset()));
    model->edited_preset.id = "5";
    // The fields are iterations, gain and exposure, followed by the two deltas of automatic mode,
    // which a manual preset leaves at 0.
    model->edited_preset.items = {{2, 20, 4000, 0, 0}, {1, 40, 12000, 0, 0}};
    model->apply_to_device();

    // The depth frames of HDR mode carry the preset's exposures, two frames
    // of the first step and one of the second.
    depth().set_option(KV2_OPTION_HDR_ENABLED, 1);
    auto s = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    std::map<long long, int> exposures;
    {
        // The inner scope destroys the grabber before the preset is read back from the camera.
        test::frame_grabber grab(s);
        for (int i = 0; i < 12; ++i) {
            const frame f = grab.next();
            ++exposures[f.get_frame_metadata(KV2_FRAME_METADATA_ACTUAL_EXPOSURE)];
        }
    }
    // Checked before the lookups below, since operator[] would add an entry of 0 for an exposure
    // that never came and so change the size.
    ASSERT_EQ(exposures.size(), 2u);
    // One round is two frames at 4000 and one at 12000, so 12 frames hold four rounds: 8 and 4,
    // whichever step the capture begins with. The margin of one tolerates a skipped frame.
    EXPECT_NEAR(exposures[4000], 8, 1);
    EXPECT_NEAR(exposures[12000], 4, 1);

    // A second model that has applied nothing, so its values can come only from the camera.
    // Loading fills the edited preset as well as the device preset.
    hdr_model fresh(dev);
    fresh.load_from_device();
    EXPECT_EQ(fresh.device_preset.id, "5");
    ASSERT_EQ(fresh.device_preset.items.size(), 2u);
    EXPECT_EQ(fresh.device_preset.items[0].iterations, 2);
    EXPECT_EQ(fresh.device_preset.items[1].exposure, 12000);
    EXPECT_EQ(fresh.edited_preset.items[1].gain, 40);
}

TEST_F(hdr_device, while_hdr_runs_an_unchanged_preset_sends_nothing_and_a_changed_one_stops_it_first) {
    model->apply_to_device();
    depth().set_option(KV2_OPTION_HDR_ENABLED, 1);
    // Counted after the first apply, so the later counts show only what the following two calls
    // send.
    const int sent = kv2_test_call_count("kv2_load_json");
    model->apply_to_device();
    EXPECT_EQ(kv2_test_call_count("kv2_load_json"), sent);
    EXPECT_EQ(depth().get_option(KV2_OPTION_HDR_ENABLED), 1);
    // The built-in exposure of 32000 changes to 20000, so the next apply sends one more preset and
    // leaves HDR switched off.
    model->edited_preset.items[1].exposure = 20000;
    model->apply_to_device();
    EXPECT_EQ(kv2_test_call_count("kv2_load_json"), sent + 1);
    EXPECT_EQ(depth().get_option(KV2_OPTION_HDR_ENABLED), 0);
}

TEST_F(hdr_device, a_preset_the_camera_cannot_run_is_refused_and_the_device_preset_stays) {
    // Adds a third item to the two of the built-in preset; the new item starts at the default gain
    // of the camera's range.
    model->edited_preset.items.push_back(model->new_item());
    EXPECT_EQ(model->edited_preset.items.back().gain, static_cast<int32_t>(model->gain_range.def));
    EXPECT_THROW(model->apply_to_device(), kv2::error);
    // Nothing has been applied or loaded before, so the device preset starts out empty. It has to
    // stay so, because a refused preset must not be recorded as the one on the camera.
    EXPECT_TRUE(model->device_preset.items.empty());
}

TEST_F(hdr_device, save_writes_the_edited_preset_and_load_reads_it_back) {
    // mkdtemp() writes the final name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/hdr_model_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/preset.json";
    model->edited_preset.id = "unapplied";
    model->edited_preset.items[0].gain = 77;
    model->save_to_file(path);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, hdr_model::to_json(model->edited_preset));
    EXPECT_NE(text.back(), '\n');

    // A separate model with its own edited preset, so the id and the gain checked below must have
    // come from the file.
    hdr_model other(dev);
    other.load_from_file(path);
    EXPECT_EQ(other.edited_preset.id, "unapplied");
    EXPECT_EQ(other.edited_preset.items[0].gain, 77);
    // Files that are no HDR preset: named with what is wrong, in words, and
    // the edited preset stays as it was.
    struct bad_file {
        const char* name;
        const char* text;  // null: no such file
        const char* says;  // after the quoted path
    } const bad[] = {
        {"none.json", nullptr, " does not exist."},
        {"cut.json", "{\"hdr-preset\": {\"id\": \"1\",", " is not valid JSON: line 1, column 27: the text ends too early."},
        {"settings.json", R"({"window.font_size": "16"})", " holds no HDR preset"},
        {"typed.json", R"({"hdr-preset": {"id": "1", "iterations": "0", "items": [{"iterations": "x"}]}})",
         "\" cannot be read: its id, counts"},
    };
    // The text of cut.json has 26 characters, so the column 27 in its message is the position just
    // behind the end.
    for (const bad_file& b : bad) {
        SCOPED_TRACE(b.name);
        const std::string file = std::string(dir) + "/" + b.name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before it is loaded.
        if (b.text) std::ofstream(file) << b.text;
        try {
            other.load_from_file(file);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // The quote that closes the path is added here, so an expected text that starts with
            // its own quote has that one skipped to avoid doubling it.
            EXPECT_NE(message.find("\"" + file + "\"" + (b.says[0] == '"' ? b.says + 1 : b.says)), std::string::npos)
                << message;
            // Wording from the libraries underneath must not show up in a message meant for the
            // user.
            for (const char* raw : {"json.exception", "stoi", "type must be"})
                EXPECT_EQ(message.find(raw), std::string::npos) << message;
        }
        // The same model is used for every bad file, so a load that failed halfway and changed the
        // preset would show up here.
        EXPECT_EQ(other.edited_preset.id, "unapplied");
        EXPECT_EQ(other.edited_preset.items.at(0).gain, 77);
        std::remove(file.c_str());
    }
    try {
        model->save_to_file(std::string(dir) + "/no/such/folder.json");
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file " + std::string(dir) + "/no/such/folder.json");
    }
    // rmdir() removes only an empty folder, so the saved preset has to go first; the bad files
    // were removed in the loop.
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace kv2
