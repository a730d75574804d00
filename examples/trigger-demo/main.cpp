// trigger-demo: software trigger, genlock, burst and syncer modes of one
// Ethernet camera, switched from the console while its streams are shown.
#include <iomanip>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <kvwrap/kvwrap.h>

#include "console.h"
#include "example_window.h"
#include "trigger_commands.h"

using namespace trigger_demo;

namespace {

const char* const kSeparator = "\n======================================================\n";

bool is_motion(const kv2::sensor& s) { return s.is<kv2::motion_sensor>(); }
bool is_stereo(const kv2::sensor& s) { return s.is<kv2::depth_stereo_sensor>(); }

void say(const std::string& text) { std::cout << text << std::endl; }

kv2::device select_device() {
    kv2::context ctx;
    auto devices = ctx.query_devices();
    if (devices.size() == 0) {
        std::cerr << "No device connected, please connect a Korvane device" << std::endl;
        kv2::device_hub hub(ctx);
        return hub.wait_for_device();
    }
    say("Found the following devices:\n");
    for (uint32_t i = 0; i < devices.size(); ++i)
        say("  " + std::to_string(i) + " : " + device_display_name(devices[i]));
    say("\n");
    std::cout << "Select a device by index: " << std::flush;
    const long last = static_cast<long>(devices.size()) - 1;
    const long index = examples::read_number(0, last, "Please type the index of a device: ");
    std::cout << std::endl;
    // A camera unplugged while the list was read.
    if (static_cast<unsigned long>(index) >= ctx.query_devices().size())
        throw std::out_of_range("Selected device index is out of range");
    return devices[index];
}

void print_menu(const command_table& commands) {
    say(kSeparator);
    say("Choose action: \n");
    for (const auto& [key, text] : commands) say(key + " : " + text);
    say("");
}

// The sensors that take part in synchronisation: no null and no motion sensors.
std::vector<kv2::sensor> sync_sensors(const kv2::device& dev) {
    std::vector<kv2::sensor> out;
    for (auto& s : dev.query_sensors())
        if (s && !is_motion(s)) out.push_back(s);
    return out;
}

// Starts the pipeline again; every synchronised sensor then takes software and
// external triggers.
void restart(kv2::pipeline& pipe, const kv2::config& cfg) {
    auto profile = pipe.start(cfg);
    for (auto& s : sync_sensors(profile.get_device())) s.set_option(KV2_OPTION_SYNC_MODE, 2);
}

// A count typed at the console, asked again until it lies in the range
// that the prompt gave.
int read_count(int low, int high) {
    const std::string again =
        "Please enter a number between " + std::to_string(low) + " and " + std::to_string(high) + ": ";
    return static_cast<int>(examples::read_number(low, high, again));
}

void genlock(kv2::pipeline& pipe, const kv2::config& cfg, const kv2::device& dev) {
    const std::string version = dev.get_info(KV2_CAMERA_INFO_DEVICE_VERSION);
    const std::string name = dev.get_info(KV2_CAMERA_INFO_NAME);
    if (!(test_da(name, version) || is_f5(name))) {
        say("This device doesn't support genlock mode!");
        return;
    }
    say("Enter the number of frames in genlock burst, value between 1-255: \n");
    const int n = read_count(1, 255);
    pipe.stop();
    for (auto& s : sync_sensors(dev)) {
        if (is_stereo(s)) {
            if (!s.supports(KV2_OPTION_INTER_CAM_SYNC_MODE)) continue;
            s.set_option(KV2_OPTION_INTER_CAM_SYNC_MODE, static_cast<float>(n + 3));
            say("Genlock set to : " + std::to_string(n));
        } else {
            s.set_option(KV2_OPTION_INTER_CAM_SYNC_MODE, test_fb(name, version) ? 3 : 1);
        }
    }
    restart(pipe, cfg);
}

void burst(kv2::pipeline& pipe, const kv2::config& cfg, const kv2::device& dev) {
    const std::string name = dev.get_info(KV2_CAMERA_INFO_NAME);
    for (auto& s : sync_sensors(dev))
        if (!s.supports(KV2_OPTION_EXTERNAL_EVENT_BURST_COUNT)) {
            say("This device doesn't support external event burst mode!");
            return;
        }
    say("Enter the number of frames in external event burst mode, value between 1-10000: \n");
    const int n = read_count(1, 10000);
    pipe.stop();
    for (auto& s : sync_sensors(dev)) {
        if (is_stereo(s)) {
            if (!s.supports(KV2_OPTION_INTER_CAM_SYNC_MODE)) continue;
            s.set_option(KV2_OPTION_INTER_CAM_SYNC_MODE, is_d5(name) ? 260 : 4);
            say("Burst mode set to : " + std::to_string(n));
        } else {
            s.set_option(KV2_OPTION_INTER_CAM_SYNC_MODE, 2);
        }
    }
    auto profile = pipe.start(cfg);
    for (auto& s : sync_sensors(profile.get_device())) {
        if (is_stereo(s)) {
            s.set_option(KV2_OPTION_EXTERNAL_EVENT_BURST_COUNT, static_cast<float>(n));
            s.set_option(KV2_OPTION_SYNC_MODE, 2);
        } else {
            s.set_option(KV2_OPTION_SYNC_MODE, 2);
            s.set_option(KV2_OPTION_EXTERNAL_EVENT_BURST_COUNT, static_cast<float>(n));
        }
    }
}

void default_external_event(kv2::pipeline& pipe, const kv2::config& cfg, const kv2::device& dev) {
    const std::string version = dev.get_info(KV2_CAMERA_INFO_DEVICE_VERSION);
    const std::string name = dev.get_info(KV2_CAMERA_INFO_NAME);
    say("Settings set to default external event mode!\n");
    pipe.stop();
    for (auto& s : sync_sensors(dev)) {
        if (is_stereo(s)) {
            if (s.supports(KV2_OPTION_INTER_CAM_SYNC_MODE))
                s.set_option(KV2_OPTION_INTER_CAM_SYNC_MODE, test_da(name, version) ? 259 : 3);
        } else {
            s.set_option(KV2_OPTION_INTER_CAM_SYNC_MODE, 1);
        }
    }
    restart(pipe, cfg);
}

void process_key_command(kv2::sensor stereo, kv2::sensor color, const command_table& commands, bool menu,
                         kv2::pipeline pipe, kv2::config cfg, kv2::device dev) {
    const int key = examples::raw_console::poll_key();
    if (key >= 0) {
        switch (key & 0xff) {
        case 'a': case 'A':
            stereo.set_option(KV2_OPTION_SOFTWARE_TRIGGER_ALL_SENSORS, 1);
            say("Software Trigger Forwarded To All Sensors!\n");
            break;
        case 's': case 'S':
            stereo.set_option(KV2_OPTION_SOFTWARE_TRIGGER_ALL_SENSORS, 0);
            say("Software Trigger Forwarded To Stereo Sensor Only!\n");
            break;
        case 'd': case 'D':
            if (stereo.supports(KV2_OPTION_SOFTWARE_TRIGGER)) {
                stereo.set_option(KV2_OPTION_SOFTWARE_TRIGGER, 1);
                say("Stereo Software Trigger Executed!\n");
            }
            break;
        case 'r': case 'R':
            if (color.supports(KV2_OPTION_SOFTWARE_TRIGGER)) {
                color.set_option(KV2_OPTION_SOFTWARE_TRIGGER, 1);
                say("RGB Software Trigger Executed!\n");
            }
            break;
        case 'g': case 'G': genlock(pipe, cfg, dev); break;
        case 'b': case 'B': burst(pipe, cfg, dev); break;
        case 'e': case 'E': default_external_event(pipe, cfg, dev); break;
        case 'w': case 'W':
            say("Syncer mode is wait_for_full_frameset!\n");
            pipe.stop();
            cfg.set_syncer_mode(KV2_SYNCER_MODE_WAIT_FOR_FULL_FRAMESET);
            pipe.start(cfg);
            break;
        case 'n': case 'N':
            say("Syncer mode is default!\n");
            pipe.stop();
            cfg.set_syncer_mode(KV2_SYNCER_MODE_DEFAULT);
            pipe.start(cfg);
            break;
        case 'h': case 'H': print_menu(commands); break;
        default: break;
        }
    }
    if (menu) print_menu(commands);
}

int run() {
    examples::example_window app(1280, 960, "CPP Software-Trigger Example");
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    const command_table commands = build_command_table();
    std::vector<kv2::pipeline> pipelines;
    std::map<std::string, kv2::colorizer> colorizers;

    say(kSeparator);
    kv2::device dev = select_device();

    say("Device information: ");
    for (int i = 0; i < KV2_CAMERA_INFO_COUNT; ++i) {
        const auto info = static_cast<kv2_camera_info>(i);
        std::cout << "  " << std::left << std::setw(20) << kv2_camera_info_to_string(info) << " : "
                  << (dev.supports(info) ? dev.get_info(info) : "N/A") << std::endl;
    }
    say(kSeparator);

    const std::string version = dev.get_info(KV2_CAMERA_INFO_DEVICE_VERSION);
    const std::string name = dev.get_info(KV2_CAMERA_INFO_NAME);
    if (is_series(name)) {
        for (auto& s : sync_sensors(dev)) {
            if (is_stereo(s)) {
                s.set_option(KV2_OPTION_INTER_CAM_SYNC_MODE, test_da(name, version) || test_fb(name, version) ? 259 : 3);
                s.set_option(KV2_OPTION_SOFTWARE_TRIGGER_ALL_SENSORS, 1);
            } else {
                s.set_option(KV2_OPTION_INTER_CAM_SYNC_MODE, 1);
            }
            const float size = s.get_option(KV2_OPTION_PACKET_SIZE);
            const float delay = calc_inter_packet_delay(3, static_cast<int>(size));
            std::cout << s.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER) << ", Packet Size = " << size
                      << " InterPacketDelay = " << delay << std::endl;
            s.set_option(KV2_OPTION_PACKET_SIZE, size);
            s.set_option(KV2_OPTION_INTER_PACKET_DELAY, delay);
        }
    }

    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    cfg.enable_stream(KV2_STREAM_INFRARED, 1, 640, 480, KV2_FORMAT_Y8, 30);
    cfg.enable_stream(KV2_STREAM_INFRARED, 2, 640, 480, KV2_FORMAT_Y8, 30);
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_RGB8, 30);
    const std::string serial = dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    cfg.enable_device(serial);
    cfg.set_syncer_mode(KV2_SYNCER_MODE_WAIT_FOR_FULL_FRAMESET);

    auto profile = pipe.start(cfg);
    say("Streaming depth, both infrared streams and colour from " + device_display_name(dev) +
        "; type a key of the menu, close the window to stop.");
    pipelines.push_back(pipe);
    colorizers[serial] = kv2::colorizer();

    kv2::sensor stereo, color;
    for (auto& s : profile.get_device().query_sensors()) {
        if (!s || is_motion(s)) continue;
        if (is_stereo(s)) stereo = s;
        else color = s;
        s.set_option(KV2_OPTION_SYNC_MODE, 2);
    }

    examples::raw_console console;
    process_key_command(stereo, color, commands, true, pipe, cfg, dev);

    std::map<int, kv2::frame> shown;
    while (app) {
        process_key_command(stereo, color, commands, false, pipe, cfg, dev);
        std::vector<kv2::frame> arrived;
        for (auto&& p : pipelines) {
            kv2::frameset fs;
            if (p.poll_for_frames(&fs))
                for (size_t i = 0; i < fs.size(); ++i) arrived.push_back(fs[i]);
        }
        for (const auto& f : arrived) {
            const std::string sn = f.get_sensor()->get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
            shown[f.get_profile().unique_id()] = colorizers[sn].process(f);
        }
        app.display_frame_map(shown);
    }
    return 0;
}

}  // namespace

int main() { return examples::run_reporting(run); }
