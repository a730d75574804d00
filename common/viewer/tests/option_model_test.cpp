/*
 * Checks the row that shows and edits one device option, from the choice of widget to the write on
 * the device. Most tests build a processing block with a single option, wrap it in an option_model
 * and compare three things: what the row shows, what the block holds, and what was logged or
 * marked as changed. Time comes from a manual clock, so write limits and hold-off periods are
 * tested without waiting. Clicks are simulated over several ImGui frames, because a widget's place
 * is known only after it has been drawn. The option has to be registered before the first use of
 * the row, which reads it on creation.
 */
#include "viewer/core/option_model.h"

#include "viewer/app/viewer_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/toasts/notifications_model.h"

#include "gl_context.h"

#include <imgui_internal.h>

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

constexpr kv2_option kId = KV2_OPTION_FILTER_OPTION;

// Gives one value of an option a text through the test hook. An error from the hook goes to
// error::handle and is not dropped.
void describe(const options& o, kv2_option id, float value, const char* text) {
    kv2_error* e = nullptr;
    kv2_test_describe_option_value(o.options_handle(), id, value, text, &e);
    error::handle(e);
}

void make_read_only(const options& o, kv2_option id) {
    kv2_error* e = nullptr;
    kv2_test_set_option_read_only(o.options_handle(), id, 1, &e);
    error::handle(e);
}

// One option of a block of our own with a chosen range, and its model
// driven by a manual clock.
class option_fixture : public ::testing::Test {
protected:
    // Has to come before the first model() call, which reads the option from the block.
    void make(float min, float max, float step, float def) {
        block->register_simple_option(kId, min, max, step, def);
    }
    // Builds the row on first use and then returns the same one, so a test can describe values or
    // set the read-only state beforehand.
    option_model& model() {
        if (!row) {
            row = std::make_unique<option_model>(
                create_option_model(block->get_option_value(kId), "##dev/sensor/1", nullptr, block, &changed));
            row->clock = &clock;
            // Restarts the write limit on the manual clock. The row therefore behaves as if it had
            // just written, and tests that need an immediate slider write advance the clock first.
            row->last_write_time = clock.now();
        }
        return *row;
    }
    std::vector<std::string> log_texts() const {
        std::vector<std::string> out;
        for (const auto& e : notifications->output.entries()) out.push_back(e.text);
        return out;
    }
    // Asks the block itself, so a test can tell the device's value from the one the row remembers.
    float device_value() const { return block->get_option(kId); }

    // The callback is empty because no frame is processed; the block just carries the option.
    std::shared_ptr<processing_block> block =
        std::make_shared<processing_block>([](frame, const frame_source&) {});
    manual_clock clock;
    std::atomic<bool> changed{false};
    std::shared_ptr<notifications_model> notifications = std::make_shared<notifications_model>();
    std::string error;
    // Declared last so that it is destroyed first: the row holds pointers to the clock and the
    // changed flag above.
    std::unique_ptr<option_model> row;
};

// The range, the values that get a text, the read-only state and the widget these should lead to.
struct widget_case {
    float min, max, step;
    std::vector<float> described;
    bool read_only;
    option_widget expected;
};

std::string widget_case_name(const ::testing::TestParamInfo<widget_case>& info) {
    // Indexed by the numeric value of option_widget, so the names have to stay in the order of
    // that enumeration.
    static const char* const names[] = {"none",         "combo",         "checkbox",       "int_slider",
                                        "float_slider", "read_only_bar", "read_only_field"};
    // The index keeps names unique where several cases expect the same widget, as in 0_combo and
    // 3_combo.
    return std::to_string(info.index) + "_" + names[static_cast<int>(info.param.expected)];
}

class widget_choice : public option_fixture, public ::testing::WithParamInterface<widget_case> {};

TEST_P(widget_choice, follows_the_range_and_the_value_descriptions) {
    const auto& c = GetParam();
    // The default equals the minimum, so the check for an unchanged device value can compare with
    // c.min.
    make(c.min, c.max, c.step, c.min);
    for (float v : c.described) describe(*block, kId, v, "text");
    if (c.read_only) make_read_only(*block, kId);
    EXPECT_EQ(model().widget_kind(), c.expected);

    // Drawn without input, the row changes nothing.
    test::imgui_context imgui;
    for (int frame = 0; frame < 2; ++frame) {
        imgui.begin();
        ImGui::Begin("options");
        EXPECT_FALSE(model().draw_option(true, true, error, notifications));
        ImGui::End();
        imgui.end();
    }
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(device_value(), c.min);
    EXPECT_TRUE(log_texts().empty());
}

