/*
 * Checks where an error message goes. A new message opens a popup, an empty one or one already
 * waiting adds nothing, and one whose suppression key is stored goes to the notifications as a
 * toast. The stored keys and the "don't show again" flag outlive a single test, so the fixture
 * resets both first.
 */
#include "viewer/toasts/error_popup.h"

#include "viewer/toasts/notifications_model.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

class error_popups : public ::testing::Test {
protected:
    void SetUp() override {
        suppressed_errors().clear();
        dont_show_again() = false;
    }
    std::vector<popup> popups;
    notifications_model notifications;
};

TEST_F(error_popups, one_popup_per_waiting_message) {
    add_error_popup(popups, notifications, "");
    EXPECT_TRUE(popups.empty());
    for (int i = 0; i < 5; ++i) add_error_popup(popups, notifications, "Device lost at 0x10");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups.front().header, error_popup_header());
    EXPECT_EQ(popups.front().message, "Device lost at 0x10");
    add_error_popup(popups, notifications, "Another failure");
    EXPECT_EQ(popups.size(), 2u);
    EXPECT_TRUE(notifications.pending_notifications().empty());
}

TEST_F(error_popups, a_suppressed_message_becomes_an_error_toast) {
    // The key replaces the address, so 0x7f00 here and 0x1234 below give the same key, "Read
    // failed at address, retry". The toast still shows the message with its real address.
    suppressed_errors().insert(error_suppression_key("Read failed at 0x7f00, retry"));
    add_error_popup(popups, notifications, "Read failed at 0x1234, retry");
    EXPECT_TRUE(popups.empty());
    const auto toasts = notifications.pending_notifications();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts.front()->text, "Read failed at 0x1234, retry");
    EXPECT_EQ(toasts.front()->severity, 3);
    EXPECT_EQ(toasts.front()->category, 4);
    // A message that differs elsewhere still opens a popup.
    add_error_popup(popups, notifications, "Write failed at 0x1234, retry");
    EXPECT_EQ(popups.size(), 1u);
}

}  // namespace
}  // namespace kv2
