// The C++ core's members: frame holders, exceptions, option and camera
// information containers, frame sources and processing blocks.
#include "api_export.h"

#include <korvane2/kv2_core.hpp>

#include <cstdlib>

namespace kvutils {
// Cancels the subscription held so far before taking over the other one, so one object stands for
// at most one registration. The operator is noexcept, so an old cancel function that throws ends
// the process.
subscription& subscription::operator=(subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        _cancel = std::move(other._cancel);
        // A moved-from std::function may still hold a target. Clearing it keeps `other` from
        // cancelling what now belongs to this object.
        other._cancel = nullptr;
    }
    return *this;
}

void subscription::cancel() {
    // The function is moved out and the member cleared before the call, so a cancel that re-enters
    // this object, or a second one later, finds nothing to do.
    auto cancel = std::move(_cancel);
    _cancel = nullptr;
    if (cancel) cancel();
}
}  // namespace kvutils

namespace libkorvane {

frame_interface::~frame_interface() = default;

// ---- frame_holder
frame_holder::frame_holder() : frame(nullptr) {}
// Takes over a reference the caller already owns and adds none, while the destructor releases one.
// A pointer that is only borrowed must go through acquire() instead, or the frame is released once
// too often.
frame_holder::frame_holder(frame_interface* f) : frame(f) {}
frame_holder::frame_holder(frame_holder&& other) noexcept : frame(other.frame) { other.frame = nullptr; }
frame_holder& frame_holder::operator=(frame_holder&& other) noexcept {
    if (this != &other) {
        // The frame held so far is released before its pointer is overwritten. Without the self
        // test above, this would drop the very frame being moved.
        reset();
        frame = other.frame;
        other.frame = nullptr;
    }
    return *this;
}
frame_holder::~frame_holder() { reset(); }
// Adds a reference for the new holder, so the caller keeps its own. A null pointer gives an empty
// holder.
frame_holder frame_holder::acquire(frame_interface* f) {
    if (f) f->acquire();
    return frame_holder(f);
}
// Gives a second holder of the same frame, with a reference of its own. The contents are shared,
// and an empty holder clones to an empty one.
frame_holder frame_holder::clone() const { return acquire(frame); }
void frame_holder::reset() {
    if (frame) {
        frame->release();
        frame = nullptr;
    }
}
// Lends the pointer without a reference: it may be used only as long as this or some other holder
// keeps the frame.
frame_holder::operator frame_interface*() const { return frame; }
frame_interface* frame_holder::operator->() const { return frame; }
frame_holder::operator bool() const { return frame != nullptr; }

// ---- exceptions
libkorvane_exception::libkorvane_exception(std::string msg) : _msg(std::move(msg)) {}
libkorvane_exception::~libkorvane_exception() = default;
const char* libkorvane_exception::what() const noexcept { return _msg.c_str(); }

recoverable_exception::recoverable_exception(std::string msg, kv2_exception_type type)
    : libkorvane_exception(std::move(msg)), _exception_type(type) {}
recoverable_exception::recoverable_exception(const recoverable_exception& other) = default;
recoverable_exception::recoverable_exception(recoverable_exception&& other) noexcept = default;
recoverable_exception& recoverable_exception::operator=(const recoverable_exception& other) = default;
recoverable_exception& recoverable_exception::operator=(recoverable_exception&& other) noexcept = default;
recoverable_exception::~recoverable_exception() = default;
kv2_exception_type recoverable_exception::get_exception_type() const noexcept { return _exception_type; }

// ---- recordable
template <class T> recordable<T>::recordable() = default;
template <class T> recordable<T>::recordable(const recordable&) = default;
// Copies nothing and leaves the target as it was.
template <class T> recordable<T>& recordable<T>::operator=(const recordable&) { return *this; }
template <class T> recordable<T>::~recordable() = default;
// The members of recordable are defined in this source file, so each type other sources use it
// with must be instantiated here, or they fail to link.
template class recordable<option>;
template class recordable<options_interface>;
template class recordable<info_interface>;

extension_snapshot::~extension_snapshot() = default;

option_range& option_range::operator=(const option_range& other) = default;
option_range& option_range::operator=(option_range&& other) noexcept = default;

// ---- option
namespace {
// A fixed copy of an option's state at one moment.
class option_snapshot final : public option {
public:
    // Reads everything once, so later changes of the source do not show here. The description is
    // copied into a string of its own, with null turned into empty text, since a std::string must
    // not be built from null.
    explicit option_snapshot(const option& from)
        : _value(from.query()), _range(from.get_range()), _enabled(from.is_enabled()),
          _description(from.get_description() ? from.get_description() : "") {}
    // Changes this copy alone, without a range check. The option it was taken from is not touched.
    void set(float value) override { _value = value; }
    float query() const override { return _value; }
    option_range get_range() const override { return _range; }
    bool is_enabled() const override { return _enabled; }
    const char* get_description() const override { return _description.c_str(); }

private:
    float _value;
    option_range _range;
    bool _enabled;
    std::string _description;
};
}  // namespace

option::option() = default;
option::option(const option&) = default;
option& option::operator=(const option&) { return *this; }
option::~option() = default;
const char* option::get_value_description(float) const { return nullptr; }
bool option::is_read_only() const { return false; }

// std::to_string writes six decimals, so 0.5 reads "0.500000". Option types that want another form
// override this together with set_value() and get_value_type().
std::string option::get_value() const {
    std::string text = std::to_string(query());
    return text;
}

// Parses the whole text as one number and hands it to set(). The range is not checked here, so
// that is left to the set() of the concrete option.
void option::set_value(const std::string& json) {
    const char* begin = json.c_str();
    char* end = nullptr;
    float v = std::strtof(begin, &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    // After a number only white space may follow: "12.5 " gives 12.5, while "12abc" stops at the
    // "a" and throws.
    if (end == begin || !end || *end != '\0')
        throw recoverable_exception("option value is not a number: " + json, KV2_EXCEPTION_TYPE_INVALID_VALUE);
    set(v);
}

std::string option::get_value_type() const { return "float"; }

// The snapshot is detached: it holds the values read now and has no link back to this option.
void option::create_snapshot(std::shared_ptr<option>& snapshot) const { snapshot = std::make_shared<option_snapshot>(*this); }
void option::enable_recording(std::function<void(const option&)>) {}

options_interface::~options_interface() = default;
info_interface::~info_interface() = default;

// ---- options_container
options_container::options_container() : _recording_function([](const options_interface&) {}) {}
// Copies the table of handlers, not the options: both containers point to the same option objects,
// so a value set through one is seen through the other.
options_container::options_container(const options_container& other)
    : options_interface(other), extension_snapshot(other), _supported(other._supported), _options(other._options),
      _recording_function(other._recording_function) {}
options_container::options_container(options_container&& other) noexcept
    : _supported(std::move(other._supported)), _options(std::move(other._options)),
      _recording_function(std::move(other._recording_function)) {}
options_container& options_container::operator=(const options_container& other) {
    if (this != &other) {
        _supported = other._supported;
        _options = other._options;
        _recording_function = other._recording_function;
    }
    return *this;
}
options_container& options_container::operator=(options_container&& other) noexcept {
    if (this != &other) {
        _supported = std::move(other._supported);
        _options = std::move(other._options);
        _recording_function = std::move(other._recording_function);
    }
    return *this;
}
options_container::~options_container() = default;

// An option counts as supported only while it has a handler that reports itself enabled, so the
// answer can change without any registration.
bool options_container::supports_option(kv2_option id) const {
    auto it = _options.find(id);
    return it != _options.end() && it->second && it->second->is_enabled();
}

option& options_container::get_option(kv2_option id) {
    // The const reference selects the const overload; called on *this directly, this overload
    // would pick itself and recurse without end. Casting const away is sound because the handlers
    // point to non-const options.
    const options_interface& self = *this;
    return const_cast<option&>(self.get_option(id));
}

// Throws for an id with no handler. Unlike supports_option(), it does not ask whether the option
// is enabled, so a disabled one can still be reached here.
const option& options_container::get_option(kv2_option id) const {
    auto it = _options.find(id);
    if (it == _options.end() || !it->second)
        throw recoverable_exception(std::string("Device does not support option ") + get_option_name(id),
                                    KV2_EXCEPTION_TYPE_INVALID_VALUE);
    return *it->second;
}

// The lookup for callers that want no exception: an unknown id gives null, and a disabled option
// is returned like any other.
std::shared_ptr<option> options_container::get_option_handler(kv2_option id) const {
    auto it = _options.find(id);
    return it == _options.end() ? nullptr : it->second;
}

std::shared_ptr<option> options_container::get_option_handler(kv2_option id) {
    return static_cast<const options_container*>(this)->get_option_handler(id);
}

// Walks _supported rather than the map, so the ids come out in the order they were first
// registered, leaving out those disabled at the moment.
std::vector<kv2_option> options_container::get_supported_options() const {
    std::vector<kv2_option> out;
    for (kv2_option id : _supported)
        if (supports_option(id)) out.push_back(id);
    return out;
}

const char* options_container::get_option_name(kv2_option id) const { return kv2_option_to_string(id); }

kvutils::subscription options_container::register_options_changed_callback(
    std::function<void(const std::vector<kv2_option>&)>) {
    return {};
}

// Merges: ids known to both take the other's handler, new ids are appended, and ids only this
// container has stay. A null or differently typed snapshot, or this object itself, changes
// nothing.
void options_container::update(std::shared_ptr<extension_snapshot> ext) {
    auto other = std::dynamic_pointer_cast<options_container>(ext);
    if (!other || other.get() == this) return;
    for (kv2_option id : other->_supported) {
        auto opt = other->_options[id];
        // The test must come before the assignment below, because operator[] inserts the id and it
        // would then never reach _supported.
        if (!_options.count(id)) _supported.push_back(id);
        _options[id] = opt;
    }
}

// A shallow copy, as made by the copy constructor: the set of options is fixed, but their values
// stay shared with this container.
void options_container::create_snapshot(std::shared_ptr<options_interface>& snapshot) const {
    snapshot = std::make_shared<options_container>(*this);
}

// Replaces the earlier recording function. It must be callable, since register_option() calls it
// without a test; the default constructor installs one that does nothing for that reason.
void options_container::enable_recording(std::function<void(const options_interface&)> recording_action) {
    _recording_function = std::move(recording_action);
}

// Registering an id again replaces its handler but keeps its place in the order. The recording
// function runs last, so it sees the container with the new option in it.
void options_container::register_option(kv2_option id, std::shared_ptr<option> opt) {
    if (!_options.count(id)) _supported.push_back(id);
    _options[id] = std::move(opt);
    _recording_function(*this);
}

// ---- info_container
info_container::info_container() = default;
info_container::info_container(const info_container& other)
    : info_interface(other), recordable<info_interface>(other), extension_snapshot(other), _camera_info(other._camera_info) {}
info_container::info_container(info_container&& other) noexcept : _camera_info(std::move(other._camera_info)) {}
info_container& info_container::operator=(const info_container& other) {
    if (this != &other) _camera_info = other._camera_info;
    return *this;
}
info_container& info_container::operator=(info_container&& other) noexcept {
    if (this != &other) _camera_info = std::move(other._camera_info);
    return *this;
}
info_container::~info_container() = default;

// Returns a reference into the map, not a copy: a later register_info() for the same id changes
// the text behind it, and an update() may end its life.
const std::string& info_container::get_info(kv2_camera_info info) const {
    auto it = _camera_info.find(info);
    if (it == _camera_info.end())
        throw recoverable_exception(std::string("Selected camera info is not supported: ") + kv2_camera_info_to_string(info),
                                    KV2_EXCEPTION_TYPE_INVALID_VALUE);
    return it->second;
}

bool info_container::supports_info(kv2_camera_info info) const { return _camera_info.count(info) != 0; }

void info_container::register_info(kv2_camera_info info, const std::string& value) { _camera_info[info] = value; }

// Replaces all entries, unlike options_container::update(), which merges: an id missing from the
// snapshot is gone afterwards.
void info_container::update(std::shared_ptr<extension_snapshot> ext) {
    auto other = std::dynamic_pointer_cast<info_container>(ext);
    if (other && other.get() != this) _camera_info = other->_camera_info;
}

void info_container::create_snapshot(std::shared_ptr<info_interface>& snapshot) const {
    snapshot = std::make_shared<info_container>(*this);
}

void info_container::enable_recording(std::function<void(const info_interface&)>) {}

// ---- callbacks and frame sources
frame_callback::~frame_callback() = default;
synthetic_source_interface::~synthetic_source_interface() = default;
frame_processor_callback::~frame_processor_callback() = default;
processing_block_interface::~processing_block_interface() = default;

frame_source::frame_source(int max_publish_list_size) : _max_publish_list_size(max_publish_list_size) {}
frame_source::~frame_source() { flush(); }

void frame_source::flush() {
    // Declared before the lock, so it is destroyed after it: the waiting frames are released with
    // the mutex already free.
    std::vector<frame_holder> dropped;
    std::lock_guard<std::mutex> lock(_mutex);
    dropped.swap(_pending);
}

// A smaller limit does not trim frames already waiting. The next frame that has to be queued does
// that.
void frame_source::set_max_publish_list_size(int size) { _max_publish_list_size.store(size); }
int frame_source::get_max_publish_list_size() const { return _max_publish_list_size.load(); }

// Frames that arrived while there was no callback are handed to the new one on this thread, oldest
// first. Setting null leaves them waiting and makes later frames queue too.
void frame_source::set_callback(std::shared_ptr<frame_callback> callback) {
    std::vector<frame_holder> waiting;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _callback = callback;
        if (callback) waiting.swap(_pending);
    }
    // Runs without the lock, so the callback may call back into this source. With a null callback
    // the list is empty, so the pointer is not used.
    for (auto& f : waiting) callback->on_frame(std::move(f));
}

// Delivers a frame on the calling thread, or queues it while no callback is set. An empty holder
// is ignored.
void frame_source::invoke_callback(frame_holder f) {
    if (!f) return;
    std::shared_ptr<frame_callback> callback;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The copied pointer keeps the callback alive through the call below, even if another
        // thread replaces it meanwhile.
        callback = _callback;
        if (!callback) {
            // A limit of zero or less drops the frame. Otherwise the oldest make room: with a
            // limit of 16 and 16 waiting, one goes and the new frame is the 16th again.
            const int limit = _max_publish_list_size.load();
            if (limit <= 0) return;
            while (static_cast<int>(_pending.size()) >= limit) _pending.erase(_pending.begin());
            _pending.push_back(std::move(f));
            return;
        }
    }
    callback->on_frame(std::move(f));
}

