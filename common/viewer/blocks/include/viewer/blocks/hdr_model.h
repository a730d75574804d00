// The HDR preset editor of a depth camera: the preset's id, its mode (fixed
// gain and exposure per item, or auto exposure with deltas) and its items,
// read from and applied to the device as JSON, loaded from and saved to
// files. UI thread.
#pragma once

#include <kvwrap/kvwrap.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv2 {

class ux_window;

struct hdr_preset_item {
    int32_t iterations = 1;
    int32_t gain = 0;
    int32_t exposure = 0;
    int32_t ae_gain_delta = 0;
    int32_t ae_exposure_delta = 0;
};

struct hdr_preset {
    std::string id = "0";
    int32_t iterations = 0;
    std::vector<hdr_preset_item> items;
    bool auto_hdr = false;
};

struct hdr_option_range {
    float min = 0, max = 0, def = 0, step = 0;
};

// The gain or exposure a typed value `v` leaves for the mode: at most the
// maximum, at least -maximum (deltas) or the minimum (values), whole.
int32_t limit_hdr_control(float v, const hdr_option_range& range, bool auto_hdr);
// An item's iteration count as typed: below 2 it is 1.
int32_t limit_hdr_iterations(int v);

class hdr_model {
public:
    static constexpr int min_items = 2;
    static constexpr int max_items = 6;

    explicit hdr_model(kv2::device dev);

    void open() { open_requested = true; }
    bool is_supported() const { return supported; }
    void draw_window(ux_window& window, std::string& error_message);

    void load_from_device();
    void apply_to_device();
    void load_from_file(const std::string& path);
    // Writes the edited preset, replacing the file's content.
    void save_to_file(const std::string& path) const;

    static std::string to_json(const hdr_preset& preset);
    static void from_json(hdr_preset& preset, const std::string& text);
    static bool presets_equal(const hdr_preset& a, const hdr_preset& b);
    static hdr_preset builtin_preset();

    // The "+" button's new item.
    hdr_preset_item new_item() const;
    void draw_item(hdr_preset_item& item, int index);

    kv2::device device;
    bool open_requested = false;
    bool supported = false;
    bool auto_hdr = false;
    hdr_option_range exposure_range;
    hdr_option_range gain_range;
    hdr_preset device_preset;
    hdr_preset edited_preset;
    hdr_preset default_preset;

private:
    void draw_item_controls(hdr_preset_item& item);
};

}  // namespace kv2
