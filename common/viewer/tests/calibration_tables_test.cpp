// Calibration tables and their JSON files: number texts, round trips of both
// layouts, refusal of broken files and the table CRC against zlib's.
#include <gtest/gtest.h>

#include "viewer/blocks/calibration_tables.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace kv2 {
namespace {

// Checks the conversion between a raw calibration table and its JSON file, and the checksum, with
// no camera involved. Tests build a table filled with distinct numbers, save it to a temporary
// path, then either parse the file directly or load it back over another table. The path is shared
// by the whole fixture, and saving merges into a file already there, so what an earlier step left
// on disk affects the next save.
class calibration_tables_test : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/caltables-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        path = folder + "/calibration.json";
    }
    void TearDown() override {
        std::remove(path.c_str());
        // `rmdir` removes only an empty folder, so a file of this name has to go first; removing
        // one that does not exist does no harm.
        std::remove((path + ".invalid").c_str());
        rmdir(folder.c_str());
    }
    nlohmann::json file() const {
        std::ifstream in(path);
        return nlohmann::json::parse(in);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read.
    void write(const std::string& text) const { std::ofstream(path) << text; }
    // A table whose every float differs: value i / 7 + 0.001 at float slot i.
    static std::vector<uint8_t> numbered_table(size_t size) {
        std::vector<uint8_t> t(size);
        // The byte pattern fills the 16 header bytes and any tail too short for a float; the next
        // loop overwrites the rest. With size 17 no float fits, so byte 16 keeps 16 * 13 + 5 =
        // 213.
        for (size_t i = 0; i < size; ++i) t[i] = static_cast<uint8_t>(i * 13 + 5);
        for (size_t at = 16; at + 4 <= size; at += 4) set_table_float(t, at, static_cast<float>(at) / 7.0f + 0.001f);
        return t;
    }

    std::string folder, path;
};

TEST_F(calibration_tables_test, numbers_are_written_as_a_stream_writes_them) {
    auto t = numbered_table(arvo_table::size);
    // The expected texts have the six significant digits of a default stream: 1234567 has exponent
    // 6, which is not below the precision, so it turns into 1.23457e+06, while 50 loses its
    // trailing zeros.
    const struct {
        size_t at;
        float value;
        const char* key;
        const char* text;
    } cases[] = {{arvo_table::baseline, 50.0f, "baseline", "50"},
                 {arvo_table::world2left_rot, 1.0f, "world2left_rot.x.x", "1"},
                 {arvo_table::world2left_rot + 4, 0.0001234567f, "world2left_rot.x.y", "0.000123457"},
                 {arvo_table::world2left_rot + 8, 1234567.0f, "world2left_rot.x.z", "1.23457e+06"}};
    for (const auto& c : cases) set_table_float(t, c.at, c.value);
    save_calibration_json(path, calibration_layout::arvo, t);
    const auto j = file();
    for (const auto& c : cases) EXPECT_EQ(j.at(c.key), c.text) << c.key;
    EXPECT_EQ(j.at("rectified.3.width"), "848");
    EXPECT_EQ(j.at("rectified.11.height"), "0");
    // Bytes 16 to 164 hold 37 floats and 256 to 512 hold 64, which makes 101; a width and a height
    // for each of 16 resolutions add 32, giving 133.
    EXPECT_EQ(j.size(), 133u);
    // Each sensor has 16 + 52 + 36 = 104 keyed bytes, or 26 floats, and two sensors make 52.
    EXPECT_EQ(calibration_json_keys(calibration_layout::dravo).size(), 52u);
}

