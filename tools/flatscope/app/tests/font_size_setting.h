// The regular font's size in the user's settings for the span of a test:
// set() writes it, and the setting goes with the object.
#pragma once

#include <core/config_file.h>

namespace kv2::flatscope {

class font_size_setting {
public:
    font_size_setting() = default;
    font_size_setting(const font_size_setting&) = delete;
    font_size_setting& operator=(const font_size_setting&) = delete;
    ~font_size_setting() { config_file::instance().remove("window.font_size"); }
    void set(int size) { config_file::instance().set_int("window.font_size", size); }
};

}  // namespace kv2::flatscope
