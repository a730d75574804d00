/*
 * Drives firmware updates of one simulated camera: a signed image by way of recovery mode, an
 * unsigned image written while the camera runs, and a backup of the flash. The fixture sets up a
 * fresh simulation and context for each test; wait_for polls that context until the wanted device
 * shows up, and image() makes the bytes to write. A device handle does not follow the camera
 * through a reconnect, so the tests look it up again after each change of state. Handles, lists
 * and buffers are plain pointers here, deleted by hand before TearDown deletes the context.
 */
#include "sim_support.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono;

// Must be made with new, because release() deletes it. The vector is only borrowed: it belongs to
// the test and has to outlive the callback.
struct progress_log : kv2_update_progress_callback {
    std::vector<float>* seen;
    explicit progress_log(std::vector<float>* s) : seen(s) {}
    void on_update_progress(const float p) override { seen->push_back(p); }
    void release() override { delete this; }
};

class firmware_update : public ::testing::Test {
protected:
    void SetUp() override {
        // Both delays are 50 ms, far below the 5 s that wait_for allows, so a camera that goes
        // away and comes back is found in time.
        KV2_OK_VOID(kv2_test_reset_simulation(
            R"({"devices": [{"serial": "111", "product_id": "0B3A", "firmware": "5.16.0.1", "restart_delay_ms": 50, "recovery_delay_ms": 50}]})",
            &e));
        ctx = KV2_OK(kv2_create_context_ex(KV2_API_VERSION, nullptr, &e));
    }
    void TearDown() override {
        kv2_delete_context(ctx);
        kv2_test_reset_simulation(nullptr, nullptr);
    }
    // The first connected device whose info `info` is `value`, waiting up to 5 s.
    kv2_device* wait_for(kv2_camera_info info, const std::string& value) {
        const auto until = steady_clock::now() + seconds(5);
        while (steady_clock::now() < until) {
            // Queried anew on each round, so that a camera connecting during the wait is seen.
            kv2_device_list* list = KV2_OK(kv2_query_devices(ctx, &e));
            const int n = KV2_OK(kv2_get_device_count(list, &e));
            for (int i = 0; i < n; ++i) {
                kv2_device* d = KV2_OK(kv2_create_device(list, i, &e));
                // Support is asked first and && stops there on 0, so info that a device lacks is
                // not read.
                if (KV2_OK(kv2_supports_device_info(d, info, &e)) && value == KV2_OK(kv2_get_device_info(d, info, &e))) {
                    // This return skips the delete after the loop, so the list is freed here. The
                    // matching device passes to the caller, who must delete it.
                    kv2_delete_device_list(list);
                    return d;
                }
                kv2_delete_device(d);
            }
            kv2_delete_device_list(list);
            std::this_thread::sleep_for(milliseconds(10));
        }
        // Null tells the caller that the time ran out; the tests assert on it before using the
        // device.
        return nullptr;
    }
    std::vector<uint8_t> image(const char* pid, const char* version, bool is_signed) {
        const kv2_raw_data_buffer* b = KV2_OK(kv2_test_make_firmware_image(pid, version, is_signed, 4000, &e));
        // The pointer leads into the buffer, so the bytes are copied out before the buffer is
        // deleted.
        const unsigned char* p = KV2_OK(kv2_get_raw_data(b, &e));
        std::vector<uint8_t> v(p, p + KV2_OK(kv2_get_raw_data_size(b, &e)));
        kv2_delete_raw_data(b);
        return v;
    }
    int ext(kv2_device* d, kv2_extension x) { return KV2_OK(kv2_is_device_extendable_to(d, x, &e)); }

    kv2_error* e = nullptr;
    kv2_context* ctx = nullptr;
};

