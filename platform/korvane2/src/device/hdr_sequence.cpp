/*
 * Keeps a two-step exposure sequence behind a single pair of exposure and gain options. The
 * options hold the live values of one step, while the arrays hold those of the other, and
 * selecting a step swaps them. Frames are assigned to steps by their number alone, so exposure,
 * gain and metadata for a frame can be worked out at any time. A preset replaces the whole
 * sequence at once. attach() has to come first, because the values are read through the option set
 * it stores.
 */
#include "hdr_sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_guard.h"

namespace kv2sim {

// Exposure and gain must already be in the set, since their current values become the base that
// auto mode adds its deltas to. Only step 1 gets stored values here; step 0 is the shown step and
// lives in the options.
void hdr_sequence::attach(option_set& options, float short_exposure, float short_gain) {
    options_ = &options;
    ae_exposure_ = options.get(KV2_OPTION_EXPOSURE);
    ae_gain_ = options.get(KV2_OPTION_GAIN);
    exposure_[1] = short_exposure;
    gain_[1] = short_gain;
    options.add({KV2_OPTION_HDR_ENABLED, 0, 1, 1, 0,
                  "HDR mode: the frames alternate between the exposures of a two-step sequence"});
    options.add({KV2_OPTION_SEQUENCE_NAME, 0, 3, 1, 0, "Number of the HDR sequence, carried in the frames' metadata"});
    // Minimum and maximum are both kSteps, which leaves 2 as the only value in range.
    options.add({KV2_OPTION_SEQUENCE_SIZE, kSteps, kSteps, 1, kSteps, "Number of steps of the HDR sequence", true});
    // The callback holds this object by pointer, so the sequence must outlive any write to the
    // option.
    options.add({KV2_OPTION_SEQUENCE_ID, 0, kSteps - 1, 1, 0,
                 "Step of the HDR sequence whose exposure and gain the exposure and gain options show and set",
                 false, {{0, "0"}, {1, "1"}}},
                [this](float v) { show(static_cast<int>(std::lround(v))); });
}

// Swaps the shown step. With 8000 in the exposure option for step 0 and 1000 stored for step 1,
// show(1) saves 8000 in slot 0 and puts 1000 in the option; show(0) later brings 8000 back.
void hdr_sequence::show(int step) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (step == shown_ || step < 0 || step >= kSteps) return;
    // The option may have been written since the step was selected, so its value is saved before
    // the next step's overwrites it.
    exposure_[shown_] = options_->get(KV2_OPTION_EXPOSURE);
    gain_[shown_] = options_->get(KV2_OPTION_GAIN);
    shown_ = step;
    options_->store(KV2_OPTION_EXPOSURE, exposure_[step]);
    options_->store(KV2_OPTION_GAIN, gain_[step]);
}

int hdr_sequence::step(const kv2_frame& f) const {
    if (!options_ || options_->get(KV2_OPTION_HDR_ENABLED) == 0) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    // Both counts are at least 1, by default and by the check in load_preset, so the modulus is
    // never zero. With counts 2 and 3 a pass lasts 5 frames: frame 6 leaves 1 and is step 0, frame
    // 7 leaves 2 and is step 1.
    const unsigned long long pass = static_cast<unsigned long long>(frames_[0]) + frames_[1];
    return f.number % pass < static_cast<unsigned long long>(frames_[0]) ? 0 : 1;
}

// The step indexes the arrays directly, so the -1 that step() gives without HDR must not be passed
// in.
float hdr_sequence::exposure(int step) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto_) {
        // A delta may lead out of the option's range, so the sum is clamped: base 100 with delta
        // -150 gives the minimum if that is 1.
        const auto& r = options_->info(KV2_OPTION_EXPOSURE);
        return std::clamp(ae_exposure_ + static_cast<float>(exposure_delta_[step]), r.min, r.max);
    }
    // The slot of the shown step can be stale, which is why its value comes from the option.
    return step == shown_ ? options_->get(KV2_OPTION_EXPOSURE) : exposure_[step];
}

float hdr_sequence::gain(int step) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto_) {
        const auto& r = options_->info(KV2_OPTION_GAIN);
        return std::clamp(ae_gain_ + static_cast<float>(gain_delta_[step]), r.min, r.max);
    }
    return step == shown_ ? options_->get(KV2_OPTION_GAIN) : gain_[step];
}

void hdr_sequence::tag(kv2_frame& f) const {
    const int s = step(f);
    if (s < 0) return;
    f.set_metadata(KV2_FRAME_METADATA_SEQUENCE_ID, s);
    f.set_metadata(KV2_FRAME_METADATA_SEQUENCE_SIZE, kSteps);
    f.set_metadata(KV2_FRAME_METADATA_SEQUENCE_NAME, static_cast<long long>(options_->get(KV2_OPTION_SEQUENCE_NAME)));
}

namespace {

// A missing key gives the fallback, but a key with a value of another type is an error, even a
// plain number.
std::string preset_text(const nlohmann::json& j, const char* key, const char* fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_string()) throw_invalid_value(std::string("hdr-preset member \"") + key + "\" must be a text");
    return j[key].get<std::string>();
}

long long preset_number(const std::string& text, const char* what) {
    size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoll stops at the first character it can't use, so "12ms" yields 12 with 2 of 4 characters
    // used and is refused. Empty and overflowing texts throw inside stoll and end here as well.
    if (used == 0 || used != text.size()) throw_invalid_value(std::string("hdr-preset ") + what + " \"" + text + "\" is not a number");
    return v;
}

}  // namespace

