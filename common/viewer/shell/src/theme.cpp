/*
 * Holds colour and resolution tables and the helpers that read them.
 */
#include "viewer/shell/theme.h"

#include <algorithm>

namespace kv2 {

float4 lighten_color(const float4& c, float amount) {
    auto clamp01 = [](float v) { return std::clamp(v, 0.f, 1.f); };
    return {clamp01(c.x + amount), clamp01(c.y + amount), clamp01(c.z + amount), clamp01(c.w)};
}

std::map<int, float3> make_id_color_table() {
    const float3 amber{1.f, 0.65f, 0.2f};
    return {
        {0, amber},
        {1, amber},
        {2, amber},
        {3, {1.f, 1.f, 1.f}},
        {4, {0.f, 1.f, 0.f}},
        {5, {0.f, 1.f, 1.f}},
        {6, {0.f, 0.f, 1.f}},
        {7, amber},
        {8, {0.5f, 0.5f, 0.5f}},
        {9, {0.2f, 0.1f, 0.2f}},
        {10, {1.f, 0.75f, 0.8f}},
        {11, {1.f, 0.f, 0.f}},
        {12, {1.f, 1.f, 0.f}},
    };
}

const nlohmann::json& missing_file_marker() {
    // A discarded value differs from JSON null, so a missing file can be told from one that
    // contains null; is_discarded() tests for it.
    static const nlohmann::json marker(nlohmann::json::value_t::discarded);
    return marker;
}

const std::map<uint16_t, resolution>& rectified_resolutions() {
    static const std::map<uint16_t, resolution> table{
        {0, {1920, 1080}}, {1, {1280, 720}}, {2, {640, 480}},  {3, {848, 480}},
        {4, {640, 360}},   {5, {424, 240}},  {6, {320, 240}},  {7, {480, 270}},
        {8, {1280, 800}},  {9, {960, 540}},  {12, {640, 400}}, {13, {576, 576}},
        {14, {720, 720}},  {15, {1152, 1152}},
    };
    return table;
}

resolution rectified_resolution(uint16_t id) {
    const auto& table = rectified_resolutions();
    const auto it = table.find(id);
    // Ids 10 and 11 are gaps in the table; like other unknown ids they yield a value-initialised
    // resolution instead of an error.
    return it == table.end() ? resolution{} : it->second;
}

}  // namespace kv2
