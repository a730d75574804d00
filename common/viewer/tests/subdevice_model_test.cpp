/*
 * Checks how subdevice_model turns a sensor's profiles into choice lists, keeps a supported
 * selection, and starts and stops the sensor. The selection tests feed it made-up profiles through
 * model_of, write its public fields directly and compare what it then collects or offers. The
 * streaming tests run the simulated camera and count SDK calls through the test hooks. A stop
 * finishes in a task of its own, so a test that reads counts, queues or live frames after
 * stop_streaming first calls wait_pending_stop or starts again.
 */
#include "viewer/core/subdevice_model.h"

#include "viewer/app/viewer_model.h"

#include "camera.h"
#include "settings_sandbox.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

// A profile of a made-up stream: its resolution lives in a clone of one of
// the camera's profiles, while its unique id, type, format and rate are set
// here, so that several profiles can belong to one stream.
struct profile_desc {
    int uid, type, format, width, height, fps;
    bool is_default = false;
};

// Writes the inherited fields of stream_profile directly. It adds no members of its own, so
// pushing it into a vector of plain stream_profile slices nothing away.
class made_profile : public stream_profile {
public:
    made_profile(const stream_profile& base, const profile_desc& s) {
        kv2_error* e = nullptr;
        // The shared pointer gets the SDK's delete function, so copies of the profile keep the
        // clone alive and the last of them frees it.
        _clone.reset(kv2_clone_video_stream_profile(base.get(), static_cast<kv2_stream>(s.type), 0,
                                                    static_cast<kv2_format>(s.format), s.width, s.height, nullptr, &e),
                     kv2_delete_stream_profile);
        error::handle(e);
        // A plain pointer to what _clone owns; the two have to be set together.
        _profile = _clone.get();
        _uid = s.uid;
        _type = static_cast<kv2_stream>(s.type);
        _format = static_cast<kv2_format>(s.format);
        _framerate = s.fps;
        _index = 0;
        _default = s.is_default;
    }
};

// Plain ints, so that they fit the fields of profile_desc and compare directly with the format
// values in the model's lists.
constexpr int depth = 1, infrared = 3, z16 = 1, y8 = 9, y16 = 10;

// uid, width, height, rate, format of a chosen profile.
using chosen = std::tuple<int, int, int, int, int>;

// Keeps the order of the list, so comparing two summaries also compares order. A profile that is
// not a video profile gets width and height 0.
std::vector<chosen> summary(const std::vector<stream_profile>& list) {
    std::vector<chosen> r;
    for (const stream_profile& p : list) {
        video_stream_profile vp(p);
        r.emplace_back(p.unique_id(), vp ? vp.width() : 0, vp ? vp.height() : 0, p.fps(), p.format());
    }
    return r;
}

// The members are built in the order ctx, viewer, depth_, since the later ones need ctx, and
// destroyed in reverse, so the fixture lets go of the model before the viewer it was given.
class sensor_model_test : public ::testing::Test {
protected:
    sensor_model_test() : depth_(test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480)) {}
    // An injected error that a test did not use up would otherwise hit an SDK call of the next
    // test.
    ~sensor_model_test() override { kv2_test_clear_injected_errors(); }

    // Built on first use and then shared. A test that resets model_ gets a fresh model from the
    // next call.
    std::shared_ptr<subdevice_model> model() {
        if (!model_) model_ = std::make_shared<subdevice_model>(depth_.dev, depth_.sensor, viewer);
        return model_;
    }
    // The model over made-up profiles, listed in this order by the "SDK".
    std::shared_ptr<subdevice_model> model_of(const std::vector<profile_desc>& descs) {
        std::vector<stream_profile> list;
        for (const profile_desc& s : descs) list.push_back(made_profile(depth_.profile, s));
        // The same model takes each new list, so a test that loops over rows also checks that
        // reset_profiles drops what the row before left behind.
        model()->reset_profiles(list);
        return model_;
    }

    context ctx;
    viewer_model viewer{ctx, false};
    test::camera_stream depth_;
    std::shared_ptr<subdevice_model> model_;
};

