// The SDK's rates printer as a filter: frames pass through, their rates are
// reported by the SDK.
#pragma once

#include <memory>

#include <kvwrap/kvwrap.h>

namespace examples {

class rates_printer : public kv2::filter {
public:
    rates_printer() : kv2::filter(create(), 1) {}

private:
    static std::shared_ptr<kv2_processing_block> create() {
        kv2_error* e = nullptr;
        std::shared_ptr<kv2_processing_block> block(kv2_create_rates_printer_block(&e), kv2_delete_processing_block);
        kv2::error::handle(e);
        return block;
    }
};

}  // namespace examples
