/*
 * Exposes option_set through C functions. Those that take a kv2_options pointer resolve it with
 * opts() and work on the set inside KV2_GUARD, which is handed the caller's error slot and a
 * fallback result. Values can also leave as records: snapshot_option() turns one option into a
 * typed record, and make_options_list() gathers such records for a whole set or for a change
 * report.
 */
#include <sstream>
// Option access through kv2_options pointers.
#include <cmath>

#include "api_export.h"
#include "api_guard.h"
#include "log.h"
#include "options_list.h"

#include <korvane2/kv2_test_hooks.h>

namespace kv2sim {

// Returns a new record that the caller must delete. A read that throws a std::exception is not
// passed on but leaves is_valid at 0 and the type at FLOAT.
option_value_record* snapshot_option(const option_set& options, kv2_option id) {
    auto* v = new option_value_record;
    v->id = id;
    v->type = KV2_OPTION_TYPE_FLOAT;
    v->as_float = 0;
    v->is_valid = 0;
    try {
        const auto& info = options.info(id);
        float value = options.get(id);
        v->is_valid = 1;
        // The type is worked out from the range: 0 to 1 by step 1 is a boolean, 0 to 4 by step 1
        // an integer, and a step of 0.5 makes a float. Min and step must both be whole, since only
        // then is every step from min a whole number.
        bool integral = info.step >= 1.0f && std::floor(info.min) == info.min && std::floor(info.step) == info.step;
        if (integral && info.min == 0 && info.max == 1) {
            v->type = KV2_OPTION_TYPE_BOOLEAN;
            v->as_integer = value != 0;
        } else if (integral) {
            v->type = KV2_OPTION_TYPE_INTEGER;
            // Rounded, not cut off, so a reading of 2.9999 becomes 3.
            v->as_integer = static_cast<int64_t>(std::llround(value));
        } else {
            v->as_float = value;
        }
    } catch (const std::exception&) {
        v->is_valid = 0;
    }
    return v;
}

// The two vectors run in parallel: values[i] belongs to ids[i]. An option that can't be read still
// takes its place, with is_valid at 0, so the indexes stay aligned.
kv2_options_list* make_options_list(const option_set& options, const std::vector<kv2_option>& ids) {
    auto* list = new kv2_options_list;
    list->ids = ids;
    list->values.reserve(ids.size());
    for (auto id : ids) {
        std::unique_ptr<option_value_record> v(snapshot_option(options, id));
        list->values.push_back(*v);
    }
    return list;
}

}  // namespace kv2sim

namespace {

kv2sim::option_set& opts(const kv2_options* o) {
    kv2sim::require(o, "options");
    // The magic number tells a handle that starts with a kv2_options head from other handles cast
    // to this pointer type.
    if (o->magic != kv2_options::kMagic || !o->options) kv2sim::throw_invalid_value("object has no options");
    return *o->options;
}

const kv2_options_list& list_of(const kv2_options_list* l) { return kv2sim::require(l, "options"); }

void check_index(const kv2_options_list& l, int i) {
    // Indexes run from 0 to size - 1, so an empty list refuses all of them.
    if (i < 0 || static_cast<size_t>(i) >= l.ids.size()) kv2sim::throw_invalid_value("index out of range");
}

}  // namespace

extern "C" {

KV2_API int kv2_supports_option(const kv2_options* options, kv2_option option, kv2_error** error) {
    KV2_ENTRY(options, option);
    return KV2_GUARD(error, 0, [&] { return opts(options).supports(option) ? 1 : 0; });
}

KV2_API float kv2_get_option(const kv2_options* options, kv2_option option, kv2_error** error) {
    KV2_ENTRY(options, option);
    return KV2_GUARD(error, 0.0f, [&] { return opts(options).get(option); });
}

KV2_API void kv2_set_option(const kv2_options* options, kv2_option option, float value, kv2_error** error) {
    KV2_ENTRY(options, option, value);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        opts(options).set(option, value);
        if (!opts(options).info(option).logged) return;
        std::ostringstream line;
        line << "option " << kv2_option_to_string(option) << " (" << static_cast<int>(option) << ") set to " << value;
        kv2sim::log(KV2_LOG_SEVERITY_DEBUG, line.str());
    });
}

KV2_API void kv2_get_option_range(const kv2_options* options, kv2_option option, float* min, float* max, float* step,
                                  float* def, kv2_error** error) {
    KV2_ENTRY(options, option);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        const auto& s = opts(options).info(option);
        // All four outputs are required. Each is checked just before it is written, so a null def
        // fails after the other three are filled in.
        kv2sim::require(min, "min") = s.min;
        kv2sim::require(max, "max") = s.max;
        kv2sim::require(step, "step") = s.step;
        kv2sim::require(def, "def") = s.def;
    });
}

