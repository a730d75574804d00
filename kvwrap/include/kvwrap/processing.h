/*
 * Runs frames through SDK processing blocks and collects what they produce. Handlers are wrapped
 * in heap-allocated callback objects that the SDK calls and finally releases; a frame_queue is
 * itself such a handler, which is how filter and syncer receive their block's output. A filter
 * pushes one frame in and polls its queue for the result, while a syncer separates feeding from
 * fetching. Frame references change hands at these boundaries: a wrapper gives its own reference
 * away or adds one for the SDK, so that no reference is released twice.
 */
#pragma once
// Processing blocks, the callback adaptors through which the SDK calls back,
// frame queues, filters, the frame source and the colouriser and point cloud.
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "context.h"
#include "error.h"
#include "frame.h"

namespace kv2 {

// Receives each frame the SDK hands over and passes it to a handler (a
// callable taking a kv2::frame, such as a frame queue).
template <class T>
class frame_callback : public kv2_frame_callback {
public:
    explicit frame_callback(T on_frame) : on_frame_function(std::move(on_frame)) {}
    // The temporary frame takes over the reference in `fref`. It is released once the handler is
    // done, unless the handler moved or copied the frame elsewhere.
    void on_frame(kv2_frame* fref) override { on_frame_function(frame{fref}); }
    // The object deletes itself, so it must be created with new and must not be touched after
    // release.
    void release() override { delete this; }

private:
    T on_frame_function;
};

// The body needs frame_callback, so sensor::start can only be instantiated where this header is
// included.
template <class T>
void sensor::start(T callback) const {
    kv2_error* e = nullptr;
    kv2_start_cpp(_sensor.get(), new frame_callback<T>(std::move(callback)), &e);
    error::handle(e);
}

// What a processing function uses to build and publish frames; valid only
// during one call of the function.
class frame_source {
public:
    // Stores a bare pointer that this class does not free. With copying deleted, a processing
    // function cannot keep a copy beyond its call.
    explicit frame_source(kv2_source* source) : _source(source) {}
    frame_source(const frame_source&) = delete;
    frame_source& operator=(const frame_source&) = delete;

    // A frameset of `frames` in order; their references move into it.
    frame allocate_composite_frame(std::vector<frame> frames) const {
        std::vector<kv2_frame*> refs(frames.size(), nullptr);
        // `frames` is the function's own vector: frames the caller copied in keep their other
        // references, while those held here go to the SDK. Each element is empty afterwards, so
        // destroying the vector releases nothing. An empty frame becomes a null entry and keeps
        // its position.
        for (size_t i = 0; i < frames.size(); ++i) refs[i] = frames[i].release_reference();
        kv2_error* e = nullptr;
        frame result(kv2_allocate_composite_frame(_source, refs.data(), static_cast<int>(refs.size()), &e));
        error::handle(e);
        return result;
    }
    frame allocate_video_frame(const stream_profile& profile, const frame& original, int new_bpp, int new_width,
                               int new_height, int new_stride, kv2_extension frame_type = KV2_EXTENSION_VIDEO_FRAME) const {
        kv2_error* e = nullptr;
        // The new frame is owned by `result` before the error check, and is returned with that
        // single reference.
        frame result(kv2_allocate_synthetic_video_frame(_source, profile.get(), original.get(), new_bpp, new_width,
                                                        new_height, new_stride, frame_type, &e));
        error::handle(e);
        return result;
    }
    frame allocate_points(const stream_profile& profile, const frame& original) const {
        kv2_error* e = nullptr;
        frame result(kv2_allocate_points(_source, profile.get(), original.get(), &e));
        error::handle(e);
        return result;
    }
    // Publishes `result` as the block's output.
    void frame_ready(frame result) const {
        kv2_error* e = nullptr;
        // The added reference is the one handed to the SDK in the next call; `result` still
        // releases its own when the function ends.
        kv2_frame_add_ref(result.get(), &e);
        error::handle(e);
        e = nullptr;
        kv2_synthetic_frame_ready(_source, result.get(), &e);
        error::handle(e);
    }

private:
    kv2_source* _source;
};

// The adaptor through which the SDK runs a processing function.
template <class T>
class frame_processor_callback : public kv2_frame_processor_callback {
public:
    explicit frame_processor_callback(T on_frame) : on_frame_function(std::move(on_frame)) {}
    // Both wrappers live on the stack for this one call, which is why the source must not be kept.
    // `frm` takes over the incoming reference and drops it on return, so a function that wants the
    // frame longer has to copy it. Whatever the function returns is ignored; output leaves only
    // through src.frame_ready.
    void on_frame(kv2_frame* f, kv2_source* source) override {
        frame_source src(source);
        frame frm(f);
        on_frame_function(frm, src);
    }
    void release() override { delete this; }

private:
    T on_frame_function;
};

// A handle to an SDK queue. Copies share the same queue through _queue, so a copy given to a
// callback fills the queue that the original reads from.
class frame_queue {
public:
    explicit frame_queue(unsigned int capacity, bool keep_frames = false) : _capacity(capacity), _keep(keep_frames) {
        kv2_error* e = nullptr;
        _queue = std::shared_ptr<kv2_frame_queue>(kv2_create_frame_queue(static_cast<int>(capacity), &e),
                                                  kv2_delete_frame_queue);
        error::handle(e);
    }
    frame_queue() : frame_queue(1) {}

