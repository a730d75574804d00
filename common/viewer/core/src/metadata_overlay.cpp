/*
 * Draws the text overlay that lists a frame's details and metadata on top of its stream.
 * draw_metadata gathers the rows in order: general details from collect_details, a notice when the
 * timestamp is in system time, then the metadata from metadata_rows. The latter walks the stream's
 * metadata_snapshot, formats each supported value and attaches a tooltip from a map keyed by
 * attribute id. That map is rebuilt on each call, because the bit-field texts in it depend on the
 * current values. The rows are then laid out in two columns inside a child window.
 */
#include "viewer/core/metadata_overlay.h"

#include "viewer/core/stream_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"

#include <imgui.h>

#include <cinttypes>
#include <cstdio>
#include <iomanip>
#include <set>
#include <sstream>

namespace kv2 {

namespace {

constexpr int clock_domain_system_time = 1;
// A row with this name is not shown as text: draw_metadata compares the name and puts a red
// two-line notice in its place.
constexpr const char* no_metadata_marker = "no md";

const char* const timestamp_help =
    "Frame Timestamp is normalized represetation of when the frame was taken.\nIt's a property of every frame, so when "
    "exact creation time is not provided by the hardware, an approximation will be used.\nClock Domain fields helps to "
    "interpret the meaning of timestamp\nTimestamp is measured in milliseconds, and is allowed to roll-over (reset to "
    "zero) in some situations";
const char* const clock_domain_help =
    "Clock Domain describes the format of Timestamp field. It can be one of the following:\n1. System Time - When no "
    "hardware timestamp is available, system time of arrival will be used.\n                 System time benefits from "
    "being comparable between device, but suffers from not being able to approximate latency.\n2. Hardware Clock - "
    "Hardware timestamp is attached to the frame by the device, and is consistent accross device sensors.\n          "
    "          Hardware timestamp encodes precisely when frame was captured, but cannot be compared across devices\n3. "
    "Global Time - Global time is provided when the device can both offer hardware timestamp and implements Global "
    "Timestamp Protocol.\n                 Global timestamps encode exact time of capture and at the same time are "
    "comparable accross devices.";
const char* const frame_number_help =
    "Frame Number is a rolling ID assigned to frames.\nMost devices do not guarantee consequitive frames to have "
    "conseuquitive frame numbers\nBut it is true most of the time";

// Fixed notation keeps the number of decimals constant as the value changes: fixed(29.966, 2)
// gives "29.97" and fixed(30, 2) gives "30.00".
std::string fixed(double v, int decimals) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(decimals) << v;
    return s.str();
}

// Default stream formatting drops trailing zeros, so 1280.0f reads "1280" and 640.5f reads
// "640.5".
std::string plain(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Gives a run of neighbouring bits the same text while each keeps its own place in the list.
std::vector<std::string> repeated(const std::string& text, int n) { return std::vector<std::string>(n, text); }

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A read-only text field on a shade that deepens towards the text.
void shaded_field(const std::string& id, const std::string& text, float x, float y, bool select_all) {
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 origin = ImGui::GetWindowPos();
    // The draw list works in screen coordinates while x and y are relative to the window's
    // content, so the window origin is added and the scroll taken off. With the window at 100, y
    // at 50 and a scroll of 30, the shade starts at 120.
    const float sx = origin.x + x - ImGui::GetScrollX(), sy = origin.y + y - ImGui::GetScrollY();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The three rectangles overlap, each one pixel smaller on every side than the last. At an
    // opacity of 0.1 each, the outer ring is covered once and the centre three times, about 0.27
    // in total. They are drawn before the text so that they lie behind it.
    for (float grow : {3.f, 2.f, 1.f})
        draw->AddRectFilled(ImVec2(sx - grow, sy - grow), ImVec2(sx + size.x + 10 + grow, sy + size.y + grow),
                            ImGui::ColorConvertFloat4ToU32(ImVec4(36 / 255.f, 44 / 255.f, 51 / 255.f, 0.1f)));
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::PushItemWidth(size.x + 5);
    // InputText takes a writable buffer even when read-only, so it gets a copy; the extra byte in
    // its size is for the terminating null.
    std::string buffer = text;
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_ReadOnly;
    // Selects the whole text when the field gets focus, which makes a value easy to copy.
    if (select_all) flags |= ImGuiInputTextFlags_AutoSelectAll;
    ImGui::InputText(id.c_str(), buffer.data(), buffer.size() + 1, flags);
    ImGui::PopItemWidth();
}

}  // namespace

// Lists the set bits of an attribute, one per line, where meanings[i] describes bit i. With
// {"Decimation", "Spatial", "Temporal", "Holes Filling"} and a value of 5, bits 0 and 2 give
// "\nDecimation (0)\nTemporal (2)". If no listed bit is set the result is no_bits on its own line,
// or an empty string when no_bits is empty.
std::string make_bits_meaning_text(const stream_model& view, int attribute, const std::vector<std::string>& meanings,
                                   const std::string& no_bits) {
    // Keeps the shift below 64, the width of the value; shifting by the full width would be
    // undefined.
    if (meanings.size() >= 64) return "bits meanings passed is too long!";
    // at() throws for an attribute outside the snapshot. The supported flag is not looked at here;
    // metadata_rows leaves out the rows of unsupported attributes, so their texts stay unseen.
    const int64_t v = view.metadata_snapshot.at(static_cast<size_t>(attribute)).value;
    std::string text;
    for (size_t i = 0; i < meanings.size(); ++i)
        if ((static_cast<uint64_t>(v) >> i) & 1u) text += "\n" + meanings[i] + " (" + std::to_string(i) + ")";
    if (!text.empty()) return text;
    return no_bits.empty() ? std::string() : "\n" + no_bits;
}

bool shows_metadata_in_hex(int attribute) {
    // Built once, on the first call. Ids that are not listed are printed as signed decimals, apart
    // from 50 and 80, which metadata_rows turns into names.
    static const std::set<int> hex = {51, 52, 53, 65, 66, 73, 74, 75, 79, 81, 82, 83, 84, 85, 86, 87, 89, 90};
    return hex.count(attribute) != 0;
}

std::string safety_state_text(int64_t value) {
    // The position is the state's number, so the order must not change: 0 is INIT_STATE, 7 is
    // WARNING_STATE and 14 is PENDING_STATE.
    static const char* const names[] = {"INIT_STATE",         "TRANSITION_STATE",
                                        "RUN_SAFE_STATE",     "SERVICE_STATE",
                                        "TESTER_STATE",       "DFU_HKR_STATE",
                                        "PAUSE_STATE",        "WARNING_STATE",
                                        "DANGER_STATE",       "DANGER_ERROR_STATE",
                                        "INTERLOCK_DANGER_STATE", "NON_CRITICAL_ERROR_STATE",
                                        "IRRECOVERABLE_LOCK_ERROR_STATE", "DFU_MCU_STATE",
                                        "PENDING_STATE"};
    // The value is signed, so the lower bound needs its own test. Both -1 and 15 fall through,
    // giving "UNDEFINED:-1" and "UNDEFINED:15".
    if (value >= 0 && value < static_cast<int64_t>(std::size(names))) return names[value];
    return "UNDEFINED:" + std::to_string(value);
}

// The keys are the numeric attribute ids that also index metadata_snapshot. An id without an entry
// still gets its row, but no tooltip. The map is returned by value so that metadata_rows can add
// the camera-specific texts to it.
std::map<int, std::string> general_metadata_descriptions() {
    return {
        {0, "A sequential index managed per-stream. Integer value"},
        {1, "Timestamp set by device clock when data readout and transmit commence. Units are device dependent"},
        {2, "Timestamp of the middle of sensor's exposure calculated by device. usec"},
        {3, "Sensor's exposure width. When Auto Exposure (AE) is on the value is controlled by firmware. usec"},
        {4, "A relative value increasing which will increase the Sensor's gain factor.\nWhen AE is set On, the value is "
            "controlled by firmware. Integer value"},
        {5, "Auto Exposure Mode indicator. Zero corresponds to AE switched off. "},
        {6, "White Balance setting as a color temperature. Kelvin degrees"},
        {7, "Time of arrival in system clock"},
        {8, "Temperature of the device, measured at the time of the frame capture. Celsius degrees "},
        {9, "Timestamp get from uvc driver. usec"},
        {10, "Hardware FPS * 1000 =\n1000000 * (frame-number - prev-frame-number) / (timestamp - prev-timestamp)"},
        {12, "Laser power mode. Zero corresponds to Laser power switched off and one for switched on."},
        {13, "Exposure priority. When enabled Auto-exposure algorithm is allowed to reduce requested FPS to "
             "sufficiently increase exposure time (an get enough light)"},
        {27, "Power Line Frequency for anti-flickering Off/50Hz/60Hz/Auto. "},
    };
}

// Adds or replaces entries in t: first fixed texts, then texts decoded from the current snapshot.
// The two groups share no id, so their order does not matter.
void stream_model::add_safety_descriptions(std::map<int, std::string>& t) const {
    const std::pair<int, const char*> plain_texts[] = {
        {43, "Counter of the depth frame upon which the stream was calculated"},
        {44, "Designates the \"Yellow\" zone status: 1 - High, 0 - Low"},
        {45, "When l1 is low - equals to frame_counter in safety_header - For l1=0x1 : hold the Frame id on last "
             "transition to High state"},
        {46, "Designates the \"Red\" zone status: 1 - High, 0 - Low"},
        {47, "When l2 is low - equals to frame_counter in safety_header - For l2=0x1 : hold the Frame id on last "
             "transition to High state"},
        {48, "Current verdict for l1 Safety Signal - May differ from l1_signal due to additional logics applied"},
        {49, "Current verdict for l2 Safety Signal - May differ from l2_signal due to additional logics applied"},
        {50, "Reflects the SC operational mode (XU control)"},
        {54, "Safety Preset index set via Adaptive Field selection GPIO"},
        {55, "Safety Preset index used in the latest Vision Safety algo processing"},
        {65, "SOC critical notification: L2/L3 that requires handling/troubleshooting in S.MCU 32-bit value, as "
             "supplied by STL mechanism"},
        {87, "Bitmask, enumerated"},
        {88, "Provision for future enhancements"},
        {89, "Bitmask, enumerated"},
        {90, "Bitmask, enumerated"},
        {91, "Designates the Safety Zone index in [0..63] range used in algo pipe"},
        {92, "In millidegrees. Relative to X (forward) axis. Positive value is CCW"},
        {93, "In millidegrees. Relative to Y (left) axis. Positive value is CCW"},
        {94, "In millimeters. Relative to the leveled pointcloud CS"},
        {95, "Percentage"},
        {96, "Percentage"},
        {97, "Unsigned value in range of [0..100]. Use [x = 0xFF] if not applicable"},
        {98, "Spatial accuracy in millimetric units"},
        {99, "Number of rows in the grid. Max value is 250 (corresponding to 5M width with 2cm tile)"},
        {100, "Number of columns in the grid. Max value is 320 (corresponding to ~6.5M depth with 2cm tile)"},
        {101, "Edge size of each tile, measured in cm"},
        {102, "The max number of points is 640*360"},
    };
    for (const auto& [id, text] : plain_texts) t[id] = text;

    // Bit 0 is the overall flag, then each source takes two bits, over-voltage before
    // under-voltage. Source k, counted from 0, has bits 1 + 2k and 2 + 2k: ADC1 has 1 and 2, PVT0
    // (k = 7) has 15 and 16. The 25 sources make 51 entries, within the limit of
    // make_bits_meaning_text. Adding or moving a source shifts the meaning of the bits after it.
    std::vector<std::string> fusa = {"Not safe"};
    for (const char* source :
         {"ADC1", "ADC2", "ADC3", "ADC4", "ADC5", "ADC6", "ADC7", "PVT0", "PVT1", "PVT2", "PVT3", "PVT4", "PVT5",
          "PVT6", "IR L", "Projector L", "IMU sensor", "RGB sensor", "IR R", "Projector R", "APM PRIN L", "APM PRIN R",
          "Thermal", "Humidity", "SMCU temprature"}) {
        fusa.push_back(std::string(source) + " over-voltage");
        fusa.push_back(std::string(source) + " under-voltage");
    }
    // One bit-field attribute: the index in meanings is the bit number, and none is the text for
    // when no listed bit is set.
    struct bits {
        int id;
        const char* heading;
        std::vector<std::string> meanings;
        const char* none;
    };
    // The entries may stand in any order, but the order inside each meanings list is fixed by the
    // bits. That is why "TBD" holds bit 3 of id 75, and why runs are filled with repeated. For id
    // 84 bits 0 and 1 are status flags, 2 to 10 keep-alive failures, 11 the CRC check and 12 to 31
    // startup tests.
    const bits bit_texts[] = {
        {51, "Depth Visual Safety Verdict:", {"Not Safe", "Collison(s) in danger zone", "Collision(s) in warning zone"},
         "Safe"},
        {52, "HaRa events:",
         {"HaRa triggers identified", "Collison(s) in danger zone", "Collision(s) in warning zone",
          "Depth fill rate in the diagnostic zone is lower than the require confidence level",
          "Depth fill rate in the floor area is lower than the require confidence level",
          "Cliff detection was triggered", "Depth noise standard deviation is higher than permitted level",
          "Camera posture/floor position critical deviation is detected", "Safety preset error",
          "Image depth fill Rate is lower than the require confidence level", "Contious frame drops",
          "Sustained frame drops", "Frozen depth image (CRC recurrence)", "FTTI miss (data latency)",
          "Safety & Security check failure"},
         "No HaRa events identified"},
        {53, "Preset integrity:",
         {"Preset inconsistency identified", "Preset CRC check invalid",
          "Discrepancy between actual and expected Preset Id", "Preset Selection with GPIO is invalidated."},
         "Preset integrity identified"},
        {66, "Bitmask, enumerated:", {"HKR Reset", "HKR Shutdown"}, "No action taken"},
        {86, "MB Fusa events:", fusa, "Safe"},
        {71, "MB Fusa events:", {"GMT Clock is outside safe threshold", "GMT Clock is not avaialble"}, "GMT Clock Ok"},
        {103, "Safety Preset Error Types:",
         {"ERROR_UNKNOWN", "ERROR_GRID_CELL_SIZE_OUT_OF_RANGE", "ERROR_DANGER_ZONE_OUT_OF_FOV",
          "ERROR_DANGER_ZONE_INVALID_GEOMETRY", "ERROR_WARNING_ZONE_OUT_OF_FOV", "ERROR_WARNING_ZONE_INVALID_GEOMETRY",
          "ERROR_DIAGNOSTIC_ZONE_OUT_OF_FOV", "ERROR_DIAGNOSTIC_ZONE_INVALID_GEOMETRY", "ERROR_MASK_INVALID_GEOMETRY",
          "ERROR_MASK_MIN_DISTANCE_OUT_OF_RANGE", "ERROR_MASK_OUT_OF_FOV", "ERROR_ROBOT_HEIGHT_OUT_OF_RANGE",
          "ERROR_SURFACE_HEIGHT_OUT_OF_RANGE", "ERROR_SURFACE_STEEPNESS_OUT_OF_RANGE", "ERROR_TRANSFORMATION_INVALID"},
         "OK"},
        {82, "Non-FuSa GPIO Out:",
         {"OSSD2_A_present", "OSSD2_A status : Raised / Idle", "OSSD2_B_present", "OSSD2_B status : Raised / Idle",
          "Device_Ready_present", "Device_Ready on / off", "Error signal present", "Error signal on / off"},
         "OK"},
        {85, "Non-FuSa GPIO In:",
         {"Interlock_present", "Interlock_status: Raised / Idle", "HW_Reset_present", "HW_Reset status: Raised / Idle"},
         "OK"},
        {75, "Soc Safety and Security:",
         {"Unit is Locked", "OHM Serial Numbers check is valid", "APM Serial Numbers check is valid", "TBD",
          "Depth calibration data is valid", "Triggered calibration result is valid",
          "Triggered calibration data is valid"},
         "None"},
        {83, "SMCU HW Monitor Status:",
         concat(concat({"Global Notification"}, repeated("SMCU Alarm", 10)),
                {"SMCU Image CRC Check failed", "LBIST Failure", "MONBIST Failure", "SMU Alive Alarm Failure",
                 "RegMon CPU0 SRAM Failure", "MBIST Config0 Failure", "MBIST Config1 Failure", "DTS Result Failure",
                 "RegMon CPU1 SRAM Failure", "RegMon CPU2 SRAM Failure", "RegMon SMU and PLL Failure",
                 "MCU Startup SFR Test"}),
         "None"},
        {84, "SMCU SW Monitor Status:",
         concat(concat(concat({"Global Notification (SW Monitor Ok=0, Fail=1)", "SW Monitor Status (Ok=0, fail =1)"},
                              repeated("Keep-Alive failure", 9)),
                       {"SMCU Image CRC Check failed"}),
                repeated("SafeTpack Startup Tests Failure", 20)),
         "None"},
    };
    // The decoded part starts with a line break, so the heading stands on its own line. For id 66
    // a value of 2 gives "Bitmask, enumerated:\nHKR Shutdown (1)", and 0 gives "Bitmask,
    // enumerated:\nNo action taken".
    for (const bits& b : bit_texts) t[b.id] = b.heading + make_bits_meaning_text(*this, b.id, b.meanings, b.none);
}

void stream_model::add_embedded_filter_description(std::map<int, std::string>& t) const {
    // A value of 0 reads "Embedded Filter \nNone", and 10 lists Spatial (1) and Holes Filling (3).
    t[130] = "Embedded Filter " +
             make_bits_meaning_text(*this, 130, {"Decimation", "Spatial", "Temporal", "Holes Filling"}, "None");
}

std::vector<details_row> stream_model::collect_details(double timestamp, int clock_domain, uint64_t frame_number,
                                                       const stream_profile& profile, float2 hw_size) const {
    std::vector<details_row> rows;
    // The SDK's name may be null, and a null must not reach the std::string in the row.
    const char* domain = kv2_timestamp_domain_to_string(static_cast<kv2_timestamp_domain>(clock_domain));
    rows.push_back({"Frame Timestamp", fixed(timestamp, 1), timestamp_help});
    rows.push_back({"Clock Domain", domain ? domain : "", clock_domain_help});
    rows.push_back({"Frame Number", std::to_string(frame_number), frame_number_help});
    // The size rows apply to video profiles only. hw_size comes from the caller, while frame_size
    // is the stream's own member, so the two can differ.
    if (profile && video_stream_profile(profile)) {
        rows.push_back({"Hardware Size", plain(hw_size.x) + " x " + plain(hw_size.y),
                        "Hardware size is the original frame resolution we got from the sensor, before applying post "
                        "processing filters."});
        rows.push_back({"Display Size", plain(frame_size.x) + " x " + plain(frame_size.y),
                        "When Post-Processing is enabled, the actual display size of the frame may differ from "
                        "original capture size"});
    }
    const char* format = profile ? kv2_format_to_string(profile.format()) : nullptr;
    rows.push_back({"Pixel Format", format ? format : "", ""});
    rows.push_back({"Hardware FPS", fixed(hardware_fps.rate(), 2),
                    "Hardware FPS captures the number of frames per second produced by the device.\nIt is possible "
                    "and likely that not all of these frames will make it to the application."});
    rows.push_back({"Viewer FPS", fixed(viewer_fps.rate(), 2),
                    "Viewer FPS captures how many frames the application manages to render.\nFrame drops can occur "
                    "for variety of reasons."});
    // A row with an empty name is drawn as a blank line, here a gap between the details and what
    // draw_metadata appends.
    rows.push_back({"", "", ""});
    return rows;
}

// Turns the snapshot into rows in order of attribute id. The product id and the connection decide
// which extra descriptions are loaded, and empty strings for both leave just the general ones.
std::vector<details_row> metadata_rows(const stream_model& view, const std::string& product_id,
                                       const std::string& connection) {
    std::map<int, std::string> descriptions = general_metadata_descriptions();
    // An exact, case-sensitive comparison, which controls both the safety descriptions and the
    // relabelling of the white balance row.
    const bool safety_camera = product_id == "0B6B";
    if (safety_camera) view.add_safety_descriptions(descriptions);
    if (connection == "DDS") view.add_embedded_filter_description(descriptions);
    std::vector<details_row> rows;
    for (int id = 0; id < stream_model::metadata_count; ++id) {
        const metadata_entry& m = view.metadata_snapshot[static_cast<size_t>(id)];
        if (!m.supported) continue;
        const char* name = kv2_frame_metadata_to_string(static_cast<kv2_frame_metadata_value>(id));
        std::string label = name ? name : "";
        if (safety_camera && label == "Manual White Balance") label = "White Balance";
        std::string value;
        if (id == 50) {
            // Keeps the low 32 bits of the 64-bit value before it is converted to the enum.
            const char* mode = kv2_safety_mode_to_string(static_cast<kv2_safety_mode>(static_cast<uint32_t>(m.value)));
            value = mode ? mode : "";
        } else if (id == 80) {
            value = safety_state_text(m.value);
        } else if (shows_metadata_in_hex(id)) {
            // Large enough for "0x", at most 16 digits and the terminator. The unsigned cast
            // prints a negative value as its two's complement, so -1 becomes 0xffffffffffffffff.
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%" PRIx64, static_cast<uint64_t>(m.value));
            value = hex;
        } else {
            value = std::to_string(m.value);
        }
        auto d = descriptions.find(id);
        rows.push_back({label, value, d == descriptions.end() ? std::string() : d->second});
    }
    return rows;
}

void stream_model::draw_metadata(double timestamp, int clock_domain, uint64_t frame_number, stream_profile profile,
                                 float2 hw_size, const rectf& rect) {
    std::vector<details_row> rows = collect_details(timestamp, clock_domain, frame_number, profile, hw_size);
    // Timestamps in system time are taken as the sign that per-frame metadata is not enabled. The
    // marker goes after the blank row, so the notice stands above any metadata rows.
    if (clock_domain == clock_domain_system_time) rows.push_back({no_metadata_marker, "", ""});
    // Both stay empty without a sensor model or when the device does not support the field, and
    // metadata_rows then adds no camera-specific texts.
    std::string product, connection;
    if (sensor_model) {
        const kv2::device& dev = sensor_model->device;
        if (dev.supports(static_cast<kv2_camera_info>(8))) product = dev.get_info(static_cast<kv2_camera_info>(8));
        if (dev.supports(static_cast<kv2_camera_info>(16)))
            connection = dev.get_info(static_cast<kv2_camera_info>(16));
    }
    // The rows belong to a temporary that lives until the loop ends, so their strings can be moved
    // instead of copied.
    for (details_row& r : metadata_rows(*this, product, connection)) rows.push_back(std::move(r));

    // The longest name sets where the value column starts. With x0 at 8 and a widest name of 120,
    // values begin at 8 + 10 + 120 + 20 = 158. It is measured before drawing so that the values
    // line up.
    float widest = 0;
    for (const details_row& r : rows) widest = std::max(widest, ImGui::CalcTextSize(r.name.c_str()).x);

    // Goes into the child window and field ids to keep those of different streams apart; a null
    // profile counts as 0.
    const std::string uid = std::to_string(profile ? profile.unique_id() : 0);
    ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y));
    ImGui::BeginChild(("##Metadata-" + uid).c_str(), ImVec2(rect.w + 2, rect.h));
    const float x0 = ImGui::GetCursorPosX();
    float y = ImGui::GetCursorPosY();
    const float step = ImGui::GetTextLineHeight() + 4;
    // InputText would otherwise paint its own frame over the shade from shaded_field.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, ImVec4(light_blue));
    for (const details_row& r : rows) {
        if (r.name.empty()) {
            y += step;
            continue;
        }
        // Tested before the normal path, which would print the marker as a label. The notice takes
        // two lines, so y advances twice.
        if (r.name == no_metadata_marker) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(bright_red));
            for (const char* line : {"Per-frame metadata is not enabled at the OS level!",
                                     "Please follow the installation guide for the details."}) {
                shaded_field(std::string("##") + line + "-" + uid, line, x0 + 10, y, false);
                y += step;
            }
            ImGui::PopStyleColor();
            continue;
        }
        const std::string label = r.name + ":";
        shaded_field("##" + r.name + "-" + uid, label, x0 + 10, y, false);
        // Has to stand between the two fields, because IsItemHovered refers to the item drawn
        // last, here the label. The "%s" keeps a percent sign in a description from being read as
        // a format.
        if (!r.description.empty() && ImGui::IsItemHovered()) show_tooltip_format("%s", r.description.c_str());
        // The name is part of the id because different rows can hold the same value.
        shaded_field("##" + r.name + "-" + r.value + "-" + uid, r.value, x0 + 10 + widest + 20, y, true);
        y += step;
    }
    ImGui::PopStyleColor(2);
    // ImGui needs EndChild after BeginChild whatever that returned, so the result is not tested.
    ImGui::EndChild();
}

}  // namespace kv2
