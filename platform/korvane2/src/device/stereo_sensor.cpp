// The depth module: a depth stream and two infrared imagers that expose
// together and stream on one clock.
#include <cmath>
#include <map>

#include "api_guard.h"
#include "device.h"
#include "embedded_filters.h"
#include "ethernet_transport.h"
#include "hdr_sequence.h"
#include "image_synthesis.h"
#include "sensor.h"

namespace kv2sim {

namespace {

// These three are both the option defaults and the reference levels that rendering divides by, so
// a sensor left at its defaults draws infrared at a factor of exactly 1. Changing one moves the
// option's default and the brightness scale together.
constexpr float kDefaultExposure = 8500;
constexpr float kDefaultGain = 16;
constexpr float kDefaultLaser = 150;

class stereo_sensor : public sim_sensor {
public:
    // The base class gets a copy of d and keeps only a weak reference, so d is still usable in the
    // body for the model and the Ethernet checks. Profiles are added before the options, and the
    // HDR sequence is attached last, once exposure and gain exist.
    explicit stereo_sensor(std::shared_ptr<sim_device> d) : sim_sensor(d, "Stereo Module") {
        struct mode {
            int w, h;
            bool high_rate;
        };
        const mode modes[] = {{1280, 720, false}, {848, 480, true}, {640, 480, true},
                              {640, 360, true},   {480, 270, true}, {424, 240, true}};
        // 1280x720 gets four rates and the other five modes get five, which makes 29 combinations.
        // With three streams each and the small depth stream below, that is 88 profiles, or 117 on
        // an Ethernet camera.
        for (const auto& m : modes)
            for (int fps : {6, 15, 30, 60, 90}) {
                if (fps == 90 && !m.high_rate) continue;
                // Only 848x480 has this width, so one size and rate is the default for depth and
                // both Y8 imagers. The three defaults can therefore be opened together under the
                // shared-rate rule of check_combination.
                const bool def = m.w == 848 && fps == 30;
                // Depth is seen from the left viewpoint, like infrared 1. At equal size both ask
                // the device for the same layers, and only infrared 2 looks from the right.
                add_profile(KV2_STREAM_DEPTH, 0, KV2_FORMAT_Z16, m.w, m.h, fps, def, viewpoint::left);
                add_profile(KV2_STREAM_INFRARED, 1, KV2_FORMAT_Y8, m.w, m.h, fps, def, viewpoint::left);
                add_profile(KV2_STREAM_INFRARED, 2, KV2_FORMAT_Y8, m.w, m.h, fps, def, viewpoint::right);
                // The Ethernet cameras' left imager also delivers its image as RGB.
                if (is_ethernet_device(*d))
                    add_profile(KV2_STREAM_INFRARED, 1, KV2_FORMAT_RGB8, m.w, m.h, fps, false, viewpoint::left);
            }
        // The small fast depth stream of the self-calibration.
        add_profile(KV2_STREAM_DEPTH, 0, KV2_FORMAT_Z16, 256, 144, 90, false, viewpoint::left);
        // The model gives metres and the option reports millimetres, so 0.05 becomes 50. Minimum,
        // maximum and default are all this value, which leaves the range a single point.
        const float baseline_mm = static_cast<float>(d->model().baseline() * 1000.0);
        options_.add({KV2_OPTION_EXPOSURE, 1, 165000, 1, kDefaultExposure, "Depth Exposure (usec)"});
        options_.add({KV2_OPTION_GAIN, 16, 248, 1, kDefaultGain, "UVC image gain"});
        options_.add({KV2_OPTION_ENABLE_AUTO_EXPOSURE, 0, 1, 1, 1, "Enable Auto Exposure"});
        options_.add({KV2_OPTION_VISUAL_PRESET, 0, 5, 1, 0, "Advanced-mode preset",
                      false, {{0, "Custom"}, {1, "Default"}, {2, "Hand"}, {3, "High Accuracy"},
                              {4, "High Density"}, {5, "Medium Density"}}});
        options_.add({KV2_OPTION_LASER_POWER, 0, 360, 30, kDefaultLaser, "Manual laser power in mw. applicable only when laser power mode is set to Manual"});
        options_.add({KV2_OPTION_EMITTER_ENABLED, 0, 2, 1, 1, "Emitter select",
                      false, {{0, "Off"}, {1, "Laser"}, {2, "Laser Auto"}}});
        options_.add({KV2_OPTION_FRAMES_QUEUE_SIZE, 0, 32, 1, 16, "Max number of frames you can hold at a given time. Increasing this number will reduce frame drops but increase latency, and vice versa"});
        options_.add({KV2_OPTION_ASIC_TEMPERATURE, -40, 125, 0, 0, "Current Asic Temperature (degree celsius)", true},
                     {}, [] { return 38.0f; });
        options_.add({KV2_OPTION_PROJECTOR_TEMPERATURE, -40, 125, 0, 0, "Current Projector Temperature (degree celsius)", true},
                     {}, [] { return 33.0f; });
        options_.add({KV2_OPTION_DEPTH_UNITS, 1e-6f, 0.01f, 1e-6f, 0.001f, "Number of meters represented by a single depth unit"});
        options_.add({KV2_OPTION_STEREO_BASELINE, baseline_mm, baseline_mm, 0, baseline_mm, "Distance in mm between the stereo imagers", true});
        options_.add({KV2_OPTION_INTER_CAM_SYNC_MODE, 0, 260, 1, 0, "Inter-camera synchronization mode: 0:Default, 1:Master, 2:Slave, 3:Full Salve, 4-258:Genlock with burst count of 1-255 frames for each trigger, 259 and 260 for two frames per trigger with laser ON-OFF and OFF-ON."});
        options_.add({KV2_OPTION_THERMAL_COMPENSATION, 0, 1, 1, 1, "Toggle thermal compensation adjustments mechanism"});
        options_.add({KV2_OPTION_ENABLE_IR_REFLECTIVITY, 0, 1, 1, 0, "Enable infrared reflectivity estimation"});
        add_ethernet_options(options_, *d, "Stereo Module", true);
        // The sequence receives an eighth of the default exposure, 8500 / 8 = 1062.5, together
        // with the default gain of 16.
        hdr_.attach(options_, kDefaultExposure / 8, kDefaultGain);
    }

