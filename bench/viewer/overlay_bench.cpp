// Window-frame costs measured without a display, on an ImGui context of its
// own (draw lists are built, nothing is rendered): the metadata overlay of a
// view whose frame carries every attribute, and an option panel of the
// simulated Ethernet camera's sensors with their post-processing blocks
// (about 60 option rows).
// Run with the settings of a scratch folder:
//   XDG_CONFIG_HOME=$(mktemp -d) ./overlay_bench
#include "viewer/core/metadata_overlay.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/option_model.h"
#include "viewer/core/processing_block_model.h"
#include "viewer/core/stream_model.h"
#include "viewer/core/subdevice_model.h"

#include <korvane2/kv2_test_hooks.h>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <functional>
#include <memory>

namespace {

// An ImGui context with the default font and a 1280 x 800 display.
class headless_imgui {
public:
    headless_imgui() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.f / 60;
        io.IniFilename = nullptr;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~headless_imgui() { ImGui::DestroyContext(); }
    headless_imgui(const headless_imgui&) = delete;
    headless_imgui& operator=(const headless_imgui&) = delete;

    // One frame drawing `draw` in a window; the vertices it produced.
    int frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar);
        draw();
        ImGui::End();
        ImGui::Render();
        return ImGui::GetDrawData()->TotalVtxCount;
    }
};

void BM_metadata_overlay_frame(benchmark::State& state) {
    headless_imgui imgui;
    kv2::stream_model view;
    for (int id = 0; id < kv2::stream_model::metadata_count; ++id)
        view.metadata_snapshot[static_cast<size_t>(id)] = {true, id * 977};
    const kv2::rect area{0, 0, 640, 480};
    int vertices = 0;
    for (auto _ : state)
        vertices = imgui.frame([&] { view.draw_metadata(1234.5, 2, 42, kv2::stream_profile(), {640, 480}, area); });
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_metadata_overlay_frame)->Unit(benchmark::kMicrosecond);

void BM_option_panel_frame(benchmark::State& state) {
    headless_imgui imgui;
    // An Ethernet camera: its sensors add the transport and trigger options.
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(R"({"devices": [{"name": "Mernak Korvane Ulvor-F5", "product_line": "Ulvor",
        "connection": "Ethernet", "sensors": ["depth", "color", "motion"]}]})", &e);
    kv2::error::handle(e);
    kv2::context ctx;
    kv2::viewer_model viewer(ctx, false);
    const kv2::device dev = ctx.query_devices()[0];
    std::vector<std::shared_ptr<kv2::subdevice_model>> sensors;
    for (const kv2::sensor& s : dev.query_sensors())
        sensors.push_back(std::make_shared<kv2::subdevice_model>(dev, std::make_shared<kv2::sensor>(s), viewer));
    size_t options = 0;
    for (const auto& s : sensors) {
        options += s->option_models.size();
        for (const auto& block : s->filter_models) options += block->options.size();
    }
    std::string error;
    for (auto _ : state)
        imgui.frame([&] {
            for (const auto& s : sensors) {
                for (auto& [id, option] : s->option_models) option.draw_option(false, false, error, viewer.notifications);
                for (const auto& block : s->filter_models) block->draw_options(viewer, false, false, error);
            }
        });
    state.counters["options"] = static_cast<double>(options);
    if (!error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_option_panel_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
