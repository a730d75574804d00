// flatscope started in this process, as its window tests drive it: no
// arguments, a quick analysis, and passes of the main loop until it measures.
#pragma once

#include "gldriver/gl_driver.h"
#include "flatscope/app/program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kv2::test {

// Starts flatscope into `app`; fails the test unless frames reach the
// metrics within 30 s.
inline void start_measuring(std::unique_ptr<flatscope::application>& app) {
    char name[] = "flatscope";
    char* argv[] = {name, nullptr};
    flatscope::metrics_model::options options;
    options.analysis_pause = std::chrono::milliseconds(20);
    app = std::make_unique<flatscope::application>(1, argv, options);
    gldriver::pin_gl_driver();
    flatscope::application& a = *app;
    const bool measuring = a.run_until(
        [&] { return a.window().is_app_ready() && a.tool().depth_sensor_model && a.tool().frames_to_metrics() > 0; },
        std::chrono::seconds(30));
    ASSERT_TRUE(measuring) << "flatscope did not start streaming";
    gldriver::pin_gl_driver();  // the driver loads more once it draws
}

}  // namespace kv2::test
