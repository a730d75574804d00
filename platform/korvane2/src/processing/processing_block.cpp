// The processing-block base, user blocks and the frame-making calls.
#include "processing_block.h"

#include "api_export.h"
#include "api_guard.h"
#include "callback_holder.h"
#include "frame_queue.h"
#include "log.h"

namespace kv2sim {

processing_block_impl::processing_block_impl(std::string name) : name_(std::move(name)) {}
processing_block_impl::~processing_block_impl() = default;

// What the base grants to every block; an override adds its own extension and falls back to this,
// as the threshold filter does.
bool processing_block_impl::is_extendable_to(kv2_extension e) const {
    return e == KV2_EXTENSION_OPTIONS || e == KV2_EXTENSION_INFO;
}

// The new output is allocated before the lock is taken. Because o is declared before the lock, it
// is destroyed after the unlock, so the old callback's cleanup runs without output_mutex_ held and
// may itself call into the block.
void processing_block_impl::set_output(std::function<void(frame_ref)> output) {
    auto o = std::make_shared<std::function<void(frame_ref)>>(std::move(output));
    std::lock_guard<std::mutex> lock(output_mutex_);
    output_.swap(o);
    // The earlier output (and its callback) is released here.
}

// The run lock is held for the whole of process(), including the outputs called from it. Other
// threads wait, while the same thread may enter again because the mutex is recursive. The source
// lives on this stack frame, so a processor must not keep its pointer after returning.
void processing_block_impl::invoke(frame_ref frame) {
    std::lock_guard<std::recursive_mutex> lock(run_mutex_);
    kv2_source source{this};
    process(std::move(frame), source);
}

// The output is copied under the lock but called outside it. An output can therefore replace
// itself through set_output() without a deadlock, and the shared pointer keeps the running
// function alive until it returns. A null frame is ignored.
void processing_block_impl::emit(frame_ref frame) {
    std::shared_ptr<std::function<void(frame_ref)>> out;
    {
        std::lock_guard<std::mutex> lock(output_mutex_);
        out = output_;
    }
    if (!frame) return;
    // Done before the hand-over, since the frame is moved away on the next line, and done also
    // when there is no output.
    publish(frame.get());
    if (out && *out) (*out)(std::move(frame));
}

// The holder is shared by all copies of the returned function, so the callback lives as long as
// the last copy. Each call passes the frame's reference on to the callback, which then has to
// release it.
std::function<void(frame_ref)> callback_output(kv2_frame_callback* callback) {
    auto cb = hold_callback(callback);
    return [cb](frame_ref f) { cb->on_frame(f.release_ownership()); };
}

namespace {

// A block whose work is a user's processor callback.
class user_block : public processing_block_impl {
public:
    explicit user_block(std::shared_ptr<kv2_frame_processor_callback> p)
        : processing_block_impl("Custom processing block"), processor_(std::move(p)) {}

protected:
    // The processor receives the frame's reference along with the source. It returns results by
    // calling kv2_synthetic_frame_ready() with that source, which leads back to emit() on this
    // block; a processor that makes no such call yields no output.
    void process(frame_ref frame, kv2_source& source) override {
        processor_->on_frame(frame.release_ownership(), &source);
    }

private:
    std::shared_ptr<kv2_frame_processor_callback> processor_;
};

// The reference stays owned by the handle, so it must not outlive the API call that uses it.
processing_block_impl& block_of(const kv2_processing_block* b) {
    return *require(b, "block").block;
}

// The frame-making calls below use this only as a check of the source; kv2_synthetic_frame_ready()
// also uses the block to publish.
processing_block_impl& source_block(kv2_source* s) {
    auto& src = require(s, "source");
    if (!src.block) throw_invalid_value("source is not valid outside its processing call");
    return *src.block;
}

}  // namespace

}  // namespace kv2sim

using kv2sim::frame_ref;
using kv2sim::require;

