// The processor behind every block of this library, and the registry that
// finds a renderer's processor from its block handle.
#pragma once

#include "sdk.h"

#include <korvane2/kv2_gl.h>

#include <memory>

namespace kv2gl {

class block_processor : public kv2_frame_processor_callback {
public:
    ~block_processor() override = default;
    void on_frame(kv2_frame* frame, kv2_source* source) override { process(frame_ref(frame), source); }
    void release() override;

    // Handles one frame; publishes what it makes through `source`.
    virtual void process(frame_ref frame, kv2_source* source) = 0;
    // Only renderers take matrices.
    virtual void set_matrix(kv2_gl_matrix_type type, const float* m);
    // Declares the block's options once the block exists.
    virtual void register_options() {}

    kv2_processing_block* block() const { return block_; }
    float option(int id) const;
    void set_option(int id, float value) const;

protected:
    void declare_option(int id, float min, float max, float step, float def) const;

private:
    friend kv2_processing_block* make_block(std::unique_ptr<block_processor> processor);
    kv2_processing_block* block_ = nullptr;
};

// Creates the SDK block around `processor` and registers it.
kv2_processing_block* make_block(std::unique_ptr<block_processor> processor);

// The processor of a block made here, or a failure.
block_processor& find_processor(kv2_processing_block* block);

std::unique_ptr<block_processor> make_uploader();
std::unique_ptr<block_processor> make_pointcloud();
std::unique_ptr<block_processor> make_pointcloud_renderer();
std::unique_ptr<block_processor> make_camera_renderer();

}  // namespace kv2gl