    // The frame's reference passes to the queue.
    void enqueue(frame f) const {
        // Must come before the next line, which empties `f`.
        if (_keep) f.keep();
        kv2_enqueue_frame(f.release_reference(), _queue.get());
    }
    // Makes the queue usable as a handler for frame_callback, and so for processing_block::start
    // and sensor::start.
    void operator()(frame f) const { enqueue(std::move(f)); }

    // Takes a frame without waiting: true when one was there.
    template <class T>
    bool poll_for_frame(T* output) const {
        kv2_error* e = nullptr;
        kv2_frame* ref = nullptr;
        auto res = kv2_poll_for_frame(_queue.get(), &ref, &e);
        frame taken(ref);
        error::handle(e);
        // True means that a frame was taken, not that it was of kind T. If T is frameset and a
        // single frame was queued, `*output` becomes an empty frameset, the frame is used up and
        // the call still returns true. With no frame, `*output` is left alone.
        if (res) *output = T(taken);
        return res > 0;
    }
    // Waits up to `timeout_ms` for a frame: true when one came.
    template <class T>
    bool try_wait_for_frame(T* output, unsigned int timeout_ms = 5000) const {
        kv2_error* e = nullptr;
        kv2_frame* ref = nullptr;
        auto res = kv2_try_wait_for_frame(_queue.get(), timeout_ms, &ref, &e);
        // Owned before the error check, as in poll_for_frame, so nothing stays unreleased if
        // handle throws.
        frame taken(ref);
        error::handle(e);
        if (res) *output = T(taken);
        return res > 0;
    }
    // Waits up to `timeout_ms`; throws when no frame came.
    frame wait_for_frame(unsigned int timeout_ms = 5000) const {
        kv2_error* e = nullptr;
        frame f(kv2_wait_for_frame(_queue.get(), timeout_ms, &e));
        error::handle(e);
        return f;
    }

    size_t capacity() const { return _capacity; }
    bool keep_frames() const { return _keep; }
    const std::shared_ptr<kv2_frame_queue>& get() const { return _queue; }

private:
    std::shared_ptr<kv2_frame_queue> _queue;
    size_t _capacity;
    bool _keep;
};

// Pairs the shared block with the options base, whose _options pointer refers to the same SDK
// object and does not own it; _block is what keeps that object alive.
class processing_block : public options {
public:
    using options::supports;

    // The base is initialised before _block, so block.get() is read while `block` still holds the
    // pointer and the move comes after it.
    explicit processing_block(std::shared_ptr<kv2_processing_block> block)
        : options(reinterpret_cast<kv2_options*>(block.get())), _block(std::move(block)) {}

