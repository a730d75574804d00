/*
 * Drives the toast list directly, without drawing it, and checks which added notifications become
 * new toasts, which ones merge and which ones leave. Each test fills its own list through
 * add_notification, which returns the shared toast, so pointer equality tells a merge from a new
 * toast. pending_notifications then gives the toasts still alive, oldest first. The remaining
 * tests cover single toasts, namely their title and the snooze time, which goes through the
 * settings file, and two helpers: command extraction and the easing curve.
 */
#include "viewer/toasts/notifications_model.h"

#include "settings_sandbox.h"

#include <core/config_file.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kv2 {
namespace {

TEST(notifications, repeats_merge_by_text_and_category) {
    notifications_model list;
    auto first = list.add_notification({"Frame drops", 2, 4});
    list.add_notification({"Frame drops", 2, 4});
    auto same = list.add_notification({"Frame drops", 2, 4});
    // A merged repeat hands back the toast that already exists, so callers that keep the pointer
    // keep following the live one.
    EXPECT_EQ(first, same);
    EXPECT_EQ(first->repeat_count, 3);
    // Just the third field differs from the calls above, and that is enough for a separate toast.
    auto other = list.add_notification({"Frame drops", 2, 5});
    EXPECT_NE(other, first);
    EXPECT_EQ(list.pending_notifications().size(), 2u);
    EXPECT_EQ(first->index, 1);
    // The fourth call gets index 2, because the two merged repeats did not use up a number.
    EXPECT_EQ(other->index, 2);
    // Every accepted notification is logged, repeats are not.
    EXPECT_EQ(list.output.entries().size(), 2u);
    EXPECT_EQ(list.output.entries().front().text, "Frame drops");
}

// Distinct words: texts that differ only in their numbers are one burst.
const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};

TEST(notifications, the_oldest_unpinned_toast_goes_beyond_six) {
    notifications_model list;
    auto first = list.add_notification({words[0], 1, 4});
    // Seven different texts in all, one more than the list keeps, so exactly one toast has to go.
    for (int i = 1; i < 7; ++i) list.add_notification({words[i], 1, 4});
    const auto pending = list.pending_notifications();
    ASSERT_EQ(pending.size(), 6u);
    EXPECT_EQ(pending.front()->text, words[1]);
    EXPECT_EQ(std::count(pending.begin(), pending.end(), first), 0);
}

// Pinned toasts (running jobs) neither go nor push the others out: six
// unpinned ones stay beside them.
TEST(notifications, pinned_toasts_survive_the_limit_and_do_not_count_in_it) {
    notifications_model list;
    // The third field, 7 here and 4 in the loop below, is what makes these toasts pinned.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(list.add_notification({words[i], 1, 7})->pinned);
    std::vector<std::shared_ptr<notification_model>> late;
    for (int i = 0; i < 7; ++i) late.push_back(list.add_notification({std::string("late ") + words[i], 1, 4}));
    const auto pending = list.pending_notifications();
    // Six pinned toasts plus the newest six of the seven unpinned ones make 12.
    EXPECT_EQ(pending.size(), 12u);
    EXPECT_EQ(std::count_if(pending.begin(), pending.end(), [](const auto& n) { return n->pinned; }), 6);
    EXPECT_EQ(std::count(pending.begin(), pending.end(), late.front()), 0);  // the oldest unpinned went
    EXPECT_EQ(std::count(pending.begin(), pending.end(), late.back()), 1);
}

// A burst of one kind (the same text but for its numbers) is one toast that
// counts them and shows the newest text; other kinds stay apart.
TEST(notifications, a_burst_of_one_kind_is_one_toast_with_its_count) {
    notifications_model list;
    std::shared_ptr<notification_model> files;
    for (int i = 0; i < 40; ++i)
        files = list.add_notification({"Finished saving run_" + std::to_string(5000 + i) + "_3d_mesh.ply", 1, 5});
    // The added word changes the text beyond its numbers, so this does not join the burst although
    // the file name equals the last one.
    auto other = list.add_notification({"Finished saving run_5039_3d_mesh.ply failed", 3, 5});  // another kind
    const auto pending = list.pending_notifications();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending.front(), files);
    EXPECT_EQ(files->shown_count(), 40);
    // The loop ends at i = 39, so the newest text carries 5000 + 39 = 5039.
    EXPECT_EQ(files->text, "Finished saving run_5039_3d_mesh.ply");
    EXPECT_EQ(other->shown_count(), 1);
}

TEST(notifications, command_lines_of_a_text) {
    // The "$ " prefix is stripped, other lines are dropped, and each command keeps a line break at
    // its end.
    EXPECT_EQ(notifications_model::command_lines("Update needed\n$ sudo apt install x\nthanks"),
              "sudo apt install x\n");
    EXPECT_EQ(notifications_model::command_lines("no commands"), "");
}

TEST(notifications, title_is_the_part_before_the_first_backtick) {
    auto toast = notification_model::create({"Title`detail one`detail two", 1, 4});
    EXPECT_EQ(toast->get_title(), "Title");
    EXPECT_EQ(notification_model::create({"plain", 1, 4})->get_title(), "plain");
    // With nothing before the first backtick the title would be empty, so the whole text is used,
    // backticks included.
    EXPECT_EQ(notification_model::create({"`only`", 1, 4})->get_title(), "`only`");
}

TEST(notifications, snooze_stores_the_wake_up_time_and_clears_it) {
    auto toast = notification_model::create({"Firmware update", 1, 4});
    toast->snooze_key = "fw.update";
    // Clears whatever the settings already hold under this key, so the first check does not depend
    // on earlier state.
    toast->clear_delay();
    EXPECT_FALSE(toast->is_delayed());
    toast->snooze(7);
    EXPECT_TRUE(toast->is_delayed());
    // Reading through a new config_file shows that snooze has written the time to disk and not
    // just kept it in memory.
    const config_file stored(test::settings_file());
    const long long until = std::stoll(stored.get("notifications.fw.update.next").str());
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // Seven days are 7 * 86400 = 604800 seconds; the tolerance of 5 covers the time that passes
    // between snooze and this reading.
    EXPECT_NEAR(until, now + 7 * 86400, 5);
    toast->clear_delay();
    EXPECT_FALSE(toast->is_delayed());
    // Clearing removes the key itself instead of storing a zero or a past time.
    EXPECT_FALSE(config_file(test::settings_file()).contains("notifications.fw.update.next"));
}

TEST(smoothstep, clamps_and_eases) {
    EXPECT_EQ(smoothstep(-1.f, 0.f, 1.f), 0.f);
    // At the midpoint the curve t * t * (3 - 2t) gives 0.25 * 2 = 0.5 exactly.
    EXPECT_EQ(smoothstep(0.5f, 0.f, 1.f), 0.5f);
    EXPECT_EQ(smoothstep(2.f, 0.f, 1.f), 1.f);
    EXPECT_EQ(smoothstep(3.f, 3.f, 3.f), 1.f);  // no division when a equals b
}

}  // namespace
}  // namespace kv2