extern "C" {

KV2_API kv2_processing_block* kv2_create_processing_block(kv2_frame_processor_callback* processor,
                                                          kv2_error** error) {
    // Taken before the guarded part, so that the callback has an owner also when the call fails.
    auto held = kv2sim::hold_callback(processor);
    KV2_ENTRY(processor);
    return KV2_GUARD(error, nullptr, [&] {
        require(processor, "proc");
        return new kv2_processing_block(std::make_shared<kv2sim::user_block>(std::move(held)));
    });
}

KV2_API void kv2_processing_block_register_simple_option(kv2_processing_block* block, kv2_option option_id, float min,
                                                         float max, float step, float def, kv2_error** error) {
    KV2_ENTRY(block, option_id, min, max, step, def);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& b = kv2sim::block_of(block);
        // Written as a negated range test so that a NaN in any of the three is refused too, since
        // comparisons with NaN are false. A range of 0 to 10 with default 12 is refused; a default
        // equal to a limit is accepted.
        if (!(min <= def && def <= max)) kv2sim::throw_invalid_value("the default must lie between min and max");
        // An option can be registered once per block; a second attempt fails and leaves the first
        // one as it was. This also covers options that a built-in block adds in its constructor.
        if (b.options().supports(option_id))
            kv2sim::throw_invalid_value(std::string("option ") + kv2_option_to_string(option_id) +
                                        " is already registered");
        // The option's name doubles as its description, as the caller supplies none.
        kv2sim::option_info info{option_id, min, max, step, def, kv2_option_to_string(option_id)};
        info.logged = false;
        b.options().add(std::move(info));
    });
}

KV2_API void kv2_start_processing(kv2_processing_block* block, kv2_frame_callback* on_frame, kv2_error** error) {
    // Built first for the same reason as in kv2_create_processing_block(). It is installed only
    // after both arguments are checked, so a failed call leaves the earlier output in place.
    auto output = kv2sim::callback_output(on_frame);
    KV2_ENTRY(block, on_frame);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& b = kv2sim::block_of(block);
        require(on_frame, "on_frame");
        b.set_output(std::move(output));
    });
}

KV2_API void kv2_start_processing_queue(kv2_processing_block* block, kv2_frame_queue* queue, kv2_error** error) {
    KV2_ENTRY(block, queue);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& b = kv2sim::block_of(block);
        auto q = require(queue, "queue").queue;
        // The function captures the queue inside the handle, not the handle itself. It replaces
        // any callback set earlier, as a block has a single output.
        b.set_output([q](frame_ref f) { q->push(std::move(f)); });
    });
}

KV2_API void kv2_process_frame(kv2_processing_block* block, kv2_frame* frame, kv2_error** error) {
    frame_ref f(frame);  // the reference passes to the block, also when the call fails
    KV2_ENTRY(block, frame);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // The block is checked before the frame, so with both null the error names the block. In
        // each failing case f still drops the reference.
        auto& b = kv2sim::block_of(block);
        if (!f) kv2sim::throw_invalid_value("null pointer passed for argument \"frame\"");
        b.invoke(std::move(f));
    });
}

KV2_API void kv2_delete_processing_block(kv2_processing_block* block) {
    KV2_COUNT_CALL();
    // Drops the handle's share of the block; a null handle is allowed, as delete ignores it.
    delete block;
}

KV2_API int kv2_supports_processing_block_info(const kv2_processing_block* block, kv2_camera_info info,
                                               kv2_error** error) {
    KV2_ENTRY(block, info);
    return KV2_GUARD(error, 0, [&] {
        // Called only to check the handle; the answer is the same for every block.
        kv2sim::block_of(block);
        return info == KV2_CAMERA_INFO_NAME ? 1 : 0;
    });
}

