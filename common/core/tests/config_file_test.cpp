/*
 * Exercises the JSON settings store by running it on files in a temporary folder and comparing
 * what the store answers, what the disk holds and what the log says. Flat keys such as
 * "window.width" are single top-level names that happen to contain a dot, while the path calls
 * walk through nested groups, and the tests keep the two apart. Loading already reports a bad
 * file, so a log_capture that is to see this must exist before the store is built. Deleting the
 * file behind a live store is the usual way here to prove that a call writes nothing, since a
 * write would bring the file back.
 */
#include "core/config_file.h"

#include "kvutils/log_capture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using kv2::config_file;
using nlohmann::json;

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees the settings file of
// another; several tests count on starting with no file at all.
class ConfigFile : public ::testing::Test {
 protected:
  std::string file() const { return dir_.file("korvane-config.json"); }
  // Reads the disk and not the store's memory, so a comparison with it shows what was really
  // written.
  std::string stored() const { return temp_folder::read(file()); }
  temp_folder dir_;
};

TEST_F(ConfigFile, FileBytesMatchGoldenAfterKnownWrites) {
  {
    // The inner scope ends this store before the bytes are compared and a second store loads the
    // same file.
    config_file store(file());
    store.set_path_if_missing("context.dds.enabled", false);
    store.set_path_if_missing("context.dds.domain", 0);
    store.set_int("window.width", 1280);
    store.set_int("window.height", 720);
    store.set<bool>("window.maximized", false);
    store.set<bool>("window.saved_size", true);
    // Overwrites the 1280 from above; the reload further down must give 1024.
    store.set_int("window.width", 1024);
    // The two escaped bytes are one UTF-8 letter, and the quotes need escaping in JSON, so this
    // value tests both on the way out and back.
    store.set_text("viewer_model.search_term", "Tiefe \xc3\xbc \"q\"");
    store.set<float>("calibration.target_width", 0.5f);
    store.set<float>("calibration.target_height", 1200.0f);
    // In byte order "Z" (0x5A) comes before the lower-case letters, so sorted output puts this key
    // ahead of "calibration" and "context".
    store.set("Zeta", "upper first");
    store.set("temp.key", "x");
    store.remove("temp.key");
    store.set_path_bool("context.partial-device-allowed", true);
  }
  // Compares bytes, not parsed values: a change in indentation, key order or the way a number is
  // written fails here even if the settings mean the same.
  EXPECT_EQ(stored(), temp_folder::read(DS_GOLDEN_DIR "/settings.json"));

  // Reloading gives back the same document.
  config_file reloaded(file());
  EXPECT_EQ(reloaded.get("window.width").as_int(), 1024);
  EXPECT_EQ(reloaded.get("viewer_model.search_term").str(), "Tiefe \xc3\xbc \"q\"");
  EXPECT_TRUE(reloaded.get_path_bool("context.partial-device-allowed", false));
  // Loading and dumping again must lose nothing and add nothing, down to the white space.
  EXPECT_EQ(reloaded.dump(), stored());
}

TEST_F(ConfigFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  config_file store(file());
  // A default answers get() but is not a stored value: contains() stays false and no file appears.
  store.set_default("window.font_size", 16);
  EXPECT_FALSE(store.contains("window.font_size"));
  EXPECT_EQ(store.get("window.font_size").as_int(), 16);
  // With neither a stored value nor a default, a read gives empty text and does not throw.
  EXPECT_EQ(store.get("unknown").str(), "");
  EXPECT_FALSE(temp_folder::exists(file()));

  store.set("a", "b");
  // The layout is fixed: two spaces of indentation and no newline after the closing brace.
  EXPECT_EQ(stored(), "{\n  \"a\": \"b\"\n}");
}

TEST_F(ConfigFile, TheFirstWriteCreatesMissingFolders) {
  const std::string nested = dir_.file("home/.config/korvane-config.json");
  config_file store(nested);
  store.set("a", "b");
  EXPECT_EQ(temp_folder::read(nested), "{\n  \"a\": \"b\"\n}");
}

