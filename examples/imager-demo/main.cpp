// imager-demo: the left imager of a colour-capable Ethernet camera as an RGB
// stream beside depth and colour.
#include <iostream>
#include <string>

#include <kvwrap/kvwrap.h>

#include "console.h"
#include "example_window.h"
#include "rates_printer.h"

namespace {

int run() {
    kv2::context devices_ctx;
    kv2::context pipeline_ctx;
    kv2::pipeline pipe(pipeline_ctx);
    kv2::config cfg;
    examples::rates_printer printer;
    kv2::colorizer color_map;

    std::string serial, name;
    auto devices = devices_ctx.query_devices();
    for (uint32_t i = 0; i < devices.size(); ++i) {
        name = devices[i].get_info(KV2_CAMERA_INFO_NAME);
        if (name.find("Ulvor-B5") != std::string::npos || name.find("Ulvor-F5") != std::string::npos) {
            serial = devices[i].get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
            break;
        }
    }
    if (serial.empty()) {
        std::cout << "Please connect Ulvor-B5 or Ulvor-F5 camera!\n";
        return 1;
    }

    cfg.enable_device(serial);
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    cfg.enable_stream(KV2_STREAM_INFRARED, -1, 640, 480, KV2_FORMAT_RGB8, 30);
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_RGB8, 30);
    pipe.start(cfg);
    std::cout << "Streaming depth, colour and the left imager in colour (640 x 480, 30 fps) from " << name << " #"
              << serial << "; close the window to stop." << std::endl;

    {
        examples::example_window app(1280, 960, "CPP Color-Left-Imager Example");
        while (app) {
            kv2::frameset frames = pipe.wait_for_frames(15000);
            kv2::frame shown = color_map.process(printer.process(frames));
            app.display_frame(shown, {0, 0, static_cast<float>(app.width()), static_cast<float>(app.height())});
        }
        pipe.stop();
    }
    std::cout << "Streaming stopped." << std::endl;
    return 0;
}

}  // namespace

int main() { return examples::run_reporting(run); }