TEST_F(calibration_tables_test, a_saved_file_loads_back_into_the_keyed_fields_only) {
    struct layout_case {
        calibration_layout layout;
        size_t size;
        std::vector<std::pair<size_t, size_t>> keyed;  // byte ranges the file carries
    };
    using namespace dravo_table;
    const layout_case cases[] = {
        {calibration_layout::arvo, arvo_table::size, {{16, 164}, {256, 512}}},
        {calibration_layout::dravo, 400,
         {{left_sensor + 4, left_sensor + 20}, {left_sensor + 28, left_sensor + 80}, {left_sensor + 124, left_sensor + 160},
          {right_sensor + 4, right_sensor + 20}, {right_sensor + 28, right_sensor + 80},
          {right_sensor + 124, right_sensor + 160}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto source = numbered_table(c.size);
        save_calibration_json(path, c.layout, source);
        // The base table is filled with one marker byte, so a byte the file does not carry must
        // still read 0xEE after loading.
        std::vector<uint8_t> other(c.size, 0xEE);
        const auto loaded = load_calibration_json(path, c.layout, other);
        for (size_t at = 0; at < c.size; ++at) {
            bool keyed = false;
            // The ranges are half open: byte 164 of the first layout is already outside.
            for (const auto& r : c.keyed) keyed |= at >= r.first && at < r.second;
            if (!keyed) {
                ASSERT_EQ(loaded[at], 0xEE) << "byte " << at;
            } else if (at % 4 == 0) {
                const float want = table_float(source, at);
                // Rounding to six significant digits moves a value by at most 5e-6 of its size, so
                // 1e-5 leaves room for the conversion to float.
                ASSERT_NEAR(table_float(loaded, at), want, std::fabs(want) * 1e-5f) << "byte " << at;
            }
        }
        // Without this the second layout would be saved into the first one's file and keep its
        // keys.
        std::remove(path.c_str());
    }
}

TEST_F(calibration_tables_test, saving_keeps_the_other_keys_of_the_file) {
    write("{\"comment\": \"left by another program\", \"baseline\": \"1\"}");
    save_calibration_json(path, calibration_layout::arvo, numbered_table(arvo_table::size));
    const auto j = file();
    EXPECT_EQ(j.at("comment"), "left by another program");
    // The 133 keys of the layout plus the comment; `baseline` was there already and is replaced,
    // not added.
    EXPECT_EQ(j.size(), 134u);
}

TEST_F(calibration_tables_test, broken_files_are_refused) {
    save_calibration_json(path, calibration_layout::arvo, numbered_table(arvo_table::size));
    auto good = file();
    const auto table = numbered_table(arvo_table::size);
    auto without = [&](const char* key) {
        auto j = good;
        j.erase(key);
        return j.dump();
    };
    auto with = [&](const char* key, nlohmann::json v) {
        auto j = good;
        j[key] = v;
        return j.dump();
    };
    struct named_case {
        const char* what;
        std::string text;
        std::string says;  // the message holds it
    };
    // Each case breaks one thing. The truncated text is 18 characters long, so the parser reports
    // column 19, one past its end.
    const named_case cases[] = {
        {"not JSON", "{\"baseline\": \"50\",", "\"" + path + "\" is not valid JSON: line 1, column 19: the text ends too early."},
        {"not an object", "[\"50\"]", path + " does not hold a JSON object"},
        {"missing key", without("rectified.15.ppy"), "lacks the key \"rectified.15.ppy\""},
        {"number instead of text", with("baseline", 50), "\"baseline\" in " + path + " is not a number text"},
        {"text without a number", with("intrinsic_left.x.x", "wide"), "\"intrinsic_left.x.x\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        // Caught by hand because the message is checked as well as the type.
        try {
            load_calibration_json(path, calibration_layout::arvo, table);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // The widths and heights are written only: a file without them loads.
    write(without("rectified.3.width"));
    EXPECT_NO_THROW(load_calibration_json(path, calibration_layout::arvo, table));
    // A table of the wrong length for the layout.
    EXPECT_THROW(save_calibration_json(path, calibration_layout::arvo, std::vector<uint8_t>(300)), std::runtime_error);
}

TEST_F(calibration_tables_test, crc_covers_bytes_16_on_and_sits_at_12) {
    // The sizes include 17, the smallest with anything to cover: there the checksum runs over the
    // single byte 16.
    for (size_t size : {arvo_table::size, size_t{364}, size_t{17}}) {
        auto t = numbered_table(size);
        const auto before = t;
        store_table_crc(t);
        const uLong reference = crc32(crc32(0L, Z_NULL, 0), t.data() + 16, static_cast<uInt>(size - 16));
        uint32_t stored;
        std::memcpy(&stored, t.data() + 12, 4);
        EXPECT_EQ(stored, static_cast<uint32_t>(reference));
        // Together with the next check this leaves bytes 12 to 15 as the only ones that may
        // change.
        EXPECT_TRUE(std::equal(t.begin(), t.begin() + 12, before.begin()));
        EXPECT_TRUE(std::equal(t.begin() + 16, t.end(), before.begin() + 16));
    }
}

}  // namespace
}  // namespace kv2