std::size_t frame_source::pending() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _pending.size();
}

// ---- processing blocks
namespace {
// Passes results of a processing callback on to the block's frame source. It keeps a plain
// reference, so it must not be used after the block that owns the source is gone.
class source_publisher final : public synthetic_source_interface {
public:
    explicit source_publisher(frame_source& source) : _source(source) {}
    void frame_ready(frame_holder result) override { _source.invoke_callback(std::move(result)); }

private:
    frame_source& _source;
};
}  // namespace

// Up to 16 results wait in the source until an output callback is set; beyond that the oldest are
// dropped.
processing_block::processing_block(const std::string& name)
    : _source(16), _synthetic_source(std::make_shared<source_publisher>(_source)) {
    register_info(KV2_CAMERA_INFO_NAME, name);
}

processing_block::~processing_block() { _source.flush(); }

void processing_block::set_processing_callback(std::shared_ptr<frame_processor_callback> callback) {
    std::lock_guard<std::mutex> lock(_mutex);
    _callback = std::move(callback);
}

void processing_block::set_output_callback(std::shared_ptr<frame_callback> callback) {
    _source.set_callback(std::move(callback));
}

// The mutex is held for the whole call, so frames are processed one at a time. The output callback
// usually runs inside it too, so neither callback may call invoke() or set_processing_callback()
// on this same block: the mutex is not recursive. Without a processing callback the frame is
// dropped.
void processing_block::invoke(frame_holder frame) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_callback) _callback->on_frame(std::move(frame), *_synthetic_source);
}

