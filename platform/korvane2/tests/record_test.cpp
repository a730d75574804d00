// Recording: a record device over the simulated camera writes bag files that
// another reader of the format lists with the streams' message counts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "sim_support.h"
#include <test_support/requires.h>

namespace {

// Runs a recording end to end and checks the bag with an outside program instead of the library's
// own reader. The fixture gives a test its own directory, and its stream() helper drives the
// camera and counts the frames it receives by stream name. The last test compares those counts
// with what run() captures from `rosbag info`, after topic_counts() and field() have parsed the
// text. That comparison needs the record device gone before the bag is read. The other tests cover
// the record device's handle and a path that cannot be opened.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// The "topic N msgs" counts of a `rosbag info` report.
std::map<std::string, int> topic_counts(const std::string& report) {
    std::map<std::string, int> counts;
    std::istringstream in(report);
    std::string prev2, prev, word;
    while (in >> word) {
        // For "/device/info 1 msg" the three words sit in prev2, prev and word, so the entry
        // becomes {"/device/info", 1}. The leading slash keeps other uses of the word from
        // reaching stoi, which throws on text that is no number.
        if ((word == "msgs" || word == "msg") && !prev2.empty() && prev2[0] == '/') counts[prev2] = std::stoi(prev);
        // prev2 must take the old prev before prev is overwritten.
        prev2 = prev;
        prev = word;
    }
    return counts;
}

// The first word after "key:" at the start of a report line.
std::string field(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) {
            // The key and its colon are cut off and leading blanks skipped, so "version:     2.0"
            // yields "2.0". Anything after the first word is dropped.
            std::istringstream rest(line.substr(key.size() + 1));
            std::string w;
            rest >> w;
            return w;
        }
    return "";
}

class record_test : public sim_fixture {
protected:
    void SetUp() override {
        sim_fixture::SetUp();
        // The process id and the test name keep tests that run at the same time out of each
        // other's files.
        dir = std::filesystem::temp_directory_path() /
              ("kv2_record_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        sim_fixture::TearDown();
        // Removed only after the base fixture has torn down, together with any bag inside.
        std::filesystem::remove_all(dir);
    }

    // Streams depth and the left infrared image of the stereo module through
    // `dev` until `frames` depth frames arrived; returns frames per stream name.
    std::map<std::string, int> stream(kv2_device* dev, int frames) {
        owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(dev, &e)), kv2_delete_sensor_list);
        owner<kv2_sensor> stereo(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)), kv2_delete_sensor);
        // Kept for the caller, which builds the expected topic names from it.
        sensor_name = KV2_OK(kv2_get_sensor_info(stereo.get(), KV2_CAMERA_INFO_NAME, &e));
        owner<kv2_stream_profile_list> keep(nullptr, kv2_delete_stream_profiles_list);
        owner<kv2_stream_profile_list> keep2(nullptr, kv2_delete_stream_profiles_list);
        const kv2_stream_profile* ps[2] = {
            find_profile(stereo.get(), KV2_STREAM_DEPTH, 0, 640, 480, KV2_FORMAT_Z16, 30, keep),
            find_profile(stereo.get(), KV2_STREAM_INFRARED, 1, 640, 480, KV2_FORMAT_Y8, 30, keep2)};
        EXPECT_NE(ps[0], nullptr);
        EXPECT_NE(ps[1], nullptr);
        KV2_OK_VOID(kv2_open_multiple(stereo.get(), ps, 2, &e));
        // Both streams run at 30 fps, so 20 depth frames come with about 20 infrared ones. The 88
        // places that 20 asks for leave ample room for frames still waiting at the stop.
        owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(4 * frames + 8, &e)), kv2_delete_frame_queue);
        KV2_OK_VOID(kv2_start_queue(stereo.get(), q.get(), &e));
        std::map<std::string, int> got;
        auto take = [&](frame_owner f) {
            kv2_stream s;
            kv2_format fm;
            int idx, uid, fps;
            KV2_OK_VOID(kv2_get_stream_profile_data(KV2_OK(kv2_get_frame_stream_profile(f.f, &e)), &s, &fm, &idx,
                                                    &uid, &fps, &e));
            // The key is the stream's name and index, such as "Depth_0". The loop below waits on
            // that spelling and the bag's topic names are compared with it.
            ++got[std::string(kv2_stream_to_string(s)) + "_" + std::to_string(idx)];
        };
        while (got["Depth_0"] < frames) take(frame_owner(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e))));
        // Stopping comes before the queue is emptied. Draining first could miss frames that arrive
        // in between, and the counts would then fall short of the file's.
        KV2_OK_VOID(kv2_stop(stereo.get(), &e));
        // Frames made before the stop are in the file too.
        for (kv2_frame* f = nullptr; KV2_OK(kv2_poll_for_frame(q.get(), &f, &e));) take(frame_owner(f));
        KV2_OK_VOID(kv2_close(stereo.get(), &e));
        return got;
    }

    std::filesystem::path dir;
    std::string sensor_name;
};