    // A block whose work is `processing_function`, a callable taking a
    // kv2::frame and a kv2::frame_source&.
    template <class S, class = std::enable_if_t<!std::is_base_of<processing_block, std::decay_t<S>>::value &&
                                                !std::is_same<std::decay_t<S>, std::shared_ptr<kv2_processing_block>>::value>>
    explicit processing_block(S processing_function) : options(nullptr) {
        // The constraint on S excludes blocks and block handles. Without it, constructing a
        // processing_block from a filter would choose this template as the exact match and treat
        // the filter as a processing function.
        kv2_error* e = nullptr;
        _block = std::shared_ptr<kv2_processing_block>(
            kv2_create_processing_block(new frame_processor_callback<S>(std::move(processing_function)), &e),
            kv2_delete_processing_block);
        // The base was built with a null pointer because the block did not exist yet; option calls
        // depend on this assignment.
        _options = reinterpret_cast<kv2_options*>(_block.get());
        error::handle(e);
    }
    processing_block(const processing_block&) = default;
    processing_block& operator=(const processing_block&) = default;
    ~processing_block() override = default;

    // The block's output goes to `on_frame` (a callable taking a kv2::frame).
    template <class S>
    void start(S on_frame) {
        // The callback stores its own copy of `on_frame`. A plain functor's later changes are
        // therefore not seen by the caller's object, whereas a frame_queue copy still shares its
        // queue.
        kv2_error* e = nullptr;
        kv2_start_processing(_block.get(), new frame_callback<S>(on_frame), &e);
        error::handle(e);
    }
    template <class S>
    S& operator>>(S& on_frame) {
        // Returns the caller's object, not the stored copy, so a further block can be chained with
        // another >>.
        start(on_frame);
        return on_frame;
    }

    // Hands the frame's reference to the block.
    void invoke(frame f) const {
        // `f` is already empty when the SDK gets the pointer, so an exception from handle does not
        // release the reference a second time.
        kv2_frame* ptr = f.release_reference();
        kv2_error* e = nullptr;
        kv2_process_frame(_block.get(), ptr, &e);
        error::handle(e);
    }

    void register_simple_option(kv2_option option_id, float min, float max, float step, float def) const {
        kv2_error* e = nullptr;
        kv2_processing_block_register_simple_option(_block.get(), option_id, min, max, step, def, &e);
        error::handle(e);
    }

    // Declaring `supports` here would hide the inherited overloads; the using-declaration at the
    // top of the class keeps them callable.
    bool supports(kv2_camera_info info) const {
        kv2_error* e = nullptr;
        auto r = kv2_supports_processing_block_info(_block.get(), info, &e);
        error::handle(e);
        return r > 0;
    }
    const char* get_info(kv2_camera_info info) const {
        kv2_error* e = nullptr;
        auto r = kv2_get_processing_block_info(_block.get(), info, &e);
        error::handle(e);
        return r;
    }

    std::shared_ptr<kv2_processing_block> get() const { return _block; }

protected:
    std::shared_ptr<kv2_processing_block> _block;
};

class filter_interface {
public:
    virtual frame process(frame f) const = 0;
    virtual ~filter_interface() = default;
};

// A processing block with its own queue: one process() call, one result.
class filter : public processing_block, public filter_interface {
public:
    explicit filter(std::shared_ptr<kv2_processing_block> block, int queue_size = 1)
        : processing_block(std::move(block)), _queue(static_cast<unsigned>(queue_size)) {
        // Runs after the base and _queue are both built. start stores a copy of the queue, and
        // since copies share the SDK queue, the block's output appears in _queue.
        start(_queue);
    }
    template <class S, class = std::enable_if_t<!std::is_base_of<processing_block, std::decay_t<S>>::value &&
                                                !std::is_same<std::decay_t<S>, std::shared_ptr<kv2_processing_block>>::value>>
    filter(S processing_function, int queue_size)
        : processing_block(std::move(processing_function)), _queue(static_cast<unsigned>(queue_size)) {
        start(_queue);
    }

    // An empty frame is passed on as a null handle without adding a reference. For a real frame
    // the added reference goes to the block, and `f` releases its own on return.
    frame process(frame f) const override {
        kv2_error* e = nullptr;
        if (f) {
            kv2_frame_add_ref(f.get(), &e);
            error::handle(e);
        }
        e = nullptr;
        kv2_process_frame(_block.get(), f.get(), &e);
        error::handle(e);
        frame result;
        // Polls without waiting, so the output must be in the queue by the time kv2_process_frame
        // returns. A processing function that publishes nothing for a frame ends in this
        // exception.
        if (!_queue.poll_for_frame(&result))
            throw std::runtime_error("Error occured during execution of the processing block! See the log for more info");
        return result;
    }

