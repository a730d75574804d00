// The model of one processing block with its options, as the panels show it.
#pragma once

#include <kvwrap/kvwrap.h>

#include <functional>
#include <memory>
#include <string>

namespace kv2 {

class subdevice_model;

class processing_block_model {
public:
    processing_block_model(subdevice_model* owner, std::string name, std::shared_ptr<filter> block,
                           std::function<frame(frame)> invoker, std::string description, bool enabled = true)
        : owner(owner), name(std::move(name)), block(std::move(block)), invoker(std::move(invoker)),
          description(std::move(description)), enabled(enabled) {}

    // Runs the block on a frame.
    frame invoke(frame f) const { return invoker(std::move(f)); }
    bool is_enabled() const { return enabled; }

    subdevice_model* owner;
    std::string name;
    std::shared_ptr<filter> block;
    std::function<frame(frame)> invoker;
    std::string description;
    bool enabled;
};

}  // namespace kv2
