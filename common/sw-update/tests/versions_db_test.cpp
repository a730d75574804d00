/*
 * Tests the versions database from text to answer: version parsing, device name patterns,
 * validation of the JSON, lookups in a local file and the fetch over HTTPS. The parsing tests hand
 * streams straight to parse_versions_data, while the lookup tests give the manager a path or URL
 * and let the query load it. Rows are built by entry as valid ones, and a test changes just the
 * member it is about. Expected messages are compared in full, so a change of wording in the parser
 * has to be repeated here.
 */
#include "sw_update/versions_db_manager.h"

#include "local_https_server.h"

#include <kvutils/log_capture.h>
#include <kvutils/os.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>

#include <cstdio>
#include <fstream>

namespace kv2::sw_update {
namespace {

using json = nlohmann::json;

// Builds a row with all eight members the parser expects. The defaults pass validation on any
// platform, so a rejected file fails for the value its test put in. Taking one member out or
// adding a ninth makes the row invalid.
json entry(const std::string& device, const std::string& component, const std::string& policy,
           const std::string& ver, const std::string& link = "https://x.example/fw.bin",
           const std::string& platform = "*") {
    return {{"device_name", device},  {"component", component}, {"policy_type", policy},
            {"version", ver},         {"platform", platform},   {"link", link},
            {"release_notes_link", "https://x.example/notes"}, {"description", "fixes"}};
}

// dump writes object members in sorted key order, whatever order the test listed them in. The
// cases about members before or after "versions" depend on this.
std::stringstream text_of(const json& j) {
    std::stringstream s;
    s << j.dump();
    return s;
}

TEST(version, texts_and_values) {
    struct row {
        const char* text;
        uint64_t value;
    } const rows[] = {
        {"2.58.10.0", (2ull << 48) + (58ull << 32) + (10ull << 16)},
        {"5.16.0.1", (5ull << 48) + (16ull << 32) + 1},
        {"65535.65535.65535.65535", ~0ull},
        {"01.2.3", (1ull << 48) + (2ull << 32) + (3ull << 16)},
        {"1.2", 0}, {"1.2.3.", 0}, {".1.2.3", 0}, {"1..2.3", 0}, {"1.2.65536", 0},
        {"1.2.3.4.5", 0}, {"1.2.3a", 0}, {"", 0}, {" 1.2.3", 0},
    };
    for (const row& r : rows) EXPECT_EQ(version(r.text).value(), r.value) << r.text;
    EXPECT_EQ(version(static_cast<const char*>(nullptr)).value(), 0u);
    // A fourth part of 0 is left out of the text; any other is kept, as the next check shows.
    EXPECT_EQ(version("2.58.10.0").to_string(), "2.58.10");
    EXPECT_EQ(version("5.16.0.1").to_string(), "5.16.0.1");
    // The second part decides, 12 against 13, although the later parts 7 and 100 are larger than 0
    // and 50.
    EXPECT_TRUE(version("5.12.7.100") < version("5.13.0.50"));
}

// Only the text before the first star is compared, with case, and it may be the entire name. A
// lone star has an empty prefix and so matches even an empty name. Without a star the names must
// be equal, which is why D5 does not match D55.
TEST(device_name_rule, prefix_before_the_first_star_or_the_whole_name) {
    struct row {
        const char* pattern;
        const char* name;
        bool matches;
    } const rows[] = {
        {"Mernak Korvane Arvo*", "Mernak Korvane Arvo-D5", true},
        {"Mernak Korvane Arvo*", "Mernak Korvane Arvo", true},
        {"Mernak Korvane Arvo*", "Mernak Korvane Arv", false},
        {"Mernak Korvane Arvo*D9", "Mernak Korvane Arvo-D5", true},  // after the star: ignored
        {"Mernak Korvane Arvo-D5", "Mernak Korvane Arvo-D5", true},
        {"Mernak Korvane Arvo-D5", "Mernak Korvane Arvo-D55", false},
        {"mernak*", "Mernak Korvane", false},
        {"*", "anything", true},
        {"*", "", true},
    };
    for (const row& r : rows) EXPECT_EQ(device_name_matches(r.pattern, r.name), r.matches) << r.pattern << " / " << r.name;
}

// Each rejected file names its fault in one error line and the exception,
// and leaves the rows of the last accepted file in place.
TEST(versions_db, rejected_files_keep_the_previous_rows) {
    const json good = {{"versions", {entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0")}}};
    // Valid but for one extra member, to be placed behind a good row in the table below.
    json ninth = entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0");
    ninth["size"] = "12";
    json lacking = entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0");
    lacking.erase("description");
    json number = entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0");
    // A JSON number in place of a text, which is refused for its type before its value matters.
    number["version"] = 5;
    json plain_notes = entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0");
    plain_notes["release_notes_link"] = "http://x.example/notes";
    // The first message names the first member in key order: "build" sorts before "versions" and
    // is reported even though "versions" is a proper array. An empty root has no member to name,
    // so the key stays blank. A null element has no members to walk through and ends in the same
    // message as a row with one missing.
    struct row {
        const char* name;
        json file;
        std::string message;
    } const rows[] = {
        {"member sorting before versions", {{"build", "1"}, {"versions", json::array()}},
         "Server versions json file corrupted - Expect versions field of type array \n)Parsed key: build, value type array: FALSE"},
        {"versions not an array", {{"versions", "none"}},
         "Server versions json file corrupted - Expect versions field of type array \n)Parsed key: versions, value type array: FALSE"},
        {"empty root", json::object(),
         "Server versions json file corrupted - Expect versions field of type array \n)Parsed key: , value type array: FALSE"},
        {"ninth member", {{"versions", {entry("*", "FIRMWARE", "RECOMMENDED", "5.18.0"), ninth}}},
         "Server versions file parsing error - size - unknown field"},
        {"missing member", {{"versions", {lacking}}}, "Server versions json file corrupted - not matching schema requirements"},
        {"null element", {{"versions", {nullptr}}}, "Server versions json file corrupted - not matching schema requirements"},
        {"number value", {{"versions", {number}}}, "Server versions file parsing error - version should be represented as a string"},
        {"lower-case platform",
         {{"versions", {entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0", "https://x.example/l", "windows amd64")}}},
         "Server versions file parsing error - validation fail on key: platform value: windows amd64 \n"},
        {"zero version", {{"versions", {entry("*", "FIRMWARE", "RECOMMENDED", "0.0.0")}}},
         "Server versions file parsing error - validation fail on key: version value: 0.0.0 \n"},
        {"short version", {{"versions", {entry("*", "FIRMWARE", "RECOMMENDED", "1.2")}}},
         "Server versions file parsing error - validation fail on key: version value: 1.2 \n"},
        {"unknown policy", {{"versions", {entry("*", "FIRMWARE", "recommended", "5.17.0")}}},
         "Server versions file parsing error - validation fail on key: policy_type value: recommended \n"},
        {"unknown component", {{"versions", {entry("*", "DRIVER", "RECOMMENDED", "5.17.0")}}},
         "Server versions file parsing error - validation fail on key: component value: DRIVER \n"},
        // Links are fetched and opened as they stand: HTTPS only.
        {"plain HTTP link", {{"versions", {entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0", "http://x.example/fw.bin")}}},
         "Server versions file parsing error - validation fail on key: link value: http://x.example/fw.bin \n"},
        {"empty link", {{"versions", {entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0", "")}}},
         "Server versions file parsing error - validation fail on key: link value:  \n"},
        {"plain HTTP release notes", {{"versions", {plain_notes}}},
         "Server versions file parsing error - validation fail on key: release_notes_link value: http://x.example/notes \n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        versions_db_manager db("unused", true);
        // Loads one accepted row first, so that there is something for the rejected file to leave
        // in place.
        db.parse_versions_data(text_of(good));
        // Capturing starts after the good file, so the log holds only what the rejected one
        // caused.
        kvutils::log::log_capture log;
        try {
            db.parse_versions_data(text_of(r.file));
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
        // Comparing the whole list also fails on a second error line.
        EXPECT_EQ(log.messages(), std::vector<std::string>{r.message});
        // In the "ninth member" case a valid 5.18.0 row comes before the faulty one. Still finding
        // the single 5.17.0 row shows that rows read before the fault are not kept either.
        ASSERT_EQ(db.rows().size(), 1u);
        EXPECT_EQ(db.rows()[0].at("version"), "5.17.0");
    }
}

// Here the JSON library's own exceptions reach the caller, not the std::runtime_error of the
// validation. Malformed or empty text gives parse_error. An array as root, or a number as a row,
// gives invalid_iterator, because the parser asks for the key of something that is not an object.
TEST(versions_db, the_json_reader_reports_what_is_not_json_or_not_an_object) {
    versions_db_manager db("unused", true);
    std::stringstream not_json("{not json");
    EXPECT_THROW(db.parse_versions_data(not_json), nlohmann::json::parse_error);
    std::stringstream empty;
    EXPECT_THROW(db.parse_versions_data(empty), nlohmann::json::parse_error);
    try {
        db.parse_versions_data(text_of(json::array({1})));
        ADD_FAILURE();
    } catch (const nlohmann::json::invalid_iterator& e) {
        EXPECT_NE(std::string(e.what()).find("cannot use key() for non-object iterators"), std::string::npos);
    }
    try {
        db.parse_versions_data(text_of({{"versions", {5}}}));
        ADD_FAILURE();
    } catch (const nlohmann::json::invalid_iterator& e) {
        EXPECT_NE(std::string(e.what()).find("cannot use key() for non-object iterators"), std::string::npos);
    }
    db.parse_versions_data(text_of({{"versions", json::array()}, {"zeta", 1}}));  // after "versions": ignored
    EXPECT_TRUE(db.rows().empty());
}

class local_db : public ::testing::Test {
protected:
    // Replaces the whole file. The stream closes on return, so the text is on disk before the next
    // lookup opens it.
    void write(const json& j) {
        std::ofstream f(path, std::ios::trunc);
        f << j.dump();
    }
    // Must stay declared before path, whose initializer uses it; members are initialized in order
    // of declaration.
    test_support::scratch_folder folder{"versions-db"};
    std::string path = folder.file("versions_db.json");
};

TEST_F(local_db, the_first_matching_row_wins_and_fields_come_by_version) {
    // The first two rows both match the D5 device, the second with a higher version, so order and
    // not version must decide. The last two differ in platform, and only the very last is sure to
    // name the one this test runs on.
    write({{"versions",
            {entry("Mernak Korvane Arvo*", "FIRMWARE", "RECOMMENDED", "5.17.0", "https://a.example/first.bin"),
             entry("Mernak Korvane Arvo-D5", "FIRMWARE", "RECOMMENDED", "5.19.0", "https://a.example/higher.bin"),
             entry("Other", "FIRMWARE", "ESSENTIAL", "5.17.0", "https://a.example/other.bin"),
             entry("*", "LIBKORVANE", "ESSENTIAL", "2.60.0", "https://a.example/sdk", "Mac OS"),
             entry("*", "LIBKORVANE", "ESSENTIAL", "2.59.0", "https://a.example/sdk-here", kvutils::os::platform_name())}}});
    versions_db_manager db(path, true);
    update_description d;
    ASSERT_EQ(db.query_versions("Mernak Korvane Arvo-D5", FIRMWARE, RECOMMENDED, d), VERSION_FOUND);
    EXPECT_EQ(d.ver, version("5.17.0"));
    EXPECT_EQ(d.link, "https://a.example/first.bin");
    EXPECT_EQ(d.display_name, "5.17.0 (RECOMMENDED)");
    EXPECT_EQ(d.description, "fixes");
    EXPECT_EQ(d.policy, RECOMMENDED);
    // The "Other" row carries the same version: its link is that of the first row.
    ASSERT_EQ(db.query_versions("Other", FIRMWARE, ESSENTIAL, d), VERSION_FOUND);
    // The lookup works in two steps: device, component and policy give version 5.17.0 from the
    // "Other" row, then the fields are looked up by that version and come from the first row that
    // has it.
    EXPECT_EQ(d.link, "https://a.example/first.bin");
    // Rows of another platform are skipped.
    ASSERT_EQ(db.query_versions("x", LIBKORVANE, ESSENTIAL, d), VERSION_FOUND);
    EXPECT_EQ(d.ver, version("2.59.0"));
    EXPECT_EQ(d.link, "https://a.example/sdk-here");

    update_description untouched;
    untouched.link = "kept";
    // The name is one letter short of the pattern's prefix. A lookup that finds nothing must leave
    // the caller's description as it was.
    EXPECT_EQ(db.query_versions("Mernak Korvane Arv", FIRMWARE, RECOMMENDED, untouched), VERSION_NOT_FOUND);
    EXPECT_EQ(untouched.link, "kept");
    kvutils::log::log_capture log;
    version v(1);
    // A policy value outside the known ones is logged and answered as not found, without an
    // exception.
    EXPECT_EQ(db.find_version("x", FIRMWARE, static_cast<update_policy_type>(7), v), VERSION_NOT_FOUND);
    EXPECT_TRUE(log.contains("Unknown policy type: 7"));
}

TEST_F(local_db, a_missing_file_is_tried_again_at_the_next_lookup) {
    versions_db_manager db(path, true);
    kvutils::log::log_capture log;
    // Starts at a value other than 0, so the 0 checked below proves that the failed lookup reset
    // it.
    version v(5);
    EXPECT_EQ(db.find_version("x", FIRMWARE, RECOMMENDED, v), DB_LOAD_FAILURE);
    EXPECT_EQ(v.value(), 0u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Cannot open file: " + path});
    write({{"versions", {entry("*", "FIRMWARE", "RECOMMENDED", "5.17.0")}}});
    // The same manager has to be asked again: this shows that a failed load is not remembered and
    // the file is opened anew.
    EXPECT_EQ(db.find_version("x", FIRMWARE, RECOMMENDED, v), VERSION_FOUND);
    EXPECT_TRUE(db.server_data_loaded());
}

TEST(versions_db_server, the_database_is_fetched_over_https) {
    test::local_https_server server;
    // The certificate is signed by itself, so no system authority vouches for it. It has to be set
    // before the first query, which does the fetching.
    http::set_ca_file(server.certificate());
    server.put_file("kv_versions_db.json", json({{"versions", {entry("*", "FIRMWARE", "ESSENTIAL", "5.20.1.7")}}}).dump());
    versions_db_manager db(server.url("/files/kv_versions_db.json"), false);
    update_description d;
    EXPECT_EQ(db.query_versions("any", FIRMWARE, ESSENTIAL, d), VERSION_FOUND);
    // The fourth part is 7, not 0, so it shows in the display name.
    EXPECT_EQ(d.display_name, "5.20.1.7 (ESSENTIAL)");
    // No such file was put on the server, so the failed download must surface as a load failure
    // and not as an empty database.
    versions_db_manager missing(server.url("/files/none.json"), false);
    EXPECT_EQ(missing.query_versions("any", FIRMWARE, ESSENTIAL, d), DB_LOAD_FAILURE);
    // A valid database beyond its size limit is not taken.
    json large = entry("*", "FIRMWARE", "ESSENTIAL", "5.20.1.7");
    // The description alone is as long as the limit, so with the other members around it the file
    // must exceed it. Everything else in the row is valid, leaving size as the only reason to
    // refuse it.
    large["description"] = std::string(versions_db_size_limit, 'x');
    server.put_file("large.json", json({{"versions", {large}}}).dump());
    versions_db_manager oversized(server.url("/files/large.json"), false);
    EXPECT_EQ(oversized.query_versions("any", FIRMWARE, ESSENTIAL, d), DB_LOAD_FAILURE);
    http::set_ca_file("");
}

}  // namespace
}  // namespace kv2::sw_update
