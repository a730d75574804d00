#pragma once
// Option lists and options-changed callbacks, embedded filters, a sensor's
// recommended filters and the processing-block kind views.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "context.h"
#include "error.h"
#include "processing.h"

namespace kv2 {

// A list of option values, as the SDK lists an object's options or reports
// the changed ones.
class options_list {
public:
    options_list() = default;
    explicit options_list(std::shared_ptr<kv2_options_list> list) : _list(std::move(list)) {}

    int size() const {
        if (!_list) return 0;
        kv2_error* e = nullptr;
        int n = kv2_get_options_list_size(_list.get(), &e);
        error::handle(e);
        return n;
    }
    // The value record at `index`, freed with kv2_delete_option_value.
    std::shared_ptr<const kv2_option_value> value_at(int index) const {
        kv2_error* e = nullptr;
        std::shared_ptr<const kv2_option_value> v(kv2_get_option_value_from_list(_list.get(), index, &e),
                                                  kv2_delete_option_value);
        error::handle(e);
        return v;
    }
    const std::shared_ptr<kv2_options_list>& get() const { return _list; }

private:
    std::shared_ptr<kv2_options_list> _list;
};

// Passes each options-changed report to a callable taking an options_list.
class options_changed_callback : public kv2_options_changed_callback {
public:
    explicit options_changed_callback(std::function<void(const options_list&)> on_change)
        : _on_change(std::move(on_change)) {}
    void on_value_changed(kv2_options_list* list) override {
        options_list l(std::shared_ptr<kv2_options_list>(list, kv2_delete_options_list));
        if (_on_change) _on_change(l);
    }
    void release() override { delete this; }

private:
    std::function<void(const options_list&)> _on_change;
};

// The options of an object with options, as listed by the SDK.
inline options_list get_options_list(const kv2_options* owner) {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_options_list> list(kv2_get_options_list(owner, &e), kv2_delete_options_list);
    error::handle(e);
    return options_list(std::move(list));
}

// Installs `on_change` as the owner's options-changed callback, replacing the
// one before; the SDK owns the callback object from then on.
inline void set_options_changed_callback(kv2_options* owner, std::function<void(const options_list&)> on_change) {
    kv2_error* e = nullptr;
    kv2_set_options_changed_callback_cpp(owner, new options_changed_callback(std::move(on_change)), &e);
    error::handle(e);
}

// A filter that runs inside the camera, switched by option 105.
class embedded_filter : public options {
public:
    explicit embedded_filter(std::shared_ptr<kv2_embedded_filter> f)
        : options(reinterpret_cast<kv2_options*>(f.get())), _filter(std::move(f)) {}
    embedded_filter(const embedded_filter& other) : options(other), _filter(other._filter) {}

    kv2_embedded_filter_type get_type() const {
        kv2_error* e = nullptr;
        auto t = kv2_get_embedded_filter_type(_filter.get(), &e);
        error::handle(e);
        return t;
    }
    options_list get_options_list() const { return kv2::get_options_list(_options); }
    void on_options_changed(std::function<void(const options_list&)> on_change) const {
        set_options_changed_callback(_options, std::move(on_change));
    }
    kv2_options* options_handle() const { return _options; }
    const std::shared_ptr<kv2_embedded_filter>& get() const { return _filter; }

private:
    std::shared_ptr<kv2_embedded_filter> _filter;
};

// The sensor's options, listed.
inline options_list get_options_list(const sensor& s) {
    return get_options_list(reinterpret_cast<const kv2_options*>(s.get().get()));
}

// Installs the sensor's options-changed callback.
inline void on_options_changed(const sensor& s, std::function<void(const options_list&)> on_change) {
    set_options_changed_callback(reinterpret_cast<kv2_options*>(s.get().get()), std::move(on_change));
}

// The sensor's embedded filters, in the SDK's order.
inline std::vector<embedded_filter> query_embedded_filters(const sensor& s) {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_embedded_filter_list> list(kv2_query_embedded_filters(s.get().get(), &e),
                                                   kv2_delete_embedded_filter_list);
    error::handle(e);
    e = nullptr;
    int n = kv2_get_embedded_filters_count(list.get(), &e);
    error::handle(e);
    std::vector<embedded_filter> res;
    for (int i = 0; i < n; ++i) {
        e = nullptr;
        std::shared_ptr<kv2_embedded_filter> f(kv2_create_embedded_filter(list.get(), i, &e), kv2_delete_embedded_filter);
        error::handle(e);
        res.emplace_back(std::move(f));
    }
    return res;
}

// The processing blocks the SDK recommends for the sensor, each as a filter
// with a queue of one frame.
inline std::vector<filter> get_recommended_filters(const sensor& s) {
    kv2_error* e = nullptr;
    std::shared_ptr<kv2_processing_block_list> list(kv2_get_recommended_processing_blocks(s.get().get(), &e),
                                                    kv2_delete_recommended_processing_blocks);
    error::handle(e);
    e = nullptr;
    int n = kv2_get_recommended_processing_blocks_count(list.get(), &e);
    error::handle(e);
    std::vector<filter> res;
    for (int i = 0; i < n; ++i) {
        e = nullptr;
        std::shared_ptr<kv2_processing_block> b(kv2_get_processing_block(list.get(), i, &e), kv2_delete_processing_block);
        error::handle(e);
        res.emplace_back(std::move(b), 1);
    }
    return res;
}

// Kinds of processing block, told apart by the block's extensions.
template <kv2_extension E>
struct block_kind {
    static constexpr kv2_extension extension = E;
};
using decimation_filter = block_kind<KV2_EXTENSION_DECIMATION_FILTER>;
using threshold_filter = block_kind<KV2_EXTENSION_THRESHOLD_FILTER>;
using hole_filling_filter = block_kind<KV2_EXTENSION_HOLE_FILLING_FILTER>;
using hdr_merge = block_kind<KV2_EXTENSION_HDR_MERGE>;
using sequence_id_filter = block_kind<KV2_EXTENSION_SEQUENCE_ID_FILTER>;
// The rotation filter answers to extension 56, a number the SDK also uses for
// the Ethernet configuration sensor.
using rotation_filter = block_kind<static_cast<kv2_extension>(56)>;

// Whether the block is of kind T (one of the aliases above).
template <class T>
bool is_block(const processing_block& block) {
    kv2_error* e = nullptr;
    int r = kv2_is_processing_block_extendable_to(block.get().get(), T::extension, &e);
    error::handle(e);
    return r > 0;
}

}  // namespace kv2
