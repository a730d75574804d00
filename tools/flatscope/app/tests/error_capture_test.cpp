/*
 * Checks that a capture collects what several threads write to std::cerr at once, and that a
 * restore hands the stream its former buffer and ends the collecting.
 */
#include "flatscope/app/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

namespace {

TEST(ErrorCapture, TakesWritesOfManyThreadsAndGivesTheStreamBack) {
    std::ostringstream after;
    std::streambuf* const original = std::cerr.rdbuf();
    // A stream with badbit set drops its output, so the capture has to clear it for the writes
    // below to arrive.
    std::cerr.setstate(std::ios::badbit);
    {
        kv2::flatscope::error_capture capture;
        EXPECT_TRUE(std::cerr.good());  // the state is cleared on capture
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([t] {
                // Two separate insertions, so other threads' characters may fall between them; the
                // checks below therefore count characters and ignore order.
                for (int i = 0; i < 500; ++i) std::cerr << static_cast<char>('a' + t) << "x";
            });
        for (auto& w : writers) w.join();
        const std::string text = capture.text();
        // 4 threads x 500 rounds x 2 characters = 4000.
        ASSERT_EQ(text.size(), 4000u);
        for (char c : {'a', 'b', 'c', 'd'}) EXPECT_EQ(std::count(text.begin(), text.end(), c), 500) << c;
        capture.restore();
        EXPECT_EQ(std::cerr.rdbuf(), original);
        std::cerr.rdbuf(after.rdbuf());
        std::cerr << "later";
        // Put back before `after` is destroyed, as std::cerr would otherwise keep a dangling
        // buffer.
        std::cerr.rdbuf(original);
        EXPECT_EQ(capture.text().size(), 4000u);  // nothing after the restore
    }
    EXPECT_EQ(std::cerr.rdbuf(), original);  // the destructor does not restore twice
    EXPECT_EQ(after.str(), "later");
}

}  // namespace