KV2_API const char* kv2_get_processing_block_info(const kv2_processing_block* block, kv2_camera_info info,
                                                  kv2_error** error) {
    KV2_ENTRY(block, info);
    return KV2_GUARD(error, nullptr, [&] {
        auto& b = kv2sim::block_of(block);
        if (info != KV2_CAMERA_INFO_NAME)
            kv2sim::throw_invalid_value(std::string("processing block does not support ") +
                                        kv2_camera_info_to_string(info));
        // The pointer leads into the block's own string, which is set at construction and has no
        // setter. It is valid for as long as the block lives, and the caller must not free it.
        return b.name().c_str();
    });
}

KV2_API int kv2_is_processing_block_extendable_to(const kv2_processing_block* block, kv2_extension extension,
                                                  kv2_error** error) {
    KV2_ENTRY(block, extension);
    return KV2_GUARD(error, 0, [&] { return kv2sim::block_of(block).is_extendable_to(extension) ? 1 : 0; });
}

KV2_API kv2_processing_block* kv2_create_colorizer(kv2_error** error) {
    KV2_ENTRY();
    // The handle's base points at the options inside the block, which the handle keeps alive
    // through its shared pointer. The other creating calls work the same way.
    return KV2_GUARD(error, nullptr, [&] { return new kv2_processing_block(kv2sim::make_colorizer()); });
}

KV2_API kv2_processing_block* kv2_create_pointcloud(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return new kv2_processing_block(kv2sim::make_pointcloud()); });
}

KV2_API kv2_processing_block* kv2_create_sync_processing_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return new kv2_processing_block(kv2sim::make_syncer_block()); });
}

KV2_API kv2_processing_block* kv2_create_disparity_transform_block(unsigned char transform_to_disparity,
                                                                   kv2_error** error) {
    KV2_ENTRY(transform_to_disparity);
    return KV2_GUARD(error, nullptr, [&] {
        // Any non-zero value selects the transform to disparity, 0 the opposite direction.
        return new kv2_processing_block(kv2sim::make_disparity_transform(transform_to_disparity != 0));
    });
}

KV2_API kv2_processing_block* kv2_create_rates_printer_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return new kv2_processing_block(kv2sim::make_rates_printer()); });
}

// ---- frames made by processors -----------------------------------------------------

KV2_API kv2_frame* kv2_allocate_composite_frame(kv2_source* source, kv2_frame** frames, int count,
                                                kv2_error** error) {
    // Collected ahead of every check, so that each early exit below releases the references given.
    // A count of 0 or less takes none.
    std::vector<frame_ref> parts;
    if (frames)
        for (int i = 0; i < count; ++i) parts.emplace_back(frames[i]);  // owned from here, also on failure
    KV2_ENTRY(source, frames, count);
    return KV2_GUARD(error, nullptr, [&] {
        kv2sim::source_block(source);
        if (count <= 0) kv2sim::throw_invalid_value("a composite frame needs at least one frame");
        require(frames, "frames");
        // All entries are checked before the composite is made, so one null entry fails the call
        // as a whole.
        for (auto& p : parts)
            if (!p) kv2sim::throw_invalid_value("null frame in a composite");
        return kv2sim::make_composite(std::move(parts)).release_ownership();
    });
}

