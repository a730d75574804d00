/*
 * Checks where wrap_text breaks lines, first as a table of cases with a made-up measuring
 * function, then once with the real ImGui font. In the table the widths follow from the character
 * count alone, so its results do not depend on a font. The last test omits the measuring function
 * and so covers the default one.
 */
#include "viewer/shell/wrap_text.h"

#include "gl_context.h"

#include "printable.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

// Every character is 10 pixels wide.
float fixed_width(const std::string& piece) { return 10.f * piece.size(); }

struct wrap_case {
    const char* text;
    int width;
    const char* wrapped;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// wrap_case; without it a failing case would be shown as raw bytes.
void PrintTo(const wrap_case& c, std::ostream* os) {
    *os << c.width << "px_" << test::printable(c.text);
}

class wrapping : public ::testing::TestWithParam<wrap_case> {};

TEST_P(wrapping, matches) {
    const wrap_case& c = GetParam();
    EXPECT_EQ(wrap_text(c.text, c.width, fixed_width), c.wrapped);
}

// Nine characters of "aaaa bbbb" need 90 px: width 90 keeps the line, 89 breaks it at the space.
INSTANTIATE_TEST_SUITE_P(
    cases, wrapping,
    ::testing::Values(
        wrap_case{"aaaa bbbb cccc\nline", 31, "aaaa bbbb cccc\nline"},  // below 32: unchanged
        wrap_case{"aaaa bbbb", 90, "aaaa bbbb"},                        // exactly fits
        wrap_case{"aaaa bbbb", 89, "aaaa\nbbbb"},
        wrap_case{"abcdefghij", 40, "abcdefghij"},                      // one long word, unbroken
        wrap_case{"bbbbbbbbbb cc", 50, "bbbbbbbbbb\ncc"},
        wrap_case{"aa bbbbbbbbbb cc", 50, "aa\nbbbbbbbbbb\ncc"},
        wrap_case{"aa  bb", 100, "aa bb"},                              // extra space dropped
        wrap_case{"aa bb   ", 100, "aa bb"},                            // trailing spaces lost
        wrap_case{"   aa", 100, "aa"},
        wrap_case{"     ", 100, ""},
        wrap_case{"", 100, ""},
        wrap_case{"a\n\nb", 100, "a\n\nb"},                             // blank line kept
        wrap_case{"a\n", 100, "a"},                                     // final break adds no line
        wrap_case{"aa bb cc dd\nee ff", 50, "aa bb\ncc dd\nee ff"}));

TEST(wrap_text_font, measures_with_the_current_imgui_font) {
    test::imgui_context imgui;
    imgui.begin();
    // Adding 0.999 before the truncating cast rounds a fraction up, so 70.2 gives 71 and the text
    // still fits.
    const int fits = static_cast<int>(ImGui::CalcTextSize("wrap these").x + 0.999f);
    EXPECT_EQ(wrap_text("wrap these", fits), "wrap these");
    // Rounding up added less than one pixel, so two pixels less is surely too narrow.
    EXPECT_EQ(wrap_text("wrap these", fits - 2), "wrap\nthese");
    imgui.end();
}

}  // namespace
}  // namespace kv2
