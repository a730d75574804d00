#pragma once
// The SDK library's C++ core: frames, options, camera information,
// exceptions and processing blocks (namespace libkorvane). The library
// exports these classes' members and tables.
#include <korvane2/kv2_types.h>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvutils {
// A subscription's handle; cancels on destruction. An empty one cancels nothing.
class KV2_API subscription {
public:
    subscription() = default;
    explicit subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    subscription(subscription&& other) noexcept : _cancel(std::move(other._cancel)) { other._cancel = nullptr; }
    subscription& operator=(subscription&& other) noexcept;
    subscription(const subscription&) = delete;
    subscription& operator=(const subscription&) = delete;
    ~subscription() { cancel(); }
    void cancel();
    bool active() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};
}  // namespace kvutils

namespace libkorvane {

// A reference-counted frame.
class KV2_API frame_interface {
public:
    virtual ~frame_interface();
    virtual void acquire() = 0;
    virtual void release() = 0;
};

// Owns one reference on a frame.
class KV2_API frame_holder {
public:
    frame_holder();
    explicit frame_holder(frame_interface* f);  // takes over a reference, takes none
    frame_holder(frame_holder&& other) noexcept;
    frame_holder& operator=(frame_holder&& other) noexcept;
    frame_holder(const frame_holder&) = delete;
    frame_holder& operator=(const frame_holder&) = delete;
    ~frame_holder();

    static frame_holder acquire(frame_interface* f);  // takes a reference on f
    frame_holder clone() const;
    void reset();
    operator frame_interface*() const;
    frame_interface* operator->() const;
    explicit operator bool() const;

private:
    frame_interface* frame;
};

class KV2_API libkorvane_exception : public std::exception {
public:
    explicit libkorvane_exception(std::string msg);
    libkorvane_exception(const libkorvane_exception&) = default;
    libkorvane_exception(libkorvane_exception&&) noexcept = default;
    libkorvane_exception& operator=(const libkorvane_exception&) = default;
    libkorvane_exception& operator=(libkorvane_exception&&) noexcept = default;
    ~libkorvane_exception() override;
    const char* what() const noexcept override;
    virtual kv2_exception_type get_exception_type() const noexcept = 0;

private:
    std::string _msg;
};

class KV2_API recoverable_exception : public libkorvane_exception {
public:
    recoverable_exception(std::string msg, kv2_exception_type type);
    recoverable_exception(const recoverable_exception& other);
    recoverable_exception(recoverable_exception&& other) noexcept;
    recoverable_exception& operator=(const recoverable_exception& other);
    recoverable_exception& operator=(recoverable_exception&& other) noexcept;
    ~recoverable_exception() override;
    kv2_exception_type get_exception_type() const noexcept override;

private:
    kv2_exception_type _exception_type;
};

// Something that can hand out a snapshot of itself and report changes.
template <class T>
class recordable {
public:
    recordable();
    recordable(const recordable&);
    recordable& operator=(const recordable&);
    virtual ~recordable();
    virtual void create_snapshot(std::shared_ptr<T>& snapshot) const = 0;
    virtual void enable_recording(std::function<void(const T&)> recording_action) = 0;
};

// A snapshot that can be refreshed from another of its kind.
class KV2_API extension_snapshot {
public:
    virtual ~extension_snapshot();
    virtual void update(std::shared_ptr<extension_snapshot> ext) = 0;
};

struct KV2_API option_range {
    float min;
    float max;
    float step;
    float def;
    option_range() = default;
    option_range(float lo, float hi, float st, float d) : min(lo), max(hi), step(st), def(d) {}
    option_range(const option_range&) = default;
    option_range(option_range&&) = default;
    option_range& operator=(const option_range& other);
    option_range& operator=(option_range&& other) noexcept;
};

class option;
extern template class KV2_API recordable<option>;

class KV2_API option : public recordable<option> {
public:
    option();
    option(const option&);
    option& operator=(const option&);
    ~option() override;

    virtual void set(float value) = 0;
    virtual float query() const = 0;
    virtual option_range get_range() const = 0;
    virtual bool is_enabled() const = 0;
    virtual const char* get_description() const = 0;
    virtual const char* get_value_description(float value) const;
    virtual bool is_read_only() const;

    // The value as JSON text (a number) and its type's name.
    virtual std::string get_value() const;
    virtual void set_value(const std::string& json);
    virtual std::string get_value_type() const;

    void create_snapshot(std::shared_ptr<option>& snapshot) const override;
    void enable_recording(std::function<void(const option&)> recording_action) override;
};

class options_interface;
extern template class KV2_API recordable<options_interface>;

class KV2_API options_interface : public recordable<options_interface> {
public:
    ~options_interface() override;
    virtual option& get_option(kv2_option id) = 0;
    virtual const option& get_option(kv2_option id) const = 0;
    virtual bool supports_option(kv2_option id) const = 0;
    virtual std::vector<kv2_option> get_supported_options() const = 0;
    virtual const char* get_option_name(kv2_option id) const = 0;
    virtual kvutils::subscription register_options_changed_callback(std::function<void(const std::vector<kv2_option>&)> cb) = 0;
};

class KV2_API info_interface {
public:
    virtual ~info_interface();
    virtual const std::string& get_info(kv2_camera_info info) const = 0;
    virtual bool supports_info(kv2_camera_info info) const = 0;
};

class KV2_API options_container : public extension_snapshot, public virtual options_interface {
public:
    options_container();
    options_container(const options_container& other);
    options_container(options_container&& other) noexcept;
    options_container& operator=(const options_container& other);
    options_container& operator=(options_container&& other) noexcept;
    ~options_container() override;