KV2_API kv2_frame* kv2_allocate_synthetic_video_frame(kv2_source* source, const kv2_stream_profile* new_stream,
                                                      kv2_frame* original, int new_bpp, int new_width,
                                                      int new_height, int new_stride, kv2_extension frame_type,
                                                      kv2_error** error) {
    KV2_ENTRY(source, new_stream, original, new_bpp, new_width, new_height, new_stride, frame_type);
    return KV2_GUARD(error, nullptr, [&] {
        kv2sim::source_block(source);
        auto& p = require(new_stream, "new_stream");
        auto& o = require(original, "original");
        // A positive stride must hold a full row, compared in bits: 640 pixels of 16 bits need
        // 10240 bits, so 1280 bytes is the smallest that passes.
        if (new_width <= 0 || new_height <= 0 || new_bpp <= 0 || new_stride < 0 ||
            (new_stride > 0 && new_stride * 8 < new_width * new_bpp))
            kv2sim::throw_invalid_value("invalid frame size");
        unsigned k = kv2sim::kind::video;
        // A disparity frame carries the depth bit as well, so code that wants plain depth has to
        // exclude disparity explicitly, as the point cloud does.
        if (frame_type == KV2_EXTENSION_DEPTH_FRAME) k |= kv2sim::kind::depth;
        else if (frame_type == KV2_EXTENSION_DISPARITY_FRAME) k |= kv2sim::kind::depth | kv2sim::kind::disparity;
        else if (frame_type != KV2_EXTENSION_VIDEO_FRAME) kv2sim::throw_invalid_value("not a video frame type");
        frame_ref f(kv2sim::new_frame());
        // The header comes first so that the fields set below override whatever it brought along.
        // The original is only read; its reference stays with the caller.
        f->copy_header_from(o);
        // The frame shares ownership of the profile, which must therefore already be held by a
        // shared pointer. The cast is needed because the frame stores a pointer to a non-const
        // profile.
        f->profile = const_cast<kv2_stream_profile&>(p).shared_from_this();
        f->kinds = k;
        f->width = new_width;
        f->height = new_height;
        f->bpp = new_bpp;
        f->stride = new_stride;
        f->data.resize(static_cast<size_t>(new_stride) * new_height);
        return f.release_ownership();
    });
}

KV2_API kv2_frame* kv2_allocate_synthetic_motion_frame(kv2_source* source, const kv2_stream_profile* new_stream,
                                                       kv2_frame* original, kv2_error** error) {
    KV2_ENTRY(source, new_stream, original);
    return KV2_GUARD(error, nullptr, [&] {
        kv2sim::source_block(source);
        auto& p = require(new_stream, "new_stream");
        frame_ref f(kv2sim::new_frame());
        f->copy_header_from(require(original, "original"));
        f->profile = const_cast<kv2_stream_profile&>(p).shared_from_this();
        f->kinds = kv2sim::kind::motion;
        // Room for one reading of three floats, zeroed until the processor fills it in.
        f->data.assign(3 * sizeof(float), 0);
        return f.release_ownership();
    });
}

KV2_API kv2_frame* kv2_allocate_points(kv2_source* source, const kv2_stream_profile* new_stream, kv2_frame* original,
                                       kv2_error** error) {
    KV2_ENTRY(source, new_stream, original);
    return KV2_GUARD(error, nullptr, [&] {
        kv2sim::source_block(source);
        auto& p = require(new_stream, "new_stream");
        auto& o = require(original, "original");
        if (!(o.kinds & kv2sim::kind::video)) kv2sim::throw_invalid_value("points are made from a video frame");
        frame_ref f(kv2sim::new_frame());
        f->copy_header_from(o);
        f->profile = const_cast<kv2_stream_profile&>(p).shared_from_this();
        f->kinds = kv2sim::kind::points;
        f->width = o.width;
        f->height = o.height;
        // Sized like the built-in point cloud's frames, one vertex and one texture coordinate per
        // pixel of the original, but zeroed, since the processor may fill only part of it.
        f->data.assign(static_cast<size_t>(o.width) * o.height * (sizeof(kv2_vertex) + sizeof(kv2_texture_coordinate)), 0);
        return f.release_ownership();
    });
}

KV2_API void kv2_synthetic_frame_ready(kv2_source* source, kv2_frame* frame, kv2_error** error) {
    frame_ref f(frame);  // the reference passes to the library, also when the call fails
    KV2_ENTRY(source, frame);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& b = kv2sim::source_block(source);
        if (!f) kv2sim::throw_invalid_value("null pointer passed for argument \"frame\"");
        // Publishes at once on the calling thread. A processor may do this several times for one
        // input, and the results go out in that order.
        b.emit(std::move(f));
    });
}

}
