#pragma once
// Devices whose depth calibration table can be read, set and flashed, and
// the series' self-calibrating devices with their calibration runs.
#include <functional>
#include <vector>

#include "context.h"
#include "frame.h"
#include "processing.h"

namespace kv2 {

// Progress of an SDK call, handed to `callback` on the SDK's thread.
class update_progress_callback : public kv2_update_progress_callback {
public:
    explicit update_progress_callback(std::function<void(float)> callback) : _callback(std::move(callback)) {}
    void on_update_progress(const float progress) override { _callback(progress); }
    void release() override { delete this; }

private:
    std::function<void(float)> _callback;
};

using progress_function = std::function<void(float)>;

namespace detail {
inline kv2_update_progress_callback* progress_object(const progress_function& f) {
    return f ? new update_progress_callback(f) : nullptr;
}
// Copies a raw-data result out and releases it.
inline std::vector<uint8_t> take_raw_data(const kv2_raw_data_buffer* buffer, kv2_error* e) {
    std::shared_ptr<const kv2_raw_data_buffer> owned(buffer, kv2_delete_raw_data);
    error::handle(e);
    e = nullptr;
    const int size = kv2_get_raw_data_size(buffer, &e);
    error::handle(e);
    e = nullptr;
    const unsigned char* bytes = kv2_get_raw_data(buffer, &e);
    error::handle(e);
    return std::vector<uint8_t>(bytes, bytes + size);
}
}  // namespace detail

class calibrated_device : public device {
public:
    calibrated_device(device d) : device(d.get()) {}

    std::vector<uint8_t> get_calibration_table() const {
        kv2_error* e = nullptr;
        auto* buffer = kv2_get_calibration_table(_dev.get(), &e);
        return detail::take_raw_data(buffer, e);
    }
    // In use at once; the flash is not written.
    void set_calibration_table(const std::vector<uint8_t>& table) const {
        kv2_error* e = nullptr;
        kv2_set_calibration_table(_dev.get(), table.data(), static_cast<int>(table.size()), &e);
        error::handle(e);
    }
    void write_calibration() const {
        kv2_error* e = nullptr;
        kv2_write_calibration(_dev.get(), &e);
        error::handle(e);
    }
    void reset_to_factory_calibration() const {
        kv2_error* e = nullptr;
        kv2_reset_to_factory_calibration(_dev.get(), &e);
        error::handle(e);
    }
};

class auto_calibrated_device : public calibrated_device {
public:
    auto_calibrated_device(device d) : calibrated_device(d) { keep_if_extendable_to(KV2_EXTENSION_AUTO_CALIBRATED_DEVICE); }

    std::vector<uint8_t> run_on_chip_calibration(const std::string& json, float* health,
                                                 const progress_function& progress, int timeout_ms) const {
        kv2_error* e = nullptr;
        auto* buffer = kv2_run_on_chip_calibration_cpp(_dev.get(), json.data(), static_cast<int>(json.size()), health,
                                                       detail::progress_object(progress), timeout_ms, &e);
        return detail::take_raw_data(buffer, e);
    }
    std::vector<uint8_t> run_tare_calibration(float ground_truth_mm, const std::string& json, float* health,
                                              const progress_function& progress, int timeout_ms) const {
        kv2_error* e = nullptr;
        auto* buffer = kv2_run_tare_calibration_cpp(_dev.get(), ground_truth_mm, json.data(),
                                                    static_cast<int>(json.size()), health,
                                                    detail::progress_object(progress), timeout_ms, &e);
        return detail::take_raw_data(buffer, e);
    }
    std::vector<uint8_t> process_calibration_frame(const frame& f, float* health, const progress_function& progress,
                                                   int timeout_ms) const {
        kv2_error* e = nullptr;
        auto* buffer = kv2_process_calibration_frame(_dev.get(), f.get(), health, detail::progress_object(progress),
                                                     timeout_ms, &e);
        return detail::take_raw_data(buffer, e);
    }
    std::vector<uint8_t> run_focal_length_calibration(const frame_queue& left, const frame_queue& right,
                                                      float target_width, float target_height, int adjust_both_sides,
                                                      float* ratio, float* angle,
                                                      const progress_function& progress) const {
        kv2_error* e = nullptr;
        auto* buffer = kv2_run_focal_length_calibration_cpp(_dev.get(), left.get().get(), right.get().get(),
                                                            target_width, target_height, adjust_both_sides, ratio,
                                                            angle, detail::progress_object(progress), &e);
        return detail::take_raw_data(buffer, e);
    }
    std::vector<uint8_t> run_uv_map_calibration(const frame_queue& left, const frame_queue& color,
                                                const frame_queue& depth, int px_py_only, float* health,
                                                int health_size, const progress_function& progress) const {
        kv2_error* e = nullptr;
        auto* buffer = kv2_run_uv_map_calibration_cpp(_dev.get(), left.get().get(), color.get().get(),
                                                      depth.get().get(), px_py_only, health, health_size,
                                                      detail::progress_object(progress), &e);
        return detail::take_raw_data(buffer, e);
    }
    float calculate_target_z(const frame_queue& q1, const frame_queue& q2, const frame_queue& q3, float target_width,
                             float target_height, const progress_function& progress) const {
        kv2_error* e = nullptr;
        const float z = kv2_calculate_target_z_cpp(_dev.get(), q1.get().get(), q2.get().get(), q3.get().get(),
                                                   target_width, target_height, detail::progress_object(progress), &e);
        error::handle(e);
        return z;
    }
};

}  // namespace kv2
