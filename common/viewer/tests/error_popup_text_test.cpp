/*
 * Checks the text functions behind the error popup, each a plain mapping from string to string:
 * the fixed header, the lead that names a failed SDK function, the key under which a message is
 * suppressed, and the joining of wrapped lines. Most cases sit in tables, so a new one needs only
 * a row.
 */
#include "viewer/shell/error_popup_text.h"

#include "printable.h"

#include <gtest/gtest.h>

namespace kv2 {
namespace {

TEST(error_popup_text, header_starts_with_the_warning_glyph) {
    EXPECT_EQ(error_popup_header(), "\xef\x81\xb1 Oops, something went wrong!");
}

// The lead names the failed function of an SDK error's text; a message of
// the viewer's own (an option value out of bounds) gets none.
TEST(error_popup_text, lead_names_the_failed_function_or_is_empty) {
    struct row {
        const char* message;
        const char* lead;
    } const rows[] = {
        {"invalid_value in kv2_set_option(options:0x55, option:Gain, value:9999):\nout of range value for argument",
         "Korvane error calling kv2_set_option:"},
        {"wrong_api_call_sequence in kv2_pipeline_start():\nalready started", "Korvane error calling kv2_pipeline_start:"},
        {"9999 is out of bounds [0, 128]", ""},
        {"Selected configuration is not supported!", ""},
        {"Failed to save settings to \"/x.json\": cannot create temporary file for /x.json", ""},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(error_popup_lead(r.message), r.lead) << r.message;
}

TEST(error_popup_text, suppression_key_replaces_hexadecimal_words) {
    // The comma ends the hexadecimal word, so only 0x7ffc1a2b is replaced and the punctuation
    // stays.
    const std::string a = error_suppression_key("Frame 0x7ffc1a2b, lost at 0x10 ok");
    EXPECT_EQ(a, "Frame address, lost at address ok");
    EXPECT_EQ(a, error_suppression_key("Frame 0xdeadbeef, lost at 0xfff ok"));
    EXPECT_NE(a, error_suppression_key("Frame 0xdeadbeef, lost at 0xfff no"));
    // "0x" inside a word is not at a word boundary.
    EXPECT_EQ(error_suppression_key("id a0x12"), "id a0x12");
}

struct reflow_case {
    const char* in;
    const char* out;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// reflow_case. It prints the input of a failing case in place of the struct's raw bytes.
void PrintTo(const reflow_case& c, std::ostream* os) { *os << test::printable(c.in); }

class reflow : public ::testing::TestWithParam<reflow_case> {};

TEST_P(reflow, joins_paragraph_lines) {
    EXPECT_EQ(reflow_error_text(GetParam().in), GetParam().out);
}

// A single line break becomes one space and the blanks before it go, so "one  \ntwo" gives "one
// two". A break is kept after a colon, in an empty line between paragraphs, and at the very start
// or end of the text; "tail  \n" loses its blanks but keeps its break.
INSTANTIATE_TEST_SUITE_P(
    cases, reflow,
    ::testing::Values(reflow_case{"first:\nsecond\nthird", "first:\nsecond third"},
                      reflow_case{"one  \ntwo   \nthree", "one two three"},
                      reflow_case{"para\n\nnext", "para\n\nnext"},
                      reflow_case{"\nlead", "\nlead"}, reflow_case{"tail\n", "tail\n"},
                      reflow_case{"tail  \n", "tail\n"}, reflow_case{"", ""}));

}  // namespace
}  // namespace kv2
