// Ready frames: once per window frame the processed frames are routed to the
// stream views, the dashboards and the 3D view, the viewer area is drawn and
// the frame's errors reach the popup.
#include "viewer/app/viewer_model.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/ux_window.h"

#include <core/error_message.h>

#include <imgui.h>

namespace kv2 {

// Moves each window frame's data from the processed queue to the screen. process_ready_frames
// drops the views of stopped streams, polls the queue, keeps the newest frame per stream id and
// hands images to upload_to_origin_view, while point clouds and labeled points go on to draw.
// Routing and drawing run as separate guarded steps, so a failure in the first still leaves the
// viewport to be drawn. Their errors meet in one text that becomes a popup at the end.
std::shared_ptr<texture_buffer> viewer_model::upload_to_origin_view(frame f) {
    const stream_profile p = f.get_profile();
    if (p.stream_type() == KV2_STREAM_DEPTH) post_processing.depth_stream_active = true;
    std::lock_guard<std::mutex> lock(streams_mutex);
    // Its own stream's view, else the view of the stream it was made from.
    auto view = streams.find(p.unique_id());
    if (view == streams.end()) {
        const auto origin = streams_origin.find(p.unique_id());
        if (origin == streams_origin.end()) return nullptr;
        view = streams.find(origin->second);
        if (view == streams.end()) return nullptr;
    }
    return view->second.upload_frame(std::move(f));
}

frame viewer_model::process_ready_frames(const rect& viewer_rect, ux_window& window, bool show_hint,
                                         std::string& error_message) {
    frame result;
    std::map<int, frame> ready;
    std::shared_ptr<texture_buffer> texture;
    points pts;
    uint64_t points_count = 0;
    frame labeled;
    uint64_t labeled_count = 0;

    // A step that fails part way through its drawing leaves ImGui as it found it.
    const auto report = [&](auto&& step) {
        // Taken before the step runs, because an exception can skip the pops and End calls of
        // whatever was being drawn.
        const imgui_stack_mark mark = mark_imgui_stacks();
        try {
            step();
        } catch (const error& e) {
            restore_imgui_stacks(mark);
            error_message = format_error_message(e);
        } catch (const std::exception& e) {
            restore_imgui_stacks(mark);
            error_message = e.what();
        }
    };

    report([&] {
        drop_inactive_streams();

        // Point clouds pass without a view of their own. Other frames need a view for their stream
        // or for its origin: uid 9 made from uid 4 is kept while 4 has a view. A later frame with
        // the same uid replaces the earlier one.
        const auto route = [&](const frame& f, int uid) {
            bool keep = f.is<points>();
            if (!keep) keep = streams.count(uid) > 0;
            if (!keep) {
                const auto origin = streams_origin.find(uid);
                keep = origin != streams_origin.end() && streams.count(origin->second) > 0;
            }
            if (keep) ready[uid] = f;
        };

        size_t count = 0;
        for (;;) {
            frame f;
            if (!post_processing.processed.poll_for_frame(&f)) break;
            result = f;
            if (++count >= post_processing.result_queue_size) break;
            if (frameset set = f) {
                for (frame part : set) route(part, part.get_profile().unique_id());
            } else {
                route(f, f.get_profile().unique_id());
            }
        }

        // Runs for every kept frame, also while paused, since the pause test comes only in the
        // next loop.
        for (auto& [uid, f] : ready) notifications->output.update_dashboards(f);

        for (auto& [uid, f] : ready) {
            if (points cloud = f) {
                // While paused the cloud and its count stay empty for this draw.
                if (!paused) {
                    pts = cloud;
                    points_count = cloud.size();
                }
                // A point cloud has no image to upload.
                continue;
            }
            if (!paused) {
                if (labeled_points lp = f) {
                    labeled = lp;
                    labeled_count = lp.size();
                }
            }
            std::shared_ptr<texture_buffer> buffer = upload_to_origin_view(f);
            // The map runs in ascending uid order, so the last accepted frame wins: with 3 and 7
            // both accepted, the texture is that of 7.
            if (accepts_as_texture(f)) texture = buffer;
        }
    });

    window.begin_viewport();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::SetNextWindowPos(ImVec2(viewer_rect.x, viewer_rect.y));
    ImGui::SetNextWindowSize(ImVec2(viewer_rect.w, viewer_rect.h));
    ImGui::SetNextWindowBgAlpha(0.f);
    ImGui::Begin("Viewport", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);

    // Begin has already been called, so an exception must not get past this point, or End and the
    // style pops would be missed.
    report([&] {
        draw(viewer_rect, window, show_hint, error_message, texture, pts, points_count, labeled, labeled_count);
        // Set after draw, which therefore sees the value from the previous window frame.
        notification_expanded =
            notifications->draw_all(window, window.width(), window.height(), error_message);
    });

    // If both steps failed, the text is that of the later one. It is cleared below so that it is
    // not added again next time.
    if (!error_message.empty()) add_error_popup(window, error_message);
    if (!popups.empty()) draw_front_popup(window, popups);

    ImGui::End();
    ImGui::PopStyleVar(2);
    error_message.clear();
    return result;
}

}  // namespace kv2
