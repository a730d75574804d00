/*
 * Mirrors one SDK embedded filter in the viewer: its on/off state, a row for each of its options,
 * and the panel section that lists such filters. The constructor builds the rows, reads the on/off
 * state and then subscribes to option changes. From then on on_options_changed carries outside
 * changes into the rows and into enabled, while enable writes to the filter. The destructor swaps
 * the callback for an empty one, because the first one captures this. draw_embedded_filters draws
 * the rows at once but queues the toggles as deferred work for its caller.
 */
#include "viewer/core/embedded_filter_model.h"

#include "viewer/core/subdevice_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/toasts/notifications_model.h"

#include <sstream>
#include <stdexcept>

namespace kv2 {

namespace {

constexpr kv2_option kEnableOption = KV2_OPTION_EMBEDDED_FILTER_ENABLED;

std::string info_name(const device& dev) {
    if (!dev || !dev.supports(KV2_CAMERA_INFO_NAME)) return {};
    const char* n = dev.get_info(KV2_CAMERA_INFO_NAME);
    // A null from the SDK becomes an empty string, since building a std::string from a null
    // pointer is undefined.
    return n ? n : "";
}

std::string info_name(const std::shared_ptr<sensor>& s) {
    if (!s || !*s || !s->supports(KV2_CAMERA_INFO_NAME)) return {};
    const char* n = s->get_info(KV2_CAMERA_INFO_NAME);
    return n ? n : "";
}

// The numeric payload of a value record.
float payload(const kv2_option_value& v) {
    switch (v.type) {
    case KV2_OPTION_TYPE_INTEGER:
    case KV2_OPTION_TYPE_BOOLEAN:
        return static_cast<float>(v.as_integer);
    case KV2_OPTION_TYPE_FLOAT:
        return v.as_float;
    default:
        return 0;
    }
}

}  // namespace

embedded_filter_model::embedded_filter_model(subdevice_model* model, kv2_embedded_filter_type type,
                                             std::shared_ptr<embedded_filter> f, viewer_state& v, std::string&)
    : viewer(&v), filter(std::move(f)) {
    if (!filter) throw std::invalid_argument("embedded_filter_model: no filter");
    const char* type_name = kv2_embedded_filter_type_to_string(type);
    name = type_name ? type_name : "";

    // Two models for sensors with equal names would otherwise share widget labels, so the object's
    // address tells live ones apart. With a subdevice the label is "##device/sensor/address",
    // without one "##name/_/address", which is why name is set first.
    std::ostringstream unique;
    unique << static_cast<const void*>(this);
    const std::string owner_label = model ? "##" + info_name(model->device) + "/" + info_name(model->sensor) + "/" +
                                                unique.str()
                                          : "##" + name + "/_/" + unique.str();
    build_option_models(owner_label, model);
    enabled = embedded_filter_is_on(filter->get_option(kEnableOption));

    // Subscribing comes last because the callback looks ids up in option_models, which must be
    // filled by then. An exception here is logged if there is a log, and construction still
    // succeeds.
    try {
        filter->on_options_changed([this](const options_list& list) { on_options_changed(list); });
    } catch (const std::exception& e) {
        if (viewer->notifications) viewer->notifications->add_log(e.what(), 2);
    }
}

embedded_filter_model::~embedded_filter_model() {
    // Raised before the callback is replaced, so that an on_options_changed still running stops at
    // its next record.
    destroying.exchange(true);
    try {
        // Once this returns the SDK holds no callback into this model.
        filter->on_options_changed([](const options_list&) {});
    } catch (...) {
        // The device went away: it sends no notifications either.
    }
}

void embedded_filter_model::build_option_models(const std::string& owner_label, subdevice_model* model) {
    std::shared_ptr<options> owner_options = filter;
    const options_list list = filter->get_options_list();
    const int n = list.size();
    for (int i = 0; i < n; ++i) {
        auto value = list.value_at(i);
        const int id = static_cast<int>(value->id);
        // emplace keeps an existing entry, so this erase lets the last record win if an id comes
        // twice. The id is copied out first because value is moved from in the next statement.
        option_models.erase(id);
        option_models.emplace(id, create_option_model(std::move(value), owner_label, model, owner_options,
                                                      model ? &model->options_stale : nullptr));
    }
}

void embedded_filter_model::on_options_changed(const options_list& list) {
    const int n = list.size();
    for (int i = 0; i < n; ++i) {
        if (destroying) return;
        auto value = list.value_at(i);
        if (!value) continue;
        auto it = option_models.find(static_cast<int>(value->id));
        if (it == option_models.end()) continue;
        if (value->id == kEnableOption) enabled = embedded_filter_is_on(payload(*value));
        it->second.on_external_value(value);
    }
}

void embedded_filter_model::draw_options(viewer_state& v, bool update_read_only, bool is_streaming,
                                         std::string& error_message) {
    for (auto& [id, row] : option_models) {
        // The on/off option gets no row here; enable is what writes it.
        if (id == kEnableOption) continue;
        row.draw_option(update_read_only, is_streaming, error_message, v.notifications);
    }
}

void draw_embedded_filters(subdevice_model& model, const std::string& panel_id, viewer_state& viewer,
                           std::string& error_message, std::vector<std::function<void()>>& deferred,
                           bool refresh, const embedded_filter_toggle& draw_toggle) {
    if (model.embedded_filter_models.empty()) return;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
    if (!ImGui::TreeNode(("Embedded-Filters##" + panel_id).c_str())) return;
    const bool update_read_only = model.is_playback() || refresh;
    for (const auto& f : model.embedded_filter_models) {
        if (!f || !f->visible) continue;
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
        // Taken before the tree node moves the cursor, so the deferred toggle can be placed on the
        // header's own line.
        const ImVec2 at = ImGui::GetCursorPos();
        if (draw_toggle) {
            // The deferred call may run after the list has changed, so it shares ownership of the
            // filter.
            std::shared_ptr<embedded_filter_model> keep = f;
            deferred.push_back([draw_toggle, at, keep] { draw_toggle(at, *keep); });
        }
        if (ImGui::TreeNode((f->name + "##" + panel_id).c_str())) {
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
            f->draw_options(viewer, update_read_only, false, error_message);
            ImGui::TreePop();
        }
    }
    ImGui::TreePop();
}

void embedded_filter_model::enable(bool on) {
    filter->set_option(kEnableOption, on ? 1.0f : 0.0f);
    // Reads the state back instead of trusting the request, so enabled shows what the filter
    // reports. If set_option throws, enabled keeps its former value.
    enabled = embedded_filter_is_on(filter->get_option(kEnableOption));
}

}  // namespace kv2