    const frame_queue& get_queue() const { return _queue; }

protected:
    frame_queue _queue;
};

// create is static because it runs before the base class exists: its result is the argument of the
// filter constructor. The other ready-made filters below follow the same pattern.
class colorizer : public filter {
public:
    colorizer() : filter(create(), 1) {}
    // With a colour scheme (option 31).
    explicit colorizer(float color_scheme) : colorizer() { set_option(KV2_OPTION_COLOR_SCHEME, color_scheme); }
    // The returned frame converts implicitly to video_frame, which would be empty if the block's
    // output were not a video frame.
    video_frame colorize(frame depth) const { return process(std::move(depth)); }

private:
    static std::shared_ptr<kv2_processing_block> create() {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_processing_block> block(kv2_create_colorizer(&e), kv2_delete_processing_block);
        error::handle(e);
        return block;
    }
};

class pointcloud : public filter {
public:
    pointcloud() : filter(create(), 1) {}

    // The points of a depth frame (taken from a frameset result when needed).
    points calculate(frame depth) const {
        const filter_interface& f = *this;
        auto res = f.process(std::move(depth));
        // A result that is itself a points frame is returned at once. Otherwise it is tried as a
        // frameset and its first points frame is returned; a result with neither throws.
        if (res.is<points>()) return points(res);
        if (auto set = res.as<frameset>()) {
            for (auto part : set)
                if (part.is<points>()) return points(part);
        }
        throw std::runtime_error("Error occured during execution of the processing block! See the log for more info");
    }

    // Makes the block texture the next point clouds from `mapped`'s stream.
    void map_to(frame mapped) {
        // The profile has to be read before the last line moves `mapped` away. The three options
        // name its stream type, format and index, and are set before the frame itself goes through
        // the block.
        set_option(KV2_OPTION_STREAM_FILTER, static_cast<float>(mapped.get_profile().stream_type()));
        set_option(KV2_OPTION_STREAM_FORMAT_FILTER, static_cast<float>(mapped.get_profile().format()));
        set_option(KV2_OPTION_STREAM_INDEX_FILTER, static_cast<float>(mapped.get_profile().stream_index()));
        // The output is discarded, but process still throws if the block produced none.
        process(std::move(mapped));
    }

private:
    static std::shared_ptr<kv2_processing_block> create() {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_processing_block> block(kv2_create_pointcloud(&e), kv2_delete_processing_block);
        error::handle(e);
        return block;
    }
};

// Copies share both the block and the result queue, so one copy may feed frames while another
// fetches framesets.
class syncer {
public:
    explicit syncer(int queue_size = 1) : _results(static_cast<unsigned>(queue_size)) {
        kv2_error* e = nullptr;
        _block = std::make_shared<processing_block>(
            std::shared_ptr<kv2_processing_block>(kv2_create_sync_processing_block(&e), kv2_delete_processing_block));
        error::handle(e);
        // The block gets a copy of _results that shares its SDK queue, as in filter.
        _block->start(_results);
    }
    // Only feeds the block and does not look for a result. Framesets are fetched separately with
    // the poll and wait methods, which convert the queued frame to a frameset.
    void operator()(frame f) const { _block->invoke(std::move(f)); }
    bool poll_for_frames(frameset* fs) const { return _results.poll_for_frame(fs); }
    bool try_wait_for_frames(frameset* fs, unsigned int timeout_ms = 5000) const {
        return _results.try_wait_for_frame(fs, timeout_ms);
    }
    frameset wait_for_frames(unsigned int timeout_ms = 5000) const { return frameset(_results.wait_for_frame(timeout_ms)); }

private:
    std::shared_ptr<processing_block> _block;
    frame_queue _results;
};

// Depth to disparity (`transform_to_disparity`) or back.
class disparity_transform : public filter {
public:
    explicit disparity_transform(bool transform_to_disparity = true) : filter(create(transform_to_disparity), 1) {}

private:
    static std::shared_ptr<kv2_processing_block> create(bool to_disparity) {
        kv2_error* e = nullptr;
        // The C call takes the direction as a byte: true is passed as 1 and false as 0.
        std::shared_ptr<kv2_processing_block> block(
            kv2_create_disparity_transform_block(static_cast<unsigned char>(to_disparity), &e),
            kv2_delete_processing_block);
        error::handle(e);
        return block;
    }
};

}  // namespace kv2