    // The pointer refers to a member of this sensor, so it is valid only while the caller keeps
    // the sensor alive.
    hdr_sequence* hdr() override { return &hdr_; }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_DEPTH_SENSOR || e == KV2_EXTENSION_DEPTH_STEREO_SENSOR || e == KV2_EXTENSION_ROI ||
               sim_sensor::is_extendable_to(e);
    }

protected:
    // The base checks run first. front() is reached only from inside the loop, so an empty list
    // never touches it. Depth at 30 with infrared at 60 is refused, while two streams at 30 pass.
    void check_combination(const std::vector<std::shared_ptr<kv2_stream_profile>>& ps) const override {
        sim_sensor::check_combination(ps);
        for (const auto& p : ps)
            if (p->fps != ps.front()->fps)
                throw_invalid_value("the streams of the stereo module must share one frame rate");
    }

    // Gives the brightness factor of an infrared frame relative to the defaults. An HDR step wins
    // over auto exposure, which wins over the manual options. Exposure 17000 with gain 32 gives 2
    // * 2 = 4, and a step of 1062.5 with gain 16 gives 0.125.
    float exposure_gain(const kv2_frame& f) const {
        if (const int step = hdr_.step(f); step >= 0)
            return hdr_.exposure(step) / kDefaultExposure * hdr_.gain(step) / kDefaultGain;
        // Under auto exposure the stored exposure and gain don't affect the image, whatever they
        // were last set to.
        if (options_.get(KV2_OPTION_ENABLE_AUTO_EXPOSURE) != 0) return 1.0f;
        return options_.get(KV2_OPTION_EXPOSURE) / kDefaultExposure * options_.get(KV2_OPTION_GAIN) / kDefaultGain;
    }