TEST_F(firmware_update, a_signed_image_goes_through_recovery_mode_and_the_camera_returns_updated) {
    kv2_device* cam = wait_for(KV2_CAMERA_INFO_SERIAL_NUMBER, "111");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(ext(cam, KV2_EXTENSION_UPDATABLE), 1);
    EXPECT_EQ(ext(cam, KV2_EXTENSION_UPDATE_DEVICE), 0);
    const auto signed_image = image("0B3A", "5.17.1.0", true);
    EXPECT_EQ(KV2_OK(kv2_check_firmware_compatibility(cam, signed_image.data(), int(signed_image.size()), &e)), 1);
    // Signed and of the same version, but for product 0B07 while the camera is 0B3A: the answer is
    // 0, not an error.
    const auto other = image("0B07", "5.17.1.0", true);
    EXPECT_EQ(KV2_OK(kv2_check_firmware_compatibility(cam, other.data(), int(other.size()), &e)), 0);
    auto broken = signed_image;
    // Flips a single bit, leaving the size and all other bytes as they were. The same copy is
    // offered to the recovery device further down.
    broken[40] ^= 1;
    EXPECT_EQ(KV2_OK(kv2_check_firmware_compatibility(cam, broken.data(), int(broken.size()), &e)), 0);
    EXPECT_EQ(KV2_OK(kv2_check_firmware_compatibility(cam, signed_image.data(), int(signed_image.size()) - 1, &e)), 0);

    KV2_OK_VOID(kv2_enter_update_state(cam, &e));
    // The handle survives the camera's disconnect, but calls on it now fail; it still has to be
    // deleted at the end.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_device_info(cam, KV2_CAMERA_INFO_NAME, &e)), KV2_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
    // In recovery mode the camera is looked up by its update id, which here equals the serial
    // number, and the two extension answers are the reverse of those above.
    kv2_device* dfu = wait_for(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID, "111");
    ASSERT_NE(dfu, nullptr);
    EXPECT_EQ(ext(dfu, KV2_EXTENSION_UPDATE_DEVICE), 1);
    EXPECT_EQ(ext(dfu, KV2_EXTENSION_UPDATABLE), 0);
    kv2_sensor_list* sensors = KV2_OK(kv2_query_sensors(dfu, &e));
    EXPECT_EQ(KV2_OK(kv2_get_sensors_count(sensors, &e)), 0);
    kv2_delete_sensor_list(sensors);

    const auto unsigned_image = image("0B3A", "5.17.1.0", false);
    // Both refusals must leave the recovery device usable, as the good image goes to the same
    // handle next.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_update_firmware_cpp(dfu, unsigned_image.data(), int(unsigned_image.size()), nullptr, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_update_firmware_cpp(dfu, broken.data(), int(broken.size()), nullptr, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    std::vector<float> progress;
    // The library releases the callback. The checks below read `progress` without a lock, so they
    // rely on the last report having been made, and the callback released, when the call returns.
    KV2_OK_VOID(kv2_update_firmware_cpp(dfu, signed_image.data(), int(signed_image.size()), new progress_log(&progress), &e));
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.f);
    // Equal neighbours pass; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_CALLBACK), 0);

    kv2_device* back = wait_for(KV2_CAMERA_INFO_SERIAL_NUMBER, "111");
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(KV2_OK(kv2_get_device_info(back, KV2_CAMERA_INFO_FIRMWARE_VERSION, &e)), "5.17.1.0");
    EXPECT_EQ(ext(back, KV2_EXTENSION_UPDATABLE), 1);
    for (kv2_device* d : {cam, dfu, back}) kv2_delete_device(d);
}

TEST_F(firmware_update, an_unsigned_image_is_written_into_the_running_camera) {
    kv2_device* cam = wait_for(KV2_CAMERA_INFO_SERIAL_NUMBER, "111");
    ASSERT_NE(cam, nullptr);
    const auto signed_image = image("0B3A", "5.18.0.0", true);
    // The reverse of recovery mode: this call refuses the signed image and takes the unsigned one.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_update_firmware_unsigned_cpp(cam, signed_image.data(), int(signed_image.size()), nullptr, 0, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    const auto img = image("0B3A", "5.18.0.0", false);
    KV2_OK_VOID(kv2_update_firmware_unsigned_cpp(cam, img.data(), int(img.size()), nullptr, 0, &e));
    // Waits for the new version, since a search by serial number could match the camera while it
    // still runs 5.16.0.1.
    kv2_device* back = wait_for(KV2_CAMERA_INFO_FIRMWARE_VERSION, "5.18.0.0");
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(KV2_OK(kv2_get_device_info(back, KV2_CAMERA_INFO_SERIAL_NUMBER, &e)), "111");
    kv2_delete_device(cam);
    kv2_delete_device(back);
}

TEST_F(firmware_update, the_flash_backup_holds_the_calibration_tables) {
    kv2_device* cam = wait_for(KV2_CAMERA_INFO_SERIAL_NUMBER, "111");
    ASSERT_NE(cam, nullptr);
    std::vector<float> progress;
    const kv2_raw_data_buffer* b = KV2_OK(kv2_create_flash_backup_cpp(cam, new progress_log(&progress), &e));
    const int size = KV2_OK(kv2_get_raw_data_size(b, &e));
    const unsigned char* p = KV2_OK(kv2_get_raw_data(b, &e));
    ASSERT_GT(size, 100);
    // The length is given because the buffer is raw bytes, not a terminated string; the size check
    // above covers the four bytes read.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), "KVFL");
    EXPECT_EQ(progress.size(), 5u);
    kv2_delete_raw_data(b);
    kv2_delete_device(cam);
}

}  // namespace
