// Depth (Z16) to disparity (DISPARITY32, pixels) and back.
#include <cmath>
#include <cstring>

#include "block_frames.h"
#include "log.h"
#include "processing_block.h"

namespace kv2sim {

namespace {

// Converts in one direction, fixed at construction. Both directions use the same relation,
// disparity = focal length * baseline / depth, so two blocks in a row restore the depth up to
// rounding.
class disparity_transform : public processing_block_impl {
public:
    explicit disparity_transform(bool to_disparity)
        : processing_block_impl(to_disparity ? "Depth to Disparity" : "Disparity to Depth"), to_(to_disparity) {}

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_DISPARITY_FILTER || processing_block_impl::is_extendable_to(e);
    }

protected:
    void process(frame_ref frame, kv2_source&) override {
        if (!frame) return;
        if (frame->kinds & kind::composite) {
            std::vector<frame_ref> out;
            for (auto* c : frame->children) out.push_back(convert_or_keep(c));
            emit(make_composite(std::move(out)));
            return;
        }
        emit(convert_or_keep(frame.get()));
    }

private:
    frame_ref convert_or_keep(kv2_frame* f) {
        const bool disparity = (f->kinds & kind::disparity) != 0;
        // Disparity frames made below carry the depth kind too, so they have to be excluded here
        // or they would be read as 16-bit depth.
        const bool depth = (f->kinds & kind::depth) && !disparity && f->bpp == 16;
        // The profile holds its device weakly. Once the device is gone there is no baseline to
        // compute with, and the frame passes unchanged, as does one that is not in this block's
        // input form.
        auto dev = f->profile ? f->profile->device.lock() : nullptr;
        if (!dev || (to_ ? !depth : !disparity)) {
            add_ref(f);
            return frame_ref(f);
        }
        // Focal length in pixels times baseline, the constant that links depth and disparity.
        const float fb = f->profile->intrinsics.fx * static_cast<float>(dev->baseline());
        const float units = f->depth_units > 0 ? f->depth_units : 0.001f;
        if (to_) {
            auto out = make_video_frame(*f, profiles_.get(f->profile, KV2_FORMAT_DISPARITY32), 32,
                                        kind::video | kind::depth | kind::disparity);
            for (int y = 0; y < f->height; ++y) {
                auto* in = reinterpret_cast<const uint16_t*>(f->data.data() + static_cast<size_t>(y) * f->stride);
                auto* o = reinterpret_cast<float*>(out->data.data() + static_cast<size_t>(y) * out->stride);
                // With fb = 30 and units of 0.001, raw 2000 is a depth of 2 and gives a disparity
                // of 15. Zero stays zero, which keeps holes marked and avoids dividing by zero.
                for (int x = 0; x < f->width; ++x) o[x] = in[x] ? fb / (in[x] * units) : 0.0f;
            }
            return out;
        }
        auto out = make_video_frame(*f, profiles_.get(f->profile, KV2_FORMAT_Z16), 16, kind::video | kind::depth);
        for (int y = 0; y < f->height; ++y) {
            auto* in = reinterpret_cast<const float*>(f->data.data() + static_cast<size_t>(y) * f->stride);
            auto* o = reinterpret_cast<uint16_t*>(out->data.data() + static_cast<size_t>(y) * out->stride);
            for (int x = 0; x < f->width; ++x) {
                // The inverse of the step above: 30 / 15 / 0.001 gives raw 2000 again. Zero,
                // negative and NaN disparities fail the test and become holes.
                float raw = in[x] > 0 ? fb / in[x] / units : 0.0f;
                // A depth too large for 16 bits becomes a hole instead of wrapping to a false near
                // value. Just under 65535 still rounds to 65535, which fits.
                o[x] = raw > 0 && raw < 65535 ? static_cast<uint16_t>(raw + 0.5f) : 0;
            }
        }
        return out;
    }

    bool to_;
    derived_profiles profiles_;
};

// Counts frames per stream name and forwards each one untouched. The clock is checked only when a
// frame arrives, so nothing is logged while the streams are silent.
class rates_printer : public processing_block_impl {
public:
    rates_printer() : processing_block_impl("Rates Printer") {}

protected:
    void process(frame_ref frame, kv2_source&) override {
        if (!frame) return;
        const auto now = std::chrono::steady_clock::now();
        // A frameset counts once for each of its parts, under the part's own stream name, not as
        // one frame.
        for (auto* f : parts_of(frame.get()))
            if (f->profile) ++counts_[f->profile->name];
        if (now - last_ >= std::chrono::seconds(1)) {
            std::string line = "frame rates:";
            // Dividing by the time that really passed keeps the rate right when a report comes
            // late: 45 frames in 1.5 s print as 30.0.
            const double secs = std::chrono::duration<double>(now - last_).count();
            for (auto& [name, n] : counts_) {
                char buf[64];
                std::snprintf(buf, sizeof buf, " %s %.1f fps", name.c_str(), n / secs);
                line += buf;
                // The entry stays in the map with a count of zero, so a stream that stops is still
                // listed, at 0.0 fps.
                n = 0;
            }
            log(KV2_LOG_SEVERITY_INFO, line);
            last_ = now;
        }
        // Moving the frame gives it away, so this has to come after the counting.
        emit(std::move(frame));
    }

private:
    std::map<std::string, int> counts_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

std::shared_ptr<processing_block_impl> make_disparity_transform(bool to_disparity) {
    return std::make_shared<disparity_transform>(to_disparity);
}

std::shared_ptr<processing_block_impl> make_rates_printer() { return std::make_shared<rates_printer>(); }

}  // namespace kv2sim
