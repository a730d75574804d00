// Replacing an options-changed callback while changes are being reported.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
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

// Records each report (option and value); the first report waits until the
// gate opens, holding the notification thread.
struct gated_callback : kv2_options_changed_callback {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    std::vector<std::pair<kv2_option, float>> seen;
    std::atomic<bool> released{false};

    void on_value_changed(kv2_options_list* list) override {
        std::unique_lock<std::mutex> lock(m);
        const kv2_option_value* v = kv2_get_option_value_from_list(list, 0, nullptr);
        seen.emplace_back(v->id, v->as_float);
        kv2_delete_option_value(v);
        kv2_delete_options_list(list);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void release() override { released = true; }
    void wait_entered() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    void open_gate() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    // Waits until the last reported value of each option is the given one.
    bool wait_last(const std::map<kv2_option, float>& last) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] {
            std::map<kv2_option, float> now;
            for (const auto& s : seen) now[s.first] = s.second;
            for (const auto& l : last)
                if (!now.count(l.first) || now[l.first] != l.second) return false;
            return true;
        });
    }
};

class options_callback_test : public sim_fixture {
protected:
    static void set(kv2_processing_block* b, kv2_option id, float v) {
        KV2_OK_VOID(kv2_set_option(reinterpret_cast<kv2_options*>(b), id, v, &e));
    }
    static void watch(kv2_processing_block* b, kv2_options_changed_callback* cb) {
        KV2_OK_VOID(kv2_set_options_changed_callback_cpp(reinterpret_cast<kv2_options*>(b), cb, &e));
    }
};

// While the notification thread is held in a report, thousands of changes
// leave one report per option queued, which carries the latest value; a
// block deleted meanwhile drops its queued reports and releases its callback
// before the delete returns.
TEST_F(options_callback_test, queued_changes_are_bounded_and_dropped_with_their_owner) {
    gated_callback on_a, on_b;  // outlive the blocks
    owner<kv2_processing_block> a(KV2_OK(kv2_create_threshold_filter_block(&e)), kv2_delete_processing_block);
    owner<kv2_processing_block> b(KV2_OK(kv2_create_threshold_filter_block(&e)), kv2_delete_processing_block);
    on_b.open_gate();
    watch(a.get(), &on_a);
    watch(b.get(), &on_b);
    set(a.get(), KV2_OPTION_MIN_DISTANCE, 1);
    on_a.wait_entered();

    for (int i = 0; i < 10000; ++i) {
        set(a.get(), KV2_OPTION_MIN_DISTANCE, i % 2 ? 1.5f : 2.5f);
        set(a.get(), KV2_OPTION_MAX_DISTANCE, i % 2 ? 5.5f : 6.5f);
        set(b.get(), KV2_OPTION_MIN_DISTANCE, i % 2 ? 1.5f : 2.5f);
    }
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_OPTIONS_LIST), 0);
    b.reset();
    EXPECT_TRUE(on_b.released);

    on_a.open_gate();
    ASSERT_TRUE(on_a.wait_last({{KV2_OPTION_MIN_DISTANCE, 1.5f}, {KV2_OPTION_MAX_DISTANCE, 5.5f}}));
    a.reset();
    EXPECT_TRUE(on_a.released);
    std::lock_guard<std::mutex> lock(on_a.m);
    EXPECT_EQ(on_a.seen, (std::vector<std::pair<kv2_option, float>>{
                             {KV2_OPTION_MIN_DISTANCE, 1}, {KV2_OPTION_MIN_DISTANCE, 1.5f}, {KV2_OPTION_MAX_DISTANCE, 5.5f}}));
    EXPECT_TRUE(on_b.seen.empty());
}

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
