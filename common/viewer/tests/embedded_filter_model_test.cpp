/*
 * Drives the model behind a camera's embedded-filter rows against a simulated Ethernet camera. The
 * suite sets up one simulated world that its tests share, so the fixture switches both filters off
 * before and after each test. Models are built over the same filter handles the tests write to,
 * which lets a change made on one side be observed on the other: at once after the model's own
 * enable(), by polling when it arrives through the notification thread. The panel tests draw the
 * section in a test ImGui context and look at what it queued and how far it moved the cursor.
 */
#include "viewer/core/embedded_filter_model.h"

#include "viewer/app/viewer_model.h"
#include "viewer/core/subdevice_model.h"

#include "gl_context.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

// The Ethernet camera of the series, whose depth sensor has the two
// embedded filters.
class embedded_filter_fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kv2_error* e = nullptr;
        // GoogleTest runs this before it constructs the first fixture, so the world is in place
        // before a fixture's context member exists.
        kv2_test_reset_simulation(
            R"({"devices": [{"name": "Mernak Korvane Olvara U5", "serial": "E7", "product_line": "Ulvor",
                             "connection": "Ethernet"}]})",
            &e);
        error::handle(e);
    }
    static void TearDownTestSuite() {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
        error::handle(e);
    }
    void SetUp() override {
        dev = ctx.query_devices()[0];
        auto depth = dev.first<depth_sensor>();
        for (auto& f : query_embedded_filters(depth)) filters.push_back(std::make_shared<embedded_filter>(f));
        // Tests index filters[0] as decimation and filters[1] as temporal. A failed assertion here
        // skips the test body, so those accesses never run on a shorter list, while TearDown still
        // runs over whatever was found.
        ASSERT_EQ(filters.size(), 2u);
        for (auto& f : filters) f->set_option(KV2_OPTION_EMBEDDED_FILTER_ENABLED, 0);
    }
    void TearDown() override {
        for (auto& f : filters) f->set_option(KV2_OPTION_EMBEDDED_FILTER_ENABLED, 0);
    }
    // The null first argument stands for the absent sensor model, which decides the row ids these
    // tests expect. Models report into the fixture's own error string, so a test can check it
    // after building several.
    std::unique_ptr<embedded_filter_model> make(size_t i) {
        return std::make_unique<embedded_filter_model>(nullptr, filters[i]->get_type(), filters[i], viewer, error);
    }
    // Waits for a condition that the notification thread makes true.
    template <class F>
    static bool eventually(F condition) {
        // Polls up to 200 times with 10 ms between, about 2 s in all, and returns as soon as the
        // condition holds. The check after the loop covers a change that lands during the last
        // sleep.
        for (int i = 0; i < 200; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }

    context ctx;
    // Built from ctx, so it has to be declared after it; destruction in reverse order then ends
    // the viewer before the context.
    viewer_model viewer{ctx, false};
    device dev;
    std::vector<std::shared_ptr<embedded_filter>> filters;
    std::string error;
};

TEST_F(embedded_filter_fixture, lists_every_option_and_reads_the_state) {
    // Switched on before the model exists, so the model has to pick the state up while it is being
    // built.
    filters[1]->set_option(KV2_OPTION_EMBEDDED_FILTER_ENABLED, 1);
    auto decimation = make(0);
    auto temporal = make(1);
    EXPECT_EQ(decimation->name, kv2_embedded_filter_type_to_string(KV2_EMBEDDED_FILTER_TYPE_DECIMATION));
    EXPECT_EQ(temporal->name, kv2_embedded_filter_type_to_string(KV2_EMBEDDED_FILTER_TYPE_TEMPORAL));
    EXPECT_FALSE(decimation->is_enabled());
    EXPECT_TRUE(temporal->is_enabled());

    // Comparing whole vectors fixes the iteration order of option_models as well as its contents.
    std::vector<int> ids;
    for (const auto& [id, row] : temporal->option_models) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{KV2_OPTION_FILTER_SMOOTH_ALPHA, KV2_OPTION_FILTER_SMOOTH_DELTA,
                                     KV2_OPTION_HOLES_FILL, KV2_OPTION_EMBEDDED_FILTER_ENABLED}));
    // Rows of a filter without a sensor model carry its name and "_".
    EXPECT_EQ(temporal->option_models.at(KV2_OPTION_HOLES_FILL).widget_id.rfind("##" + temporal->name + "/_/", 0), 0u);
    // The fixed decimation magnitude is an inert read-only field.
    EXPECT_EQ(decimation->option_models.at(KV2_OPTION_FILTER_MAGNITUDE).widget_kind(), option_widget::read_only_field);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(embedded_filter_fixture, enable_holds_what_the_camera_reports) {
    auto m = make(0);
    // Nothing is polled here: by the time enable() returns, the model and the camera must agree.
    m->enable(true);
    EXPECT_TRUE(m->is_enabled());
    EXPECT_EQ(filters[0]->get_option(KV2_OPTION_EMBEDDED_FILTER_ENABLED), 1.0f);
    m->enable(false);
    EXPECT_FALSE(m->is_enabled());
    EXPECT_EQ(filters[0]->get_option(KV2_OPTION_EMBEDDED_FILTER_ENABLED), 0.0f);
}