KV2_API int kv2_is_option_read_only(const kv2_options* options, kv2_option option, kv2_error** error) {
    KV2_ENTRY(options, option);
    return KV2_GUARD(error, 0, [&] { return opts(options).info(option).read_only ? 1 : 0; });
}

KV2_API const char* kv2_get_option_name(const kv2_options* options, kv2_option option, kv2_error** error) {
    KV2_ENTRY(options, option);
    return KV2_GUARD(error, nullptr, [&]() -> const char* {
        // Only checks the handle: the name is given even for an option this object doesn't
        // support.
        opts(options);
        return kv2_option_to_string(option);
    });
}

KV2_API const char* kv2_get_option_description(const kv2_options* options, kv2_option option, kv2_error** error) {
    KV2_ENTRY(options, option);
    // The text belongs to the option set, so the caller must not free it or use it after the
    // object is gone.
    return KV2_GUARD(error, nullptr, [&] { return opts(options).info(option).description.c_str(); });
}

KV2_API const char* kv2_get_option_value_description(const kv2_options* options, kv2_option option, float value,
                                                     kv2_error** error) {
    KV2_ENTRY(options, option, value);
    return KV2_GUARD(error, nullptr, [&]() -> const char* {
        const auto& names = opts(options).info(option).value_names;
        // Compared with a tolerance because the value may carry float rounding: 2.0004 finds the
        // name stored for 2. No match is a normal result and gives null, not an error.
        for (const auto& n : names)
            if (std::fabs(n.first - value) < 1e-3f) return n.second.c_str();
        return nullptr;
    });
}

KV2_API const kv2_option_value* kv2_get_option_value(const kv2_options* options, kv2_option option,
                                                     kv2_error** error) {
    KV2_ENTRY(options, option);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_option_value* {
        auto& o = opts(options);
        // snapshot_option() would swallow the failure and return an invalid record, so the lookup
        // is made here first.
        o.info(option);  // unsupported options fail
        return kv2sim::snapshot_option(o, option);
    });
}

KV2_API void kv2_delete_option_value(const kv2_option_value* value) {
    KV2_COUNT_CALL();
    // The record was created as an option_value_record, so it has to be deleted as one; null is
    // allowed.
    delete static_cast<const kv2sim::option_value_record*>(value);
}

KV2_API kv2_options_list* kv2_get_options_list(const kv2_options* options, kv2_error** error) {
    KV2_ENTRY(options);
    return KV2_GUARD(error, nullptr, [&] {
        auto& o = opts(options);
        // Ids come in the order of the enum values. Each value is read under its own lock, so the
        // list is not one snapshot if another thread writes meanwhile.
        return kv2sim::make_options_list(o, o.ids());
    });
}

KV2_API int kv2_get_options_list_size(const kv2_options_list* list, kv2_error** error) {
    KV2_ENTRY(list);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(list_of(list).ids.size()); });
}

KV2_API kv2_option kv2_get_option_from_list(const kv2_options_list* list, int index, kv2_error** error) {
    KV2_ENTRY(list, index);
    return KV2_GUARD(error, KV2_OPTION_COUNT, [&] {
        const auto& l = list_of(list);
        check_index(l, index);
        return l.ids[index];
    });
}

KV2_API const kv2_option_value* kv2_get_option_value_from_list(const kv2_options_list* list, int index,
                                                               kv2_error** error) {
    KV2_ENTRY(list, index);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_option_value* {
        const auto& l = list_of(list);
        check_index(l, index);
        // A separate copy, so it stays valid after the list is deleted and needs its own
        // kv2_delete_option_value() call.
        return new kv2sim::option_value_record(l.values[index]);
    });
}

KV2_API void kv2_delete_options_list(kv2_options_list* list) {
    KV2_COUNT_CALL();
    delete list;
}

KV2_API void kv2_set_options_changed_callback_cpp(kv2_options* options, kv2_options_changed_callback* callback,
                                                   kv2_error** error) {
    KV2_ENTRY(options, callback);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        // Null is refused, so a callback can be replaced here but not removed.
        kv2sim::require(callback, "callback");
        opts(options).set_changed_callback(callback);
    });
}

KV2_API void kv2_test_describe_option_value(kv2_options* options, kv2_option option, float value, const char* text,
                                           kv2_error** error) {
    KV2_ENTRY(options, option, value, text);
    // Null text counts as empty, which removes the value's name.
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { opts(options).describe_value(option, value, text ? text : ""); });
}

KV2_API void kv2_test_set_option_read_only(kv2_options* options, kv2_option option, int read_only, kv2_error** error) {
    KV2_ENTRY(options, option, read_only);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] { opts(options).set_read_only(option, read_only != 0); });
}

}