// ---- choice lists and defaults ------------------------------------------------------

TEST_F(sensor_model_test, choice_lists_are_sorted_once_each_and_defaults_follow_the_sdk) {
    struct row {
        const char* name;
        std::vector<profile_desc> descs;  // in the SDK's order
        std::vector<int> shared_rates;
        std::vector<std::string> resolution_texts;
        bool single_rate_list;
        int resolution_index;  // after the fall-back to a supported selection
        // Streams that are not enabled are expected to have no entry at all, not an entry with
        // false.
        std::map<int, bool> enabled;
    };
    // The indices count in the sorted lists, not in the SDK's order. In the second row 1280 x 800
    // is the largest resolution at 30 and sits at index 1 after 640 x 480. In the fifth row
    // depth's rates start at 6 and infrared's at 15, so there is no single rate list, yet the
    // shared values still hold the union 6, 15, 30.
    const std::vector<row> rows = {
        {"rates listed 30, 15, 6 come out ascending",
         {{1, depth, z16, 640, 480, 30, true}, {1, depth, z16, 640, 480, 15}, {1, depth, z16, 640, 480, 6}},
         {6, 15, 30}, {"640 x 480"}, true, 0, {{1, true}}},
        {"no default: stream of the first listed profile, largest resolution at 30",
         {{1, depth, z16, 640, 480, 30}, {1, depth, z16, 1280, 800, 30}, {2, infrared, y8, 640, 480, 30}},
         {30}, {"640 x 480", "1280 x 800"}, true, 1, {{1, true}}},
        {"of several default video profiles the first listed wins",
         {{1, depth, z16, 848, 480, 15, true}, {1, depth, z16, 1280, 720, 30, true}},
         {15, 30}, {"848 x 480", "1280 x 720"}, true, 0, {{1, true}}},
        {"a resolution of two streams is listed once",
         {{1, depth, z16, 640, 480, 30, true}, {2, infrared, y8, 640, 480, 30, true}},
         {30}, {"640 x 480"}, true, 0, {{1, true}, {2, true}}},
        {"rates [6 15 30] and [15 30] have no common first rate",
         {{1, depth, z16, 640, 480, 6}, {1, depth, z16, 640, 480, 15}, {1, depth, z16, 640, 480, 30, true},
          {2, infrared, y8, 640, 480, 15}, {2, infrared, y8, 640, 480, 30}},
         {6, 15, 30}, {"640 x 480"}, false, 0, {{1, true}}},
        {"no profiles: nothing enabled, no resolution", {}, {}, {}, true, -1, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = model_of(r.descs);
        EXPECT_EQ(m->shared_rate_values, r.shared_rates);
        EXPECT_EQ(m->resolution_texts, r.resolution_texts);
        EXPECT_EQ(m->single_rate_list, r.single_rate_list);
        EXPECT_EQ(m->selection.resolution_index, r.resolution_index);
        EXPECT_EQ(m->enabled_streams, r.enabled);
        // A reset also renews the baseline that later changes are measured against, even when
        // there are no profiles.
        EXPECT_EQ(m->last_good_selection, m->selection);
    }
}

// The default rate 15 has to be found again after sorting: 30, 15, 6 become 6, 15, 30, which puts
// it at index 1.
TEST_F(sensor_model_test, rate_texts_follow_their_values_and_the_default_rate_is_selected) {
    auto m = model_of({{1, depth, z16, 640, 480, 30}, {1, depth, z16, 640, 480, 15, true}, {1, depth, z16, 640, 480, 6}});
    EXPECT_EQ(m->shared_rate_texts, (std::vector<std::string>{"6", "15", "30"}));
    EXPECT_EQ(m->rate_texts_by_stream.at(1), (std::vector<std::string>{"6", "15", "30"}));
    EXPECT_EQ(m->selection.shared_rate_index, 1);
}

TEST_F(sensor_model_test, the_real_stereo_sensor_selects_its_default_profiles) {
    auto m = model();
    // With an empty list the index would be out of range for the at() calls below, so the test
    // ends here.
    ASSERT_FALSE(m->resolution_values.empty());
    EXPECT_EQ(m->resolution_values.at(m->selection.resolution_index), (stream_resolution{848, 480}));
    EXPECT_TRUE(m->single_rate_list);
    EXPECT_EQ(m->shared_rate_values, (std::vector<int>{6, 15, 30, 60, 90}));
    EXPECT_EQ(m->shared_rate_values.at(m->selection.shared_rate_index), 30);
    const auto chosen = m->collect_selected_profiles(true);
    EXPECT_EQ(chosen.size(), 3u);  // depth and both infrared streams
    EXPECT_TRUE(m->is_selection_supported());
    EXPECT_FALSE(m->option_models.empty());
    // One id for each option the sensor supports; the option refresh steps through these ids.
    EXPECT_EQ(m->option_ids.size(), m->sensor->get_supported_options().size());
}

// ---- matching ------------------------------------------------------------------------

TEST_F(sensor_model_test, matching_takes_every_profile_of_the_choices_and_reports_what_it_looked_for) {
    // Each stream has one default at 640 x 480 and 30, so the selection starts there. At 1280 x
    // 720 depth runs at 30 but infrared at 15, which leaves no common rate.
    auto m = model_of({{1, depth, z16, 640, 480, 30, true}, {1, depth, z16, 1280, 720, 30},
                       {2, infrared, y8, 640, 480, 30, true}, {2, infrared, y8, 1280, 720, 15}});
    EXPECT_EQ(summary(m->collect_selected_profiles(false)),
              (std::vector<chosen>{{1, 640, 480, 30, z16}, {2, 640, 480, 30, y8}}));

    m->selection.resolution_index = 1;  // 1280 x 720: the infrared stream lacks it at 30
    EXPECT_FALSE(m->is_selection_supported());
    // Index -1 stands for no resolution. The search then looks for 0x0, which no profile has, and
    // the message below shows that size.
    m->selection.resolution_index = -1;
    EXPECT_TRUE(m->collect_selected_profiles(false).empty());
    // The argument decides how a miss is reported: false returns an empty list, as above, and true
    // throws with a description of the search.
    try {
        m->collect_selected_profiles(true);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // rfind with start position 0 can match at the very beginning or not at all, which makes
        // it a prefix test.
        EXPECT_EQ(text.rfind("The profile ", 0), 0u);
        EXPECT_NE(text.find("0x0 at 30Hz, Z16} "), std::string::npos) << text;
        // The expected ending has 16 characters, counting its leading space.
        EXPECT_EQ(text.substr(text.size() - 16), " is unsupported!");
        // One entry per examined profile for each enabled stream.
        size_t entries = 0;
        for (size_t at = text.find("\n{"); at != std::string::npos; at = text.find("\n{", at + 1)) ++entries;
        // Two enabled streams times four profiles. Each entry starts on a new line with a brace,
        // which is what the loop counts.
        EXPECT_EQ(entries, 8u);
    }
}

TEST_F(sensor_model_test, select_resolution_ignores_what_the_sensor_does_not_offer) {
    auto m = model_of({{1, depth, z16, 640, 480, 30, true}, {1, depth, z16, 1280, 720, 30}});
    m->select_resolution(1280, 720, depth);
    EXPECT_EQ(m->selection.resolution_index, 1);
    // An unknown size leaves the earlier choice in place; the index neither falls back to 0 nor
    // becomes -1.
    m->select_resolution(320, 240, depth);
    EXPECT_EQ(m->selection.resolution_index, 1);
}

// Depth at 640 x 480 at three rates and 1280 x 720 at 15, in Y16 at 1280 x 720
// at 30 only; infrared in Y8 at 640 x 480 at 30 and 1280 x 720 at 15, in Y16 at
// 640 x 480 at 15.
const std::vector<profile_desc> offered_streams = {
    {1, depth, z16, 640, 480, 15},        {1, depth, z16, 640, 480, 30, true}, {1, depth, z16, 640, 480, 60},
    {1, depth, z16, 1280, 720, 15},       {1, depth, y16, 1280, 720, 30},     {2, infrared, y8, 640, 480, 30, true},
    {2, infrared, y8, 1280, 720, 15},     {2, infrared, y16, 640, 480, 15},
};

// The resolutions and rates the lists offer, asked pair by pair.
std::pair<std::vector<int>, std::vector<int>> offers_by_every_pair(subdevice_model& m) {
    // Works out the expected offers the slow way, as lists of indices in ascending order, to
    // compare with offered_resolutions and offered_rates.
    const int resolutions = static_cast<int>(m.resolution_texts.size());
    const int rates = static_cast<int>(m.shared_rate_texts.size());
    // With a rate list per stream or a resolution per stream type, one resolution index and one
    // rate index no longer describe the whole selection, so every entry counts as offered. The
    // flag `any` then starts out true and the inner loops do not run.
    const bool every_pair = m.single_rate_list && !m.selection.per_type_resolutions;
    std::pair<std::vector<int>, std::vector<int>> offers;
    for (int r = 0; r < resolutions; ++r) {
        bool any = !every_pair;
        // One fitting rate is enough to offer the resolution, so the loop ends at the first. The
        // second half asks the same question for each rate.
        for (int f = 0; f < rates && !any; ++f) any = m.selection_fits(r, f);
        if (any) offers.first.push_back(r);
    }
    for (int f = 0; f < rates; ++f) {
        bool any = !every_pair;
        for (int r = 0; r < resolutions && !any; ++r) any = m.selection_fits(r, f);
        if (any) offers.second.push_back(f);
    }
    return offers;
}

TEST_F(sensor_model_test, the_offered_choices_follow_each_change_of_the_streams_formats_and_profiles) {
    auto format = [](subdevice_model& m, int uid, int value) {
        const auto& values = m.format_values_by_stream.at(uid);
        // Turns a format value into its index for that stream. The value has to be in the list, or
        // the index lands one past its end.
        m.selection.format_index_by_stream[uid] =
            static_cast<int>(std::find(values.begin(), values.end(), value) - values.begin());
    };
    auto made = [&](const std::vector<profile_desc>& descs) {
        std::vector<stream_profile> list;
        for (const profile_desc& d : descs) list.push_back(made_profile(depth_.profile, d));
        return list;
    };
    struct row {
        const char* name;
        std::function<void(subdevice_model&)> change;  // on the model as the row before left it
        bool moves;                                    // the offers differ from the row before's
    };
    // Indices here are 0 and 1 for 640 x 480 and 1280 x 720, and 0, 1, 2 for rates 15, 30, 60. At
    // the start both streams share 640 x 480 at 30 and 1280 x 720 at 15, so resolutions 0, 1 and
    // rates 0, 1 are offered. Without infrared, rate 2 joins them. With infrared in Y16 just 640 x
    // 480 at 15 remains, and depth in Y16 has no more than 1280 x 720 at 30, so then nothing fits.
    const std::vector<row> rows = {
        {"infrared off: depth alone streams at 60", [](subdevice_model& m) { m.enabled_streams[2] = false; }, true},
        {"infrared on again", [](subdevice_model& m) { m.enabled_streams[2] = true; }, true},
        {"infrared in Y16: 640 x 480 at 15 only", [&](subdevice_model& m) { format(m, 2, y16); }, true},
        {"depth in Y16 too: no pair left", [&](subdevice_model& m) { format(m, 1, y16); }, true},
        {"infrared off: depth's Y16 pair", [](subdevice_model& m) { m.enabled_streams[2] = false; }, true},
        {"another resolution and rate chosen",
         [](subdevice_model& m) {
             // The offers depend on streams, formats and profiles, not on the pair chosen at the
             // moment, so this row must not move them.
             m.selection.resolution_index = 0;
             m.selection.shared_rate_index = 2;
         },
         false},
        {"resolutions per stream type offer every entry",
         [](subdevice_model& m) { m.selection.per_type_resolutions = true; }, true},
        {"the same profiles again: the defaults", [&](subdevice_model& m) { m.reset_profiles(made(offered_streams)); },
         true},
        {"new profiles with the same choice lists: infrared's 1280 x 720 at 30 in place of 15",
         [&](subdevice_model& m) {
             // Resolutions, rates and formats stay the same for each stream, but their pairing
             // changes: at 1280 x 720 depth has 15 and infrared now 30. What is left is 640 x 480
             // at 30, so the offers shrink although no choice list differs.
             std::vector<profile_desc> descs = offered_streams;
             for (profile_desc& d : descs)
                 if (d.uid == 2 && d.width == 1280) d.fps = 30;
             m.reset_profiles(made(descs));
         },
         true},
    };
    auto m = model_of(offered_streams);
    m->enabled_streams = {{1, true}, {2, true}};
    std::pair<std::vector<int>, std::vector<int>> before = offers_by_every_pair(*m);
    EXPECT_EQ(m->offered_resolutions(), before.first);
    EXPECT_EQ(m->offered_rates(), before.second);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.change(*m);
        const auto expected = offers_by_every_pair(*m);
        // The rows write the fields without telling the model, so the offers have to notice each
        // change by themselves.
        EXPECT_EQ(m->offered_resolutions(), expected.first);
        EXPECT_EQ(m->offered_rates(), expected.second);
        // Keeps the rows meaningful: if the expected offers did not move, an outdated answer would
        // pass the two checks above.
        EXPECT_EQ(expected != before, r.moves);
        before = expected;
    }
}

