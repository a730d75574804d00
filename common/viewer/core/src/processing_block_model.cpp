/*
 * Holds the viewer's model of one SDK processing block, whose on/off state and option values
 * outlast the session in the config file. Construction runs init, which builds the key base,
 * restores the stored state into the block and only then creates the option rows. Saving and
 * restoring are free functions that build the same keys, so a change to the key format in one must
 * be made in the other. Drawing works on the rows, while switching goes through enable, which lets
 * a derived model pass the state on to its filter.
 */
#include "viewer/core/processing_block_model.h"

#include "viewer/core/subdevice_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/toasts/notifications_model.h"

#include <core/config_file.h>

#include <sstream>
#include <stdexcept>

namespace kv2 {

namespace {

// A missing device or name gives an empty text, which init still puts into the key: with both
// names empty it reads "viewer_model.post_processing..." plus the block name.
std::string name_of(const device& dev) {
    if (!dev || !dev.supports(KV2_CAMERA_INFO_NAME)) return {};
    const char* n = dev.get_info(KV2_CAMERA_INFO_NAME);
    return n ? n : "";
}

std::string name_of(const std::shared_ptr<sensor>& s) {
    if (!s || !*s || !s->supports(KV2_CAMERA_INFO_NAME)) return {};
    const char* n = s->get_info(KV2_CAMERA_INFO_NAME);
    return n ? n : "";
}

std::string address_text(const void* p) {
    std::ostringstream os;
    os << p;
    return os.str();
}

std::string option_name(const processing_block& block, kv2_option id) {
    const char* n = block.get_option_name(id);
    return n ? n : "";
}

}  // namespace

processing_block_model::processing_block_model(subdevice_model* owner_model, const std::string& block_name,
                                               std::shared_ptr<processing_block> sdk_block,
                                               std::function<frame(frame)> run, std::string& error_message,
                                               bool enabled_by_default)
    : enabled(enabled_by_default),
      block(std::move(sdk_block)),
      name(block_name),
      invoker(std::move(run)),
      owner(owner_model) {
    init(error_message, enabled_by_default);
}

void processing_block_model::init(std::string& error_message, bool enabled_by_default) {
    if (!block) throw std::invalid_argument("processing_block_model: no block");
    const std::string device_name = owner ? name_of(owner->device) : name;
    const std::string sensor_name = owner ? name_of(owner->sensor) : "_";
    const std::string owner_label = "##" + device_name + "/" + sensor_name + "/" + address_text(this);
    // Must precede the restore, which looks for its keys below full_name. Without an owner the
    // bare block name is the key base, so such blocks with the same name share their stored
    // values.
    full_name = owner ? "viewer_model.post_processing." + device_name + "." + sensor_name + "." + name : name;
    enabled = restore_processing_block(full_name, block, enabled_by_default);
    populate_options(owner_label, owner, error_message);
}

processing_block_model::~processing_block_model() = default;

void processing_block_model::enable(bool on) {
    enabled = on;
    on_enable_changed(on);
}

void processing_block_model::populate_options(const std::string& owner_label, subdevice_model* model,
                                              std::string&) {
    std::shared_ptr<kv2::options> owner_options = block;
    const options_list list = get_options_list(block->options_handle());
    const int n = list.size();
    for (int i = 0; i < n; ++i) {
        auto value = list.value_at(i);
        const int id = static_cast<int>(value->id);
        // emplace leaves an existing entry alone, so the old row is erased first to let a second
        // call replace it.
        options.erase(id);
        options.emplace(id, create_option_model(std::move(value), owner_label, model, owner_options,
                                                model ? &model->options_stale : nullptr));
    }
}

void processing_block_model::draw_options(viewer_state& viewer, bool update_read_only, bool is_streaming,
                                          std::string& error_message) {
    for (auto& [id, row] : options) {
        if (viewer.skipped_options.count(id)) continue;
        if (id == KV2_OPTION_HISTOGRAM_EQUALIZATION_ENABLED || id == KV2_OPTION_MIN_DISTANCE ||
            id == KV2_OPTION_MAX_DISTANCE)
            row.refresh(error_message, viewer.notifications);
        row.draw_option(update_read_only, is_streaming, error_message, viewer.notifications);
    }
}

void processing_block_model::save_to_config_file() { save_processing_block(full_name, block, enabled); }

void post_processing_block_model::on_enable_changed(bool on) {
    auto* f = dynamic_cast<post_processing_filter*>(block.get());
    if (!f) throw std::runtime_error("filter is not of type post_processing_filter!");
    f->on_processing_block_enable(on);
}

std::vector<post_processing_filters_list::factory>& post_processing_filters_list::get() {
    // Built at the first call, so filters can be registered from static initialisers in other
    // files whatever order those run in.
    static std::vector<factory> factories;
    return factories;
}

bool restore_processing_block(const std::string& key_base, std::shared_ptr<processing_block> block, bool def) {
    auto& settings = config_file::instance();
    for (kv2_option id : block->get_supported_options()) {
        // The try stands inside the loop, so an option that fails does not keep the later ones
        // from being restored. A value that is absent, not a number or outside the block's current
        // range is skipped.
        try {
            const std::string key = key_base + "." + option_name(*block, id);
            if (!settings.contains(key)) continue;
            std::istringstream text(settings.get(key).str());
            float v = 0;
            if (!(text >> v)) continue;
            float min = 0, max = 0, step = 0, d = 0;
            block->get_option_range(id, min, max, step, d);
            if (min <= v && v <= max) block->set_option(id, v);
        } catch (...) {
            // A stored value the block refuses leaves the block's own.
        }
    }
    const std::string key = key_base + ".enabled";
    if (!settings.contains(key)) return def;
    std::istringstream text(settings.get(key).str());
    bool on = false;
    // Without boolalpha a stream reads only 0 and 1 as bool, so a stored "true" or "2" ends up
    // here as false, not as def.
    if (!(text >> on)) return false;
    return on;
}

void save_processing_block(const std::string& key_base, std::shared_ptr<processing_block> block, bool enabled) {
    auto& settings = config_file::instance();
    for (kv2_option id : block->get_supported_options()) {
        std::ostringstream v;
        // A stream writes six significant digits by default, so 0.1234567 is stored as 0.123457.
        v << block->get_option(id);
        settings.set(key_base + "." + option_name(*block, id), v.str());
    }
    settings.set(key_base + ".enabled", enabled ? std::string("1") : std::string("0"));
}

}  // namespace kv2
