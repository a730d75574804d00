// How panels name a camera and a recording played back.
#include "sim_fixture.h"

#include <korvane2/kv2_record_playback.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST_F(sim_test, a_camera_is_named_by_its_name_and_serial_and_a_playback_by_its_file) {
    char pattern[] = "/tmp/kvwrap-device-name-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/camera.bag";
    {
        // This scope releases the context and devices before the directory holding the file is
        // removed.
        kv2::context ctx;
        const kv2::device live = ctx.query_devices()[0];
        const auto [name, serial] = kv2::get_device_name(live);
        EXPECT_EQ(name, live.get_info(KV2_CAMERA_INFO_NAME));
        EXPECT_EQ(serial, live.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER));
        EXPECT_NE(serial, "Unknown");

        // A file that holds the camera's description, played back.
        kv2_error* e = nullptr;
        kv2_device* recorder = kv2_create_record_device(live.get().get(), file.c_str(), &e);
        ASSERT_EQ(e, nullptr) << kv2_get_error_message(e);
        {
            const kv2::sensor stereo = live.query_sensors()[0];
            kv2::stream_profile depth;
            // Keeps the default depth profile; the variable stays empty if there is none, which
            // the assertion below catches.
            for (const kv2::stream_profile& p : stereo.get_stream_profiles())
                if (p.is_default() && p.stream_type() == KV2_STREAM_DEPTH) depth = p;
            ASSERT_TRUE(depth);
            kv2::frame_queue frames(4);
            stereo.open(depth);
            stereo.start(frames);
            // Each wait must deliver a frame within its timeout, so ten frames have arrived before
            // the sensor is stopped.
            for (int i = 0; i < 10; ++i) frames.wait_for_frame(5000);
            stereo.stop();
            stereo.close();
        }
        // The recorder is deleted before the same file is opened for playback.
        kv2_delete_device(recorder);
        kv2_device* opened = kv2_context_add_device(ctx.get().get(), file.c_str(), &e);
        ASSERT_EQ(e, nullptr) << kv2_get_error_message(e);
        // The shared pointer takes over the raw handle and deletes it with the SDK's own function.
        const kv2::device played(std::shared_ptr<kv2_device>(opened, kv2_delete_device));
        const auto [played_name, played_serial] = kv2::get_device_name(played);
        // The playback name embeds the live camera's name and the full path, while the serial is
        // the recorded camera's own.
        EXPECT_EQ(played_name, "Playback device: " + name + " (File: " + file + ")");
        EXPECT_EQ(played_serial, serial);
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace
