// Exporting one frame (for example the 3D view as a PLY file) as a
// background job with its toast.
#pragma once

#include "viewer/toasts/process_manager.h"

#include <kvwrap/frame.h>
#include <kvwrap/processing.h>

#include <memory>
#include <string>

namespace kv2 {

class notifications_model;

class export_manager : public process_manager {
public:
    // Takes over the exporter; holds its own reference to the frame.
    export_manager(std::string file_path, std::unique_ptr<filter> exporter, frame f);

    const std::string file_path;

protected:
    void process_flow(std::function<void()> cleanup, invoker invoke) override;

private:
    std::unique_ptr<filter> exporter_;
    frame frame_;
};

class export_notification_model : public process_notification_model {
public:
    explicit export_notification_model(std::shared_ptr<process_manager> manager);

    void apply_fade_colors(float fade) override;
    // One body line in 85 px; a file name wrapped over more lines adds them.
    int content_height() const override;
    // Finished exports fold into one toast, whatever their files.
    std::string burst_kind() const override { return "export"; }
    // Also takes the later export's job, whose file the body names.
    void absorb(const notification_model& later) override;
    void draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) override;

    // The body's width inside the toast, right of the trophy.
    float body_width() const { return static_cast<float>(width - 50); }
    // The header and body lines of the current state.
    std::string header_text() const;
    std::string body_text() const;
};

// Starts an export job and queues its toast; returns the toast.
std::shared_ptr<export_notification_model> start_export(notifications_model& notifications,
                                                        const std::string& file_path,
                                                        std::unique_ptr<filter> exporter, frame f);

}  // namespace kv2