// ---- repair search ---------------------------------------------------------------------

// Depth at two resolutions and two rates; infrared lacks 1280 x 720 at 30 and
// has a second format only at 640 x 480, 15.
const std::vector<profile_desc> two_streams = {
    {1, depth, z16, 640, 480, 15},    {1, depth, z16, 640, 480, 30, true}, {1, depth, z16, 1280, 720, 15},
    {1, depth, z16, 1280, 720, 30},   {2, infrared, y8, 640, 480, 15},     {2, infrared, y8, 640, 480, 30, true},
    {2, infrared, y8, 1280, 720, 15}, {2, infrared, y16, 640, 480, 15},
};

TEST_F(sensor_model_test, the_repair_search_keeps_the_choice_changed_last) {
    // Looks a value up in the sorted lists, so the rows need not rely on fixed positions.
    auto index_of = [](const auto& list, const auto& v) {
        return static_cast<int>(std::find(list.begin(), list.end(), v) - list.begin());
    };
    struct row {
        const char* name;
        std::function<void(subdevice_model&)> change;  // from 640 x 480 at 30, both streams
        std::vector<chosen> expected;
    };
    // Each row differs from the last good state in the one choice it wants kept. In the third row
    // infrared has Y16 at 640 x 480 and 15 alone, so the shared rate drops from 30 to 15 and depth
    // follows it.
    const std::vector<row> rows = {
        {"a resolution the infrared lacks at 30 keeps the resolution and takes 15",
         [&](subdevice_model& m) { m.selection.resolution_index = index_of(m.resolution_values, stream_resolution{1280, 720}); },
         {{1, 1280, 720, 15, z16}, {2, 1280, 720, 15, y8}}},
        {"a rate change keeps the rate and finds a resolution both streams have at it",
         [&](subdevice_model& m) {
             m.selection.resolution_index = index_of(m.resolution_values, stream_resolution{1280, 720});
             m.selection.shared_rate_index = index_of(m.shared_rate_values, 15);
             // Makes 1280 x 720 at 15, which both streams have, the last good state. The rate is
             // then the one thing that differs from it; without this line the resolution would
             // count as changed too.
             m.last_good_selection = m.selection;
             m.selection.shared_rate_index = index_of(m.shared_rate_values, 30);
         },
         {{1, 640, 480, 30, z16}, {2, 640, 480, 30, y8}}},
        {"a format change keeps the format and moves the other stream along",
         [&](subdevice_model& m) { m.selection.format_index_by_stream[2] = index_of(m.format_values_by_stream[2], y16); },
         {{1, 640, 480, 15, z16}, {2, 640, 480, 15, y16}}},
        {"enabling a stream that lacks the rate and resolution finds the first pair both share",
         [&](subdevice_model& m) {
             m.enabled_streams = {{1, true}, {2, false}};
             m.selection.resolution_index = index_of(m.resolution_values, stream_resolution{1280, 720});
             m.last_good_selection = m.selection;
             // Depth alone at 1280 x 720 and 30 becomes the state before the change, so that
             // turning infrared on is the one difference left.
             m.previous_enabled_streams = m.enabled_streams;
             m.enabled_streams[2] = true;
         },
         {{1, 1280, 720, 15, z16}, {2, 1280, 720, 15, y8}}},
        {"turning the last stream off leaves nothing to start",
         [&](subdevice_model& m) {
             m.previous_enabled_streams = m.enabled_streams;
             m.enabled_streams = {{1, false}, {2, false}};
         },
         {}},
        {"an unsupported selection without any change finds nothing",
         [&](subdevice_model& m) {
             m.selection.resolution_index = -1;
             // The last good selection is set to the broken one, so no field differs and there is
             // no changed choice to keep.
             m.last_good_selection = m.selection;
             m.previous_enabled_streams = m.enabled_streams;
         },
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = model_of(two_streams);
        // Together with the check after the change, this shows that the row itself broke the
        // selection.
        ASSERT_TRUE(m->is_selection_supported());
        r.change(*m);
        ASSERT_FALSE(m->is_selection_supported());
        const subdevice_ui_selection before = m->selection;
        const std::vector<chosen> found = summary(m->get_fallback_profiles());
        EXPECT_EQ(found, r.expected);
        if (r.expected.empty()) {
            // A search without a result must leave the selection as it was and not half repaired.
            EXPECT_EQ(m->selection, before);
            continue;
        }
        // The selection now names exactly the profiles found.
        EXPECT_TRUE(m->is_selection_supported());
        EXPECT_EQ(summary(m->collect_selected_profiles(true)), r.expected);
        // The repaired state becomes the new baseline, so the next change is compared with it and
        // not with the state before the repair.
        EXPECT_EQ(m->last_good_selection, m->selection);
        EXPECT_EQ(m->previous_enabled_streams, m->enabled_streams);
    }
}

TEST_F(sensor_model_test, profiles_are_preferred_by_how_few_choices_they_miss) {
    auto m = model_of(two_streams);  // 640 x 480 at 30, Z16 and Y8
    std::vector<stream_profile> list = m->profiles;
    m->sort_by_preference(list);
    const auto order = summary(list);
    // Both profiles at 640 x 480 and 30 miss nothing, so list order decides. That is the order of
    // m->profiles, not of two_streams, where depth comes first.
    EXPECT_EQ(order.front(), (chosen{2, 640, 480, 30, y8}));  // first of the perfect matches in list order
    EXPECT_EQ(order[1], (chosen{1, 640, 480, 30, z16}));
    // Depth at 640 x 480 and 15 misses just the rate and ranks before this one. Infrared at 1280 x
    // 720 and 15 misses two choices as well, so list order settles the last place.
    EXPECT_EQ(order.back(), (chosen{1, 1280, 720, 15, z16}));  // misses rate and resolution, listed last
}

// ---- start, stop and frame delivery ----------------------------------------------------

class streaming_test : public sensor_model_test {
protected:
    void SetUp() override {
        // Without synchronization the frames take the path through the frame hook and the queues,
        // which most of these tests watch.
        viewer.synchronization_enabled = false;
        m = model();
        m->enabled_streams = {{depth_.profile.unique_id(), true}};
    }
    void TearDown() override {
        // Ends streaming while the viewer and the context still exist. The wait may raise the
        // error of a failed stop, which must not fail a test that has already checked it.
        m->stop_streaming(nullptr);
        try {
            m->wait_pending_stop();
        } catch (...) {
        }
    }
    int calls(const char* f) { return kv2_test_call_count(f); }

    std::shared_ptr<subdevice_model> m;
};

TEST_F(streaming_test, a_start_right_after_a_stop_runs_after_the_sdk_closed_the_sensor) {
    for (int round = 0; round < 3; ++round) {
        m->start_streaming({depth_.profile}, viewer, nullptr);
        EXPECT_TRUE(m->streaming);
        // Read after the start, because that start has waited for the stop that ended the round
        // before. Its close is therefore already in the count.
        const int closes = calls("kv2_close");
        m->stop_streaming(nullptr);
        EXPECT_FALSE(m->streaming);
        m->start_streaming({depth_.profile}, viewer, nullptr);
        // The close is certain to have happened once the second start has returned; right after
        // stop_streaming it may still be pending.
        EXPECT_EQ(calls("kv2_close"), closes + 1);
        m->stop_streaming(nullptr);
    }
}

TEST_F(streaming_test, a_failed_sdk_stop_is_raised_by_the_next_start_which_opens_nothing) {
    m->start_streaming({depth_.profile}, viewer, nullptr);
    kv2_test_error_injection injection{};
    injection.function = "kv2_stop";
    // This type arrives as backend_error, the class caught below. An error of another class would
    // escape the handler and fail the test.
    injection.type = KV2_EXCEPTION_TYPE_BACKEND;
    injection.message = "stop refused";
    // One failure, used up by the model's own stop, so that the direct stop at the end of the test
    // goes through.
    injection.count = 1;
    kv2_test_inject_error(&injection);
    // The stop runs in its task, so its failure cannot surface here. It is kept until the next
    // start asks for it.
    EXPECT_NO_THROW(m->stop_streaming(nullptr));
    const int opens = calls("kv2_open_multiple");
    try {
        m->start_streaming({depth_.profile}, viewer, nullptr);
        FAIL() << "no error";
    } catch (const backend_error& e) {
        EXPECT_NE(std::string(e.what()).find("stop refused"), std::string::npos);
    }
    // The kept error is raised before the sensor is opened, so the count has not moved.
    EXPECT_EQ(calls("kv2_open_multiple"), opens);
    EXPECT_FALSE(m->streaming);
    // The failed stop left the sensor running in the SDK.
    depth_.sensor->stop();
    depth_.sensor->close();
}

TEST_F(streaming_test, stopping_an_idle_sensor_makes_no_sdk_call) {
    const int stops = calls("kv2_stop"), closes = calls("kv2_close");
    m->stop_streaming(nullptr);
    m->wait_pending_stop();
    // Marked streaming by a caller that streams the sensor itself.
    m->streaming = true;
    // The model opened nothing itself, so this clears the flag and leaves the sensor to the
    // caller.
    m->stop_streaming(nullptr);
    EXPECT_FALSE(m->streaming);
    m->wait_pending_stop();
    m->start_streaming({depth_.profile}, viewer, nullptr);
    m->stop_streaming(nullptr);
    m->stop_streaming(nullptr);  // idle again: nothing more to stop
    m->wait_pending_stop();
    // Of the four stops in this test, just the one after a real start reaches the SDK, hence one
    // stop and one close.
    EXPECT_EQ(calls("kv2_stop"), stops + 1);
    EXPECT_EQ(calls("kv2_close"), closes + 1);
}

TEST_F(streaming_test, a_model_that_still_streams_stops_its_sensor_when_destroyed) {
    m->start_streaming({depth_.profile}, viewer, nullptr);
    const int stops = calls("kv2_stop");
    // The test and the fixture both hold the model, so both have to let go before it is destroyed.
    // The count is read right afterwards, so the destructor must not return before the stop is
    // made.
    m.reset();
    model_.reset();
    EXPECT_EQ(calls("kv2_stop"), stops + 1);
    // The sensor is free again.
    m = model();
    m->start_streaming({depth_.profile}, viewer, nullptr);
}

TEST_F(streaming_test, frames_of_a_stream_without_a_view_fill_a_queue_of_one) {
    // Atomic, because the hook counts on another thread while this one polls.
    std::atomic<int> hooked{0};
    m->frame_hook = [&] { ++hooked; };
    m->start_streaming({depth_.profile}, viewer, nullptr);
    // Three frames at 30 per second take about 0.1 s; the deadline keeps a stream without frames
    // from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (hooked < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(hooked.load(), 3);
    // The hook runs until the SDK's stop, which the stop task makes.
    m->stop_streaming(nullptr);
    // The hook refers to a local variable, so it must have run for the last time before the test
    // body returns.
    m->wait_pending_stop();
    // The queues are shared with the viewer, so they are read under its lock.
    std::lock_guard<std::mutex> lock(viewer.streams_mutex);
    ASSERT_EQ(viewer.post_processing.queues.count(depth_.profile.unique_id()), 1u);
    EXPECT_EQ(viewer.post_processing.queues.at(depth_.profile.unique_id()).capacity(), 1u);
}

TEST_F(streaming_test, with_synchronisation_frames_go_to_the_syncer_only) {
    viewer.synchronization_enabled = true;
    std::atomic<int> hooked{0};
    m->frame_hook = [&] { ++hooked; };
    auto syncer = std::make_shared<kv2::syncer>(4);
    m->start_streaming({depth_.profile}, viewer, syncer);
    frameset fs;
    // Shows that frames did flow. Without it, the zero hook calls below could simply mean that
    // none arrived.
    EXPECT_TRUE(syncer->try_wait_for_frames(&fs, 5000));
    m->stop_streaming(nullptr);
    m->wait_pending_stop();
    EXPECT_EQ(hooked.load(), 0);
    std::lock_guard<std::mutex> lock(viewer.streams_mutex);
    EXPECT_EQ(viewer.post_processing.queues.count(depth_.profile.unique_id()), 0u);
}

TEST_F(streaming_test, a_failing_frame_hook_drops_frames_without_leaking_them) {
    // Taken before the start, so that every frame of this run counts as new.
    const int frames_before = kv2_test_live_frames();
    std::atomic<int> thrown{0};
    m->frame_hook = [&] {
        ++thrown;
        // The exception leaves the hook in the middle of frame delivery. The next frames must
        // still come, which the wait for three throws checks.
        throw std::runtime_error("hook failed");
    };
    m->start_streaming({depth_.profile}, viewer, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (thrown < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(thrown.load(), 3);
    m->stop_streaming(nullptr);
    m->wait_pending_stop();
    {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        // A queue may still hold a frame, which would count as live. Clearing comes after the
        // finished stop, since a later frame could fill a queue again.
        viewer.post_processing.queues.clear();
    }
    // Less is allowed too, because frames that were live at the start may have been released
    // meanwhile.
    EXPECT_LE(kv2_test_live_frames(), frames_before);
}

TEST_F(streaming_test, start_and_stop_restart_the_option_refresh) {
    std::string error;
    // Two refreshes must reach index 2 without wrapping round to the start of the list.
    ASSERT_GT(m->option_ids.size(), 2u);
    m->refresh_one_option(error, nullptr);
    m->refresh_one_option(error, nullptr);
    EXPECT_EQ(m->next_option_index, 2);
    m->start_streaming({depth_.profile}, viewer, nullptr);
    m->refresh_one_option(error, nullptr);
    // One refresh after the start gives 1, so the start put the index back to 0; had it run on, it
    // would be 3. The stop is checked the same way, where running on would give 2.
    EXPECT_EQ(m->next_option_index, 1);
    m->stop_streaming(nullptr);
    m->wait_pending_stop();
    m->refresh_one_option(error, nullptr);
    EXPECT_EQ(m->next_option_index, 1);
    EXPECT_TRUE(error.empty()) << error;
}

}  // namespace
}  // namespace kv2
