/*
 * Gives successive frames different exposures and gains, and lets a single pair of options edit
 * the values of each step. The options hold the values of the step being shown, while exposure_
 * and gain_ hold those of the others. A frame's number decides its step, which tag() writes into
 * the metadata. attach() has to come first, since showing a step reads and writes the options.
 */
#include "hdr_sequence.h"

#include <cmath>

namespace kv2sim {

void hdr_sequence::attach(option_set& options, float short_exposure, float short_gain) {
    options_ = &options;
    exposure_[1] = short_exposure;
    gain_[1] = short_gain;
    options.add({KV2_OPTION_HDR_ENABLED, 0, 1, 1, 0,
                  "HDR mode: the frames alternate between the exposures of a two-step sequence"});
    options.add({KV2_OPTION_SEQUENCE_NAME, 0, 3, 1, 0, "Number of the HDR sequence, carried in the frames' metadata"});
    options.add({KV2_OPTION_SEQUENCE_SIZE, kSteps, kSteps, 1, kSteps, "Number of steps of the HDR sequence", true});
    options.add({KV2_OPTION_SEQUENCE_ID, 0, kSteps - 1, 1, 0,
                 "Step of the HDR sequence whose exposure and gain the exposure and gain options show and set",
                 false, {{0, "0"}, {1, "1"}}},
                [this](float v) { show(static_cast<int>(std::lround(v))); });
}

void hdr_sequence::show(int step) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (step == shown_ || step < 0 || step >= kSteps) return;
    // Saves the edits made to the outgoing step before the stores below overwrite them. store() is
    // used there because it skips the range check and on_set.
    exposure_[shown_] = options_->get(KV2_OPTION_EXPOSURE);
    gain_[shown_] = options_->get(KV2_OPTION_GAIN);
    shown_ = step;
    options_->store(KV2_OPTION_EXPOSURE, exposure_[step]);
    options_->store(KV2_OPTION_GAIN, gain_[step]);
}

int hdr_sequence::step(const kv2_frame& f) const {
    // -1 stands for no sequence, and tag() then adds nothing. With two steps, frame 6 gets step 0
    // and frame 7 step 1.
    if (!options_ || options_->get(KV2_OPTION_HDR_ENABLED) == 0) return -1;
    return static_cast<int>(f.number % kSteps);
}

float hdr_sequence::exposure(int step) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return step == shown_ ? options_->get(KV2_OPTION_EXPOSURE) : exposure_[step];
}

float hdr_sequence::gain(int step) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return step == shown_ ? options_->get(KV2_OPTION_GAIN) : gain_[step];
}

void hdr_sequence::tag(kv2_frame& f) const {
    const int s = step(f);
    if (s < 0) return;
    f.set_metadata(KV2_FRAME_METADATA_SEQUENCE_ID, s);
    f.set_metadata(KV2_FRAME_METADATA_SEQUENCE_SIZE, kSteps);
    f.set_metadata(KV2_FRAME_METADATA_SEQUENCE_NAME, static_cast<long long>(options_->get(KV2_OPTION_SEQUENCE_NAME)));
}

}  // namespace kv2sim
