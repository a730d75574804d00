/*
 * Runs whole firmware updates against a simulated camera, one table row at a time. For each row
 * the test builds a world with one device, may make an SDK function fail, starts the manager on a
 * generated image and samples its progress until it is done or has failed. It then checks the
 * outcome, the order of the log lines, the version the camera reports once it is back, and any
 * backup file. The helper tests at the end cover version comparison and file name filtering.
 */
#include "viewer/flows/firmware_update_manager.h"

#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"

#include "settings_sandbox.h"

#include <korvane2/kv2_test_hooks.h>
#include <kvutils/os.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

namespace kv2 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using json = nlohmann::json;

std::vector<uint8_t> firmware_image(const char* pid, const char* version, bool is_signed) {
    kv2_error* e = nullptr;
    const kv2_raw_data_buffer* b = kv2_test_make_firmware_image(pid, version, is_signed, 2048, &e);
    error::handle(e);
    const unsigned char* p = kv2_get_raw_data(b, &e);
    // The bytes belong to the buffer b, so they are copied into the vector before b is deleted.
    std::vector<uint8_t> v(p, p + kv2_get_raw_data_size(b, &e));
    kv2_delete_raw_data(b);
    return v;
}

// The firmware version of the connected camera of that serial ("" when none).
std::string firmware_of(const context& ctx, const std::string& serial) {
    // Queried anew on every call, so a caller can poll this while the camera restarts.
    const device_list list = ctx.query_devices();
    for (uint32_t i = 0; i < list.size(); ++i) {
        const device d = list[i];
        // A device in recovery mode is an update_device and is passed over, so a camera in the
        // middle of an update counts as not connected.
        if (d.supports(KV2_CAMERA_INFO_SERIAL_NUMBER) && serial == d.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER) &&
            !d.is<update_device>())
            return d.get_info(KV2_CAMERA_INFO_FIRMWARE_VERSION);
    }
    return "";
}

json camera(const std::string& serial, json extra = json::object()) {
    json d = {{"serial", serial}, {"firmware", "5.16.0.1"}, {"product_id", "0B3A"},
              {"recovery_delay_ms", 100}, {"restart_delay_ms", 100}};
    // Keys in extra replace the defaults or add to them: {"recovery_delay_ms", -1} overrides the
    // 100 above and leaves the rest alone.
    d.update(extra);
    return d;
}

struct scenario {
    const char* name;
    json device;              // the one device of the world
    std::string serial;       // the camera's serial
    bool signed_image;        // the manager's flag
    bool image_signed;        // the image's own
    const char* image_pid;
    const char* injected;     // an SDK function that fails, or null
    std::vector<std::string> log_lines;  // in this order in the log
    // The manager's failed flag is expected to be the opposite of this.
    bool done;
    std::string last_error;
    // An empty text skips the check, as in the row whose camera never comes back from its switch
    // to recovery mode.
    std::string firmware_after;
    float final_progress;
};

// The parameter is an index into scenarios(), not a scenario.
class firmware_update_flow : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        // Injected errors are global to the simulation, so they are cleared here or they would
        // reach the next row.
        kv2_test_clear_injected_errors();
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
        // The error is freed and not thrown, so cleaning up does not itself raise an exception.
        if (e) kv2_free_error(e);
    }
};

const std::vector<scenario>& scenarios() {
    // Built on the first call and kept until the program ends, so the reference a test takes to a
    // row stays valid.
    static const std::vector<scenario> rows = {
        {"recovery device at start",
         {{"serial", "DFU-71"}, {"recovery", true}, {"update_id", "71"}, {"product_id", "0B3A"},
          {"restart_delay_ms", 100}, {"description_of_camera", camera("71")}},
         "71", false, true, "0B3A", nullptr,
         {"Started Firmware Update process", "Recovery device connected, starting update..",
          "Firmware Download completed, await DFU transition event", "Discovered connection of the original device",
          "Device reconnected successfully!\nFW update process completed successfully"},
         true, "", "5.17.2.0", 100},
        {"unsigned image", camera("72"), "72", false, false, "0B3A", nullptr,
         {"Trying to back-up camera flash memory", "Backup completed and saved as '",
          "Firmware Update completed, waiting for device to reconnect", "Discovered connection of the original device",
          "FW update process completed successfully"},
         true, "", "5.17.2.0", 100},
        {"signed image with backup", camera("7a_B/../c d"), "7a_B/../c d", true, true, "0B3A", nullptr,
         {"Trying to back-up camera flash memory", "Backup completed and saved as '", "Requesting to switch to recovery mode",
          "DFU device '7a_B/../c d' found", "Recovery device connected, starting update..",
          "Firmware Download completed, await DFU transition event", "Device reconnected successfully!"},
         true, "", "5.17.2.0", 100},
        {"backup that throws", camera("74"), "74", true, true, "0B3A", "kv2_create_flash_backup_cpp",
         {"Trying to back-up camera flash memory", "WARNING: backup failed; continuing without it...",
          "Requesting to switch to recovery mode", "Recovery device connected", "Device reconnected successfully!"},
         true, "", "5.17.2.0", 100},
        {"recovery wait that times out", camera("75", {{"recovery_delay_ms", -1}}), "75", true, true, "0B3A", nullptr,
         {"Backup completed and saved as '", "Requesting to switch to recovery mode",
          "\nERROR: Recovery device did not connect in time!"},
         false, "Recovery device did not connect in time!", "", 0},
        {"image for another camera", camera("76"), "76", true, true, "0B07", nullptr,
         {"Started Firmware Update process", "\nERROR: The firmware version is not compatible with Mernak Korvane Arvo-D5\n"},
         false, "The firmware version is not compatible with Mernak Korvane Arvo-D5\n", "5.16.0.1", 0},
    };
    return rows;
}

