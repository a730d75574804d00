#include "core/config_file.h"

#include "kvutils/log_capture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <thread>

using kv2::config_file;
using nlohmann::json;

namespace {

class ConfigFile : public ::testing::Test {
 protected:
  std::string file() const { return dir_.file("korvane-config.json"); }
  std::string stored() const { return temp_folder::read(file()); }
  temp_folder dir_;
};

TEST_F(ConfigFile, FileBytesMatchGoldenAfterKnownWrites) {
  {
    config_file store(file());
    store.set_path_if_missing("context.dds.enabled", false);
    store.set_path_if_missing("context.dds.domain", 0);
    store.set_int("window.width", 1280);
    store.set_int("window.height", 720);
    store.set<bool>("window.maximized", false);
    store.set<bool>("window.saved_size", true);
    store.set_int("window.width", 1024);
    store.set_text("viewer_model.search_term", "Tiefe \xc3\xbc \"q\"");
    store.set<float>("calibration.target_width", 0.5f);
    store.set<float>("calibration.target_height", 1200.0f);
    store.set("Zeta", "upper first");
    store.set("temp.key", "x");
    store.remove("temp.key");
    store.set_path_bool("context.partial-device-allowed", true);
  }
  EXPECT_EQ(stored(), temp_folder::read(DS_GOLDEN_DIR "/settings.json"));

  // Reloading gives back the same document.
  config_file reloaded(file());
  EXPECT_EQ(reloaded.get("window.width").as_int(), 1024);
  EXPECT_EQ(reloaded.get("viewer_model.search_term").str(), "Tiefe \xc3\xbc \"q\"");
  EXPECT_TRUE(reloaded.get_path_bool("context.partial-device-allowed", false));
  EXPECT_EQ(reloaded.dump(), stored());
}

TEST_F(ConfigFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  config_file store(file());
  store.set_default("window.font_size", 16);
  EXPECT_FALSE(store.contains("window.font_size"));
  EXPECT_EQ(store.get("window.font_size").as_int(), 16);
  EXPECT_EQ(store.get("unknown").str(), "");
  EXPECT_FALSE(temp_folder::exists(file()));

  store.set("a", "b");
  EXPECT_EQ(stored(), "{\n  \"a\": \"b\"\n}");
}

TEST_F(ConfigFile, TheFirstWriteCreatesMissingFolders) {
  const std::string nested = dir_.file("home/.config/korvane-config.json");
  config_file store(nested);
  store.set("a", "b");
  EXPECT_EQ(temp_folder::read(nested), "{\n  \"a\": \"b\"\n}");
}

TEST_F(ConfigFile, TypedReadsAndFallbacks) {
  temp_folder::write(file(), R"({"window.width": 1280, "flag": "1", "n": "12px", "neg": " -7", "word": "true"})");
  config_file store(file());
  store.set_default("window.width", 640);
  store.set_default("flag", false);

  EXPECT_FALSE(store.contains("window.width"));  // a number, not a string
  EXPECT_EQ(store.get("window.width").as_int(), 640);
  EXPECT_EQ(store.get_int("window.width", 5), 5);  // explicit fallbacks ignore defaults
  EXPECT_EQ(store.get_int("missing", -3), -3);
  EXPECT_TRUE(store.get_or_default("flag", false));
  EXPECT_TRUE(store.get("flag").as_bool());
  EXPECT_EQ(store.get_int("n", 0), 12);
  EXPECT_EQ(store.get_int("neg", 0), -7);
  EXPECT_FALSE(store.get_or_default("word", true));  // only the numeric form is read
  EXPECT_FALSE(store.contains("Flag"));              // keys are case-sensitive

  store.set<bool>("b", true);
  EXPECT_TRUE(bool(store.get("b")));
  EXPECT_EQ(store.get("b").str(), "1");
}

TEST_F(ConfigFile, DamagedFilesAreLoggedKeptAndReadAsEmpty) {
  const std::pair<const char*, bool> cases[] = {
      {"{\"a\": \"1\",}", true},             // trailing comma
      {"// note\n{\"a\": \"1\"}", true},     // comment
      {"{\"window.width\": \"12", true},     // truncated
      {"", true},                            // empty
      {"[]", false},                         // valid JSON, not an object
      {"\xEF\xBB\xBF{\"a\": \"1\"}", false}, // byte-order mark: loads
  };
  for (const auto& [text, damaged] : cases) {
    temp_folder::write(file(), text);
    ::unlink((file() + ".invalid").c_str());
    kvutils::log::log_capture log;
    config_file store(file());
    EXPECT_EQ(log.contains("not valid JSON"), damaged) << text;
    EXPECT_EQ(temp_folder::exists(file() + ".invalid"), damaged) << text;
    if (damaged) {
      EXPECT_EQ(temp_folder::read(file() + ".invalid"), text);
    }
    const bool bom = text[0] == '\xEF';
    EXPECT_EQ(store.contains("a"), bom) << text;
    store.set("k", "v");
    EXPECT_EQ(config_file(file()).get("k").str(), "v") << text;
  }
}

TEST_F(ConfigFile, DottedPathsAreNotFlatKeys) {
  config_file store(file());
  store.set("a.b", "1");
  EXPECT_FALSE(store.get_path_bool("a.b", false));
  store.set_path_int("x.y.z", 4);
  EXPECT_EQ(store.get_path_int("x.y.z", 0), 4);
  EXPECT_EQ(store.get_path_int("x.y.w", 9), 9);
  EXPECT_EQ(store.get_path_int("x.y.z.deeper", 9), 9);  // the walk meets a number
  EXPECT_FALSE(store.contains("x.y.z"));
}

TEST_F(ConfigFile, DottedPathLeafTypes) {
  temp_folder::write(file(), R"({"p": {"t": true, "f": -2.75, "u": 7, "s": "yes", "o": {}}})");
  config_file store(file());
  EXPECT_EQ(store.get_path_int("p.t", 0), 1);
  EXPECT_EQ(store.get_path_int("p.f", 0), -2);
  EXPECT_EQ(store.get_path_int("p.u", 0), 7);
  EXPECT_TRUE(store.get_path_bool("p.t", false));
  // A leaf of the wrong type counts as absent, and says so in the log.
  struct wrong_leaf {
    const char* path;
    bool as_int;
  } const wrong[] = {{"p.s", true}, {"p.o", true}, {"p.u", false}, {"p.s", false}};
  for (const wrong_leaf& w : wrong) {
    kvutils::log::log_capture log;
    if (w.as_int) {
      EXPECT_EQ(store.get_path_int(w.path, 41), 41) << w.path;
    } else {
      EXPECT_TRUE(store.get_path_bool(w.path, true)) << w.path;
      EXPECT_FALSE(store.get_path_bool(w.path, false)) << w.path;
    }
    EXPECT_TRUE(log.contains(w.path)) << w.path;
  }
}

// A window reads its settings every frame: a wrong-typed leaf is warned
// about once, and again only once it holds another wrong value.
TEST_F(ConfigFile, AWrongTypedLeafIsWarnedOncePerValue) {
  temp_folder::write(file(), R"({"context": {"on": "yes", "n": "many"}})");
  config_file store(file());
  const auto warnings = [](const kvutils::log::log_capture& log, const std::string& part) {
    const auto all = log.messages();
    return std::count_if(all.begin(), all.end(), [&](const std::string& m) { return m.find(part) != std::string::npos; });
  };
  kvutils::log::log_capture log;
  for (int frame = 0; frame < 30; ++frame) {
    store.get_path_bool("context.on", true);
    store.get_path_int("context.n", 0);
  }
  EXPECT_EQ(warnings(log, "context.on"), 1);
  EXPECT_EQ(warnings(log, "context.n"), 1);
  store.set_path_int("context.on", 3);
  for (int frame = 0; frame < 30; ++frame) store.get_path_bool("context.on", true);
  EXPECT_EQ(warnings(log, "context.on"), 2);
}

// Registered defaults stand in for stored values; the fallback only where
// neither exists.
TEST_F(ConfigFile, BooleanReadsTakeTheRegisteredDefault) {
  config_file store(file());
  store.set_default("d.on", true);
  store.set_default("d.off", false);
  EXPECT_TRUE(store.get_bool("d.on", false));
  EXPECT_FALSE(store.get_bool("d.off", true));
  EXPECT_TRUE(store.get_bool("d.none", true));
  store.set("d.off", true);
  EXPECT_TRUE(store.get_bool("d.off", false));
}

TEST_F(ConfigFile, PathWriteThroughNonObjectFailsAndChangesNothing) {
  temp_folder::write(file(), R"({"context": 5})");
  config_file store(file());
  const std::string before = stored();
  try {
    store.set_path_int("context.dds.domain", 3);
    ADD_FAILURE() << "no exception";
  } catch (const json::type_error& e) {
    EXPECT_EQ(e.id, 305);
  }
  EXPECT_THROW(store.set_path_if_missing("context.dds.enabled", false), json::type_error);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(store.dump(), "{\n  \"context\": 5\n}");
}

TEST_F(ConfigFile, SeedingWritesOnlyMissingPaths) {
  temp_folder::write(file(), R"({"context": {"dds": {"enabled": true, "domain": "odd"}}})");
  config_file store(file());
  ::unlink(file().c_str());
  store.set_path_if_missing("context.dds.enabled", false);
  store.set_path_if_missing("context.dds.domain", 0);
  EXPECT_FALSE(temp_folder::exists(file()));  // nothing written
  EXPECT_TRUE(store.get_path_bool("context.dds.enabled", false));

  store.set_path_if_missing("context.partial-device-allowed", false);
  EXPECT_EQ(json::parse(stored())["context"]["partial-device-allowed"], false);
}

TEST_F(ConfigFile, CopyAssignmentMakesWorkingCopyAndWritesBack) {
  config_file store(file());
  store.set_default("d", "1");
  store.set("a", "1");
  ::unlink(file().c_str());

  config_file copy;
  copy = store;  // a detached copy: nothing written
  EXPECT_FALSE(temp_folder::exists(file()));
  EXPECT_TRUE(copy == store);
  EXPECT_EQ(copy.get("d").str(), "1");

  copy.set("a", "2");
  EXPECT_FALSE(copy == store);
  store = copy;  // written back to the store's own file
  EXPECT_EQ(json::parse(stored())["a"], "2");
  EXPECT_TRUE(copy == store);

  const config_file constructed(store);
  EXPECT_TRUE(constructed == store);
}

TEST_F(ConfigFile, UnwritableFileKeepsChangesInMemory) {
  // A plain file where a folder should be: no folder can be made there.
  temp_folder::write(dir_.file("blocker"), "");
  config_file store(dir_.file("blocker/folder/korvane-config.json"));
  kvutils::log::log_capture log;
  store.set("a", "1");
  store.set("a", "2");
  EXPECT_EQ(store.get("a").str(), "2");
  EXPECT_EQ(log.messages().size(), 1u);  // one line, not one per write
}

TEST_F(ConfigFile, ReadersRunBesideAWriter) {
  config_file store(file());
  store.set_default("update.sw_update_url", "https://x.example/db.json");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      EXPECT_EQ(store.get("update.sw_update_url").str(), "https://x.example/db.json");
      (void)store.get_path_bool("context.dds.enabled", false);
      (void)store.contains("window.width");
    }
  });
  for (int i = 0; i < 50; ++i) {
    store.set_int("window.width", i);
    store.set_path_bool("context.dds.enabled", i % 2 == 0);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(config_file(file()).get("window.width").as_int(), 49);
}

}  // namespace
