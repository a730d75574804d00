#pragma once
// Processing blocks: frames in through invoke(), results out through the
// block's output. The built-in blocks and user blocks (a processor callback)
// share this base.
#include <korvane2/kv2_types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "frame.h"
#include "live_counters.h"
#include "option_set.h"

namespace kv2sim {

class processing_block_impl;

}  // namespace kv2sim

// What a processor uses to make and publish frames during one call.
struct kv2_source {
    kv2sim::processing_block_impl* block;
};

namespace kv2sim {

class processing_block_impl {
public:
    explicit processing_block_impl(std::string name);
    virtual ~processing_block_impl();
    processing_block_impl(const processing_block_impl&) = delete;
    processing_block_impl& operator=(const processing_block_impl&) = delete;

    option_set& options() { return options_; }
    const std::string& name() const { return name_; }
    virtual bool is_extendable_to(kv2_extension e) const;

    // Where results go; a block without an output drops them.
    void set_output(std::function<void(frame_ref)> output);
    // Runs the block on one frame, on the caller's thread; results reach the
    // output before it returns.
    void invoke(frame_ref frame);
    // Publishes one result.
    void emit(frame_ref frame);

protected:
    virtual void process(frame_ref frame, kv2_source& source) = 0;
    option_set options_;

private:
    std::string name_;
    std::recursive_mutex run_mutex_;  // one frame at a time; a block may feed itself
    std::mutex output_mutex_;
    std::shared_ptr<std::function<void(frame_ref)>> output_;
};

// An output that hands each result to a user's frame callback.
std::function<void(frame_ref)> callback_output(kv2_frame_callback* callback);

std::shared_ptr<processing_block_impl> make_colorizer();
std::shared_ptr<processing_block_impl> make_pointcloud();
std::shared_ptr<processing_block_impl> make_syncer_block();
std::shared_ptr<processing_block_impl> make_disparity_transform(bool to_disparity);
std::shared_ptr<processing_block_impl> make_rates_printer();

}  // namespace kv2sim

struct kv2_processing_block : kv2_options, kv2sim::counted<KV2_TEST_HANDLE_PROCESSING_BLOCK> {
    explicit kv2_processing_block(std::shared_ptr<kv2sim::processing_block_impl> b)
        : kv2_options(&b->options()), block(std::move(b)) {}
    std::shared_ptr<kv2sim::processing_block_impl> block;
};