// A click on the checkbox writes at once and logs the change.
TEST_F(option_fixture, a_checkbox_click_writes_and_logs) {
    make(0, 1, 1, 0);
    test::imgui_context imgui;
    ImVec2 centre;
    bool clicked = false;
    // Frame 0 finds the checkbox, frame 1 hovers over it, frame 2 presses and frame 3 releases.
    // ImGui counts the click on the release, so the loop cannot end a frame earlier.
    for (int frame = 0; frame < 4; ++frame) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = centre;
        io.MouseDown[0] = frame == 2;
        imgui.begin();
        // A fixed place and size keep the widget where the previous frame found it.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("options");
        // The change is reported in one frame only, so the results are gathered over all of them.
        clicked |= model().draw_option(false, false, error, notifications);
        // The item rectangle belongs to the last item drawn, so this relies on draw_option drawing
        // the checkbox last.
        centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                        (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        ImGui::End();
        imgui.end();
    }
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(device_value(), 1);
    EXPECT_EQ(model().value_as_float(), 1);
    EXPECT_TRUE(changed);
    EXPECT_EQ(log_texts(), std::vector<std::string>{"Setting " + std::string(kv2_option_to_string(kId)) + " to 1.0 (ON)"});
}

// A checkbox click or a combo choice that the device refuses: the error
// text says so, and nothing is logged as set or marked as changed; the row
// shows the device's value. The same choice on a writable option is taken.
struct refused_case {
    const char* name;
    // Also decides the widget: 1 gives a checkbox, a larger maximum gives a combo whose values are
    // all described.
    float max;
    bool read_only;
};

// googletest finds this by its name and prints the case name in failure messages instead of raw
// bytes.
void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class refused_choice : public option_fixture, public ::testing::WithParamInterface<refused_case> {
protected:
    // Clicks the row's widget; for a combo, then its last item. Returns
    // whether the row reported a change.
    bool click(bool combo) {
        test::imgui_context imgui;
        ImVec2 target;
        bool reported = false;
        // A checkbox needs one press and release. A combo needs two: one to open the list and one
        // to choose from it.
        const int frames = combo ? 8 : 4;
        for (int frame = 0; frame < frames; ++frame) {
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = target;
            // The press in frame 2 is released in frame 3; the one in frame 6, for the combo's
            // list, is released in frame 7.
            io.MouseDown[0] = frame == 2 || frame == 6;
            imgui.begin();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            ImGui::Begin("options");
            reported |= model().draw_option(false, false, error, notifications);
            // Follows the row's widget up to the first release. After that the target belongs to
            // the open list and must not be moved back.
            if (frame < 4)
                target = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
            ImGui::End();
            if (combo && frame == 4) {
                // The open list: its last item, one line per value.
                const ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
                // The lookup gives null when the list did not open. The target then stays on the
                // row, and the test fails on its value checks instead of crashing.
                if (list) {
                    const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
                    // Lands in the middle of the last item: with a maximum of 3, three lines below
                    // the start of the list plus half the height of the text.
                    target = ImVec2(list->Pos.x + list->Size.x / 2,
                                    list->DC.CursorStartPos.y + model().range.max * line + ImGui::GetFontSize() / 2);
                }
            }
            imgui.end();
        }
        return reported;
    }
};

TEST_P(refused_choice, is_neither_logged_nor_marked_and_says_so_once) {
    const auto& c = GetParam();
    make(0, c.max, 1, 0);
    const bool combo = c.max > 1;
    // Describes values just for the combo. A 0 to 1 option with both values described would become
    // a combo too, and the checkbox cases would not test a checkbox.
    for (int v = 0; combo && v <= c.max; ++v) describe(*block, kId, float(v), ("item " + std::to_string(v)).c_str());
    if (c.read_only) make_read_only(*block, kId);
    ASSERT_EQ(model().widget_kind(), combo ? option_widget::combo : option_widget::checkbox);
    // Moves past the write limit that started with the row's creation.
    clock.advance(1s);
    const bool reported = click(combo);
    const std::string name = kv2_option_to_string(kId);
    if (c.read_only) {
        EXPECT_FALSE(reported);
        // The error names the failing call, which shows that the refusal came from the device and
        // not from a check in the row.
        EXPECT_NE(error.find("kv2_set_option"), std::string::npos) << error;
        EXPECT_EQ(device_value(), 0);
        EXPECT_EQ(model().value_as_float(), 0);
        EXPECT_FALSE(changed);
        EXPECT_TRUE(log_texts().empty()) << log_texts().front();
    } else {
        EXPECT_TRUE(reported);
        EXPECT_TRUE(error.empty()) << error;
        // The last item stands for the maximum, so both widgets end there: 1 for the checkbox and
        // 3 for the combo.
        EXPECT_EQ(device_value(), c.max);
        EXPECT_TRUE(changed);
        EXPECT_EQ(log_texts(), std::vector<std::string>{"Setting " + name + " to " +
                                                        (combo ? "3 (item 3)" : "1.0 (ON)")});
    }
}