TEST_F(ConfigFile, TypedReadsAndFallbacks) {
  temp_folder::write(file(), R"({"window.width": 1280, "flag": "1", "n": "12px", "neg": " -7", "word": "true",
                                  "on": true, "off": false, "scale": 0.5, "list": [20], "group": {"a": "1"}})");
  config_file store(file());
  // These defaults differ from the values in the file, so each read below shows which of the two
  // was used.
  store.set_default("window.width", 640);
  store.set_default("flag", false);
  store.set_default("list", 16);

  // Numbers and booleans typed by hand read as the texts the store writes.
  EXPECT_TRUE(store.contains("window.width"));
  // 1280 comes from the file; the default 640 and the fallback 5 both lose to it.
  EXPECT_EQ(store.get("window.width").as_int(), 1280);
  EXPECT_EQ(store.get_int("window.width", 5), 1280);
  EXPECT_TRUE(store.get_bool("on", false));
  EXPECT_FALSE(store.get_bool("off", true));
  EXPECT_FLOAT_EQ(store.get("scale").as_float(), 0.5f);
  // Lists and groups are no flat setting: the default, and one line that says so.
  {
    kvutils::log::log_capture log;
    EXPECT_FALSE(store.contains("group"));
    // The key exists but its value is a list, so the read falls through to the registered 16.
    EXPECT_EQ(store.get("list").as_int(), 16);
    EXPECT_EQ(store.get_int("list", 5), 5);  // explicit fallbacks ignore defaults
    EXPECT_TRUE(log.contains("list holds [20]")) << log.messages().size();
    EXPECT_TRUE(log.contains("group holds")) << log.messages().size();
  }
  EXPECT_EQ(store.get_int("missing", -3), -3);
  // The stored text "1" wins over the registered default false.
  EXPECT_TRUE(store.get_or_default("flag", false));
  EXPECT_TRUE(store.get("flag").as_bool());
  // Digits are read up to the first character that cannot belong to the number, so "12px" gives
  // 12; the blank in front of "-7" is skipped.
  EXPECT_EQ(store.get_int("n", 0), 12);
  EXPECT_EQ(store.get_int("neg", 0), -7);
  // The fallback true is not used, because the key exists: stored text that is not numeric reads
  // as false.
  EXPECT_FALSE(store.get_or_default("word", true));  // only the numeric form is read
  EXPECT_FALSE(store.contains("Flag"));              // keys are case-sensitive

  store.set<bool>("b", true);
  EXPECT_TRUE(bool(store.get("b")));
  // A boolean is kept as the text "1", not as a JSON true.
  EXPECT_EQ(store.get("b").str(), "1");
}

