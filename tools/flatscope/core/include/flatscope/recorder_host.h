#pragma once
// What the metrics recorder needs of the viewer around it: a place for
// notifications, the stream that textures the point cloud, and the PLY
// export job.
#include "core/notification_data.h"

#include <kvwrap/frame.h>

#include <string>

namespace kv2::flatscope {

class recorder_host {
 public:
  virtual ~recorder_host() = default;

  // Queues a notification for the user (severity and category as the SDK numbers them).
  virtual void post_notification(const kv2::notification_data& notification) = 0;

  // The unique id of the stream profile that textures the point cloud, or
  // a negative value when there is none.
  virtual int selected_texture_source_uid() const = 0;

  // Writes the point cloud of `frameset` as a PLY file in the background.
  virtual void export_point_cloud(const std::string& filename, kv2::frame frameset) = 0;
};

}  // namespace kv2::flatscope
