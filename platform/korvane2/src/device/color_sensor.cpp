// The colour imager.
#include <map>

#include "api_guard.h"
#include "ethernet_transport.h"
#include "device.h"
#include "image_synthesis.h"
#include "sensor.h"

namespace kv2sim {

namespace {

// These serve both as option defaults and as the reference point of render(), where they give a
// gain factor of 1. The exposure is also what the metadata reports under auto exposure.
constexpr float kDefaultExposure = 166;
constexpr float kDefaultGain = 64;

// The colour sensor of a simulated device. The constructor declares profiles and options; for each
// frame, render() fills in the picture and add_metadata() the values that go with it, both reading
// the options as they stand at that moment.
class color_sensor : public sim_sensor {
public:
    explicit color_sensor(std::shared_ptr<sim_device> d) : sim_sensor(d, "RGB Camera") {
        struct mode {
            int w, h, max_fps;
        };
        // Each size is offered at the listed rates up to its own maximum, in all five formats: 3
        // rates for 1280 x 720 and 4 for each of the other four sizes, so 15 + 80 = 95 profiles.
        // Just one of them, 1280 x 720 RGB8 at 30, gets the true flag.
        const mode modes[] = {{1280, 720, 30}, {848, 480, 60}, {640, 480, 60}, {640, 360, 60}, {424, 240, 60}};
        const kv2_format formats[] = {KV2_FORMAT_RGB8, KV2_FORMAT_BGR8, KV2_FORMAT_RGBA8, KV2_FORMAT_BGRA8,
                                      KV2_FORMAT_YUYV};
        for (const auto& m : modes)
            for (int fps : {6, 15, 30, 60})
                if (fps <= m.max_fps)
                    for (auto f : formats)
                        add_profile(KV2_STREAM_COLOR, 0, f, m.w, m.h, fps,
                                    m.w == 1280 && fps == 30 && f == KV2_FORMAT_RGB8, viewpoint::color);
        // The numbers are minimum, maximum, step and default. render() and add_metadata() read
        // these options by id, so one removed here must go there as well.
        options_.add({KV2_OPTION_BACKLIGHT_COMPENSATION, 0, 1, 1, 0, "Enable / disable backlight compensation"});
        options_.add({KV2_OPTION_BRIGHTNESS, -64, 64, 1, 0, "UVC image brightness"});
        options_.add({KV2_OPTION_CONTRAST, 0, 100, 1, 50, "UVC image contrast"});
        options_.add({KV2_OPTION_EXPOSURE, 1, 10000, 1, kDefaultExposure, "Controls exposure time of color camera. Setting any value will disable auto exposure"});
        options_.add({KV2_OPTION_GAIN, 0, 128, 1, kDefaultGain, "UVC image gain"});
        options_.add({KV2_OPTION_GAMMA, 100, 500, 1, 300, "UVC image gamma setting"});
        options_.add({KV2_OPTION_HUE, -180, 180, 1, 0, "UVC image hue"});
        options_.add({KV2_OPTION_SATURATION, 0, 100, 1, 64, "UVC image saturation setting"});
        options_.add({KV2_OPTION_SHARPNESS, 0, 100, 1, 50, "UVC image sharpness setting"});
        options_.add({KV2_OPTION_WHITE_BALANCE, 2800, 6500, 10, 4600, "Controls white balance of color image. Setting any value will disable auto white balance"});
        options_.add({KV2_OPTION_ENABLE_AUTO_EXPOSURE, 0, 1, 1, 1, "Enable / disable auto-exposure"});
        options_.add({KV2_OPTION_ENABLE_AUTO_WHITE_BALANCE, 0, 1, 1, 1, "Enable / disable auto-white-balance"});
        options_.add({KV2_OPTION_POWER_LINE_FREQUENCY, 0, 3, 1, 3, "Power Line Frequency",
                      false, {{0, "Disabled"}, {1, "50Hz"}, {2, "60Hz"}, {3, "Auto"}}});
        options_.add({KV2_OPTION_AUTO_EXPOSURE_PRIORITY, 0, 1, 1, 0, "Restrict Auto-Exposure to enforce constant FPS rate. Turn ON to remove the restrictions (may result in FPS drop)"});
        add_ethernet_options(options_, *d, "RGB Camera", false);
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_COLOR_SENSOR || e == KV2_EXTENSION_ROI || sim_sensor::is_extendable_to(e);
    }

protected:
    // The general rules of the base class come first, then the limit of this imager: two profiles
    // are refused even if they differ only in format.
    void check_combination(const std::vector<std::shared_ptr<kv2_stream_profile>>& ps) const override {
        sim_sensor::check_combination(ps);
        if (ps.size() > 1) throw_invalid_value("the colour imager streams one profile at a time");
    }