// A damaged file is named with the place and cause in words, kept beside
// as ".invalid", and read as empty; the next write makes a new file.
TEST_F(ConfigFile, DamagedFilesAreNamedWithTheirPlaceKeptAndReadAsEmpty) {
  // The text is the whole file. Columns count from 1 and name the start of the offending token: in
  // {"a": "1",} the comma is character 10 and the brace 11. Where the text stops early, the column
  // is one past its end: {"window.width": "12 has 20 characters, so column 21. Each problem is
  // matched as a part of the log line, so a row may leave out the end of the message.
  struct damaged_file {
    const char* text;
    const char* problem;  // after the file's name; null: the file loads
  } const cases[] = {
      {"{\"a\": \"1\",}", "is not valid JSON: line 1, column 11: unexpected '}'"},  // trailing comma
      {"// note\n{\"a\": \"1\"}", "is not valid JSON: line 1, column 1: a word or sign that JSON does not know."},
      {"{\"window.width\": \"12", "is not valid JSON: line 1, column 21: missing closing quote."},
      {"{\n  \"a\": \"1\"\n  \"b\": \"2\"\n}", "is not valid JSON: line 3, column 3: unexpected text in double quotes"},
      {"", "is not valid JSON: line 1, column 1: the file is empty."},
      {"  \n", "is not valid JSON: line 2, column 1: the file is empty."},
      {"[]", "holds a list [ ], not a group of settings"},
      {"16", "holds a number, not a group of settings"},
      {"{\"a\": 1e999}", "is not valid JSON: line 1, column 7: the number 1e999 is too large to be read."},
      {"{\"b\": \"x\",\n \"a\": 11111111110.1E111111111}",
       "is not valid JSON: line 2, column 7: the number 11111111110.1E111111111 is too large to be read."},
      {"\xEF\xBB\xBF{\"a\": \"1\"}", nullptr},  // byte-order mark: loads
  };
  for (const damaged_file& c : cases) {
    SCOPED_TRACE(c.text);
    // Each row needs a fresh file and no copy from the row before; a leftover ".invalid" would
    // satisfy the existence check below without the store doing anything.
    temp_folder::write(file(), c.text);
    ::unlink((file() + ".invalid").c_str());
    // The constructor does the loading and the reporting, so the capture has to come first.
    kvutils::log::log_capture log;
    config_file store(file());
    EXPECT_EQ(temp_folder::exists(file() + ".invalid"), c.problem != nullptr);
    // Several damaged rows do hold a readable "a", yet it must be absent: a damaged file is
    // dropped as a whole, not read up to the error.
    EXPECT_EQ(store.contains("a"), c.problem == nullptr);
    if (c.problem) {
      // A fatal check, because front() on an empty list would be undefined.
      ASSERT_EQ(log.messages().size(), 1u);
      const std::string line = log.messages().front();
      EXPECT_NE(line.find("The file \"" + file() + "\" " + c.problem), std::string::npos) << line;
      EXPECT_NE(line.find("goes on with the default settings; the file is kept as \"" + file() + ".invalid\""),
                std::string::npos)
          << line;
      // These are pieces of the JSON library's own exception texts, which must not reach the user.
      for (const char* raw : {"json.exception", "parse_error", "last read"})
        EXPECT_EQ(line.find(raw), std::string::npos) << line;
      EXPECT_EQ(temp_folder::read(file() + ".invalid"), c.text);
    }
    store.set("k", "v");
    // A new store reads from disk, which proves that saving works again after the damaged file was
    // set aside.
    EXPECT_EQ(config_file(file()).get("k").str(), "v");
    // The write must go to the new file and leave the kept copy as it was.
    if (c.problem) EXPECT_EQ(temp_folder::read(file() + ".invalid"), c.text);
  }
}

// Where no copy can be kept, the user's file is left exactly as it is.
TEST_F(ConfigFile, AFileThatCannotBeKeptIsNeverWrittenOver) {
  // Each row's make() builds the obstacle at the given path; name only labels a failure.
  struct blocked_file {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* problem;
  } const cases[] = {
      {"a folder in the file's place",
       [](const std::string& path) {
         ::mkdir(path.c_str(), 0755);
         temp_folder::write(path + "/inside", "mine");
       },
       "is a folder, not a file."},
      {"broken, and its copy's place taken by a folder",
       [](const std::string& path) {
         // Six characters and then nothing, so the error stands at column 7.
         temp_folder::write(path, "{\"a\": ");
         ::mkdir((path + ".invalid").c_str(), 0755);
         // A folder with something in it can be neither removed by rmdir nor replaced by a rename,
         // so the name for the copy stays blocked.
         temp_folder::write(path + ".invalid/inside", "x");
       },
       "is not valid JSON: line 1, column 7: the text ends too early."},
  };
  for (const blocked_file& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each row, since the first row leaves a directory where the second
    // needs a plain file.
    temp_folder dir;
    const std::string path = dir.file("korvane-config.json");
    c.make(path);
    // Taken before the store is built, so the comparison at the end covers both loading and
    // writing.
    const std::string before = temp_folder::read(path);
    kvutils::log::log_capture log;
    config_file store(path);
    ASSERT_FALSE(log.messages().empty());
    const std::string line = log.messages().front();
    EXPECT_NE(line.find("The file \"" + path + "\" " + c.problem), std::string::npos) << line;
    EXPECT_NE(line.find("changes made now are not saved"), std::string::npos) << line;
    store.set("k", "v");
    EXPECT_EQ(store.get("k").str(), "v");  // kept in memory
    EXPECT_EQ(temp_folder::read(path), before);
    // The warning at load time already said that changes are not saved; the later set() must not
    // add another line.
    EXPECT_EQ(log.messages().size(), 1u) << log.messages().back();
  }
}

