/*
 * Checks how a processing block model ties a filter's options and its enabled flag to the
 * settings. Making a model reads stored values into the filter, and save_to_config_file writes the
 * current ones back. A key is the block's name, a dot, and either the option's name or "enabled".
 * The fixture builds a real threshold filter, so option values are read from the filter itself.
 */
#include "viewer/core/processing_block_model.h"

#include "settings_sandbox.h"

#include <core/config_file.h>

#include <gtest/gtest.h>

#include <sstream>

namespace kv2 {
namespace {

// The shared_ptr releases the block through the SDK's own delete function. handle() throws if the
// creation failed, so a filter is made only from a block that exists.
std::shared_ptr<filter> threshold_block() {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_processing_block> b(kv2_create_threshold_filter_block(&e), kv2_delete_processing_block);
    error::handle(e);
    return std::make_shared<filter>(b);
}

const std::string kMin = kv2_option_to_string(KV2_OPTION_MIN_DISTANCE);
const std::string kMax = kv2_option_to_string(KV2_OPTION_MAX_DISTANCE);

// A block model without a sensor model: its key base is its bare name, here
// the test's name (the settings sandbox is new for every run).
class processing_block_fixture : public ::testing::Test {
protected:
    static config_file& settings() { return config_file::instance(); }
    // Stored keys must be set before this call, since the constructor reads them. base is used as
    // it stands at the call, so a test may change it first. The callback holds its own copy of the
    // shared pointer and so keeps the filter alive.
    std::unique_ptr<processing_block_model> make(bool enabled_by_default = true) {
        return std::make_unique<processing_block_model>(
            nullptr, base, block, [b = block](frame f) { return b->process(std::move(f)); }, error,
            enabled_by_default);
    }

    std::string base = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::shared_ptr<filter> block = threshold_block();
    std::string error;
};

TEST_F(processing_block_fixture, restores_stored_values_in_range_before_the_rows_are_made) {
    settings().set(base + "." + kMin, std::string("1.5"));
    settings().set(base + "." + kMax, std::string("99"));  // outside [0, 16]
    auto m = make();
    // 1.5 lies in the range and is applied; 99 does not, so the maximum keeps the filter's 4. The
    // rows show the same two values, which proves that they were made after the restore.
    EXPECT_FLOAT_EQ(block->get_option(KV2_OPTION_MIN_DISTANCE), 1.5f);
    EXPECT_FLOAT_EQ(block->get_option(KV2_OPTION_MAX_DISTANCE), 4.0f);
    ASSERT_EQ(m->options.count(KV2_OPTION_MIN_DISTANCE), 1u);
    EXPECT_FLOAT_EQ(m->options.at(KV2_OPTION_MIN_DISTANCE).value_as_float(), 1.5f);
    EXPECT_FLOAT_EQ(m->options.at(KV2_OPTION_MAX_DISTANCE).value_as_float(), 4.0f);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(processing_block_fixture, the_enabled_flag_comes_from_the_settings_else_the_default) {
    struct c {
        const char* stored;  // null: no key
        bool def;
        bool expected;
    };
    // A stored "1" or "0" beats the opposite default. "yes" counts as off even with a default of
    // on: a key that is present but not understood does not fall back to the default.
    for (const auto& k : {c{nullptr, true, true}, c{nullptr, false, false}, c{"1", false, true}, c{"0", true, false},
                          c{"yes", true, false}}) {
        SCOPED_TRACE(k.stored ? k.stored : "(none)");
        // The settings are one shared instance, so each row gets its own base; otherwise a key
        // stored by one row would be found by the next.
        base = std::string("enabled_case_") + (k.stored ? k.stored : "none") + (k.def ? "_on" : "_off");
        if (k.stored) settings().set(base + ".enabled", std::string(k.stored));
        EXPECT_EQ(make(k.def)->is_enabled(), k.expected);
    }
}

TEST_F(processing_block_fixture, rows_of_a_block_without_owner_carry_its_name_and_an_underscore) {
    auto m = make();
    EXPECT_EQ(m->full_name, base);
    ASSERT_FALSE(m->options.empty());
    // The model's address is part of the id, so the rows of two models with the same name stay
    // apart in ImGui. The underscore fills the place of the absent owner.
    std::ostringstream address;
    address << static_cast<const void*>(m.get());
    EXPECT_EQ(m->options.at(KV2_OPTION_MIN_DISTANCE).widget_id, "##" + base + "/_/" + address.str() + "/" + kMin);
}

TEST_F(processing_block_fixture, saving_writes_the_flag_and_every_option) {
    auto m = make();
    // Set on the filter directly, after the model made its rows. The saved 0.25 shows that saving
    // takes the filter's current value.
    block->set_option(KV2_OPTION_MIN_DISTANCE, 0.25f);
    m->enable(false);
    m->save_to_config_file();
    EXPECT_EQ(settings().get(base + ".enabled").str(), "0");
    EXPECT_EQ(settings().get(base + "." + kMin).str(), "0.25");
    EXPECT_EQ(settings().get(base + "." + kMax).str(), "4");

    // What was saved comes back on the next start.
    block->set_option(KV2_OPTION_MIN_DISTANCE, 2.0f);
    auto again = make(true);
    EXPECT_FALSE(again->is_enabled());
    EXPECT_FLOAT_EQ(block->get_option(KV2_OPTION_MIN_DISTANCE), 0.25f);
}

TEST_F(processing_block_fixture, saved_keys_reach_the_settings_file) {
    auto m = make();
    m->enable(true);
    m->save_to_config_file();
    // A second object opened on the same path reads what is on disk, not what the shared instance
    // holds in memory.
    config_file file(test::settings_file());
    EXPECT_EQ(file.get(base + ".enabled").str(), "1");
    EXPECT_EQ(file.get(base + "." + kMax).str(), "4");
}

TEST_F(processing_block_fixture, a_post_processing_model_needs_a_post_processing_filter) {
    post_processing_block_model m(nullptr, base, block, [](frame f) { return f; }, error, true);
    try {
        // Making the model with a plain filter succeeds; the type is checked only when it is
        // enabled or disabled.
        m.enable(false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "filter is not of type post_processing_filter!");
    }
    // The model began enabled, so false here shows that the flag changes before the exception is
    // thrown.
    EXPECT_FALSE(m.is_enabled());
}

TEST(post_processing_filters_list_test, the_program_registers_no_filter) {
    EXPECT_TRUE(post_processing_filters_list::get().empty());
}

}  // namespace
}  // namespace kv2