synthetic_source_interface& processing_block::get_source() { return *_synthetic_source; }

namespace {
class generic_callback final : public frame_processor_callback {
public:
    explicit generic_callback(std::function<void(frame_holder, synthetic_source_interface&)> fn) : _fn(std::move(fn)) {}
    void on_frame(frame_holder f, synthetic_source_interface& source) override { _fn(std::move(f), source); }

private:
    std::function<void(frame_holder, synthetic_source_interface&)> _fn;
};
}  // namespace

generic_processing_block::generic_processing_block(const std::string& name) : processing_block(name) {
    // Only stored here and run from invoke(), so the virtual calls inside reach the derived
    // class's versions, which they would not during construction. It captures `this`, so the block
    // must stay at its address.
    set_processing_callback(std::make_shared<generic_callback>([this](frame_holder f, synthetic_source_interface& source) {
        std::vector<frame_holder> results;
        if (should_process(f)) {
            frame_holder r = process_frame(_source, f);
            if (r) results.push_back(std::move(r));
        }
        // The input is given away only now, after process_frame() has read it. If no result was
        // made, it is what prepare_output() passes on.
        frame_holder out = prepare_output(_source, std::move(f), std::move(results));
        if (out) source.frame_ready(std::move(out));
    }));
}

generic_processing_block::~generic_processing_block() { _source.flush(); }