nlohmann::json hdr_sequence::preset() const {
    std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json items = nlohmann::json::array();
    // This leading item only switches auto mode on. load_preset doesn't count it as a step, so an
    // exported auto preset has three items and still loads as two steps.
    if (auto_) items.push_back({{"iterations", "1"}, {"controls", {{"depth-ae", "1"}}}});
    for (int i = 0; i < kSteps; ++i) {
        nlohmann::json controls;
        if (auto_) {
            controls["depth-ae-gain"] = std::to_string(gain_delta_[i]);
            controls["depth-ae-exp"] = std::to_string(exposure_delta_[i]);
        } else {
            const float e = i == shown_ ? options_->get(KV2_OPTION_EXPOSURE) : exposure_[i];
            const float g = i == shown_ ? options_->get(KV2_OPTION_GAIN) : gain_[i];
            // Values are rounded to whole numbers because load_preset reads integers only; a gain
            // of 16.4 is written as "16".
            controls["depth-gain"] = std::to_string(std::lround(g));
            controls["depth-exposure"] = std::to_string(std::lround(e));
        }
        items.push_back({{"iterations", std::to_string(frames_[i])}, {"controls", controls}});
    }
    return {{"id", id_}, {"iterations", std::to_string(iterations_)}, {"items", items}};
}

// Everything is parsed and checked into locals first, and members change only after the last
// check, so a preset that throws leaves the sequence as it was.
void hdr_sequence::load_preset(const nlohmann::json& p) {
    if (!p.is_object()) throw_invalid_value("hdr-preset must be an object");
    const std::string id = preset_text(p, "id", "0");
    const long long iterations = preset_number(preset_text(p, "iterations", "0"), "iterations");
    if (iterations < 0 || iterations > 255) throw_invalid_value("hdr-preset iterations must lie in [0, 255]");
    struct step {
        long long frames = 1, gain = 0, exposure = 0, gain_delta = 0, exposure_delta = 0;
    };
    std::vector<step> steps;
    bool automatic = false;
    if (p.contains("items")) {
        if (!p["items"].is_array()) throw_invalid_value("hdr-preset items must be a list");
        for (const auto& item : p["items"]) {
            if (!item.is_object()) throw_invalid_value("an hdr-preset item must be an object");
            step s;
            s.frames = preset_number(preset_text(item, "iterations", "1"), "item iterations");
            if (s.frames < 1 || s.frames > 255) throw_invalid_value("hdr-preset item iterations must lie in [1, 255]");
            bool marker = false;
            if (item.contains("controls")) {
                const auto& c = item["controls"];
                if (!c.is_object()) throw_invalid_value("hdr-preset controls must be an object");
                for (auto it = c.begin(); it != c.end(); ++it) {
                    if (!it->is_string()) throw_invalid_value("hdr-preset control \"" + it.key() + "\" must be a text");
                    const std::string v = it->get<std::string>();
                    if (it.key() == "depth-ae") {
                        // A nonzero value makes the item a marker and sets auto mode for the whole
                        // sequence, not just for this item. With "0" the mode is cleared again and
                        // the item counts as a step.
                        automatic = marker = preset_number(v, "depth-ae") != 0;
                    } else if (it.key() == "depth-ae-gain") {
                        automatic = true;
                        s.gain_delta = preset_number(v, "depth-ae-gain");
                    } else if (it.key() == "depth-ae-exp") {
                        automatic = true;
                        s.exposure_delta = preset_number(v, "depth-ae-exp");
                    } else if (it.key() == "depth-gain") {
                        s.gain = preset_number(v, "depth-gain");
                    } else if (it.key() == "depth-exposure") {
                        s.exposure = preset_number(v, "depth-exposure");
                    } else {
                        throw_invalid_value("unknown hdr-preset control \"" + it.key() + "\"");
                    }
                }
            }
            if (!marker) steps.push_back(s);
        }
    }
    // Markers are already left out of the count. A preset without items has 0 steps and is refused
    // too.
    if (steps.size() != kSteps)
        throw_invalid_value("the HDR sequence of the depth module has " + std::to_string(kSteps) +
                            " steps; the preset has " + std::to_string(steps.size()) + " items");
    const auto& er = options_->info(KV2_OPTION_EXPOSURE);
    const auto& gr = options_->info(KV2_OPTION_GAIN);
    for (const step& s : steps) {
        if (automatic) {
            // Only the size of a delta is limited here; the sum with the base is clamped when it
            // is read.
            if (std::llabs(s.exposure_delta) > er.max || std::llabs(s.gain_delta) > gr.max)
                throw_invalid_value("an hdr-preset delta exceeds the range of exposure or gain");
        } else if (s.exposure < er.min || s.exposure > er.max || s.gain < gr.min || s.gain > gr.max) {
            throw_invalid_value("hdr-preset exposure " + std::to_string(s.exposure) + " or gain " +
                                std::to_string(s.gain) + " is outside the options' ranges");
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = id;
    iterations_ = static_cast<int>(iterations);
    auto_ = automatic;
    for (int i = 0; i < kSteps; ++i) {
        const step& s = steps[static_cast<size_t>(i)];
        frames_[i] = static_cast<int>(s.frames);
        exposure_delta_[i] = static_cast<int>(s.exposure_delta);
        gain_delta_[i] = static_cast<int>(s.gain_delta);
        // In auto mode the absolute values stay untouched, both in the arrays and in the options.
        if (automatic) continue;
        exposure_[i] = static_cast<float>(s.exposure);
        gain_[i] = static_cast<float>(s.gain);
        // The shown step must reach the options as well, or the next show() would save their old
        // values over the preset's.
        if (i == shown_) {
            options_->store(KV2_OPTION_EXPOSURE, exposure_[i]);
            options_->store(KV2_OPTION_GAIN, gain_[i]);
        }
    }
}

}  // namespace kv2sim