TEST_P(firmware_update_flow, scenario) {
    const scenario& s = scenarios()[GetParam()];
    SCOPED_TRACE(s.name);
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(json({{"devices", {s.device}}}).dump().c_str(), &e);
    error::handle(e);
    if (s.injected) {
        kv2_test_error_injection inj{};
        inj.function = s.injected;
        inj.type = KV2_EXCEPTION_TYPE_IO;
        inj.message = "flash read failed";
        inj.count = -1;
        kv2_test_inject_error(&inj);
    }
    // Created after the world has been replaced, so the first device it lists is the row's own.
    context ctx;
    viewer_model viewer{ctx, false};
    std::string error;
    auto model = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, false);
    auto manager = std::make_shared<firmware_update_manager>(viewer.notifications, *model, model->device, ctx,
                                                             firmware_image(s.image_pid, "5.17.2.0", s.image_signed),
                                                             s.signed_image);
    // The 100 ms recovery delay of the ordinary rows fits well within this, while the row with a
    // delay of -1 runs into it quickly and reports that the device did not connect in time.
    manager->waits.recovery_limit = 15'000'000;  // 1.5 s
    manager->waits.reconnect_limit = 200'000'000;
    manager->waits.after_signed_write = milliseconds(0);

    std::vector<float> seen;
    // The invoker passed in runs each action at once, on the thread that hands it over.
    manager->start([](std::function<void()> a) { a(); });
    // A cap for an update that hangs. The loop then ends with neither flag set, so one of the
    // first two expectations below fails whichever outcome the row wanted.
    const auto until = steady_clock::now() + seconds(60);
    while (!manager->done && !manager->failed && steady_clock::now() < until) {
        const float p = manager->progress;
        // Only changes are recorded. A value that comes and goes between two samples can be
        // missed, so the order is checked but no particular steps are.
        if (seen.empty() || seen.back() != p) seen.push_back(p);
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(manager->done.load(), s.done);
    EXPECT_EQ(manager->failed.load(), !s.done);
    EXPECT_EQ(manager->last_error(), s.last_error);
    EXPECT_EQ(manager->progress.load(), s.final_progress);
    // Progress only rises while the update runs.
    if (s.done) {
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }

    const std::string log = manager->get_log();
    size_t at = 0;
    for (const std::string& line : s.log_lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\nlog:\n" << log;
        // The next search starts behind this match, so a line that occurs only earlier in the log
        // counts as missing. Other log lines may lie in between.
        at = found + line.size();
    }
    if (!s.firmware_after.empty()) {
        // The camera may take a while to be listed again, so its version is polled for up to 10 s.
        // After a rejected image the expected version is the old 5.16.0.1.
        const auto back = steady_clock::now() + seconds(10);
        while (firmware_of(ctx, s.serial) != s.firmware_after && steady_clock::now() < back)
            std::this_thread::sleep_for(milliseconds(10));
        EXPECT_EQ(firmware_of(ctx, s.serial), s.firmware_after);
    }
    // A backup lands in the settings folder under the serial's safe characters only.
    const std::string marker = "Backup completed and saved as '";
    const size_t b = log.find(marker);
    // Rows without a finished backup, such as the one whose backup throws, have no marker in the
    // log and skip this part.
    if (b != std::string::npos) {
        // Takes the text between the marker, which ends in an opening quote, and the next quote.
        const std::string path = log.substr(b + marker.size(), log.find('\'', b + marker.size()) - b - marker.size());
        // parent_path() drops the trailing slash that the settings folder's name carries, so it is
        // put back for the comparison.
        EXPECT_EQ(fs::path(path).parent_path().string() + "/",
                  kvutils::os::get_special_folder(kvutils::os::special_folder::app_data));
        const std::string name = fs::path(path).filename().string();
        // A result of 0 means the name begins with this: the serial "7a_B/../c d" has to give a
        // name that starts with "7a_Bcd.".
        EXPECT_EQ(name.find(file_name_safe(s.serial) + "."), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-."),
                  std::string::npos);
        EXPECT_GT(fs::file_size(path), 100u);
        fs::remove(path);
    }
}

// The upper bound is exclusive and has to equal the number of rows. A new row does not run until
// it is raised, and a bound that is too high would index past the end of the table.
INSTANTIATE_TEST_SUITE_P(table, firmware_update_flow, ::testing::Range(0, 6));

TEST(firmware_update_helpers, serial_versions_and_safe_names) {
    // Slashes, dots and blanks are dropped, not replaced, so nothing is left that could lead out
    // of the folder.
    EXPECT_EQ(file_name_safe("7a_B/../c d"), "7a_Bcd");
    EXPECT_EQ(file_name_safe("..\\..\\x"), "x");
    // The second version is the one tested for being newer. Parts compare as numbers from the
    // left, so 13 against 12 decides before 0 against 7 is looked at. An empty text on either side
    // gives false.
    EXPECT_TRUE(is_newer_version("5.12.7.100", "5.13.0.50"));
    EXPECT_FALSE(is_newer_version("5.13.0.50", "5.12.7.100"));
    EXPECT_FALSE(is_newer_version("", "5.13.0.50"));
    EXPECT_FALSE(is_newer_version("5.13.0.50", ""));
    EXPECT_TRUE(is_newer_version("garbage", "1.0.0"));  // a text that does not parse counts as 0
}

}  // namespace
}  // namespace kv2