TEST_F(record_test, record_device_names_its_file_and_answers_the_record_extension) {
    auto dev = first_device();
    const std::string file = (dir / "a.bag").string();
    owner<kv2_device> rec(KV2_OK(kv2_create_record_device(dev.get(), file.c_str(), &e)), kv2_delete_device);
    EXPECT_EQ(std::string(KV2_OK(kv2_record_device_filename(rec.get(), &e))), file);
    EXPECT_EQ(KV2_OK(kv2_is_device_extendable_to(rec.get(), KV2_EXTENSION_RECORD, &e)), 1);
    // Recording wraps the device in a second handle; the one it was made from does not gain the
    // extension.
    EXPECT_EQ(KV2_OK(kv2_is_device_extendable_to(dev.get(), KV2_EXTENSION_RECORD, &e)), 0);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_record_device_filename(dev.get(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(record_test, unwritable_file_fails_and_leaves_no_handle) {
    auto dev = first_device();
    // The directory "missing" is never created, so the file cannot be opened for writing.
    const std::string file = (dir / "missing" / "a.bag").string();
    // Starts as null so that the check below can tell whether the failing call handed anything
    // back.
    kv2_device* rec = nullptr;
    EXPECT_EQ(KV2_FAILS_WITH(rec = kv2_create_record_device(dev.get(), file.c_str(), &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_EQ(rec, nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
}

struct compression_case {
    const char* name;
    int mode;  // -1: the device's default; else the compression flag
    const char* reported;
};

TEST_F(record_test, bag_reader_lists_every_recorded_frame) {
    // The report comes from an external tool, so the test is skipped where that is not installed.
    if (!test_support::have_program("rosbag")) TEST_SKIP_MISSING("rosbag (python3-rosbag)");
    const compression_case cases[] = {
        {"default", -1, "lz4"},
        {"on", 1, "lz4"},
        {"off", 0, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dev = first_device();
        const std::string file = (dir / (std::string(c.name) + ".bag")).string();
        std::map<std::string, int> streamed;
        {
            // Nothing calls rec while streaming: the frames are pulled through dev, and rec only
            // has to stay alive meanwhile. The inner block ends its life before `rosbag info`
            // opens the file.
            owner<kv2_device> rec(c.mode < 0 ? KV2_OK(kv2_create_record_device(dev.get(), file.c_str(), &e))
                                             : KV2_OK(kv2_create_record_device_ex(dev.get(), file.c_str(), c.mode, &e)),
                                  kv2_delete_device);
            streamed = stream(dev.get(), 20);
        }
        const std::string report = run("rosbag info " + file);
        const auto counts = topic_counts(report);
        std::string prefix = "/" + sensor_name;
        // Topic names carry underscores where the sensor's name has spaces: "A B" becomes "/A_B".
        for (auto& ch : prefix) ch = ch == ' ' ? '_' : ch;
        // A missing topic gives -1, which no expected count equals, so it fails the comparison
        // instead of making at() throw.
        auto count = [&](const std::string& topic) { return counts.count(topic) ? counts.at(topic) : -1; };
        // Per stream its images, one header per image and one description;
        // one description of the device.
        EXPECT_EQ(counts.size(), 7u) << report;
        EXPECT_EQ(count("/device/info"), 1) << report;
        for (const auto& s : streamed) {
            // Equality in both directions: a frame lost by the recorder and one written but never
            // delivered to the queue both fail.
            EXPECT_EQ(count(prefix + "/" + s.first + "/image"), s.second) << report;
            EXPECT_EQ(count(prefix + "/" + s.first + "/metadata"), s.second) << report;
            EXPECT_EQ(count(prefix + "/" + s.first + "/info"), 1) << report;
        }
        EXPECT_EQ(field(report, "version"), "2.0") << report;
        // "default" and "on" must both report lz4, which shows that leaving the flag out means
        // compression is on.
        EXPECT_EQ(field(report, "compression"), c.reported) << report;
        EXPECT_NE(report.find("sensor_msgs/Image"), std::string::npos) << report;
    }
}

}  // namespace
