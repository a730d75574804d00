// Replacing an options-changed callback while changes are being reported.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "sim_support.h"

namespace {

struct flag_callback : kv2_options_changed_callback {
    explicit flag_callback(std::atomic<bool>* released) : released(released) {}
    void on_value_changed(kv2_options_list* list) override { kv2_delete_options_list(list); }
    void release() override {
        released->store(true);
        delete this;
    }
    std::atomic<bool>* released;
};

class options_callback_test : public sim_fixture {};

// Once kv2_set_options_changed_callback_cpp returns, the callback it replaced
// has been released, so it is never called again (a late call would reach a
// deleted object, which the sanitizers report).
TEST_F(options_callback_test, a_replaced_callback_is_done_when_the_call_returns) {
    owner<kv2_processing_block> block(KV2_OK(kv2_create_threshold_filter_block(&e)), kv2_delete_processing_block);
    auto* o = reinterpret_cast<kv2_options*>(block.get());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        float v = 1;
        while (!stop) {
            kv2_error* err = nullptr;
            kv2_set_option(o, KV2_OPTION_MIN_DISTANCE, v, &err);
            if (err) kv2_free_error(err);
            v = v == 1 ? 2 : 1;
        }
    });
    std::vector<std::unique_ptr<std::atomic<bool>>> released;
    for (int i = 0; i < 300; ++i) {
        released.push_back(std::make_unique<std::atomic<bool>>(false));
        KV2_OK_VOID(kv2_set_options_changed_callback_cpp(o, new flag_callback(released.back().get()), &e));
        if (i > 0) {
            EXPECT_TRUE(released[i - 1]->load()) << i;
        }
        std::this_thread::yield();
    }
    stop = true;
    writer.join();
    block.reset();
    EXPECT_TRUE(released.back()->load());
}

}  // namespace