// Each widget appears once refused and once accepted, so a refusal cannot pass merely because the
// simulated click missed.
INSTANTIATE_TEST_SUITE_P(table, refused_choice,
                         ::testing::Values(refused_case{"checkbox_refused", 1, true},
                                           refused_case{"checkbox_taken", 1, false},
                                           refused_case{"combo_refused", 3, true},
                                           refused_case{"combo_taken", 3, false}),
                         [](const ::testing::TestParamInfo<refused_case>& info) { return info.param.name; });

// A combo needs a text for every value: 0 to 3 with 2 left out falls back to an integer slider,
// while 0 to 1 with both described prefers the combo to the checkbox. A step of 0.5 keeps the
// float slider even when all five values have texts. Read-only options show a bar, or a plain
// field when minimum and maximum are equal and a bar has no length to fill.
INSTANTIATE_TEST_SUITE_P(
    table, widget_choice,
    ::testing::Values(widget_case{0, 3, 1, {0, 1, 2, 3}, false, option_widget::combo},
                      widget_case{0, 3, 1, {0, 1, 3}, false, option_widget::int_slider},
                      widget_case{0, 1, 1, {}, false, option_widget::checkbox},
                      widget_case{0, 1, 1, {0, 1}, false, option_widget::combo},
                      widget_case{0, 2, 0.5f, {0, 0.5f, 1, 1.5f, 2}, false, option_widget::float_slider},
                      widget_case{0.25f, 1, 0.01f, {}, false, option_widget::float_slider},
                      widget_case{-40, 125, 0, {}, true, option_widget::read_only_bar},
                      widget_case{50, 50, 0, {}, true, option_widget::read_only_field},
                      widget_case{2, 8, 1, {}, false, option_widget::int_slider}),
    widget_case_name);

TEST_F(option_fixture, names_the_row_after_its_owner_and_option) {
    make(0, 10, 1, 3);
    const std::string name = kv2_option_to_string(kId);
    // The option's name is appended to the owner's prefix, which keeps rows of different sensors
    // apart.
    EXPECT_EQ(model().widget_id, "##dev/sensor/1/" + name);
    // ImGui shows the part before ## and uses the rest for identity, so equal names in one window
    // do not clash.
    EXPECT_EQ(model().label, name + "##" + model().widget_id);
    EXPECT_TRUE(model().supported);
    EXPECT_FALSE(model().read_only);
    // The range is integral, so the value is written without decimals.
    EXPECT_EQ(model().value_as_text(), "3");
}

TEST_F(option_fixture, value_descriptions_mark_the_current_value) {
    make(0, 3, 1, 2);
    for (float v : {0.f, 1.f, 2.f, 3.f}) describe(*block, kId, v, v == 2 ? "two" : "other");
    auto [texts, index] = model().value_descriptions();
    ASSERT_EQ(texts.size(), 4u);
    // The index is a position in the list of texts; it equals the value here because the range
    // starts at 0 with a step of 1.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(texts[2], "two");
}