// Sends the first result, or the input when there is none. A filter whose process_frame() returns
// an empty holder therefore lets the frame through unchanged; to drop it, this method must be
// overridden.
frame_holder generic_processing_block::prepare_output(const frame_source&, frame_holder input,
                                                      std::vector<frame_holder> results) {
    if (results.empty()) return input;
    return std::move(results.front());
}

stream_filter_processing_block::stream_filter_processing_block(const std::string& name) : generic_processing_block(name) {}
stream_filter_processing_block::~stream_filter_processing_block() { _source.flush(); }
// Accepts every frame that is not empty; override it to choose by stream or format.
bool stream_filter_processing_block::should_process(const frame_holder& frame) { return static_cast<bool>(frame); }

functional_processing_block::functional_processing_block(const std::string& name, transform fn)
    : stream_filter_processing_block(name), _transform(std::make_shared<const transform>(std::move(fn))),
      _name(std::make_shared<const std::string>(name)) {}
functional_processing_block::~functional_processing_block() = default;
// An empty transform makes the block pass its input through. A transform that returns an empty
// holder has the same effect, by way of prepare_output().
frame_holder functional_processing_block::process_frame(const frame_source&, const frame_holder& f) {
    return (*_transform) ? (*_transform)(f) : f.clone();
}

identity_processing_block::identity_processing_block() : stream_filter_processing_block("Identity Processing Block") {}
identity_processing_block::~identity_processing_block() = default;
// The input is only lent as a const reference, so the result is a new reference to the same frame.
frame_holder identity_processing_block::process_frame(const frame_source&, const frame_holder& f) { return f.clone(); }

}  // namespace libkorvane
