// The model of one host-side processing block of a sensor: its name, its
// enabled flag, one option row per option, the call that runs it on a frame,
// and the settings keys under which its state persists.
#pragma once

#include "viewer/core/option_model.h"

#include <kvwrap/kvwrap.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv2 {

class subdevice_model;
class viewer_state;

class processing_block_model {
public:
    // Restores the block's stored options and enabled flag (keys under
    // `full_name`), then builds its option rows. SDK errors are thrown.
    processing_block_model(subdevice_model* owner, const std::string& name, std::shared_ptr<processing_block> block,
                           std::function<frame(frame)> invoker, std::string& error_message, bool enabled = true);
    virtual ~processing_block_model();
    processing_block_model(const processing_block_model&) = delete;
    processing_block_model& operator=(const processing_block_model&) = delete;

    virtual void on_enable_changed(bool) {}

    void enable(bool on);
    bool is_enabled() const { return enabled.load(); }
    // Runs the block on a frame (post-processing worker thread).
    frame invoke(frame f) const { return invoker(std::move(f)); }
    const std::string& get_name() const { return name; }

    void populate_options(const std::string& owner_label, subdevice_model* model, std::string& error_message);
    // Draws the option rows in id order, without the ones the viewer skips.
    void draw_options(viewer_state& viewer, bool update_read_only, bool is_streaming, std::string& error_message);
    void save_to_config_file();

    bool visible = true;
    // Written on the UI thread, read by the post-processing worker.
    std::atomic<bool> enabled;
    std::shared_ptr<processing_block> block;
    std::map<int, option_model> options;
    std::string name;
    std::string full_name;
    std::function<frame(frame)> invoker;
    subdevice_model* owner;

private:
    void init(std::string& error_message, bool enabled_by_default);
};

// A block of the program's own with a name and an enable hook.
class post_processing_filter : public filter {
public:
    post_processing_filter(std::string name, std::shared_ptr<kv2_processing_block> block)
        : filter(std::move(block), 1), name_(std::move(name)) {}
    const std::string& get_name() const { return name_; }
    virtual void start(subdevice_model& model) = 0;
    virtual void on_processing_block_enable(bool on) = 0;

private:
    std::string name_;
};

// A processing block model over a post_processing_filter: switching it on or
// off reaches the filter's enable hook.
class post_processing_block_model : public processing_block_model {
public:
    using processing_block_model::processing_block_model;
    // Throws std::runtime_error when the block is not a post_processing_filter.
    void on_enable_changed(bool on) override;
};

// The process-wide factories of post-processing filters (none registered in
// this program).
class post_processing_filters_list {
public:
    using factory = std::function<std::shared_ptr<post_processing_filter>()>;
    static std::vector<factory>& get();
};

// Writes the stored option values under `key_base` that lie in range to the
// block, and returns the stored key_base + ".enabled" flag, else `def`.
bool restore_processing_block(const std::string& key_base, std::shared_ptr<processing_block> block, bool def);
// Stores every supported option of the block and the enabled flag.
void save_processing_block(const std::string& key_base, std::shared_ptr<processing_block> block, bool enabled);

}  // namespace kv2