// A drag writes at most every 200 ms; the held value is written once the
// slider rests (100 ms limit), and not when it equals the device's value.
TEST_F(option_fixture, slider_writes_are_rate_limited) {
    make(0, 10, 1, 0);
    auto& m = model();
    // One call at one moment: how far the clock moves first, which method is called with what, and
    // what return value, device value and held state must follow.
    struct step {
        std::chrono::milliseconds advance;
        bool drag;  // else the slider rests
        float value;
        bool returned;
        float device;
        bool pending;
    };
    // Times add up from the last write. The final three rows come 10, 60 and 110 ms after the
    // write of 9: the 3 is held, still held, and then written once the 100 ms limit for a resting
    // slider has passed.
    const step steps[] = {
        {0ms, true, 1, false, 0, true},      // right after creation: held
        {250ms, true, 5, true, 5, false},
        {50ms, true, 6, false, 5, true},
        {50ms, true, 7, false, 5, true},     // replaces the held 6
        {10ms, false, 5, true, 7, false},    // 110 ms after the last write
        {10ms, false, 7, false, 7, false},   // nothing held
        {10ms, true, 8, false, 7, true},
        {10ms, false, 8, false, 7, false},   // the slider shows the held value: dropped
        {300ms, true, 9, true, 9, false},
        {10ms, true, 3, false, 9, true},
        {50ms, false, 9, false, 9, true},    // 60 ms: still throttled, still held
        {50ms, false, 9, true, 3, false},
    };
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        clock.advance(s.advance);
        // Cleared for each step, so the flag must be raised by exactly those calls that return
        // true.
        changed = false;
        // Both calls get the value the slider shows. When resting, that value decides whether the
        // held one is still worth writing.
        const bool r = s.drag ? m.write_from_slider(kId, s.value, error, notifications)
                              : m.flush_pending_value(kId, s.value, error, notifications);
        EXPECT_EQ(r, s.returned);
        EXPECT_EQ(device_value(), s.device);
        EXPECT_EQ(m.value_as_float(), s.device);
        EXPECT_EQ(m.has_pending_value, s.pending);
        EXPECT_EQ(changed.load(), s.returned);
    }
    EXPECT_TRUE(error.empty()) << error;
    const std::string name = kv2_option_to_string(kId);
    // Just the four values that reached the device are logged; 6 was replaced while held and 8 was
    // dropped.
    EXPECT_EQ(log_texts(), (std::vector<std::string>{"Setting " + name + " to 5", "Setting " + name + " to 7",
                                                     "Setting " + name + " to 9", "Setting " + name + " to 3"}));
}

TEST_F(option_fixture, a_refused_write_reports_returns_false_and_rereads) {
    make(0, 10, 1, 4);
    auto& m = model();
    clock.advance(1s);
    // 11 lies above the maximum of 10, and the limit of 0 ms rules out throttling as the reason
    // for the false result.
    EXPECT_FALSE(m.set_option(kId, 11, error, 0ms));
    EXPECT_NE(error.find("invalid_value"), std::string::npos) << error;
    EXPECT_NE(error.find("kv2_set_option"), std::string::npos) << error;
    EXPECT_EQ(m.value_as_float(), 4);

    // A refused drag value is not held for a retry.
    error.clear();
    // Again past the 200 ms limit, so the value is really tried and refused, not merely held back.
    clock.advance(1s);
    EXPECT_FALSE(m.write_from_slider(kId, 12, error, notifications));
    // A held value would be sent again by later flushes and fail each time.
    EXPECT_FALSE(m.has_pending_value);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(changed);
    EXPECT_TRUE(log_texts().empty());
}

TEST_F(option_fixture, a_failed_write_still_shows_the_devices_value) {
    make(0, 10, 1, 4);
    auto& m = model();
    // The row still remembers 4. Only a fresh read after the failed write can make it show 6.
    block->set_option(kId, 6);  // changed behind the row's back
    clock.advance(1s);
    EXPECT_FALSE(m.set_option(kId, 20, error, 0ms));
    EXPECT_EQ(m.value_as_float(), 6);
}

