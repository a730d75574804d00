/*
 * Checks the defaults registered at start-up, which depend in part on the graphics vendor and
 * driver version. Most checks go through a config_file in a temporary folder, because registering
 * does two things: it sets flat defaults that stay in memory, and it seeds two nested DDS paths
 * that are written to disk. Values already stored must win over both, and a file that cannot hold
 * the nested paths is set aside.
 */
#include "core/settings_defaults.h"

#include "core/config_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(GraphicsLook, VendorAndDriverRule) {
  struct Case {
    const char* vendor;
    const char* version;
    bool rich;
  };
  // Vendor matching ignores case, and a name as short as "at" must not match. A version of 1.2 or
  // lower turns the rich look off and 1.3 allows it. A null vendor gives the plain look, while a
  // null version does not count against a known vendor.
  const Case cases[] = {
      {"NVIDIA Corporation", "4.6.0 NVIDIA 535", true},
      {"nViDiA", "3.3", true},
      {"ATI Technologies Inc.", "4.5", true},
      {"Mernak Open Source Technology Center", "4.6 (Core Profile) Mesa", true},
      {"Advanced Micro Devices, Inc.", "4.6", false},
      {"Microsoft Corporation", "1.1.0", false},
      {"Mesa", "4.5", false},
      {"NVIDIA Corporation", "1.1.0", false},
      {"NVIDIA Corporation", "1.2", false},
      {"NVIDIA Corporation", "1.3", true},
      {"at", "4.5", false},
      {nullptr, "4.5", false},
      {"NVIDIA", nullptr, true},
  };
  for (const auto& c : cases) {
    const kv2::graphics_look look = kv2::choose_graphics_look(c.vendor, c.version);
    // Building a std::string from a null pointer is undefined, so the two null rows need a
    // substitute text.
    const std::string name = std::string(c.vendor ? c.vendor : "(null)") + " / " + (c.version ? c.version : "(null)");
    // All four settings follow from the one decision: rich gives on, on, 2 and 2, plain gives off,
    // off, 0 and 1.
    EXPECT_EQ(look.show_skybox, c.rich) << name;
    EXPECT_EQ(look.glsl_for_rendering, c.rich) << name;
    EXPECT_EQ(look.shading_mode, c.rich ? 2 : 0) << name;
    EXPECT_EQ(look.font_oversample, c.rich ? 2 : 1) << name;
  }
}

class SettingsDefaults : public ::testing::Test {
 protected:
  // The default log and record paths are built from the home folder, so HOME must point into the
  // temporary folder before any defaults are registered.
  void SetUp() override {
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
  }
  std::string file() const { return dir_.file("korvane-config.json"); }
  temp_folder dir_;
};

TEST_F(SettingsDefaults, RegistersTableAndSeedsDds) {
  kv2::config_file store(file());
  kv2::register_settings_defaults(store, "NVIDIA Corporation", "4.6.0");
  // Defaults are read back as text, so booleans appear as "1" and "0".
  const std::pair<const char*, std::string> expected[] = {
      {"update.recommend_calibration", "1"},
      {"update.sw_update_url", kv2::default_update_url},
      {"window.font_size", "16"},
      {"viewer_model.log_severity", "2"},
      {"viewer_model.ground_truth_r", "2500"},
      {"record.compression", "2"},
      {"ply.encoding", "1"},
      {"viewer_model.commands_xml", "./Commands.xml"},
      {"viewer_model.log_filename", dir_.path() + "/Documents/libkorvane.log"},
      {"record.default_path", dir_.path() + "/Documents/"},
      {"performance.show_skybox", "1"},
      {"performance.font_oversample.v2", "2"},
      {"performance.msaa", "0"},
      {"performance.msaa_samples", "2"},
      {"performance.glsl_for_rendering.v2", "1"},
      {"performance.glsl_for_processing.v3", "0"},
      {"viewer_model.shading_mode", "2"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(store.get(key).str(), value) << key;
  // Only the two DDS paths reach the file; none of the flat defaults above may show up in it.
  EXPECT_EQ(temp_folder::read(file()), "{\n  \"context\": {\n    \"dds\": {\n      \"domain\": 0,\n      \"enabled\": false\n    }\n  }\n}");

  // Running again (window re-created) writes nothing.
  ::unlink(file().c_str());
  // Both paths are already in memory, so the second run has nothing to seed and the deleted file
  // stays away.
  kv2::register_settings_defaults(store, "NVIDIA Corporation", "4.6.0");
  EXPECT_FALSE(temp_folder::exists(file()));
}

TEST_F(SettingsDefaults, StoredValuesWinOverDefaults) {
  temp_folder::write(file(), R"({"performance.glsl_for_processing.v3": "1", "window.font_size": "18"})");
  kv2::config_file store(file());
  kv2::register_settings_defaults(store, "Mesa", "4.5");
  // The registered default is "0", so true can only come from the file.
  EXPECT_TRUE(store.get("performance.glsl_for_processing.v3").as_bool());
  EXPECT_EQ(store.get("window.font_size").as_int(), 18);
  EXPECT_EQ(store.get("viewer_model.shading_mode").as_int(), 0);
}

// A file whose "context" or "dds" is not an object cannot take the seeded
// paths: it is set aside like a damaged file and the defaults apply.
TEST_F(SettingsDefaults, AFileOfTheWrongShapeIsSetAsideAndDefaultsApply) {
  // Each text is valid JSON, but a number, a text or a list stands where a group is needed. The
  // second also holds a usable font size of 18.
  for (const char* text : {R"({"context": 1})", R"({"context": {"dds": "on"}, "window.font_size": "18"})",
                           R"({"context": [true]})"}) {
    temp_folder::write(file(), text);
    ::unlink((file() + ".invalid").c_str());
    kv2::config_file store(file());
    ASSERT_NO_THROW(kv2::register_settings_defaults(store, "Mesa", "4.5")) << text;
    EXPECT_EQ(temp_folder::read(file() + ".invalid"), text);
    // 16 even for the row that stored 18: the whole file is set aside, not just the part that does
    // not fit.
    EXPECT_EQ(store.get("window.font_size").as_int(), 16) << text;
    // The fallback is true, so a false answer shows that the path was really seeded.
    EXPECT_FALSE(store.get_path_bool("context.dds.enabled", true)) << text;
    // Reads the new file from disk; -1 would mean that the seeded domain was never written.
    EXPECT_EQ(kv2::config_file(file()).get_path_int("context.dds.domain", -1), 0) << text;
  }
}

}  // namespace
