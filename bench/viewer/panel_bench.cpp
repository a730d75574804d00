// The device panel's cost per window frame: the metadata overlay's rows with
// every attribute carried, and the whole panel of the simulated camera with
// its sections open.
// Run under a display with the settings of a scratch folder:
//   XDG_CONFIG_HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 1920x1080x24" ./panel_bench
#include "viewer/core/device_model.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/metadata_overlay.h"
#include "viewer/core/stream_model.h"
#include "viewer/shell/ux_window.h"

#include <core/config_file.h>

#include <benchmark/benchmark.h>
#include <imgui_internal.h>

namespace {

void BM_metadata_rows_all_attributes(benchmark::State& state) {
    kv2::stream_model view;
    for (int id = 0; id < kv2::stream_model::metadata_count; ++id)
        view.metadata_snapshot[static_cast<size_t>(id)] = {true, id * 977};
    size_t rows = 0;
    for (auto _ : state) {
        const auto out = kv2::metadata_rows(view, "0B6B", "DDS");
        rows = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_metadata_rows_all_attributes)->Unit(benchmark::kMicrosecond);

void BM_device_panel_frame(benchmark::State& state) {
    kv2::config_file::instance().set("performance.vsync", false);
    kv2::context ctx;
    kv2::ux_window window("Flatscope", ctx.get().get());
    window.on_load = [] { return true; };
    if (!window) {
        state.SkipWithError("window closed");
        return;
    }
    kv2::viewer_model viewer(ctx, false);
    std::string error;
    kv2::device_model model(ctx.query_devices()[0], error, viewer, true);
    size_t options = 0;
    for (const auto& s : model.sensor_models) options += s->option_models.size();
    int frames = 0;
    for (auto _ : state) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, static_cast<float>(window.height())));
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar);
        // The first frames open every tree of the panel, level by level, so
        // that all option rows are drawn.
        if (frames++ < 6) ImGui::GetStateStorage()->SetAllInt(1);
        std::vector<std::function<void()>> later;
        kv2::device_model* remove = nullptr;
        model.draw_controls(350, 50, window, error, remove, viewer, 390, later, true,
                            [](std::function<void()> load) { load(); }, true);
        for (auto& f : later) f();
        ImGui::End();
        if (!window) break;
    }
    state.counters["options"] = static_cast<double>(options);
}
BENCHMARK(BM_device_panel_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
