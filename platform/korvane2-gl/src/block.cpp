/*
 * Ties each processor to its SDK block and maps block handles back to processors. make_block hands
 * the processor to the SDK, lets it declare its options and only then registers it; find_processor
 * serves later lookups, and release() removes the entry and deletes the object. The map holds
 * plain pointers and owns nothing, and one mutex guards it.
 */
#include "block.h"

#include <map>
#include <mutex>

namespace kv2gl {

namespace {

struct registry {
    std::mutex mutex;
    std::map<kv2_processing_block*, block_processor*> blocks;
};

registry& blocks() {
    static registry r;
    return r;
}

}  // namespace

// The inner scope drops the registry lock before the delete, so destructors run without it.
// Erasing is a no-op for a block that was never registered, as when register_options() threw.
void block_processor::release() {
    {
        registry& r = blocks();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.blocks.erase(block_);
    }
    delete this;
}

void block_processor::set_matrix(kv2_gl_matrix_type, const float*) {
    throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "the block is not a renderer");
}

float block_processor::option(int id) const {
    return call([&](kv2_error** e) {
        return kv2_get_option(reinterpret_cast<const kv2_options*>(block_), static_cast<kv2_option>(id), e);
    });
}

void block_processor::set_option(int id, float value) const {
    call([&](kv2_error** e) {
        kv2_set_option(reinterpret_cast<const kv2_options*>(block_), static_cast<kv2_option>(id), value, e);
    });
}

void block_processor::declare_option(int id, float min, float max, float step, float def) const {
    call([&](kv2_error** e) {
        kv2_processing_block_register_simple_option(block_, static_cast<kv2_option>(id), min, max, step, def, e);
    });
}

kv2_processing_block* make_block(std::unique_ptr<block_processor> processor) {
    // Kept because processor.release() below empties the unique_ptr.
    block_processor* p = processor.get();
    // The block owns the processor from here on and releases it when deleted.
    kv2_processing_block* block =
        call([&](kv2_error** e) { return kv2_create_processing_block(processor.release(), e); });
    // Has to precede register_options(), since declare_option passes block_ to the SDK.
    p->block_ = block;
    try {
        p->register_options();
    } catch (...) {
        kv2_delete_processing_block(block);
        throw;
    }
    registry& r = blocks();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.blocks[block] = p;
    return block;
}

block_processor& find_processor(kv2_processing_block* block) {
    registry& r = blocks();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.blocks.find(block);
    if (it == r.blocks.end())
        throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE, "not a block of korvane2-gl");
    // The reference is used after the lock is gone, so the block must stay alive until the caller
    // is done with it.
    return *it->second;
}

}  // namespace kv2gl
