#pragma once
// Filters that run inside the camera: each is an options owner whose option
// 105 switches it on. The Ethernet members (product line Ulvor) have an
// embedded decimation and an embedded temporal filter on their depth sensor.
#include <korvane2/kv2_types.h>

#include <memory>
#include <mutex>
#include <vector>

#include "filter_support.h"
#include "live_counters.h"
#include "option_set.h"

namespace kv2sim {

class sim_sensor;

class embedded_filter_impl {
public:
    explicit embedded_filter_impl(kv2_embedded_filter_type type);
    kv2_embedded_filter_type type() const { return type_; }
    option_set& options() { return options_; }
    bool enabled() const { return options_.get(KV2_OPTION_EMBEDDED_FILTER_ENABLED) != 0; }

private:
    kv2_embedded_filter_type type_;
    option_set options_;
};

// The embedded filters of a sensor (the same objects for every caller).
std::vector<std::shared_ptr<embedded_filter_impl>> embedded_filters_of(const sim_sensor& s);

}  // namespace kv2sim

struct kv2_embedded_filter : kv2_options, kv2sim::counted<KV2_TEST_HANDLE_EMBEDDED_FILTER> {
    explicit kv2_embedded_filter(std::shared_ptr<kv2sim::embedded_filter_impl> f)
        : kv2_options(&f->options()), filter(std::move(f)) {}
    std::shared_ptr<kv2sim::embedded_filter_impl> filter;
};

struct kv2_embedded_filter_list : kv2sim::counted<KV2_TEST_HANDLE_EMBEDDED_FILTER_LIST> {
    std::vector<std::shared_ptr<kv2sim::embedded_filter_impl>> filters;
};
