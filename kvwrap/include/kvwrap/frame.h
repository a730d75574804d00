/*
 * Wraps SDK frame handles in an owning class and builds typed views on top of it. A view is made
 * from a plain frame: it first takes a reference of its own, then asks the SDK whether the frame
 * has the wanted extension, and drops that reference if not. Converting to the wrong kind
 * therefore gives an empty object, which callers detect through the bool conversion, while a
 * failed SDK call throws through error::handle. Composite frames are unpacked by index, search or
 * iteration, and what comes out is again an owning frame that can be turned into a view.
 */
#pragma once
// Frames and their typed views. A kv2::frame owns one SDK reference of a
// frame; copies add a reference and destruction releases it.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>

#include "context.h"
#include "error.h"
#include "stream_profile.h"

namespace kv2 {

struct vertex {
    float x, y, z;
    // Returns the address of x, so the vertex can be passed where three consecutive floats are
    // expected.
    operator const float*() const { return &x; }
};
struct texture_coordinate {
    float u, v;
    operator const float*() const { return &u; }
};
// points and labeled_points reinterpret the SDK's arrays as arrays of these types. With a
// different size, every element after the first would be read from the wrong offset.
static_assert(sizeof(vertex) == sizeof(kv2_vertex), "vertex layout");
static_assert(sizeof(texture_coordinate) == sizeof(kv2_texture_coordinate), "texture coordinate layout");

class frame {
public:
    frame() : frame_ref(nullptr) {}
    // Takes over the reference the caller holds.
    explicit frame(kv2_frame* ref) : frame_ref(ref) {}
    // Emptying the source keeps its destructor from releasing the reference that now belongs to
    // this object.
    frame(frame&& other) noexcept : frame_ref(other.frame_ref) { other.frame_ref = nullptr; }
    // Both frames end up with a reference of their own, and copying an empty frame adds none. If
    // add_ref throws, the destructor does not run for the unfinished object, so a reference that
    // was never added is not released.
    frame(const frame& other) : frame_ref(other.frame_ref) {
        if (frame_ref) add_ref();
    }
    // Taking the parameter by value lets one operator serve copies and moves. After the swap
    // `other` holds the old reference and releases it on return; assigning a frame to itself
    // leaves the count as it was.
    frame& operator=(frame other) {
        std::swap(frame_ref, other.frame_ref);
        return *this;
    }
    ~frame() {
        if (frame_ref) kv2_release_frame(frame_ref);
    }

    void keep() { kv2_keep_frame(frame_ref); }
    explicit operator bool() const { return frame_ref != nullptr; }

    // The pointer carries no ownership, so keep a frame object alive while reading through it.
    const void* get_data() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_data(frame_ref, &e);
        error::handle(e);
        return r;
    }
    int get_data_size() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_data_size(frame_ref, &e);
        error::handle(e);
        return r;
    }
    stream_profile get_profile() const {
        kv2_error* e = nullptr;
        auto s = kv2_get_frame_stream_profile(frame_ref, &e);
        error::handle(e);
        return stream_profile(s);
    }
    // The sensor that produced the frame.
    std::shared_ptr<sensor> get_sensor() const {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_sensor> s(kv2_get_frame_sensor(frame_ref, &e), kv2_delete_sensor);
        error::handle(e);
        return std::make_shared<sensor>(s);
    }
    double get_timestamp() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_timestamp(frame_ref, &e);
        error::handle(e);
        return r;
    }
    kv2_timestamp_domain get_frame_timestamp_domain() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_timestamp_domain(frame_ref, &e);
        error::handle(e);
        return r;
    }
    unsigned long long get_frame_number() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_number(frame_ref, &e);
        error::handle(e);
        return r;
    }
    bool supports_frame_metadata(kv2_frame_metadata_value id) const {
        kv2_error* e = nullptr;
        auto r = kv2_supports_frame_metadata(frame_ref, id, &e);
        error::handle(e);
        return r != 0;
    }
    long long get_frame_metadata(kv2_frame_metadata_value id) const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_metadata(frame_ref, id, &e);
        error::handle(e);
        return r;
    }

    template <class T>
    bool is() const {
        // Builds a temporary T, which empties itself when the extension does not match, and tests
        // what is left. The temporary's reference is gone on return, so this frame is unchanged.
        // An SDK error during the test is thrown, not reported as false.
        T extension(*this);
        return static_cast<bool>(extension);
    }
    template <class T>
    T as() const {
        // A mismatch gives an empty T, not an exception. The result holds its own reference and
        // may outlive this frame.
        return T(*this);
    }

    // Lends the handle without adding a reference: the caller must not release it, and must not
    // use it after the last owner is gone.
    kv2_frame* get() const { return frame_ref; }