    bool supports_option(kv2_option id) const override;
    option& get_option(kv2_option id) override;
    const option& get_option(kv2_option id) const override;
    std::shared_ptr<option> get_option_handler(kv2_option id);
    std::shared_ptr<option> get_option_handler(kv2_option id) const;
    std::vector<kv2_option> get_supported_options() const override;
    const char* get_option_name(kv2_option id) const override;
    kvutils::subscription register_options_changed_callback(std::function<void(const std::vector<kv2_option>&)> cb) override;

    void update(std::shared_ptr<extension_snapshot> ext) override;
    void create_snapshot(std::shared_ptr<options_interface>& snapshot) const override;
    void enable_recording(std::function<void(const options_interface&)> recording_action) override;

protected:
    void register_option(kv2_option id, std::shared_ptr<option> opt);

private:
    std::vector<kv2_option> _supported;
    std::map<kv2_option, std::shared_ptr<option>> _options;
    std::function<void(const options_interface&)> _recording_function;
};

extern template class KV2_API recordable<info_interface>;

class KV2_API info_container : public extension_snapshot, public virtual info_interface, public virtual recordable<info_interface> {
public:
    info_container();
    info_container(const info_container& other);
    info_container(info_container&& other) noexcept;
    info_container& operator=(const info_container& other);
    info_container& operator=(info_container&& other) noexcept;
    ~info_container() override;

    const std::string& get_info(kv2_camera_info info) const override;
    bool supports_info(kv2_camera_info info) const override;
    void register_info(kv2_camera_info info, const std::string& value);

    void update(std::shared_ptr<extension_snapshot> ext) override;
    void create_snapshot(std::shared_ptr<info_interface>& snapshot) const override;
    void enable_recording(std::function<void(const info_interface&)> recording_action) override;

private:
    std::map<kv2_camera_info, std::string> _camera_info;
};

class KV2_API frame_callback {
public:
    virtual ~frame_callback();
    virtual void on_frame(frame_holder f) = 0;
};

// Where a processing block publishes its results.
class KV2_API synthetic_source_interface {
public:
    virtual ~synthetic_source_interface();
    virtual void frame_ready(frame_holder result) = 0;
};

class KV2_API frame_processor_callback {
public:
    virtual ~frame_processor_callback();
    virtual void on_frame(frame_holder f, synthetic_source_interface& source) = 0;
};

// Publishes frames to one output callback; frames published while no callback
// is set wait in a list of at most the maximum publish-list size.
class KV2_API frame_source {
public:
    explicit frame_source(int max_publish_list_size = 16);
    frame_source(const frame_source&) = delete;
    frame_source& operator=(const frame_source&) = delete;
    virtual ~frame_source();

    void flush();
    void set_max_publish_list_size(int size);
    int get_max_publish_list_size() const;
    void set_callback(std::shared_ptr<frame_callback> callback);
    void invoke_callback(frame_holder f);
    std::size_t pending() const;

private:
    mutable std::mutex _mutex;
    std::shared_ptr<frame_callback> _callback;
    std::vector<frame_holder> _pending;
    std::atomic<int> _max_publish_list_size;
};

class KV2_API processing_block_interface {
public:
    virtual ~processing_block_interface();
    virtual void set_processing_callback(std::shared_ptr<frame_processor_callback> callback) = 0;
    virtual void set_output_callback(std::shared_ptr<frame_callback> callback) = 0;
    virtual void invoke(frame_holder frame) = 0;
    virtual synthetic_source_interface& get_source() = 0;
};

class KV2_API processing_block : public processing_block_interface, public options_container, public info_container {
public:
    explicit processing_block(const std::string& name);
    ~processing_block() override;

    void set_processing_callback(std::shared_ptr<frame_processor_callback> callback) override;
    void set_output_callback(std::shared_ptr<frame_callback> callback) override;
    void invoke(frame_holder frame) override;
    synthetic_source_interface& get_source() override;

protected:
    frame_source _source;
    std::mutex _mutex;
    std::shared_ptr<frame_processor_callback> _callback;
    std::shared_ptr<synthetic_source_interface> _synthetic_source;
};

// A block that turns each input frame into a result and publishes it.
class KV2_API generic_processing_block : public processing_block {
public:
    explicit generic_processing_block(const std::string& name);
    ~generic_processing_block() override;

protected:
    virtual frame_holder prepare_output(const frame_source& source, frame_holder input, std::vector<frame_holder> results);
    virtual bool should_process(const frame_holder& frame) = 0;
    virtual frame_holder process_frame(const frame_source& source, const frame_holder& f) = 0;
};

class KV2_API stream_filter_processing_block : public generic_processing_block {
public:
    explicit stream_filter_processing_block(const std::string& name);
    ~stream_filter_processing_block() override;

protected:
    bool should_process(const frame_holder& frame) override;
};

class KV2_API functional_processing_block : public stream_filter_processing_block {
public:
    using transform = std::function<frame_holder(const frame_holder&)>;
    functional_processing_block(const std::string& name, transform fn);
    ~functional_processing_block() override;

protected:
    frame_holder process_frame(const frame_source& source, const frame_holder& f) override;

private:
    std::shared_ptr<const transform> _transform;
    std::shared_ptr<const std::string> _name;
};

class KV2_API identity_processing_block : public stream_filter_processing_block {
public:
    identity_processing_block();
    ~identity_processing_block() override;

protected:
    frame_holder process_frame(const frame_source& source, const frame_holder& f) override;
};

}  // namespace libkorvane
