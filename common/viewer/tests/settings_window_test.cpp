#include "viewer/app/settings_window.h"
#include "viewer/app/viewer_model.h"

#include "settings_sandbox.h"

#include <core/config_file.h>
#include <os/atomic_file.h>

#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kv2 {
namespace {

TEST(settings_editor, export_path_tests_the_suffix_without_case_and_keeps_the_path) {
    struct row {
        const char* chosen;
        const char* written;
    };
    const row rows[] = {
        {"C:\\Temp\\My", "C:\\Temp\\My.json"},
        {"x.JSON", "x.JSON"},
        {"/tmp/Out.json", "/tmp/Out.json"},
        {"/tmp/Out.jso", "/tmp/Out.jso.json"},
    };
    for (const row& r : rows) EXPECT_EQ(settings_editor::export_path(r.chosen), r.written) << r.chosen;
}

TEST(settings_editor, domain_id_is_clamped_before_it_is_stored) {
    settings_editor e;
    for (const auto& [typed, stored] : {std::pair{500, 232}, {-3, 0}, {7, 7}, {232, 232}}) {
        e.set_dds_domain(typed);
        EXPECT_EQ(e.pending.get_path_int("context.dds.domain", -1), stored) << typed;
    }
}

TEST(settings_editor, export_then_import_round_trips_and_bad_files_change_nothing) {
    const test_support::scratch_folder scratch("settings-export");
    const std::filesystem::path folder = scratch.path();

    settings_editor out;
    out.pending.set_int("window.font_size", 18);
    out.pending.set("viewer_model.metric_system", false);
    out.pending.set_path_int("context.dds.domain", 7);
    EXPECT_TRUE(out.export_to((folder / "Mine").string()));
    EXPECT_EQ(out.message, "");
    ASSERT_TRUE(std::filesystem::exists(folder / "Mine.json"));

    settings_editor in;
    EXPECT_TRUE(in.import_from((folder / "Mine.json").string()));
    EXPECT_TRUE(in.pending == out.pending);
    EXPECT_EQ(in.pending.get_int("window.font_size", 0), 18);
    EXPECT_EQ(in.pending.get_path_int("context.dds.domain", 0), 7);
    EXPECT_TRUE(in.reload_required);

    // Numbers and booleans typed by hand are taken as the texts they stand for.
    settings_editor typed;
    ASSERT_TRUE(os::write_file_atomic((folder / "typed.json").string(), R"({"window.font_size": 20, "a.b": true})"));
    EXPECT_TRUE(typed.import_from((folder / "typed.json").string())) << typed.message;
    EXPECT_EQ(typed.pending.get_int("window.font_size", 0), 20);
    EXPECT_TRUE(typed.pending.get_bool("a.b", false));

    // Files that are no settings file: refused with the reason, the pending
    // settings stay as they were.
    struct bad_file {
        const char* name;
        const char* text;  // null: no such file
        const char* reason;
    } const bad[] = {
        {"missing.json", nullptr, "does not exist."},
        {"folder.json", "", "is a folder, not a file."},
        {"bad.json", "{ not json", "is not valid JSON: line 1, column 3: a word or sign that JSON does not know."},
        {"array.json", "[1, 2]", "not hold a JSON object"},
        {"typed.json", R"({"context": {"partial-device-allowed": "true"}})", "context/partial-device-allowed holds"},
        {"domain.json", R"({"context": {"dds": {"domain": "3"}}})", "context/dds/domain holds"},
        {"dds.json", R"({"context": {"dds": 1}})", "context/dds is not an object"},
        {"flat.json", R"({"window.font_size": [18]})", "window.font_size holds [18]"},
    };
    for (const bad_file& b : bad) {
        const std::string path = (folder / b.name).string();
        if (b.text && !*b.text) {
            std::filesystem::create_directory(path);
        } else if (b.text) {
            ASSERT_TRUE(os::write_file_atomic(path, b.text));
        }
        in.reload_required = false;
        EXPECT_FALSE(in.import_from(path)) << b.name;
        EXPECT_NE(in.message.find(b.reason), std::string::npos) << b.name << ": " << in.message;
        EXPECT_NE(in.message.find("\"" + path + "\""), std::string::npos) << in.message;
        EXPECT_EQ(in.message.find("json.exception"), std::string::npos) << in.message;
        EXPECT_TRUE(in.pending == out.pending) << b.name;
        EXPECT_FALSE(in.reload_required) << b.name;
    }

    // A folder that cannot be written: the export says so.
    std::filesystem::create_directories(folder / "locked");
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool writable = ::access((folder / "locked").c_str(), W_OK) == 0;  // root writes anyway
    if (!writable) {
        EXPECT_FALSE(out.export_to((folder / "locked" / "Mine").string()));
        EXPECT_NE(out.message.find("Failed to export settings to \"" + (folder / "locked" / "Mine.json").string()),
                  std::string::npos)
            << out.message;
    }
    EXPECT_FALSE(out.export_to((folder / "no-such-folder" / "Mine").string()));
    EXPECT_NE(out.message.find("no-such-folder/Mine.json"), std::string::npos) << out.message;
    EXPECT_TRUE(out.export_to((folder / "Again").string()));
    EXPECT_EQ(out.message, "");
}

// Counts the times the settings file is replaced (the store writes a
// temporary file and renames it over the settings file).
class write_counter {
public:
    write_counter() : fd_(inotify_init1(IN_NONBLOCK)) {
        const std::string folder = std::filesystem::path(test::settings_file()).parent_path().string();
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~write_counter() { close(fd_); }
    int writes() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        const std::string name = std::filesystem::path(test::settings_file()).filename().string();
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && name == event->name) ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int fd_;
};

class settings_apply : public ::testing::Test {
protected:
    // The process-wide store as the other tests left it.
    void TearDown() override { config_file::instance() = saved_; }
    const config_file saved_{config_file::instance()};
    context ctx;
    viewer_model viewer{ctx, false};
};

TEST_F(settings_apply, apply_writes_the_pending_settings_once) {
    settings_editor e;
    e.open(config_file::instance());
    e.pending.set("viewer_model.metric_system", false);
    e.pending.set_int("viewer_model.shading_mode", 1);
    EXPECT_TRUE(e.differs_from(config_file::instance()));

    write_counter counter;
    e.apply(viewer, nullptr);
    EXPECT_EQ(counter.writes(), 1);
    EXPECT_FALSE(e.differs_from(config_file::instance()));
    EXPECT_FALSE(viewer.metric_system);
    EXPECT_EQ(viewer.shading_mode, 1);
    const config_file written(test::settings_file());
    EXPECT_TRUE(written == e.pending);
}

TEST_F(settings_apply, restore_defaults_then_apply_empties_the_store) {
    config_file::instance().set_int("window.font_size", 19);
    config_file::instance().set_default("window.font_size", "16");
    settings_editor e;
    e.open(config_file::instance());
    e.restore_defaults();
    EXPECT_TRUE(e.reload_required);
    // Nothing changes before Apply.
    EXPECT_EQ(config_file(test::settings_file()).get_int("window.font_size", 0), 19);
    e.apply(viewer, nullptr);
    const config_file written(test::settings_file());
    EXPECT_FALSE(written.contains("window.font_size"));
    // The defaults went too: the window registers them again when it reopens.
    EXPECT_EQ(config_file::instance().get("window.font_size").str(), "");
}

}  // namespace
}  // namespace kv2
