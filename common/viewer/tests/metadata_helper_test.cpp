// The frame metadata helper over the registry stand-in: which interfaces
// count as enabled, what the elevated copy writes and for which cameras, a
// refused elevation, a failed write, and the warning a sensor model queues.
#include "viewer/toasts/metadata_helper.h"

#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"
#include "viewer/toasts/fixed_toasts.h"
#include "viewer/toasts/notifications_model.h"

#include "metadata_registry.h"
#include "settings_sandbox.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kv2 {
namespace {

using json = nlohmann::json;
using test::usb_interface;

// The SDK's log, read from a file of the test's own.
class sdk_log_file {
public:
    // The process id keeps test processes that run side by side from sharing a file. Objects
    // within one process do share the path, so the old file is removed first and counts start from
    // zero.
    sdk_log_file() : path_(::testing::TempDir() + "metadata_sdk_" + std::to_string(::getpid()) + ".log") {
        std::remove(path_.c_str());
        kv2_error* e = nullptr;
        kv2_log_to_file(KV2_LOG_SEVERITY_DEBUG, path_.c_str(), &e);
        error::handle(e);
    }
    ~sdk_log_file() { std::remove(path_.c_str()); }
    // Counts lines, not occurrences: a line that holds the text twice adds one. The file is opened
    // anew on each call, so the count covers what has been written by then.
    int count(const std::string& text) const {
        std::ifstream in(path_);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) n += line.find(text) != std::string::npos;
        return n;
    }
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

TEST(metadata_paths, ids_come_from_lower_or_upper_case_paths_only) {
    device_id id;
    ASSERT_TRUE(parse_device_path(test::metadata_registry::path({"0b5b", "00", "1a2b"}, true), id));
    // The ids went in as lower-case text and come back in upper case.
    EXPECT_EQ(id.pid, "0B5B");
    EXPECT_EQ(id.mi, "00");
    EXPECT_EQ(id.unique_id, "1A2B");
    EXPECT_EQ(id.guid, "3F0C1E2A-5B6D-4C7E-8F90-A1B2C3D4E5F6");
    // A path without USB ids is refused. So is the next one, which names vendor, product and
    // interface but has only the first group of the GUID.
    EXPECT_FALSE(parse_device_path("/sys/devices/korvane-sim/55/Stereo Module", id));
    EXPECT_FALSE(parse_device_path("usb#vid_2a7b&pid_0b5b&mi_00#6&1a2b&0&0000#{3f0c1e2a}", id));
    // Interface 00 takes three values on product 0B5B and two on 0b3a, while interface 03 takes
    // one. The cases of the tests below follow these counts.
    EXPECT_EQ(metadata_value_count({"0B5B", "00", "g", "u"}), 3);
    EXPECT_EQ(metadata_value_count({"0b3a", "00", "g", "u"}), 2);
    EXPECT_EQ(metadata_value_count({"0b5b", "03", "g", "u"}), 1);
}

// One registry value to write before the check. The index ends the value's name, so index 2
// becomes MetadataBufferSizeInKB2.
struct stored {
    int index;
    std::uint32_t dword;
    const char* text;  // a REG_SZ instead of the DWORD
};

struct enabled_case {
    const char* what;
    usb_interface device;
    bool make_key;
    std::vector<stored> values;
    bool upper_case_path;
    bool enabled;
    int read_failures;  // lines "Unable to read metadata registry key!"
};

TEST(metadata_enabled, interfaces_need_all_their_values_non_zero) {
    // The failure count tells apart the ways of being disabled. A missing value or a string that
    // is too long logs one line, while a value of 0 or a missing interface key gives false without
    // one.
    const enabled_case cases[] = {
        {"interface 00 of 0B5B holds its three values", {"0b5b", "00", "a1"}, true, {{0, 5, nullptr}, {1, 5, nullptr}, {2, 5, nullptr}}, false, true, 0},
        {"interface 00 of 0B5B lacks its third", {"0b5b", "00", "a2"}, true, {{0, 5, nullptr}, {1, 5, nullptr}}, false, false, 1},
        {"interface 00 of another product needs two", {"0b3a", "00", "a3"}, true, {{0, 5, nullptr}, {1, 5, nullptr}}, false, true, 0},
        {"interface 00 without the value of index 1", {"0b3a", "00", "a4"}, true, {{0, 5, nullptr}}, false, false, 1},
        {"another interface needs one", {"0b3a", "03", "a5"}, true, {{0, 5, nullptr}}, false, true, 0},
        {"a value holding 0", {"0b3a", "03", "a6"}, true, {{0, 0, nullptr}}, false, false, 0},
        {"any other DWORD", {"0b3a", "03", "a7"}, true, {{0, 0xFFFFFFFFu, nullptr}}, false, true, 0},
        {"a string longer than 4 bytes", {"0b3a", "03", "a8"}, true, {{0, 0, "five"}}, false, false, 1},
        {"no interface key", {"0b3a", "03", "a9"}, false, {}, false, false, 0},
        {"an upper-case path", {"0b3a", "03", "aa"}, true, {{0, 5, nullptr}}, true, true, 0},
    };
    for (const enabled_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Registry and log are made anew for each row, so no key or log line carries over to the
        // next.
        test::metadata_registry registry;
        sdk_log_file log;
        if (c.make_key) {
            const std::string key = registry.add_interface(c.device);
            for (const stored& v : c.values) {
                const std::string name = "MetadataBufferSizeInKB" + std::to_string(v.index);
                // The setters return 0 on success. A text, when given, is written in place of the
                // DWORD.
                ASSERT_EQ(v.text ? registry.reg.set_string(key, name, v.text) : registry.reg.set_dword(key, name, v.dword), 0u);
            }
        }
        EXPECT_EQ(windows_metadata_helper::instance().is_enabled(test::metadata_registry::path(c.device, c.upper_case_path)),
                  c.enabled);
        EXPECT_EQ(log.count("Unable to read metadata registry key!"), c.read_failures) << log.text();
    }
    test::metadata_registry registry;
    // This path is one that parse_device_path refuses. Without ids there are no values to look up,
    // and the interface counts as enabled.
    EXPECT_TRUE(windows_metadata_helper::instance().is_enabled("/sys/devices/korvane-sim/55/Stereo Module"));
}

// Cameras of the world the elevated copy sees, with their interfaces.
json camera(const std::string& serial, const std::string& line, const std::string& pid, const std::string& uid) {
    // The json library turns a list of pairs that start with a string into an object, while the
    // two sensor names become an array. One path template serves all interfaces of the camera.
    return {{"serial", serial}, {"product_line", line}, {"product_id", pid}, {"sensors", {"depth", "color"}},
            {"interface_path", test::metadata_registry::path_template(pid, uid)}};
}

struct enable_case {
    const char* what;
    std::vector<json> cameras;
    std::vector<usb_interface> interfaces;  // keys the system made
    const char* answer;                     // to the elevation prompt
    bool blocked_value;                     // the first interface's value 0 cannot be written
    const char* thrown;                     // "" when none
    const char* parent_log;                 // in the caller's SDK log, or ""
    // A -1 means that the value does not exist.
    std::vector<std::pair<usb_interface, std::vector<std::int64_t>>> after;  // values 0..n-1 afterwards
};

class metadata_enable : public ::testing::Test {
protected:
    // The variable belongs to the whole process and would otherwise still be set for later tests.
    void TearDown() override { ::unsetenv("KORVANE_SIM"); }
};

TEST_F(metadata_enable, the_elevated_copy_writes_the_interfaces_of_arvo_and_dravo_cameras) {
    // Both interfaces carry the id 11aa, which makes them parts of the same camera.
    const usb_interface arvo_depth{"0b5b", "00", "11aa"}, arvo_colour{"0b5b", "03", "11aa"};
    const usb_interface dravo_depth{"0b3a", "00", "12bb"}, other_depth{"0b3a", "00", "13cc"};
    const std::vector<json> three = {camera("11", "Arvo", "0b5b", "11aa"), camera("12", "Dravo", "0b3a", "12bb"),
                                     camera("13", "Other", "0b3a", "13cc")};
    // Accepted elevation gives each Arvo or Dravo interface just the number of values it needs:
    // three, one and two here. The Other camera gets none. A refusal is only logged, while a
    // failed write reaches the caller as an exception. That failure does not stop the remaining
    // writes: values 1 and 2 still become 5.
    const enable_case cases[] = {
        {"elevation accepted", three, {arvo_depth, arvo_colour, dravo_depth, other_depth}, "yes", false, "", "",
         {{arvo_depth, {5, 5, 5}}, {arvo_colour, {5, -1}}, {dravo_depth, {5, 5, -1}}, {other_depth, {-1}}}},
        {"elevation refused", three, {arvo_depth}, "no", false, "",
         "Unable to elevate to admin privilege to enable metadata! The operation was canceled by the user.",
         {{arvo_depth, {-1}}}},
        {"no Arvo or Dravo camera", {three[2]}, {other_depth}, "yes", false, "", "", {{other_depth, {-1}}}},
        {"a value that cannot be written", {three[0]}, {arvo_depth}, "yes", true,
         "Failed to set metadata registry keys!", "", {{arvo_depth, {-1, 5, 5}}}},
    };
    for (const enable_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::metadata_registry registry;
        sdk_log_file log;
        ::setenv("KORVANE_SIM", json({{"devices", c.cameras}}).dump().c_str(), 1);
        for (const usb_interface& i : c.interfaces) registry.add_interface(i);
        // Values are kept in files with lower-cased names. A folder with the name of value 0's
        // file makes that one write fail and leaves the others possible.
        if (c.blocked_value)  // a folder where the value's file would go
            std::filesystem::create_directories(registry.reg.key_folder(registry.parameters_key(c.interfaces[0])) +
                                                "/metadatabuffersizeinkb0.dword");
        // The answer must be in place before enable_metadata() runs, because the prompt comes up
        // during that call.
        registry.answer_prompt(c.answer);
        std::string thrown;
        try {
            windows_metadata_helper::instance().enable_metadata();
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, c.thrown);
        // Exactly one prompt is expected in every row, even where no camera qualifies or the user
        // refuses.
        EXPECT_EQ(registry.prompts_shown(), std::string(METADATA_ENABLER) + "\t--enable_metadata\n");
        if (*c.parent_log) { EXPECT_EQ(log.count(c.parent_log), 1) << log.text(); }
        for (const auto& [i, values] : c.after)
            for (size_t v = 0; v < values.size(); ++v)
                EXPECT_EQ(registry.value(i, static_cast<int>(v)), values[v]) << i.pid << " mi " << i.mi << " value " << v;
    }
}

TEST_F(metadata_enable, the_helper_reports_what_it_wrote_as_enabled) {
    test::metadata_registry registry;
    const usb_interface depth{"0b3a", "00", "21dd"};
    ::setenv("KORVANE_SIM", json({{"devices", {camera("21", "Arvo", "0b3a", "21dd")}}}).dump().c_str(), 1);
    registry.add_interface(depth);
    // The same path is asked before and after the write, so an answer remembered from this first
    // call would fail the last check.
    EXPECT_FALSE(windows_metadata_helper::instance().is_enabled(test::metadata_registry::path(depth)));
    registry.answer_prompt("yes");
    windows_metadata_helper::instance().enable_metadata();
    EXPECT_TRUE(windows_metadata_helper::instance().is_enabled(test::metadata_registry::path(depth)));
}

// The sensor models of an Arvo camera whose interface lacks the values
// queue one warning in the whole run, and only that.
TEST(metadata_warning, is_queued_once_per_run) {
    test::metadata_registry registry;
    kv2_error* e = nullptr;
    // This changes the simulated cameras inside the running process. The tests above set
    // KORVANE_SIM instead, which a process started later inherits.
    kv2_test_reset_simulation(json({{"devices", {camera("31", "Arvo", "0b3a", "31ee")}}}).dump().c_str(), &e);
    error::handle(e);
    // Both interfaces get their key but no values, so neither counts as enabled.
    registry.add_interface({"0b3a", "00", "31ee"});
    registry.add_interface({"0b3a", "03", "31ee"});
    context ctx;
    viewer_model viewer{ctx, false};
    // The cast gives null for other kinds of notification, so only metadata warnings are counted.
    auto count_warnings = [&] {
        int n = 0;
        for (const auto& t : viewer.notifications->pending_notifications())
            n += std::dynamic_pointer_cast<metadata_warning_model>(t) != nullptr;
        return n;
    };
    std::string error;
    {
        // The camera has a depth and a colour sensor, and both lack their values, yet only one
        // warning is queued. The block destroys this model before the second is built, and the
        // count must still be 1 afterwards.
        device_model first(ctx.query_devices()[0], error, viewer, false);
        EXPECT_EQ(count_warnings(), 1);
    }
    device_model second(ctx.query_devices()[0], error, viewer, false);
    EXPECT_EQ(count_warnings(), 1);
    EXPECT_TRUE(registry.prompts_shown().empty());  // only Enable asks
    kv2_test_reset_simulation(nullptr, nullptr);
}

}  // namespace
}  // namespace kv2
