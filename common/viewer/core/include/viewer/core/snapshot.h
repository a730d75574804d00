// Stream view snapshots: the files saved beside a chosen path, named
// base + "_" + stream + ".png", ".raw", "_metadata.csv" or ".csv".
#pragma once

#include <kvwrap/kvwrap.h>

#include <string>

namespace kv2 {

// The path without the extension of its last component ("a.b/c" stays).
std::string snapshot_base_name(const std::string& path);
// The video frame as a PNG of bytes-per-pixel components, rows read with the
// frame's own stride. False when the frame is no video frame or the file
// could not be written.
bool save_frame_png(const std::string& filename, const frame& f);

}  // namespace kv2
