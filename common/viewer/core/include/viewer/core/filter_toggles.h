// The on/off buttons over the post-processing and embedded-filter tree
// headers of a sensor section: one for the sensor's whole post-processing
// chain, one per post-processing filter and one per embedded filter. The
// device panel queues them and draws them after all panels, at the cursor
// position it remembered for the header. UI thread.
#pragma once

#include <imgui.h>

#include <memory>

namespace kv2 {

class ux_window;
class subdevice_model;
class device_model;
class processing_block_model;
class embedded_filter_model;

void draw_post_processing_toggle(float panel_width, ImVec2 header, ux_window& window,
                                 std::shared_ptr<subdevice_model> sub, device_model& dev);
void draw_post_processing_filter_toggle(float panel_width, ImVec2 header, ux_window& window,
                                        std::shared_ptr<subdevice_model> sub, device_model& dev,
                                        std::shared_ptr<processing_block_model> block);
void draw_embedded_filter_toggle(float panel_width, ImVec2 header, ux_window& window,
                                 std::shared_ptr<subdevice_model> sub, device_model& dev,
                                 std::shared_ptr<embedded_filter_model> filter);

// What the chain button does: sets the sensor's `filters_enabled`, stores it
// under the sensor's settings key and switches processing of every visible,
// enabled filter (their own flags stay as they are).
void set_post_processing_chain(subdevice_model& sub, bool on);
// What a filter button does: sets the block's flag, tells the block and
// stores its settings.
void set_post_processing_filter(processing_block_model& block, bool on);

}  // namespace kv2