    // Describes the frame from the options as they stand now, and from the HDR step that hdr_.step
    // finds for this very frame. The frame timestamp must already be in the metadata, because the
    // sensor timestamp is derived from it.
    void add_metadata(kv2_frame& f) const override {
        const bool ae = options_.get(KV2_OPTION_ENABLE_AUTO_EXPOSURE) != 0;
        const int step = hdr_.step(f);
        // Follows the same order of precedence as exposure_gain, so that the reported exposure
        // matches the rendered one. The casts drop fractions: a step of 1062.5 is reported as
        // 1062.
        const long long exposure = step >= 0 ? static_cast<long long>(hdr_.exposure(step))
                                   : ae      ? static_cast<long long>(kDefaultExposure)
                                             : static_cast<long long>(options_.get(KV2_OPTION_EXPOSURE));
        f.set_metadata(KV2_FRAME_METADATA_ACTUAL_EXPOSURE, exposure);
        f.set_metadata(KV2_FRAME_METADATA_GAIN_LEVEL,
                       static_cast<long long>(step >= 0 ? hdr_.gain(step) : options_.get(KV2_OPTION_GAIN)));
        hdr_.tag(f);
        f.set_metadata(KV2_FRAME_METADATA_AUTO_EXPOSURE, ae ? 1 : 0);
        // Places the sensor timestamp half an exposure before the frame timestamp: an exposure of
        // 8500 puts it 4250 earlier.
        f.set_metadata(KV2_FRAME_METADATA_SENSOR_TIMESTAMP, f.metadata[KV2_FRAME_METADATA_FRAME_TIMESTAMP] - exposure / 2);
        f.set_metadata(KV2_FRAME_METADATA_FRAME_LASER_POWER, static_cast<long long>(options_.get(KV2_OPTION_LASER_POWER)));
        // The power mode folds "Laser" and "Laser Auto" into 1, while the emitter mode on the next
        // line keeps the option's 0, 1 or 2.
        f.set_metadata(KV2_FRAME_METADATA_FRAME_LASER_POWER_MODE, options_.get(KV2_OPTION_EMITTER_ENABLED) != 0 ? 1 : 0);
        f.set_metadata(KV2_FRAME_METADATA_FRAME_EMITTER_MODE, static_cast<long long>(options_.get(KV2_OPTION_EMITTER_ENABLED)));
        f.set_metadata(KV2_FRAME_METADATA_TEMPERATURE, static_cast<long long>(options_.get(KV2_OPTION_ASIC_TEMPERATURE)));
        add_exposure_roi(f);
        // The filters the camera ran on the frame.
        const auto embedded = embedded_filters_of(*this);
        // Without embedded filters the field is not set at all. With filters that are all disabled
        // it is set to 0, so a reader can tell the two cases apart.
        if (!embedded.empty()) {
            long long bits = 0;
            // Decimation sets bit 1 and a filter of another type sets bit 4, so decimation enabled
            // beside another filter gives 5.
            for (const auto& e : embedded)
                if (e->enabled()) bits |= e->type() == KV2_EMBEDDED_FILTER_TYPE_DECIMATION ? 1 : 4;
            f.set_metadata(KV2_FRAME_METADATA_EMBEDDED_FILTERS, bits);
        }
    }

