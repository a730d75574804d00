/*
 * Fills the current ImGui context's font atlas and style from the settings and embedded font data.
 * Three text fonts are added in turn, each followed at once by icons that merge into it, so one
 * font draws both text and symbols. The font pointers and the size in use go back through the
 * reference parameters. An ImGui context must exist first, and the fonts must be added before the
 * atlas is built.
 */
#include "viewer/shell/fonts_and_theme.h"

#include "viewer/shell/resources.h"
#include "viewer/shell/theme.h"

#include <core/config_file.h>

#include <algorithm>

namespace kv2 {

namespace {

ImFont* add_font(const resource& r, float size, const ImFontConfig& base, const ImWchar* ranges = nullptr) {
    ImFontConfig config = base;
    // If the atlas owned the data, it would try to free memory that was never allocated.
    config.FontDataOwnedByAtlas = false;  // the data is embedded in the program
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(r.data),
                                                      static_cast<int>(r.size), size, &config, ranges);
}

void add_icons(float size, int oversample) {
    ImFontConfig config;
    // Merging goes into the font added last, so this has to run right after the add_font call it
    // belongs to.
    config.MergeMode = true;
    config.OversampleH = config.OversampleV = oversample;
    add_font(resources::icon_font(), size, config, icon_glyph_ranges());
}

}  // namespace

const ImWchar* icon_glyph_ranges() {
    // Pairs of first and last code point, ended by 0; static because ImGui keeps the pointer and
    // reads it when the atlas is built.
    static const ImWchar ranges[] = {0xF000, 0xF999, 0};
    return ranges;
}

void setup_fonts_and_theme(ImFont*& regular, ImFont*& large, ImFont*& monospace, int& font_size) {
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file, window positions are neither loaded nor saved.
    io.IniFilename = nullptr;

    config_file& settings = config_file::instance();
    // ImGui needs positive sizes and oversampling; other values fall back.
    const int oversample = std::clamp<int>(settings.get("performance.font_oversample.v2"), 1, 8);
    font_size = settings.get("window.font_size");
    // A setting of 0 or 80 gives 16, and the caller gets that 16 back, not the stored number.
    if (font_size <= 0 || font_size > 64) font_size = 16;

    ImFontConfig plain;
    regular = add_font(resources::karla_regular(), static_cast<float>(font_size), plain);
    add_icons(14.f, oversample);

    ImFontConfig oversampled;
    oversampled.OversampleH = oversampled.OversampleV = oversample;
    large = add_font(resources::karla_regular(), 21.f, oversampled);
    add_icons(20.f, oversample);

    monospace = add_font(resources::anonymous_pro(), 15.f, plain);
    add_icons(14.f, oversample);

    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.f;
    style.ScrollbarRounding = 0.f;

    // Theme names of the palette: window background near_black, scrollbar
    // background darkest_navy, scrollbar grey teal_grey, controls blue,
    // headers slate_grey, buttons slate_grey_alt, title bars dark_grey_blue.
    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = near_black;
    c[ImGuiCol_Border] = black;
    c[ImGuiCol_BorderShadow] = transparent;
    c[ImGuiCol_FrameBg] = near_black;
    c[ImGuiCol_ScrollbarBg] = darkest_navy;
    c[ImGuiCol_ScrollbarGrab] = teal_grey;
    c[ImGuiCol_ScrollbarGrabHovered] = lighten_color(teal_grey, 0.1f);
    c[ImGuiCol_ScrollbarGrabActive] = lighten_color(teal_grey, -0.1f);
    c[ImGuiCol_PopupBg] = near_black;
    c[ImGuiCol_CheckMark] = blue;
    c[ImGuiCol_SliderGrab] = blue;
    c[ImGuiCol_SliderGrabActive] = blue;
    c[ImGuiCol_Button] = slate_grey_alt;
    c[ImGuiCol_ButtonHovered] = lighten_color(slate_grey_alt, 0.1f);
    c[ImGuiCol_ButtonActive] = lighten_color(slate_grey_alt, -0.1f);
    c[ImGuiCol_Header] = slate_grey;
    c[ImGuiCol_HeaderHovered] = lighten_color(slate_grey, 0.1f);
    c[ImGuiCol_HeaderActive] = lighten_color(slate_grey, -0.1f);
    c[ImGuiCol_TitleBg] = dark_grey_blue;
    c[ImGuiCol_TitleBgCollapsed] = dark_grey_blue;
    c[ImGuiCol_TitleBgActive] = slate_grey;
}

}  // namespace kv2