TEST_F(option_fixture, an_integer_slider_change_holds_refresh_and_external_values_off) {
    make(0, 10, 1, 4);
    auto& m = model();
    clock.advance(1s);
    // From here two periods run: a shorter one for refresh and a longer one for values reported
    // from outside.
    m.note_slider_change();
    block->set_option(kId, 8);
    // A snapshot holding 8, passed in again later after the block itself has moved on.
    const auto external = block->get_option_value(kId);

    clock.advance(400ms);
    m.refresh(error, notifications);
    m.on_external_value(external);
    EXPECT_EQ(m.value_as_float(), 4);

    clock.advance(200ms);  // 600 ms: refresh reads, external values still wait
    // The device now holds 9 and the snapshot 8, so the number the row shows tells which source it
    // came from.
    block->set_option(kId, 9);
    m.on_external_value(external);
    EXPECT_EQ(m.value_as_float(), 4);
    m.refresh(error, notifications);
    EXPECT_EQ(m.value_as_float(), 9);

    clock.advance(500ms);  // 1100 ms
    m.on_external_value(external);
    // The row takes 8 from the snapshot although the device holds 9: an external value is used as
    // given and not read again.
    EXPECT_EQ(m.value_as_float(), 8);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(option_fixture, refresh_reads_range_and_read_only_state) {
    make(0, 10, 1, 4);
    auto& m = model();
    // Set after the row was built, so the row can learn of it only through refresh.
    make_read_only(*block, kId);
    m.refresh(error, notifications);
    EXPECT_TRUE(m.read_only);
    EXPECT_EQ(m.widget_kind(), option_widget::read_only_bar);
}

// Text typed into a row and its outcome. The device value is in the option's own unit, even when
// the text is in centimetres.
struct edit_case {
    const char* text;
    bool centimetres;
    bool written;
    const char* error;  // "" when none
    float device;
};

std::string edit_case_name(const ::testing::TestParamInfo<edit_case>& info) {
    return std::to_string(info.index) + (info.param.centimetres ? "_cm" : "") +
           (info.param.written ? "_written" : "_refused");
}

class text_edit : public option_fixture, public ::testing::WithParamInterface<edit_case> {};

// The clock is not advanced here, yet good values are written at once: typed text is not subject
// to the slider's write limit.
TEST_P(text_edit, parses_checks_the_range_and_leaves_edit_mode) {
    const auto& c = GetParam();
    // In metres; shown in centimetres this range is 0.01 to 1.
    if (c.centimetres) make(0.0001f, 0.01f, 0.0001f, 0.001f);
    else make(0, 10, 0.5f, 1);
    auto& m = model();
    m.text_edit_mode = true;
    EXPECT_EQ(m.apply_edit_text(c.text, c.centimetres, error, notifications), c.written);
    EXPECT_EQ(error, c.error);
    // Edit mode ends after a refused text as well as after an accepted one.
    EXPECT_FALSE(m.text_edit_mode);
    EXPECT_FLOAT_EQ(device_value(), c.device);
    EXPECT_EQ(changed.load(), c.written);
}

// Centimetre texts are divided by 100 before the write, so 0.5 becomes 0.005. The range message
// keeps to the unit the user sees: 2 is compared with [0.01, 1], not with [0.0001, 0.01]. A
// leading space is accepted, while letters after the number, infinity and empty text are not
// numbers.
INSTANTIATE_TEST_SUITE_P(
    table, text_edit,
    ::testing::Values(edit_case{"abc", false, false, "Invalid float input!", 1},
                      edit_case{"1.5x", false, false, "Invalid float input!", 1},
                      edit_case{"inf", false, false, "Invalid float input!", 1},
                      edit_case{"", false, false, "Invalid float input!", 1},
                      edit_case{" 2.5", false, true, "", 2.5f},
                      edit_case{"11", false, false, "11 is out of bounds [0, 10]", 1},
                      edit_case{"-0.5", false, false, "-0.5 is out of bounds [0, 10]", 1},
                      edit_case{"0.5", true, true, "", 0.005f},
                      edit_case{"2", true, false, "2 is out of bounds [0.01, 1]", 0.001f},
                      edit_case{"cm", true, false, "Invalid float input!", 0.001f}),
    edit_case_name);

TEST_F(option_fixture, float_values_are_written_as_text_by_their_range) {
    make(0.25f, 1, 0.01f, 0.5f);
    // A minimum of 0.25 and a step of 0.01 are not whole numbers, so the value keeps its decimals.
    EXPECT_FALSE(model().has_integral_range());
    EXPECT_EQ(model().value_as_text(), "0.5");
}

// Rows of the depth sensor of a camera of product id "0B5B" work in
// centimetres for the depth units and the distance limits.
TEST(option_centimetres, only_the_close_range_camera_shows_depth_units_in_cm) {
    for (const char* product : {"0B5B", "0B3A"}) {
        SCOPED_TRACE(product);
        kv2_error* e = nullptr;
        // The simulated devices are chosen before the context is created, as the context is what
        // lists them.
        kv2_test_reset_simulation(
            (std::string(R"({"devices": [{"serial": "CM1", "product_id": ")") + product + R"("}]})").c_str(), &e);
        error::handle(e);
        {
            // The inner scope releases the models, the device and the context before the
            // simulation is reset below.
            context ctx;
            viewer_model viewer{ctx, false};
            device dev = ctx.query_devices()[0];
            auto depth = std::make_shared<sensor>(dev.first<depth_sensor>());
            auto model = std::make_shared<subdevice_model>(dev, depth, viewer);
            const bool close_range = std::string(product) == "0B5B";
            const option_model& units = model->option_models.at(KV2_OPTION_DEPTH_UNITS);
            EXPECT_EQ(units.uses_centimetres(), close_range);
            EXPECT_EQ(units.description(units.uses_centimetres()).find("cm") != std::string::npos, close_range);
            // Exposure is not a length, so it keeps its unit even on the close-range camera.
            EXPECT_FALSE(model->option_models.at(KV2_OPTION_EXPOSURE).uses_centimetres());
        }
        kv2_test_reset_simulation(nullptr, &e);
        error::handle(e);
    }
}

TEST(option_helpers, parse_and_format_numbers) {
    float v = 0;
    EXPECT_TRUE(string_to_float(" 2.5", v));
    EXPECT_EQ(v, 2.5f);
    // The whole text has to be one finite number that fits a float: 1e99 overflows, and "2.5 "
    // fails on its trailing space although a leading one is accepted above.
    for (const char* bad : {"abc", "1.5x", "inf", "nan", "", "1e99", "2.5 "}) EXPECT_FALSE(string_to_float(bad, v)) << bad;

    // At least one decimal is kept, even for a whole step of 1.
    EXPECT_EQ(decimal_places_of_step(1), 1);
    EXPECT_EQ(decimal_places_of_step(0.01f), 2);
    EXPECT_EQ(decimal_places_of_step(0.001f), 3);
    EXPECT_EQ(decimal_places_of_step(0.5f), 1);
    EXPECT_EQ(decimal_places_of_step(2.25f), 2);

    EXPECT_EQ(scale_number_text("", 100), "");
    // The product is written with six decimals, while empty text and text that is not a number
    // come back unchanged.
    EXPECT_EQ(scale_number_text("0.005", 100), "0.500000");
    EXPECT_EQ(scale_number_text("abc", 100), "abc");
}

TEST(option_helpers, snap_to_the_nearest_step_halves_away_from_zero) {
    struct c {
        float v, step, min, max, expected;
    };
    // With a step of 5, 7 / 5 = 1.4 rounds to 1 and gives 5, while 8 / 5 = 1.6 rounds to 2 and
    // gives 10, which is cut to the maximum of 8. A step of 0 leaves the value as it is, so
    // nothing is divided by zero.
    for (const auto& k : {c{0.26f, 0.1f, -1, 1, 0.3f}, c{0.24f, 0.1f, -1, 1, 0.2f}, c{-0.26f, 0.1f, -1, 1, -0.3f},
                          c{-0.24f, 0.1f, -1, 1, -0.2f}, c{2.5f, 1, 0, 10, 3}, c{-2.5f, 1, -10, 10, -3},
                          c{7, 5, 0, 8, 5}, c{8, 5, 0, 8, 8}, c{0.3f, 0, 0, 1, 0.3f}})
        EXPECT_NEAR(snap_to_step(k.v, k.step, k.min, k.max), k.expected, 1e-5f) << k.v << " step " << k.step;
}

TEST(option_helpers, the_read_only_bar_fraction_is_offset_by_min_and_clamped) {
    // Offset by the minimum: (42.5 + 40) / (125 + 40) = 82.5 / 165 = 0.5.
    EXPECT_FLOAT_EQ(bar_fraction(42.5f, -40, 125), 0.5f);
    EXPECT_FLOAT_EQ(bar_fraction(-40, -40, 125), 0);
    EXPECT_FLOAT_EQ(bar_fraction(-60, -40, 125), 0);
    EXPECT_FLOAT_EQ(bar_fraction(200, -40, 125), 1);
    // A range without width gives 0 instead of dividing by zero, and the value that is not a
    // number below gives 0 as well, so the bar gets a drawable fraction.
    EXPECT_FLOAT_EQ(bar_fraction(5, 5, 5), 0);
    EXPECT_FLOAT_EQ(bar_fraction(std::numeric_limits<float>::quiet_NaN(), 0, 1), 0);
}

}  // namespace
}  // namespace kv2