    // Fills in the size, layout and pixels of f for one profile. Each branch sets stride and
    // resizes the buffer before writing, since the synthesis writes through them; rows are packed
    // without padding, so 1280x720 depth takes 2560 * 720 = 1843200 bytes.
    void render(const kv2_stream_profile& p, kv2_frame& f, uint64_t key) override {
        auto dev = device();
        auto layers = dev->layers(p.view, p.width, p.height);
        f.width = p.width;
        f.height = p.height;
        if (p.stream == KV2_STREAM_DEPTH) {
            // A local copy, so noise and hole fraction come from one state of the scene even if it
            // is changed while the frame is drawn.
            const scene s = dev->current_scene();
            f.kinds = kind::video | kind::depth;
            f.bpp = 16;
            f.stride = p.width * 2;
            // Read once and then passed on from the frame, so the unit the pixels are computed
            // with is the one the frame reports, even if the option changes meanwhile.
            f.depth_units = options_.get(KV2_OPTION_DEPTH_UNITS);
            f.data.resize(static_cast<size_t>(f.stride) * f.height);
            const auto pair = dev->calibration().error(dev->streamed_model());
            depth_params dp{p.intrinsics.fx, static_cast<float>(pair.baseline_m), f.depth_units,
                            static_cast<float>(s.disparity_noise_px), static_cast<float>(s.hole_fraction), key};
            dp.true_baseline_m = static_cast<float>(pair.true_baseline_m);
            // Pixel errors are divided by the focal length they were measured at, which frees them
            // from that resolution: 0.64 pixels at a focal length of 640 becomes 0.001.
            dp.misalignment_per_fx = static_cast<float>(pair.vertical_rms_px / pair.fx);
            // The traced geometry shows the pose error against the factory
            // table; the table in use adds or takes away the rest.
            dp.bias_per_fx = static_cast<float>((pair.disparity_bias_px - pair.rendered_bias_px) / pair.fx);
            dp.bias_per_row = static_cast<float>(pair.disparity_per_row - pair.rendered_per_row);
            synthesize_camera_depth(*this, p, layers, dp, clean_[p.unique_id], f);
        } else {
            const bool rgb = p.format == KV2_FORMAT_RGB8;
            f.kinds = kind::video;
            f.bpp = rgb ? 24 : 8;
            f.stride = p.width * (rgb ? 3 : 1);
            f.data.resize(static_cast<size_t>(f.stride) * f.height);
            // Both laser modes count as on, and the power is relative to its default: 300 gives 2,
            // 150 gives 1. With the emitter off the factor is 0, whatever power is set.
            const bool emitter = options_.get(KV2_OPTION_EMITTER_ENABLED) != 0;
            infrared_params ip{exposure_gain(f), emitter ? options_.get(KV2_OPTION_LASER_POWER) / kDefaultLaser : 0.0f,
                               1.2f, key};
            if (!rgb) {
                synthesize_infrared(layers, ip, p.format, clean_[p.unique_id], f.data.data(), f.stride);
            } else {
                // The grey image, then each pixel's level in all three channels.
                grey_.resize(static_cast<size_t>(p.width) * p.height);
                // The grey image has one byte per pixel, hence the plain width as its stride. The
                // RGB profile uses the clean image under its own id, separate from that of the Y8
                // profile.
                synthesize_infrared(layers, ip, KV2_FORMAT_Y8, clean_[p.unique_id], grey_.data(), p.width);
                // Pixel i fills bytes 3i to 3i + 2, so pixel 2 lands in bytes 6 to 8. Running one
                // index over the whole image works only because the rows have no padding.
                for (size_t i = 0; i < grey_.size(); ++i)
                    f.data[3 * i] = f.data[3 * i + 1] = f.data[3 * i + 2] = grey_[i];
            }
        }
    }

private:
    // An entry is created by operator[] on a profile's first frame and kept from then on, so the
    // map grows no larger than the number of profiles streamed.
    std::map<int, clean_image> clean_;  // by profile; used on the streaming thread only
    std::vector<uint8_t> grey_;         // the RGB left image's grey levels; streaming thread only
    hdr_sequence hdr_;
};

}  // namespace

// The sensor has to be owned by a shared_ptr from the start, as its base is
// enable_shared_from_this. It refers back to the device only weakly, so a device that holds its
// sensors forms no ownership cycle.
std::shared_ptr<sim_sensor> make_stereo_sensor(std::shared_ptr<sim_device> device) {
    return std::make_shared<stereo_sensor>(std::move(device));
}

}  // namespace kv2sim