protected:
    void add_ref() const {
        kv2_error* e = nullptr;
        kv2_frame_add_ref(frame_ref, &e);
        error::handle(e);
    }
    void reset() {
        if (frame_ref) kv2_release_frame(frame_ref);
        frame_ref = nullptr;
    }
    // Hands the reference to the caller; the frame becomes empty.
    kv2_frame* release_reference() {
        kv2_frame* f = frame_ref;
        // Cleared so that the destructor does not release what the caller now owns.
        frame_ref = nullptr;
        return f;
    }
    // Drops the reference unless the frame is of `extension`; a test that
    // fails with an error throws it instead.
    void keep_if_extendable_to(kv2_extension extension) {
        // An empty frame stays empty; the SDK is not asked about a null handle.
        if (!frame_ref) return;
        kv2_error* e = nullptr;
        // A zero answer counts as "no" only when no error was set. On an error the reference stays
        // in place and handle throws; the view's constructor is then abandoned, and the finished
        // frame base releases the reference in its own destructor.
        if (kv2_is_frame_extendable_to(frame_ref, extension, &e) == 0 && !e) reset();
        error::handle(e);
    }

    // Handing a frame to the SDK goes through the protected release_reference, which frame_queue,
    // frame_source and processing_block call on frames they were given.
    friend class frame_queue;
    friend class frame_source;
    friend class processing_block;
    friend class filter;

private:
    kv2_frame* frame_ref;
};

class video_frame : public frame {
public:
    video_frame(const frame& f) : frame(f) { keep_if_extendable_to(KV2_EXTENSION_VIDEO_FRAME); }

    int get_width() const { return query(kv2_get_frame_width); }
    int get_height() const { return query(kv2_get_frame_height); }
    int get_stride_in_bytes() const { return query(kv2_get_frame_stride_in_bytes); }
    int get_bits_per_pixel() const { return query(kv2_get_frame_bits_per_pixel); }
    // Whole bytes only, since the division is integral: 24 bits give 3 and 16 give 2, while 12
    // would give 1.
    int get_bytes_per_pixel() const { return get_bits_per_pixel() / 8; }

private:
    // Shared body of the integer getters above. It accepts any C function with this signature and
    // adds the error check.
    int query(int (*call)(const kv2_frame*, kv2_error**)) const {
        kv2_error* e = nullptr;
        int r = call(get(), &e);
        error::handle(e);
        return r;
    }
};

class depth_frame : public video_frame {
public:
    depth_frame(const frame& f) : video_frame(f) {
        // The test below uses the handle of `f` directly, so an empty source has to leave before
        // it.
        if (!f) return;
        kv2_error* e = nullptr;
        // Tested on the source frame, also when the video part is already empty.
        if (kv2_is_frame_extendable_to(f.get(), KV2_EXTENSION_DEPTH_FRAME, &e) == 0 && !e) reset();
        error::handle(e);
    }
    float get_distance(int x, int y) const {
        kv2_error* e = nullptr;
        auto r = kv2_depth_frame_get_distance(get(), x, y, &e);
        error::handle(e);
        return r;
    }
    float get_units() const {
        kv2_error* e = nullptr;
        auto r = kv2_depth_frame_get_units(get(), &e);
        error::handle(e);
        return r;
    }
};

class motion_frame : public frame {
public:
    motion_frame(const frame& f) : frame(f) { keep_if_extendable_to(KV2_EXTENSION_MOTION_FRAME); }
    kv2_vector get_motion_data() const {
        kv2_vector v{};
        // Copies sizeof(kv2_vector) bytes out of the frame, so the returned value no longer
        // depends on the frame's lifetime. The frame's data must be at least that long.
        std::memcpy(&v, get_data(), sizeof v);
        return v;
    }
};

class pose_frame : public frame {
public:
    pose_frame(const frame& f) : frame(f) { keep_if_extendable_to(KV2_EXTENSION_POSE_FRAME); }
    kv2_pose get_pose_data() const {
        kv2_pose pose{};
        kv2_error* e = nullptr;
        kv2_pose_frame_get_pose_data(get(), &pose, &e);
        error::handle(e);
        return pose;
    }
};

class points : public frame {
public:
    points() : frame(), _size(0) {}
    points(const frame& f) : frame(f), _size(0) {
        keep_if_extendable_to(KV2_EXTENSION_POINTS);
        if (get()) {
            kv2_error* e = nullptr;
            auto count = kv2_get_frame_points_count(get(), &e);
            error::handle(e);
            // Read once here and cached. A default-constructed object, or one whose source was not
            // a points frame, keeps the 0 from the initialiser list.
            _size = static_cast<size_t>(count);
        }
    }
    // The array has size() elements and is not owned by the caller.
    const vertex* get_vertices() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_vertices(get(), &e);
        error::handle(e);
        return reinterpret_cast<const vertex*>(r);
    }
    const texture_coordinate* get_texture_coordinates() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_texture_coordinates(get(), &e);
        error::handle(e);
        return reinterpret_cast<const texture_coordinate*>(r);
    }
    size_t size() const { return _size; }

