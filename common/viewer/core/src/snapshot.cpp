/*
 * Turns the picture and data a view currently holds into files named after one chosen path.
 * save_snapshot cuts the extension off that path, writes a PNG of texture slot 1, then the raw
 * data and attributes, or a motion or pose CSV, of slot 0. The two halves fail separately, and
 * successes are gathered into a single closing notification.
 */
#include "viewer/core/snapshot.h"

#include "viewer/core/stream_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/toasts/notifications_model.h"

#include <core/frame_export.h>

#include <stb_image_write.h>

namespace kv2 {

// A dot before the last slash belongs to a folder: "a.b/shot" comes back whole, while
// "dir/shot.png" gives "dir/shot".
std::string snapshot_base_name(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

bool save_frame_png(const std::string& filename, const frame& f) {
    const video_frame video(f);
    if (!video) return false;
    const int components = video.get_bytes_per_pixel();
    // Bytes per pixel double as the PNG component count, and stb_image_write takes 1 to 4 of them.
    if (components < 1 || components > 4) return false;
    return stbi_write_png(filename.c_str(), video.get_width(), video.get_height(), components, video.get_data(),
                          video.get_stride_in_bytes()) != 0;
}

void stream_model::save_snapshot(const std::string& path, viewer_state& viewer) {
    const std::string base = snapshot_base_name(path);
    std::string report;
    // Without a notifications model the messages are dropped, but the files are still written.
    auto notify = [&](const std::string& text, int category) {
        if (viewer.notifications) viewer.notifications->add_notification({text, 1, category});
    };
    auto stream_text = [](const frame& f) {
        // Building a std::string from a null pointer is undefined, hence the fallback.
        const char* s = kv2_stream_to_string(f.get_profile().stream_type());
        return std::string(s ? s : "");
    };

    try {
        const frame shown = texture->last_frame(1);
        if (shown && shown.is<video_frame>()) {
            const std::string file = base + "_" + stream_text(shown) + ".png";
            if (save_frame_png(file, shown))
                report += "PNG snapshot was saved to " + file + "\n";
            else
                notify("Failed to save PNG snapshot " + file, 4);
        }
    } catch (const std::exception& e) {
        notify(e.what(), 4);
    }

    // A separate try block, so an exception while writing the PNG does not cost the user the raw
    // data.
    try {
        const frame received = texture->last_frame(0);
        if (received) {
            const std::string s = stream_text(received);
            const int type = received.get_profile().stream_type();
            // Other video streams, such as colour, get no file from this half.
            if (received.is<video_frame>() && (type == KV2_STREAM_DEPTH || type == KV2_STREAM_INFRARED)) {
                const std::string raw = base + "_" + s + ".raw";
                if (save_frame_raw_data(raw, received))
                    report += "Raw data is captured into " + raw + "\n";
                else
                    notify("Failed to save frame raw data  " + raw, 4);
                const std::string info = base + "_" + s + "_metadata.csv";
                if (save_frame_info_csv(info, received))
                    report += "The frame attributes are saved into " + info;
                else
                    notify("Failed to save frame metadata file " + info, 4);
            } else if (received.is<motion_frame>() || received.is<pose_frame>()) {
                const std::string csv = base + "_" + s + ".csv";
                const bool ok = received.is<motion_frame>() ? save_motion_frame_csv(csv, received)
                                                            : save_pose_frame_csv(csv, received);
                if (ok)
                    report += "The frame attributes are saved into\n" + csv;
                else
                    notify("Failed to save frame file " + csv, 4);
            }
        }
    } catch (const std::exception& e) {
        notify(e.what(), 4);
    }

    // Failures were announced as they happened; an empty report means nothing was written.
    if (!report.empty()) notify(report, 3);
}

}  // namespace kv2
