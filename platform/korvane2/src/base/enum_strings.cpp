// Names of the API's enumeration values.
#include <cstddef>

#include "api_export.h"

namespace {

// Taking the array by reference keeps its length N, so the range check follows the table when
// entries are added. A negative v, a v of N or more and an empty slot all give "Unknown", so the
// result is never null: with the three domain_names, 2 gives "Global Time" and 3 gives "Unknown".
// The result points to static text that the caller must not free.
template <size_t N>
const char* pick(const char* const (&names)[N], int v) {
    // The null test has to come last, because names[v] may be read only once v is known to be in
    // range.
    return v >= 0 && static_cast<size_t>(v) < N && names[v] ? names[v] : "Unknown";
}

// The position of a name is the value it stands for, here and in the tables below, so entries
// can't be sorted or regrouped. Entry 0 is lower-case "unknown", which keeps a real 0 distinct
// from the "Unknown" that pick returns for a value out of range.
const char* const exception_names[] = {"unknown", "camera_disconnected", "backend", "invalid_value",
                                       "wrong_api_call_sequence", "not_implemented", "device_in_recovery_mode", "io"};

// "NONE" is an ordinary entry at 5 and prints as a name; 6 and above fall back to "Unknown".
const char* const severity_names[] = {"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "NONE"};

// These texts also reach error messages, because write_arg prints a kv2_camera_info argument
// through its name. Rewording one changes what kv2_get_failed_args returns.
const char* const camera_info_names[] = {"Name", "Serial Number", "Firmware Version", "Device Version",
                                         "Physical Port", "Device Interface Path", "Advanced Mode", "Debug Op Code",
                                         "Product Id", "Camera Locked", "Usb Type Descriptor", "Product Line",
                                         "Asic Serial Number", "Firmware Update Id", "IP Address", "DFU Device Path",
                                         "Connection Type", "Recommended Firmware Version", "SMCU Firmware Version",
                                         "MAC Address", "Subnet Mask"};

// Stream arguments are printed by name in error texts too: 1 comes out as Depth, and 14, one past
// the last entry, as Unknown.
const char* const stream_names[] = {"Any", "Depth", "Color", "Infrared", "Fisheye", "Gyro", "Accel",
                                    "GPIO", "Pose", "Confidence", "Motion", "Safety", "Occupancy",
                                    "Labeled Point Cloud"};

// Spelling differs between the tables: 0 is "ANY" here but "Any" in stream_names, so code that
// compares names must use the case of the right table.
const char* const format_names[] = {"ANY", "Z16", "DISPARITY16", "XYZ32F", "YUYV", "RGB8", "BGR8", "RGBA8",
                                    "BGRA8", "Y8", "Y16", "RAW10", "RAW16", "RAW8", "UYVY", "MOTION_RAW",
                                    "MOTION_XYZ32F", "GPIO_RAW", "6DOF", "DISPARITY32", "Y10BPACK", "DISTANCE",
                                    "MJPEG", "Y8I", "Y12I", "INZI", "INVI", "W10", "Z16H", "FG", "Y411", "Y16I",
                                    "M420", "COMBINED_MOTION"};

// A new name must go in at the position of its value, since an entry in the wrong place shifts
// each name after it. For example, a name added before "Exposure" would be printed for value 3,
// and "Exposure" for value 4.
const char* const option_names[] = {
    "Backlight Compensation", "Brightness", "Contrast", "Exposure", "Gain", "Gamma", "Hue", "Saturation",
    "Sharpness", "White Balance", "Enable Auto Exposure", "Enable Auto White Balance", "Visual Preset",
    "Laser Power", "Accuracy", "Motion Range", "Filter Option", "Confidence Threshold", "Emitter Enabled",
    "Frames Queue Size", "Total Frame Drops", "Auto Exposure Mode", "Power Line Frequency", "Asic Temperature",
    "Error Polling Enabled", "Projector Temperature", "Output Trigger Enabled", "Motion Module Temperature",
    "Depth Units", "Enable Motion Correction", "Auto Exposure Priority", "Color Scheme",
    "Histogram Equalization Enabled", "Min Distance", "Max Distance", "Texture Source", "Filter Magnitude",
    "Filter Smooth Alpha", "Filter Smooth Delta", "Holes Fill", "Stereo Baseline",
    "Auto Exposure Converge Step", "Inter Cam Sync Mode", "Stream Filter", "Stream Format Filter",
    "Stream Index Filter", "Emitter On Off", "Zero Order Point X", "Zero Order Point Y", "LDD Temperature",
    "Mc Temperature", "Ma Temperature", "Hardware Preset", "Global Time Enabled", "Apd Temperature",
    "Enable Mapping", "Enable Relocalization", "Enable Pose Jumping", "Enable Dynamic Calibration",
    "Depth Offset", "Led Power", "Zero Order Enabled", "Enable Map Preservation", "Freefall Detection Enabled",
    "Avalanche Photo Diode", "Post Processing Sharpening", "Pre Processing Sharpening", "Noise Filtering",
    "Invalidation Bypass", "Ambient Light", "Digital Gain", "Sensor Mode", "Thermal Compensation",
    "Trigger Camera Accuracy Health", "Reset Camera Accuracy Health", "Host Performance", "Hdr Enabled",
    "Sequence Name", "Sequence Size", "Sequence Id", "Humidity Temperature", "Enable Max Usable Range",
    "Alternate IR", "Noise Estimation", "Enable IR Reflectivity", "Auto Exposure Limit", "Auto Gain Limit",
    "Auto Rx Sensitivity", "Transmitter Frequency", "Vertical Binning", "Receiver Sensitivity",
    "Auto Exposure Limit Toggle", "Auto Gain Limit Toggle", "Emitter Frequency", "Depth Auto Exposure Mode",
    "Ohm Temperature", "Soc Pvt Temperature", "Gyro Sensitivity", "Region Of Interest", "Frame Rate",
    "Operation Mode", "Safety Mode", "Safety Preset Active Index", "Safety Mcu Temperature", "Rgb Tnr Enabled",
    "Embedded Filter Enabled", "Inter Packet Delay", "Packet Size", "Link Timeout", "Sync Mode",
    "Software Trigger", "Software Trigger All Sensors", "External Event Burst Mode",
    "External Event Burst Count", "Point Cloud Enable", "Depth Mapping Enable", "Left Imager Color",
    "Shading Mode", "Shading Parameter", "Mouse X", "Mouse Y", "Mouse Pick", "Picked X", "Picked Y",
    "Picked Z", "Picked Id", "Ignore Color", "Mesh", "Binary", "Normals", "Threshold", "Scale Factor"};

// The values have gaps, and each nullptr holds the place of a number without a name, which pick
// turns into "Unknown". For example, "Safety Preset Id Used" is 55, nine empty slots follow, and
// "Safety Soc Fusa Events" is 65. The fixed size makes a list that is too long fail to compile,
// but a short one is accepted and padded with nulls at the end. So when a gap is filled, replace a
// nullptr instead of inserting beside it, or the later names move off their values.
const char* const metadata_names[131] = {
    "Frame Counter", "Frame Timestamp", "Sensor Timestamp", "Actual Exposure", "Gain Level",
    "Auto Exposure", "White Balance", "Time Of Arrival", "Temperature", "Backend Timestamp", "Actual Fps",
    "Frame Laser Power", "Frame Laser Power Mode", "Exposure Priority", "Exposure Roi Left",
    "Exposure Roi Right", "Exposure Roi Top", "Exposure Roi Bottom", "Brightness", "Contrast", "Saturation",
    "Sharpness", "Auto White Balance Temperature", "Backlight Compensation", "Hue", "Gamma",
    "Manual White Balance", "Power Line Frequency", "Low Light Compensation", "Frame Emitter Mode",
    "Frame Led Power", "Raw Frame Size", "Gpio Input Data", "Sequence Name", "Sequence Id", "Sequence Size",
    "Trigger", "Preset", "Input Width", "Input Height", "Sub Preset Info", "Calib Info", "Crc",
    "Safety Depth Frame Counter", "Safety Level1", "Safety Level1 Frame Counter Origin", "Safety Level2",
    "Safety Level2 Frame Counter Origin", "Safety Level1 Verdict", "Safety Level2 Verdict",
    "Safety Operational Mode", "Safety Vision Verdict", "Safety Hara Events", "Safety Preset Integrity",
    "Safety Preset Id Selected", "Safety Preset Id Used", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, "Safety Soc Fusa Events", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Safety State", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "Occupancy Grid Rows", "Occupancy Grid Columns",
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, "Embedded Filters"};

const char* const domain_names[] = {"Hardware Clock", "System Time", "Global Time"};

// Entry 0 is itself "Unknown", so that text doesn't tell whether the value was 0 or out of range.
// The same holds for playback_names.
const char* const extension_names[] = {
    "Unknown", "Debug", "Info", "Motion", "Options", "Video", "Roi", "Depth Sensor", "Video Frame",
    "Motion Frame", "Composite Frame", "Points", "Depth Frame", "Advanced Mode", "Record", "Video Profile",
    "Playback", "Depth Stereo Sensor", "Disparity Frame", "Motion Profile", "Pose Frame", "Pose Profile", "Tm2",
    "Software Device", "Software Sensor", "Decimation Filter", "Threshold Filter", "Disparity Filter",
    "Spatial Filter", "Temporal Filter", "Hole Filling Filter", "Zero Order Filter", "Recommended Filters",
    "Pose", "Pose Sensor", "Wheel Odometer", "Global Timer", "Updatable", "Update Device", "L500 Depth Sensor",
    "Tm2 Sensor", "Auto Calibrated Device", "Color Sensor", "Motion Sensor", "Fisheye Sensor",
    "Depth Huffman Decoder", "Serializable", "Fw Logger", "Auto Calibration Filter", "Device Calibration",
    "Calibrated Sensor", "Hdr Merge", "Sequence Id Filter", "Max Usable Range Sensor", "Debug Stream Sensor",
    "Calibration Change Device", "Eth Config Sensor", "Safety Sensor", "Depth Mapping Sensor",
    "Labeled Points", "Eth Config Device"};

// This table and the two below it serve only their own to_string function. write_arg has no
// overload for these types, so its enum template prints such an argument as a number in error
// texts, not by name.
const char* const safety_mode_names[] = {"Run", "Standby", "Service"};
const char* const embedded_filter_names[] = {"Decimation", "Temporal"};
const char* const playback_names[] = {"Unknown", "Playing", "Paused", "Stopped"};

}  // namespace

extern "C" {

// These functions take no error argument, allocate nothing and don't pass through guard, so they
// are neither counted nor open to injected errors. That matters because write_arg calls several of
// them while guard is already building an error text. The enum converts to int on the way into
// pick, so a value cast from an arbitrary integer is still range checked.
KV2_API const char* kv2_exception_type_to_string(kv2_exception_type t) { return pick(exception_names, t); }
KV2_API const char* kv2_log_severity_to_string(kv2_log_severity s) { return pick(severity_names, s); }
KV2_API const char* kv2_camera_info_to_string(kv2_camera_info i) { return pick(camera_info_names, i); }
KV2_API const char* kv2_stream_to_string(kv2_stream s) { return pick(stream_names, s); }
KV2_API const char* kv2_format_to_string(kv2_format f) { return pick(format_names, f); }
KV2_API const char* kv2_option_to_string(kv2_option o) { return pick(option_names, o); }
// "Unknown" is the answer both for a number inside one of the gaps, such as 60, and for one past
// the end, such as 131.
KV2_API const char* kv2_frame_metadata_to_string(kv2_frame_metadata_value m) { return pick(metadata_names, m); }
KV2_API const char* kv2_timestamp_domain_to_string(kv2_timestamp_domain d) { return pick(domain_names, d); }
KV2_API const char* kv2_extension_type_to_string(kv2_extension e) { return pick(extension_names, e); }
KV2_API const char* kv2_safety_mode_to_string(kv2_safety_mode m) { return pick(safety_mode_names, m); }
KV2_API const char* kv2_embedded_filter_type_to_string(kv2_embedded_filter_type t) { return pick(embedded_filter_names, t); }
KV2_API const char* kv2_playback_status_to_string(kv2_playback_status s) { return pick(playback_names, s); }

}

// These tables take their length from their initialisers, so a new enumerator without a name stops
// the build here instead of printing "Unknown" at run time. Only the number of entries is
// compared: two swapped names still pass, so the order has to be checked by hand against the
// enumeration.
static_assert(sizeof(option_names) / sizeof(option_names[0]) == KV2_OPTION_COUNT, "one name per option");
static_assert(sizeof(format_names) / sizeof(format_names[0]) == KV2_FORMAT_COUNT, "one name per format");
static_assert(sizeof(stream_names) / sizeof(stream_names[0]) == KV2_STREAM_COUNT, "one name per stream");
static_assert(sizeof(extension_names) / sizeof(extension_names[0]) == KV2_EXTENSION_COUNT, "one name per extension");
static_assert(sizeof(camera_info_names) / sizeof(camera_info_names[0]) == KV2_CAMERA_INFO_COUNT, "one name per info");