TEST_F(embedded_filter_fixture, follows_changes_made_elsewhere) {
    auto m = make(1);
    // The write goes to the filter directly and bypasses the model, so the model can learn of it
    // only by following the camera.
    filters[1]->set_option(KV2_OPTION_EMBEDDED_FILTER_ENABLED, 1);
    EXPECT_TRUE(eventually([&] { return m->is_enabled(); }));
    filters[1]->set_option(KV2_OPTION_FILTER_SMOOTH_DELTA, 42);
    EXPECT_TRUE(eventually([&] { return m->option_models.at(KV2_OPTION_FILTER_SMOOTH_DELTA).value_as_float() == 42; }));
    filters[1]->set_option(KV2_OPTION_EMBEDDED_FILTER_ENABLED, 0);
    EXPECT_TRUE(eventually([&] { return !m->is_enabled(); }));
}

// Models come and go while another thread keeps switching the filter: no
// notification may reach a model that is gone (the sanitizers watch).
TEST_F(embedded_filter_fixture, a_destroyed_model_gets_no_notification) {
    // Atomic because the writer thread reads it while the test thread sets it.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        float v = 0;
        while (!stop) {
            filters[1]->set_option(KV2_OPTION_EMBEDDED_FILTER_ENABLED, v);
            // Alternates 0, 1, 0, 1, so successive writes differ and keep the state changing.
            v = 1 - v;
        }
    });
    // Each model lives for about 1 ms and is destroyed at the end of its pass while the writer is
    // still switching, so destruction repeatedly overlaps with notifications.
    for (int i = 0; i < 50; ++i) {
        auto m = make(1);
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    // The writer holds references to locals and to the fixture's filters, so it must have ended
    // before they go; destroying a thread that is still joinable would also terminate the process.
    writer.join();
}

// The sensor model makes one model per filter; the panel section lists them
// and queues one toggle each, and is absent on a sensor without filters.
TEST_F(embedded_filter_fixture, the_panel_section_lists_the_filters_of_the_sensor) {
    auto depth = std::make_shared<sensor>(dev.first<depth_sensor>());
    auto model = std::make_shared<subdevice_model>(dev, depth, viewer);
    ASSERT_EQ(model->embedded_filter_models.size(), 2u);
    // With a sensor model the row ids begin with the camera's and the sensor's names, in place of
    // the filter name and "_" used without one.
    const std::string label = "##" + std::string(dev.get_info(KV2_CAMERA_INFO_NAME)) + "/" +
                              depth->get_info(KV2_CAMERA_INFO_NAME) + "/";
    // rfind with position 0 can match only at the very start, so a result of 0 means that the id
    // begins with the label.
    for (const auto& f : model->embedded_filter_models)
        for (const auto& [id, row] : f->option_models) EXPECT_EQ(row.widget_id.rfind(label, 0), 0u) << row.widget_id;

    test::imgui_context imgui;
    imgui.begin();
    ImGui::Begin("panel");
    std::vector<std::function<void()>> deferred;
    std::vector<std::string> toggled;
    ImGui::SetNextItemOpen(true);  // the section starts closed
    draw_embedded_filters(*model, "7", viewer, error, deferred, false,
                          [&](ImVec2, embedded_filter_model& f) { toggled.push_back(f.name); });
    // The queued actions run before ImGui::End(), so anything they draw still belongs to the panel
    // window. The order of the names they record is the order in which they were queued.
    for (auto& d : deferred) d();
    ImGui::End();
    imgui.end();
    EXPECT_EQ(toggled, (std::vector<std::string>{model->embedded_filter_models[0]->name,
                                                 model->embedded_filter_models[1]->name}));
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(embedded_filter_fixture, a_sensor_without_embedded_filters_has_no_section) {
    // Starts as an empty handle and takes the last sensor that is not a depth sensor; the
    // assertion below stops the test if the camera has none.
    sensor other;
    for (auto& s : dev.query_sensors())
        if (!s.is<depth_sensor>()) other = s;
    ASSERT_TRUE(other);
    auto model = std::make_shared<subdevice_model>(dev, std::make_shared<sensor>(other), viewer);
    EXPECT_TRUE(model->embedded_filter_models.empty());

    test::imgui_context imgui;
    imgui.begin();
    ImGui::Begin("panel");
    // An unchanged cursor height afterwards shows that not even a header or spacing was laid out.
    const float y = ImGui::GetCursorPosY();
    std::vector<std::function<void()>> deferred;
    draw_embedded_filters(*model, "7", viewer, error, deferred, false, [](ImVec2, embedded_filter_model&) {});
    EXPECT_EQ(ImGui::GetCursorPosY(), y);
    EXPECT_TRUE(deferred.empty());
    ImGui::End();
    imgui.end();
}

// Negative zero compares equal to zero and so counts as off, while NaN compares unequal to
// everything, zero included, and so counts as on.
TEST(embedded_filter_state, any_value_but_zero_is_on) {
    EXPECT_FALSE(embedded_filter_is_on(0.0f));
    EXPECT_FALSE(embedded_filter_is_on(-0.0f));
    EXPECT_TRUE(embedded_filter_is_on(1.0f));
    EXPECT_TRUE(embedded_filter_is_on(std::numeric_limits<float>::quiet_NaN()));
}

}  // namespace
}  // namespace kv2