// A file the user cannot read is moved aside whole, not replaced by the
// next write. (Root reads every file: the check runs as another user.)
TEST_F(ConfigFile, AnUnreadableFileIsMovedAsideNotReplaced) {
  const std::string path = file();
  temp_folder::write(path, "{\"window.font_size\": \"20\"}");
  // EXPECT_EXIT runs the block in a child process. That is needed because giving up root cannot be
  // undone, and the parent still has to read the moved file afterwards. The child exits with 3 if
  // it could not change user, 1 if a check failed and 0 if both held.
  EXPECT_EXIT(
      {
        if (::getuid() == 0) {
          const uid_t nobody = 65534;
          // The order matters: ownership is handed over while still root, and the groups are
          // dropped before the user id, because after setuid() the process may no longer change
          // them.
          if (::chown(dir_.path().c_str(), nobody, nobody) != 0 || ::chown(path.c_str(), nobody, nobody) != 0 ||
              ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            std::_Exit(3);
        }
        ::chmod(path.c_str(), 0);
        kvutils::log::log_capture log;
        config_file store(path);
        const bool told = log.contains("The file \"" + path + "\" cannot be read: permission denied. It is moved to \"" +
                                       path + ".invalid\"");
        store.set("k", "v");
        const bool moved = ::access((path + ".invalid").c_str(), F_OK) == 0 && config_file(path).get("k").str() == "v";
        std::fprintf(stderr, "told %d moved %d\n", told, moved);
        std::_Exit(told && moved ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod((path + ".invalid").c_str(), 0644);
  // A move keeps the file's mode 0, which is why the mode is opened up just above before the
  // content is read.
  EXPECT_EQ(temp_folder::read(path + ".invalid"), "{\"window.font_size\": \"20\"}");
}

TEST_F(ConfigFile, DottedPathsAreNotFlatKeys) {
  config_file store(file());
  // Stored under one name, "a.b". The path read looks for a group "a", finds none and returns its
  // fallback.
  store.set("a.b", "1");
  EXPECT_FALSE(store.get_path_bool("a.b", false));
  store.set_path_int("x.y.z", 4);
  EXPECT_EQ(store.get_path_int("x.y.z", 0), 4);
  EXPECT_EQ(store.get_path_int("x.y.w", 9), 9);
  EXPECT_EQ(store.get_path_int("x.y.z.deeper", 9), 9);  // the walk meets a number
  // The reverse also holds: a nested leaf is not visible as a flat key.
  EXPECT_FALSE(store.contains("x.y.z"));
}

TEST_F(ConfigFile, DottedPathLeafTypes) {
  temp_folder::write(file(), R"({"p": {"t": true, "f": -2.75, "u": 7, "s": "yes", "o": {}}})");
  config_file store(file());
  EXPECT_EQ(store.get_path_int("p.t", 0), 1);
  // The fraction is cut off toward zero: -2.75 gives -2, not -3.
  EXPECT_EQ(store.get_path_int("p.f", 0), -2);
  EXPECT_EQ(store.get_path_int("p.u", 0), 7);
  EXPECT_TRUE(store.get_path_bool("p.t", false));
  // A leaf of the wrong type counts as absent, and says so in the log.
  struct wrong_leaf {
    const char* path;
    // Chooses the reader to try. "p.u" holds 7, which is a proper integer but must not pass as a
    // boolean.
    bool as_int;
  } const wrong[] = {{"p.s", true}, {"p.o", true}, {"p.u", false}, {"p.s", false}};
  for (const wrong_leaf& w : wrong) {
    kvutils::log::log_capture log;
    if (w.as_int) {
      EXPECT_EQ(store.get_path_int(w.path, 41), 41) << w.path;
    } else {
      // Asked with both fallbacks: getting true and then false back shows that the answer is the
      // fallback and not a converted leaf.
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
  // Counts the captured lines that mention a path, as contains() could not tell one warning from
  // thirty.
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
  // Replaces "yes" with 3, which is still no boolean but a different wrong value, so one more
  // warning is due.
  store.set_path_int("context.on", 3);
  for (int frame = 0; frame < 30; ++frame) store.get_path_bool("context.on", true);
  // The capture spans the whole test, so 2 is the total: one for "yes" and one for 3.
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
  // Once a value is stored, the registered default false no longer counts.
  store.set("d.off", true);
  EXPECT_TRUE(store.get_bool("d.off", false));
}

TEST_F(ConfigFile, PathWriteThroughNonObjectFailsAndChangesNothing) {
  temp_folder::write(file(), R"({"context": 5})");
  config_file store(file());
  const std::string before = stored();
  try {
    // The walk needs a group at "context" but meets the number 5. The JSON library reports
    // string-key access on a non-object as type_error 305, and the store lets that exception
    // through.
    store.set_path_int("context.dds.domain", 3);
    ADD_FAILURE() << "no exception";
  } catch (const json::type_error& e) {
    EXPECT_EQ(e.id, 305);
  }
  EXPECT_THROW(store.set_path_if_missing("context.dds.enabled", false), json::type_error);
  EXPECT_EQ(stored(), before);
  // Memory is checked as well as the file: a path built halfway would show in the dump.
  EXPECT_EQ(store.dump(), "{\n  \"context\": 5\n}");
}

TEST_F(ConfigFile, SeedingWritesOnlyMissingPaths) {
  temp_folder::write(file(), R"({"context": {"dds": {"enabled": true, "domain": "odd"}}})");
  // The content is in memory once this returns, so the file can be deleted; its absence later
  // shows that seeding wrote nothing.
  config_file store(file());
  ::unlink(file().c_str());
  store.set_path_if_missing("context.dds.enabled", false);
  // "odd" is no number, but the path exists, and seeding asks only for presence, not type.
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

  // Built without a path, so this store has no file to write to.
  config_file copy;
  copy = store;  // a detached copy: nothing written
  EXPECT_FALSE(temp_folder::exists(file()));
  EXPECT_TRUE(copy == store);
  // Registered defaults travel with the assignment, not just stored values.
  EXPECT_EQ(copy.get("d").str(), "1");

  copy.set("a", "2");
  EXPECT_FALSE(copy == store);
  // Assignment takes over the values but keeps the target's own path, so the deleted file appears
  // again with "a" set to "2".
  store = copy;  // written back to the store's own file
  EXPECT_EQ(json::parse(stored())["a"], "2");
  EXPECT_TRUE(copy == store);

  const config_file constructed(store);
  EXPECT_TRUE(constructed == store);
}

TEST_F(ConfigFile, UnwritableFileKeepsChangesInMemory) {
  // A plain file where a folder should be: no folder can be made there.
  temp_folder::write(dir_.file("blocker"), "");
  // A plain file in the middle of the path stops folder creation even for root, which permission
  // bits would not.
  config_file store(dir_.file("blocker/folder/korvane-config.json"));
  // Starts after the constructor, so the count below covers just the two writes.
  kvutils::log::log_capture log;
  store.set("a", "1");
  store.set("a", "2");
  EXPECT_EQ(store.get("a").str(), "2");
  EXPECT_EQ(log.messages().size(), 1u);  // one line, not one per write
}

TEST_F(ConfigFile, ReadersRunBesideAWriter) {
  config_file store(file());
  // The writer never touches this key, so the reader can expect the same text at any moment.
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
  // Must come before join(), or the reader's loop would never end.
  stop = true;
  reader.join();
  // The last write had i = 49; a new store proves that it reached the disk.
  EXPECT_EQ(config_file(file()).get("window.width").as_int(), 49);
}

}  // namespace
