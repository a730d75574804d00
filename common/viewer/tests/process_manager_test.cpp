/*
 * Checks how a job reports its outcome and how its progress is shown. An exception leaving the
 * flow becomes the failed flag, a log entry and the last error, while check_for polls an action
 * against a limit and catches what it throws. Jobs are started through a shared_ptr, and the tests
 * wait first for the flow to end and then for the flag. The progress bar and the toast's
 * completion effect get hand-made time points, so their results do not depend on real delays.
 */
#include "viewer/toasts/process_manager.h"

#include <kvwrap/error.h>
#include <korvane2/kv2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv2 {
namespace {

using namespace std::chrono;

// A job whose flow runs a given body; waits for its outcome on a predicate.
class scripted_job : public process_manager {
public:
    explicit scripted_job(std::function<void(scripted_job&)> body) : process_manager("Scripted"), body_(std::move(body)) {}

    // The predicate is read under the lock, so a flow that ended before the wait began is noticed
    // too. On a timeout the assertion returns from this function only, and the caller carries on
    // with its own checks.
    void wait_finished() {
        std::unique_lock<std::mutex> lock(m_);
        ASSERT_TRUE(cv_.wait_for(lock, seconds(20), [&] { return finished_; }));
    }

protected:
    void process_flow(std::function<void()>, invoker) override {
        // The destructor sets the flag whether body_ returns or throws, so a failing flow wakes
        // the waiter as well. The exception itself travels on to the caller of process_flow.
        struct mark {
            scripted_job& j;
            ~mark() {
                std::lock_guard<std::mutex> lock(j.m_);
                j.finished_ = true;
                j.cv_.notify_all();
            }
        } m{*this};
        body_(*this);
    }

private:
    std::function<void(scripted_job&)> body_;
    std::mutex m_;
    std::condition_variable cv_;
    bool finished_ = false;
};

// An SDK error as the SDK reports it: a failed call with its arguments.
kv2::error sdk_error() {
    kv2_error* e = nullptr;
    // The null context makes the call fail and fill e, which handle() then throws as a C++
    // exception. Returning err copies it as a plain kv2::error, even if a derived type was thrown,
    // so that a job can throw it again later.
    kv2_get_device_count(nullptr, &e);
    EXPECT_NE(e, nullptr);
    try {
        kv2::error::handle(e);
    } catch (const kv2::error& err) {
        return err;
    }
    return kv2::error("no error raised");
}

// The failure is recorded only after the flow's last statement has run, so
// the test waits for the flag itself.
void wait_failed(process_manager& m) {
    // Gives up silently after 20 seconds; the caller's check of failed then reports the problem.
    const auto until = steady_clock::now() + seconds(20);
    while (!m.failed && steady_clock::now() < until) std::this_thread::yield();
}

TEST(process_manager, failures_of_the_flow_become_the_last_error) {
    const kv2::error sdk = sdk_error();
    // The expected text is the exception type, " in ", the function with its arguments in
    // brackets, a colon, and the message on a new line.
    const std::string sdk_text = std::string(kv2_exception_type_to_string(static_cast<kv2_exception_type>(sdk.get_type()))) +
                                 " in " + sdk.get_failed_function() + "(" + sdk.get_failed_args() + "):\n" + sdk.what();
    ASSERT_FALSE(sdk.get_failed_function().empty());
    struct row {
        const char* name;
        std::function<void()> thrower;
        std::string expected;
    } const rows[] = {
        {"sdk error", [sdk] { throw sdk; }, sdk_text},
        {"std exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
        {"anything else", [] { throw 42; }, "Unknown error during Scripted process!"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto job = std::make_shared<scripted_job>([&](scripted_job& j) {
            // A value other than zero, so that the later check for 0 proves the failure resets the
            // progress.
            j.progress = 40;
            r.thrower();
        });
        job->start([](std::function<void()> a) { a(); });
        EXPECT_TRUE(job->started);
        job->wait_finished();
        wait_failed(*job);
        EXPECT_TRUE(job->failed);
        EXPECT_FALSE(job->done);
        EXPECT_EQ(job->progress, 0.f);
        EXPECT_EQ(job->last_error(), r.expected);
        EXPECT_EQ(job->get_log(), "Started Scripted process\n\nERROR: " + r.expected + "\n");

        // reset() clears the three flags and the last error but leaves the log as it was. With no
        // failure recorded, get_error does not touch its argument, so "kept" survives.
        job->reset();
        EXPECT_FALSE(job->failed || job->started || job->done);
        EXPECT_EQ(job->last_error(), "");
        std::string error = "kept";
        job->get_error(error);
        EXPECT_EQ(error, "kept");
        EXPECT_EQ(job->get_log(), "Started Scripted process\n\nERROR: " + r.expected + "\n");
    }
}

TEST(process_manager, start_needs_a_shared_owner) {
    // An object on the stack has no shared_ptr owner, so start() throws std::bad_weak_ptr, and it
    // does so before started is set.
    scripted_job unowned([](scripted_job&) {});
    EXPECT_THROW(unowned.start([](std::function<void()>) {}), std::bad_weak_ptr);
    EXPECT_FALSE(unowned.started);
}

TEST(process_manager, check_for_polls_until_the_action_succeeds_or_the_limit_passes) {
    auto job = std::make_shared<scripted_job>([](scripted_job&) {});
    int calls = 0, cleanups = 0;
    const auto cleanup = [&] { ++cleanups; };
    // The action fails twice and succeeds on the third call, and polling ends there without
    // running the cleanup.
    EXPECT_TRUE(job->check_for([&] { return ++calls == 3; }, cleanup, 50'000'000));
    EXPECT_EQ(calls, 3);

    calls = 0;
    EXPECT_FALSE(job->check_for([&] { ++calls; return false; }, cleanup, 0));
    EXPECT_EQ(calls, 1);  // tried at least once
    // Running out of time is not a failure: the result is false, but failed stays unset and the
    // cleanup is not called.
    EXPECT_FALSE(job->failed);
    EXPECT_EQ(cleanups, 0);

    struct row {
        std::function<bool()> action;
        std::string expected;
    } const rows[] = {
        {[]() -> bool { throw std::runtime_error("bus reset"); }, "bus reset"},
        {[]() -> bool { throw 7; }, "Unknown error during update.\nPlease reconnect the camera to exit recovery mode"},
    };
    for (const row& r : rows) {
        job->reset();
        EXPECT_FALSE(job->check_for(r.action, cleanup, 50'000'000));
        EXPECT_TRUE(job->failed);
        EXPECT_EQ(job->last_error(), r.expected);
    }
    // One cleanup for each of the two throwing actions; the earlier success and timeout added
    // none.
    EXPECT_EQ(cleanups, 2);
    // The cleanup is called without a check for an empty function, so the resulting
    // std::bad_function_call leaves check_for. Callers must pass something callable.
    EXPECT_THROW(job->check_for([]() -> bool { throw 1; }, std::function<void()>(), 1), std::bad_function_call);
}

TEST(progress_bar, moves_on_at_the_observed_speed_up_to_one_step_ahead) {
    progress_bar bar;
    const system_clock::time_point t0 = system_clock::now();
    bar.advance(0, t0);
    EXPECT_FLOAT_EQ(bar.shown_progress, 5.f);  // the initial ceiling
    bar.advance(50, t0);                       // first change: speed ~0 since the epoch
    bar.advance(50, t0 + milliseconds(100));
    EXPECT_NEAR(bar.shown_progress, 50.f, 0.01f);
    // The speed counts from the last change at t0, not from the call at 100 ms: 10 % over 2 s is 5
    // per second. The ceiling lies one step of 10 above 60.
    bar.advance(60, t0 + seconds(2));  // 10 % in 2 s
    EXPECT_FLOAT_EQ(bar.velocity, 5.f);
    EXPECT_FLOAT_EQ(bar.ceiling, 70.f);
    // One second after the change: 60 + 5 * 1 = 65.
    bar.advance(60, t0 + seconds(3));
    EXPECT_FLOAT_EQ(bar.shown_progress, 65.f);
    // Eight seconds at this speed would give 60 + 5 * 8 = 100, but the ceiling of 70 holds it
    // back.
    bar.advance(60, t0 + seconds(10));
    EXPECT_FLOAT_EQ(bar.shown_progress, 70.f);  // stops at the ceiling
    // The step is 39, so the ceiling would be 99 + 39 = 138 and is cut to 100.
    bar.advance(99, t0 + seconds(11));
    EXPECT_FLOAT_EQ(bar.ceiling, 100.f);  // never past 100
}

// Gives the toast below a manager to refer to; it is not started, so the toast's state is set by
// hand.
class idle_job : public process_manager {
public:
    idle_job() : process_manager("Idle") {}

protected:
    void process_flow(std::function<void()>, invoker) override {}
};

TEST(process_toast, the_completion_effect_lasts_500_ms_after_done) {
    system_clock::time_point now = system_clock::now();
    auto toast = std::make_shared<process_notification_model>(std::make_shared<idle_job>());
    toast->clock = [&] { return now; };
    toast->process_state = 2;
    toast->progress_bar.last_update = now;
    EXPECT_TRUE(toast->completion_effect_visible());
    now += milliseconds(500);
    // The limit is inclusive: at exactly 500 ms the effect still shows, at 502 ms it is gone.
    EXPECT_TRUE(toast->completion_effect_visible());
    now += milliseconds(2);
    EXPECT_FALSE(toast->completion_effect_visible());
    // A fresh time stamp is not enough: in state 1, with the job still running, there is no
    // effect.
    toast->process_state = 1;
    toast->progress_bar.last_update = now;
    EXPECT_FALSE(toast->completion_effect_visible());
}

}  // namespace
}  // namespace kv2
