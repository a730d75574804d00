/*
 * Formats packed SDK version numbers as text and constructs the viewer state with its own
 * notifications and syncer models.
 */
#include "viewer/core/viewer_state.h"

#include <sstream>

namespace kv2 {

std::string sdk_version_text(int version) {
    if (version / 10000 == 0) return std::to_string(version);
    std::ostringstream s;
    // Splits by decimal place without zero padding: 25501 gives "2.55.1", while 9999 was returned
    // undotted above.
    s << version / 10000 << "." << (version % 10000) / 100 << "." << version % 100;
    return s.str();
}

viewer_state::viewer_state(kv2::context& ctx)
    : post_processing(*this), context(ctx), notifications(std::make_shared<notifications_model>()) {
    syncer = std::make_shared<syncer_model>();
}

viewer_state::~viewer_state() = default;

}  // namespace kv2
