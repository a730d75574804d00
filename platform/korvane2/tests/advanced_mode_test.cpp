// Switching advanced mode restarts the camera; the option hooks of tests.
#include <string>

#include "sim_support.h"

namespace {

class advanced_mode_test : public sim_fixture {
protected:
    // Starting from -1 lets a call that succeeds without writing its result show up as neither on
    // nor off.
    static int enabled(kv2_device* d) {
        int on = -1;
        KV2_OK_VOID(kv2_is_enabled(d, &on, &e));
        return on;
    }
    // Returns a copy, so the serial taken before the restart can still be compared once that
    // camera is gone.
    static std::string info(kv2_device* d, kv2_camera_info i) { return KV2_OK(kv2_get_device_info(d, i, &e)); }
};

TEST_F(advanced_mode_test, switching_restarts_the_camera_with_the_same_serial) {
    auto before = first_device();
    // Advanced mode support is asserted first, since the rest of the test has no meaning without
    // it.
    ASSERT_EQ(KV2_OK(kv2_is_device_extendable_to(before.get(), KV2_EXTENSION_ADVANCED_MODE, &e)), 1);
    EXPECT_EQ(enabled(before.get()), 0);
    EXPECT_EQ(info(before.get(), KV2_CAMERA_INFO_ADVANCED_MODE), "NO");
    const std::string serial = info(before.get(), KV2_CAMERA_INFO_SERIAL_NUMBER);

    KV2_OK_VOID(kv2_toggle_advanced_mode(before.get(), 1, &e));
    // The old handle belongs to the camera that left.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_device_info(before.get(), KV2_CAMERA_INFO_NAME, &e)),
              KV2_EXCEPTION_TYPE_CAMERA_DISCONNECTED);

    // The camera has to be looked up again; the same serial shows that it is the old one come
    // back.
    auto after = first_device();
    EXPECT_EQ(info(after.get(), KV2_CAMERA_INFO_SERIAL_NUMBER), serial);
    EXPECT_EQ(info(after.get(), KV2_CAMERA_INFO_ADVANCED_MODE), "YES");
    EXPECT_EQ(enabled(after.get()), 1);
}

TEST_F(advanced_mode_test, switching_to_the_state_in_force_keeps_the_camera) {
    auto dev = first_device();
    // The mode is off from the start, so this asks for no change. A restart would make the next
    // call on the same handle fail.
    KV2_OK_VOID(kv2_toggle_advanced_mode(dev.get(), 0, &e));
    EXPECT_EQ(enabled(dev.get()), 0);  // still connected
}

TEST_F(advanced_mode_test, hooks_give_values_descriptions_and_make_options_read_only) {
    owner<kv2_processing_block> block(KV2_OK(kv2_create_threshold_filter_block(&e)), kv2_delete_processing_block);
    // A processing block also serves as an options handle, reached by a cast.
    auto* o = reinterpret_cast<kv2_options*>(block.get());
    EXPECT_EQ(KV2_OK(kv2_get_option_value_description(o, KV2_OPTION_MIN_DISTANCE, 1.0f, &e)), nullptr);
    KV2_OK_VOID(kv2_test_describe_option_value(o, KV2_OPTION_MIN_DISTANCE, 1.0f, "one metre", &e));
    EXPECT_STREQ(KV2_OK(kv2_get_option_value_description(o, KV2_OPTION_MIN_DISTANCE, 1.0f, &e)), "one metre");
    // A null text takes the description away again.
    KV2_OK_VOID(kv2_test_describe_option_value(o, KV2_OPTION_MIN_DISTANCE, 1.0f, nullptr, &e));
    EXPECT_EQ(KV2_OK(kv2_get_option_value_description(o, KV2_OPTION_MIN_DISTANCE, 1.0f, &e)), nullptr);

    KV2_OK_VOID(kv2_test_set_option_read_only(o, KV2_OPTION_MIN_DISTANCE, 1, &e));
    EXPECT_EQ(KV2_OK(kv2_is_option_read_only(o, KV2_OPTION_MIN_DISTANCE, &e)), 1);
    // The same value is accepted once the flag is cleared, so the refusal comes from the flag and
    // not from the range.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(o, KV2_OPTION_MIN_DISTANCE, 1.0f, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    KV2_OK_VOID(kv2_test_set_option_read_only(o, KV2_OPTION_MIN_DISTANCE, 0, &e));
    KV2_OK_VOID(kv2_set_option(o, KV2_OPTION_MIN_DISTANCE, 1.0f, &e));
    EXPECT_FLOAT_EQ(KV2_OK(kv2_get_option(o, KV2_OPTION_MIN_DISTANCE, &e)), 1.0f);
}

}  // namespace