    void add_metadata(kv2_frame& f) const override {
        // Under auto exposure the exposure option is ignored and the default reported: 166 * 100 =
        // 16600. With auto exposure off, an option value of 50 gives 5000.
        const bool ae = options_.get(KV2_OPTION_ENABLE_AUTO_EXPOSURE) != 0;
        const long long exposure = ae ? static_cast<long long>(kDefaultExposure) * 100
                                      : static_cast<long long>(options_.get(KV2_OPTION_EXPOSURE)) * 100;
        f.set_metadata(KV2_FRAME_METADATA_ACTUAL_EXPOSURE, exposure);
        // Places the sensor timestamp half an exposure before the frame timestamp, 8300 earlier
        // for an exposure of 16600. The frame timestamp must therefore be in the metadata before
        // this method runs.
        f.set_metadata(KV2_FRAME_METADATA_SENSOR_TIMESTAMP, f.metadata[KV2_FRAME_METADATA_FRAME_TIMESTAMP] - exposure / 2);
        f.set_metadata(KV2_FRAME_METADATA_AUTO_EXPOSURE, ae ? 1 : 0);
        struct pair {
            kv2_frame_metadata_value m;
            kv2_option o;
        };
        // These are copied straight from the options, cut to whole numbers, whatever the automatic
        // modes are doing. A new option with a metadata value of its own needs only another pair
        // here.
        for (auto [m, o] : {pair{KV2_FRAME_METADATA_GAIN_LEVEL, KV2_OPTION_GAIN},
                            pair{KV2_FRAME_METADATA_WHITE_BALANCE, KV2_OPTION_WHITE_BALANCE},
                            pair{KV2_FRAME_METADATA_BRIGHTNESS, KV2_OPTION_BRIGHTNESS},
                            pair{KV2_FRAME_METADATA_CONTRAST, KV2_OPTION_CONTRAST},
                            pair{KV2_FRAME_METADATA_SATURATION, KV2_OPTION_SATURATION},
                            pair{KV2_FRAME_METADATA_SHARPNESS, KV2_OPTION_SHARPNESS},
                            pair{KV2_FRAME_METADATA_AUTO_WHITE_BALANCE_TEMPERATURE, KV2_OPTION_ENABLE_AUTO_WHITE_BALANCE},
                            pair{KV2_FRAME_METADATA_BACKLIGHT_COMPENSATION, KV2_OPTION_BACKLIGHT_COMPENSATION},
                            pair{KV2_FRAME_METADATA_HUE, KV2_OPTION_HUE},
                            pair{KV2_FRAME_METADATA_GAMMA, KV2_OPTION_GAMMA},
                            pair{KV2_FRAME_METADATA_POWER_LINE_FREQUENCY, KV2_OPTION_POWER_LINE_FREQUENCY}})
            f.set_metadata(m, static_cast<long long>(options_.get(o)));
        f.set_metadata(KV2_FRAME_METADATA_EXPOSURE_PRIORITY,
                       static_cast<long long>(options_.get(KV2_OPTION_AUTO_EXPOSURE_PRIORITY)));
        // Manual white balance is the white balance in force while auto white balance is off.
        if (options_.get(KV2_OPTION_ENABLE_AUTO_WHITE_BALANCE) == 0)
            f.set_metadata(KV2_FRAME_METADATA_MANUAL_WHITE_BALANCE, static_cast<long long>(options_.get(KV2_OPTION_WHITE_BALANCE)));
        // The temperature is left out when device() returns none.
        if (auto dev = device()) f.set_metadata(KV2_FRAME_METADATA_TEMPERATURE, dev->temperature());
        add_exposure_roi(f);
    }

    void render(const kv2_stream_profile& p, kv2_frame& f, uint64_t key) override {
        // Waits until the view has been ray cast, so the first frame of a new scene can take much
        // longer than the next ones. If this thread holds an exposure of the device, the layers
        // show the scene of that instant.
        auto layers = device()->layers(p.view, p.width, p.height);
        f.kinds = kind::video;
        f.width = p.width;
        f.height = p.height;
        f.bpp = bits_per_pixel(p.format);
        // Bytes per row without padding: 848 pixels of RGB8 at 24 bits make 2544. Multiplying
        // before dividing keeps the result exact.
        f.stride = p.width * f.bpp / 8;
        // Widened before the multiplication, so the size is not computed in int.
        f.data.resize(static_cast<size_t>(f.stride) * f.height);
        const bool ae = options_.get(KV2_OPTION_ENABLE_AUTO_EXPOSURE) != 0;
        color_params cp;
        // Auto exposure keeps the brightness neutral whatever the exposure and gain options say.
        // Otherwise both scale it relative to their defaults: exposure 332 with gain 32 gives 2 *
        // 0.5 = 1, the same as 166 with 64.
        cp.exposure_gain = ae ? 1.0f
                              : options_.get(KV2_OPTION_EXPOSURE) / kDefaultExposure *
                                    options_.get(KV2_OPTION_GAIN) / kDefaultGain;
        cp.brightness = options_.get(KV2_OPTION_BRIGHTNESS);
        // Scaled so that the default option value is neutral: contrast 50 gives 1 and 100 gives 2;
        // saturation 64 below gives 1 as well.
        cp.contrast = options_.get(KV2_OPTION_CONTRAST) / 50.0f;
        cp.saturation = options_.get(KV2_OPTION_SATURATION) / 64.0f;
        cp.read_noise = 1.5f;
        cp.noise_key = key;
        // The first frame of a profile creates its entry in clean_, and later frames of that
        // profile get the same one, so profiles of different size or format do not share an image.
        synthesize_color(layers, cp, p.format, clean_[p.unique_id], f.data.data(), f.stride);
    }

private:
    std::map<int, clean_image> clean_;  // by profile; used on the streaming thread only
};

}  // namespace

// The class is local to this source file, so the rest of the program reaches it through sim_sensor
// alone.
std::shared_ptr<sim_sensor> make_color_sensor(std::shared_ptr<sim_device> device) {
    return std::make_shared<color_sensor>(std::move(device));
}

}  // namespace kv2sim
