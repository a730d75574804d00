// The exception family: which handlers see each SDK exception type, and the
// texts an exception carries.
#include "sim_fixture.h"

namespace {

// Which of the family's handlers catch an error of one type.
struct caught_by {
    // The last three flags tell which handler is entered first, so exactly one of them is true in
    // each row; base means that neither of the two intermediate classes matched.
    bool leaf, recoverable, unrecoverable, base;
    std::string leaf_name;
};

// Checks the object's dynamic type, so it works even though the exception was caught through a
// reference to a base class.
template <class Leaf>
bool is_leaf(const kv2::error& e) {
    return dynamic_cast<const Leaf*>(&e) != nullptr;
}

// Returns an empty string for an error that is none of the six specific classes, matching the rows
// that expect only the base handler.
std::string leaf_of(const kv2::error& e) {
    if (is_leaf<kv2::camera_disconnected_error>(e)) return "camera_disconnected";
    if (is_leaf<kv2::backend_error>(e)) return "backend";
    if (is_leaf<kv2::invalid_value_error>(e)) return "invalid_value";
    if (is_leaf<kv2::wrong_api_call_sequence_error>(e)) return "wrong_api_call_sequence";
    if (is_leaf<kv2::not_implemented_error>(e)) return "not_implemented";
    if (is_leaf<kv2::device_in_recovery_mode_error>(e)) return "device_in_recovery_mode";
    return "";
}

class error_family : public sim_test, public ::testing::WithParamInterface<std::pair<int, caught_by>> {};

// Makes creating a config fail with the given type code and records which handler takes the
// exception.
TEST_P(error_family, type_code_selects_the_exception_class) {
    const auto [type, expected] = GetParam();
    inject("kv2_create_config", static_cast<kv2_exception_type>(type), "boom");
    bool recoverable = false, unrecoverable = false, base = false;
    std::string leaf;
    try {
        kv2::config cfg;
        // Reached only if the constructor did not throw; FAIL also leaves the test function.
        FAIL() << "no exception";
    } catch (const kv2::recoverable_error& e) {
        recoverable = true;
        leaf = leaf_of(e);
        EXPECT_EQ(e.get_type(), type);
    } catch (const kv2::unrecoverable_error& e) {
        unrecoverable = true;
        leaf = leaf_of(e);
        EXPECT_EQ(e.get_type(), type);
    } catch (const kv2::error& e) {
        base = true;
        leaf = leaf_of(e);
        EXPECT_EQ(e.get_type(), type);
        EXPECT_STREQ(e.what(), "boom");
    }
    EXPECT_EQ(recoverable, expected.recoverable);
    EXPECT_EQ(unrecoverable, expected.unrecoverable);
    EXPECT_EQ(base, expected.base);
    EXPECT_EQ(leaf, expected.leaf_name);
}

// Codes 1, 2 and 6 are unrecoverable and 3, 4 and 5 recoverable. Codes 0, 7 and -3 have no class
// of their own and must arrive as a plain kv2::error that still reports the original number.
INSTANTIATE_TEST_SUITE_P(
    codes, error_family,
    ::testing::Values(std::make_pair(0, caught_by{false, false, false, true, ""}),
                      std::make_pair(1, caught_by{true, false, true, false, "camera_disconnected"}),
                      std::make_pair(2, caught_by{true, false, true, false, "backend"}),
                      std::make_pair(3, caught_by{true, true, false, false, "invalid_value"}),
                      std::make_pair(4, caught_by{true, true, false, false, "wrong_api_call_sequence"}),
                      std::make_pair(5, caught_by{true, true, false, false, "not_implemented"}),
                      std::make_pair(6, caught_by{true, false, true, false, "device_in_recovery_mode"}),
                      std::make_pair(7, caught_by{false, false, false, true, ""}),
                      std::make_pair(-3, caught_by{false, false, false, true, ""})));

TEST_F(sim_test, handle_of_null_does_nothing) { EXPECT_NO_THROW(kv2::error::handle(nullptr)); }

TEST_F(sim_test, error_texts_come_from_the_sdk_and_the_error_is_freed_once) {
    struct text_case {
        const char* message;
        bool omit_names;
        const char* what;
        const char* function;
        const char* args;
    };
    // A null message is replaced by "Unknown exception", but an empty one is kept as it is. With
    // the names omitted, function and arguments read as empty strings.
    const text_case cases[] = {
        {"device gone", false, "device gone", "kv2_create_config", ""},
        {nullptr, false, "Unknown exception", "kv2_create_config", ""},
        {"", false, "", "kv2_create_config", ""},
        {"plain", true, "plain", "", ""},
    };
    for (const auto& c : cases) {
        kv2_test_error_injection inj{};
        inj.function = "kv2_create_config";
        inj.type = KV2_EXCEPTION_TYPE_BACKEND;
        inj.message = c.message;
        inj.omit_function = c.omit_names;
        inj.omit_args = c.omit_names;
        // One injection per case, used up by the single config creation below.
        inj.count = 1;
        kv2_test_inject_error(&inj);
        try {
            kv2::config cfg;
            // Unlike FAIL, this lets the loop go on with the remaining cases.
            ADD_FAILURE() << "no exception";
        } catch (const kv2::error& e) {
            kv2::error copy = e;  // copies hold their own texts
            EXPECT_STREQ(copy.what(), c.what);
            EXPECT_EQ(copy.get_failed_function(), c.function);
            EXPECT_EQ(copy.get_failed_args(), c.args);
            // No SDK error handle is left while the exception and its copy are still in use, so
            // their texts cannot depend on it.
            EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_ERROR), 0);
        }
    }
}

TEST_F(sim_test, failed_arguments_name_the_call) {
    kv2::context ctx;
    auto list = ctx.query_devices();
    try {
        // This index does reach the SDK, so the error names the SDK function and its arguments,
        // unlike an error raised by the wrapper itself.
        list[7];
        FAIL() << "no exception";
    } catch (const kv2::invalid_value_error& e) {
        EXPECT_EQ(e.get_failed_function(), "kv2_create_device");
        EXPECT_NE(e.get_failed_args().find("index:7"), std::string::npos) << e.get_failed_args();
    }
}

// An error built from a text alone has no SDK call behind it, so both names are empty and the type
// is 0.
TEST_F(sim_test, wrapper_detected_error_has_no_function_and_type_zero) {
    kv2::error e("Requested index is out of range!");
    EXPECT_STREQ(e.what(), "Requested index is out of range!");
    EXPECT_TRUE(e.get_failed_function().empty());
    EXPECT_TRUE(e.get_failed_args().empty());
    EXPECT_EQ(e.get_type(), 0);
}

}  // namespace
