// The frame metadata the simulated camera's sensors deliver: every
// attribute the metadata overlay explains is carried by the streams it
// applies to, with values consistent with the frame and the options.
#include "viewer/core/metadata_overlay.h"
#include "viewer/core/stream_model.h"

#include "camera.h"

#include <gtest/gtest.h>

#include <set>

namespace kv2 {
namespace {

// Probes ids from 0 up to, but not including, metadata_count and keeps the supported ones as plain
// ints, the form in which the expected lists are written.
std::set<int> carried(const frame& f) {
    std::set<int> ids;
    for (int id = 0; id < stream_model::metadata_count; ++id)
        if (f.supports_frame_metadata(static_cast<kv2_frame_metadata_value>(id))) ids.insert(id);
    return ids;
}

long long md(const frame& f, kv2_frame_metadata_value id) { return f.get_frame_metadata(id); }

// Builds one camera with all four sensors and runs the same checks on a stream of each.
// Containment is checked one way: a missing expected attribute fails, while an extra one passes
// unnoticed.
TEST(camera_metadata, each_stream_carries_the_attributes_the_overlay_explains) {
    test::use_camera(R"({"sensors": ["depth", "color", "motion", "pose"]})");
    context ctx;
    struct row {
        const char* what;
        kv2_stream stream;
        kv2_format format;
        int width, height, fps;
        std::set<int> expected;
    };
    // Frame counter, timestamps, arrival, backend time and rate everywhere;
    // exposure, gain, AE, temperature and the AE region on the imagers;
    // laser power on the depth module; white balance and the colour
    // controls on the colour imager; IMU temperature on the motion module.
    const row rows[] = {
        {"depth", KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480, 30,
         {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 29, 31}},
        {"colour", KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480, 30,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 31}},
        {"gyro", KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200, {0, 1, 2, 7, 8, 9, 10}},
        {"pose", KV2_STREAM_POSE, KV2_FORMAT_6DOF, 0, 0, 200, {0, 1, 2, 7, 9, 10}},
    };
    for (const row& r : rows) {
        const test::camera_stream s = test::find_stream(ctx, r.stream, r.format, r.width, r.height, r.fps);
        // The region is set before the grabber is created, so the frames compared below carry it.
        // Its four edges are all different, so two swapped edges would fail. The motion and pose
        // sensors get no region.
        if (r.stream == KV2_STREAM_DEPTH || r.stream == KV2_STREAM_COLOR) roi_sensor(*s.sensor).set_region_of_interest(10, 20, 300, 200);
        const test::frame_grabber grab(s);
        // Two frames are needed for the check that the counter grows; every other check reads the
        // second one.
        const frame a = grab.next();
        const frame b = grab.next();
        const std::set<int> ids = carried(b);
        for (int id : r.expected) EXPECT_TRUE(ids.count(id)) << r.what << " lacks attribute " << id;

        // Counters and clocks agree with the frame itself.
        EXPECT_EQ(md(b, KV2_FRAME_METADATA_FRAME_COUNTER), static_cast<long long>(b.get_frame_number())) << r.what;
        EXPECT_GT(md(b, KV2_FRAME_METADATA_FRAME_COUNTER), md(a, KV2_FRAME_METADATA_FRAME_COUNTER)) << r.what;
        // Dividing by 1000 brings the metadata value to the unit of get_timestamp, and a
        // difference of up to 1 is accepted.
        EXPECT_NEAR(md(b, KV2_FRAME_METADATA_FRAME_TIMESTAMP) / 1000.0, b.get_timestamp(), 1) << r.what;
        // The rate is carried in thousandths, so 30 fps reads 30000 and 200 fps reads 200000.
        EXPECT_EQ(md(b, KV2_FRAME_METADATA_ACTUAL_FPS), r.fps * 1000) << r.what;
        // Motion and pose frames are not expected to carry an exposure. Zero then makes the next
        // check demand that the sensor and frame timestamps are equal. With an exposure, the
        // sensor timestamp lies half of it earlier, in integer division: 8501 gives 4250.
        const long long exposure = ids.count(3) ? md(b, KV2_FRAME_METADATA_ACTUAL_EXPOSURE) : 0;
        EXPECT_EQ(md(b, KV2_FRAME_METADATA_SENSOR_TIMESTAMP), md(b, KV2_FRAME_METADATA_FRAME_TIMESTAMP) - exposure / 2)
            << r.what;
        // The integer division drops the fraction, and the added 1 makes up for it: a backend time
        // of 5999 gives 5, so an arrival of 6 still passes.
        EXPECT_LE(md(b, KV2_FRAME_METADATA_TIME_OF_ARRIVAL), md(b, KV2_FRAME_METADATA_BACKEND_TIMESTAMP) / 1000 + 1)
            << r.what;
        // The pose row does not list attribute 8, so the range is checked only where a temperature
        // is carried. Both bounds are exclusive: 21 to 59 passes.
        if (ids.count(8)) {
            EXPECT_GT(md(b, KV2_FRAME_METADATA_TEMPERATURE), 20) << r.what;
            EXPECT_LT(md(b, KV2_FRAME_METADATA_TEMPERATURE), 60) << r.what;
        }
        // The converted frame is itself the condition, so the size and region checks are skipped
        // for frames that are not video.
        if (const video_frame v = b) {
            EXPECT_EQ(md(b, KV2_FRAME_METADATA_RAW_FRAME_SIZE), static_cast<long long>(v.get_data_size())) << r.what;
            EXPECT_EQ(md(b, KV2_FRAME_METADATA_EXPOSURE_ROI_LEFT), 10) << r.what;
            EXPECT_EQ(md(b, KV2_FRAME_METADATA_EXPOSURE_ROI_TOP), 20) << r.what;
            EXPECT_EQ(md(b, KV2_FRAME_METADATA_EXPOSURE_ROI_RIGHT), 300) << r.what;
            EXPECT_EQ(md(b, KV2_FRAME_METADATA_EXPOSURE_ROI_BOTTOM), 200) << r.what;
        }
        // The metadata must agree with the options of the same sensor. The casts drop any
        // fraction, as the metadata values are integers.
        if (r.stream == KV2_STREAM_DEPTH) {
            const depth_sensor d(*s.sensor);
            EXPECT_EQ(md(b, KV2_FRAME_METADATA_FRAME_LASER_POWER),
                      static_cast<long long>(d.get_option(KV2_OPTION_LASER_POWER)));
            EXPECT_EQ(md(b, KV2_FRAME_METADATA_TEMPERATURE),
                      static_cast<long long>(d.get_option(KV2_OPTION_ASIC_TEMPERATURE)));
        }
    }
    test::restore_default_world();
}

TEST(camera_metadata, ethernet_depth_frames_name_the_embedded_filters_that_ran) {
    test::use_camera(R"({"name": "Mernak Korvane Ulvor-F5", "product_line": "Ulvor", "connection": "DDS",
                         "sensors": ["depth"]})");
    context ctx;
    const test::camera_stream s = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480, 30);
    stream_model view;
    {
        const test::frame_grabber grab(s);
        grab.next();
        view.upload_frame(grab.next());
    }
    // The snapshot is indexed by attribute id. The test stops here if the attribute is
    // unsupported, since its value would then mean nothing in the row comparison.
    ASSERT_TRUE(view.metadata_snapshot[130].supported);
    // Without this flag the loop would pass silently if no row had the name.
    bool found = false;
    for (const details_row& r : metadata_rows(view, "", "DDS"))
        if (r.name == "Embedded Filters") {
            found = true;
            EXPECT_EQ(r.value, std::to_string(view.metadata_snapshot[130].value));
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; a description that begins otherwise gives npos.
            EXPECT_EQ(r.description.rfind("Embedded Filter ", 0), 0u) << r.description;
        }
    EXPECT_TRUE(found);
    test::restore_default_world();
}

}  // namespace
}  // namespace kv2