private:
    size_t _size;
};

class labeled_points : public frame {
public:
    labeled_points(const frame& f) : frame(f) {
        keep_if_extendable_to(KV2_EXTENSION_LABELED_POINTS);
        if (get()) {
            kv2_error* e = nullptr;
            auto count = kv2_get_frame_labeled_points_count(get(), &e);
            error::handle(e);
            // Stays at its initial 0 when the conversion left the frame empty.
            _size = static_cast<size_t>(count);
        }
    }
    const vertex* get_vertices() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_labeled_vertices(get(), &e);
        error::handle(e);
        return reinterpret_cast<const vertex*>(r);
    }
    const uint8_t* get_labels() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_labels(get(), &e);
        error::handle(e);
        return r;
    }
    int get_width() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_labeled_points_width(get(), &e);
        error::handle(e);
        return r;
    }
    int get_height() const {
        kv2_error* e = nullptr;
        auto r = kv2_get_frame_labeled_points_height(get(), &e);
        error::handle(e);
        return r;
    }
    size_t size() const { return _size; }

private:
    size_t _size = 0;
};

class frameset : public frame {
public:
    frameset() : _size(0) {}
    frameset(const frame& f) : frame(f), _size(0) {
        keep_if_extendable_to(KV2_EXTENSION_COMPOSITE_FRAME);
        if (get()) {
            kv2_error* e = nullptr;
            auto count = kv2_embedded_frames_count(get(), &e);
            error::handle(e);
            // The count fixes the range that operator[], the searches and the iterators use. It
            // remains 0 for a frame that is not composite, so loops over such a frameset do
            // nothing.
            _size = static_cast<size_t>(count);
        }
    }

    size_t size() const { return _size; }

    frame operator[](size_t index) const {
        // With two embedded frames, indexes 0 and 1 pass and 2 throws; an empty frameset rejects
        // every index.
        if (index >= _size) throw error("Requested index is out of range!");
        kv2_error* e = nullptr;
        // The extracted frame is owned from the start, so it is released again if handle throws.
        frame f(kv2_extract_frame(get(), static_cast<int>(index), &e));
        error::handle(e);
        return f;
    }

    // The first frame of a stream (and format), or an empty frame.
    frame first_or_default(kv2_stream s, kv2_format f = KV2_FORMAT_ANY) const {
        for (size_t i = 0; i < _size; ++i) {
            // A frame that does not match is released at the end of its pass through the loop.
            frame fr = (*this)[i];
            auto p = fr.get_profile();
            // KV2_FORMAT_ANY works as a wildcard on the requested side, so by default the stream
            // type alone decides.
            if (p.stream_type() == s && (f == KV2_FORMAT_ANY || p.format() == f)) return fr;
        }
        return frame();
    }
    frame first(kv2_stream s, kv2_format f = KV2_FORMAT_ANY) const {
        frame fr = first_or_default(s, f);
        if (!fr) throw error("Frame of requested stream type was not found!");
        return fr;
    }
    // Only a depth stream in Z16 qualifies; with another format the result is an empty
    // depth_frame. The colour getter below accepts any format.
    depth_frame get_depth_frame() const { return depth_frame(first_or_default(KV2_STREAM_DEPTH, KV2_FORMAT_Z16)); }
    video_frame get_color_frame() const { return video_frame(first_or_default(KV2_STREAM_COLOR)); }
    // The infrared frame of an index (0: the first of any index).
    video_frame get_infrared_frame(int index = 0) const {
        for (size_t i = 0; i < _size; ++i) {
            frame fr = (*this)[i];
            auto p = fr.get_profile();
            // With infrared frames of index 1 and 2 in the set, a request for 2 skips the first,
            // while a request for 0 returns whichever comes first.
            if (p.stream_type() == KV2_STREAM_INFRARED && (index == 0 || p.stream_index() == index))
                return video_frame(fr);
        }
        return video_frame(frame());
    }

    // Keeps a bare pointer to the frameset, which must outlive the iterator. Frames are returned
    // by value, hence `reference` is a plain frame.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = frame;
        using difference_type = std::ptrdiff_t;
        using pointer = frame*;
        using reference = frame;

        iterator(const frameset* owner, size_t index = 0) : _index(index), _owner(owner) {}
        iterator& operator++() {
            ++_index;
            return *this;
        }
        bool operator==(const iterator& o) const { return _index == o._index && _owner == o._owner; }
        bool operator!=(const iterator& o) const { return !(*this == o); }
        // Extracts the frame anew on each dereference, and throws at the end position because
        // operator[] checks the index.
        frame operator*() const { return (*_owner)[_index]; }

    private:
        size_t _index;
        const frameset* _owner;
    };
    iterator begin() const { return iterator(this); }
    iterator end() const { return iterator(this, _size); }

private:
    size_t _size;
};

}  // namespace kv2
