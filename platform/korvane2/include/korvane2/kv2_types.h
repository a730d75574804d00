/* Handle types, enumerations, plain records and callback interfaces of the
 * korvane2 depth camera SDK.
 *
 * Conventions of the whole API:
 *  - Every function that can fail takes, as its last argument, the address of
 *    a `kv2_error*` that the caller sets to null. On failure the library
 *    stores a newly allocated error there (free it with kv2_free_error) and
 *    returns a zero/null result. The address itself may be null: the error
 *    is then dropped.
 *  - Handles returned by kv2_create_* / kv2_query_* / kv2_get_*_list calls are
 *    owned by the caller and released with the matching kv2_delete_* call.
 *    Deleting a null handle is harmless.
 *  - Frames are reference counted (kv2_frame_add_ref / kv2_release_frame).
 *  - Texts returned as `const char*` live as long as the object they were read
 *    from, or forever for the *_to_string functions.
 *
 * Values of the enumerations are part of the ABI and never change. */
#ifndef KORVANE2_KV2_TYPES_H
#define KORVANE2_KV2_TYPES_H

#include <stdint.h>

#if defined(KV2_BUILDING_LIBRARY)
#define KV2_API __attribute__((visibility("default")))
#else
#define KV2_API
#endif

/* Version of the API these headers describe: major * 10000 + minor * 100 + patch. */
#define KV2_API_MAJOR_VERSION 2
#define KV2_API_MINOR_VERSION 58
#define KV2_API_PATCH_VERSION 10
#define KV2_API_VERSION (KV2_API_MAJOR_VERSION * 10000 + KV2_API_MINOR_VERSION * 100 + KV2_API_PATCH_VERSION)

#ifdef __cplusplus
extern "C" {
#endif

/* ---- opaque handles ---------------------------------------------------- */
typedef struct kv2_error kv2_error;
typedef struct kv2_context kv2_context;
typedef struct kv2_device_list kv2_device_list;
typedef struct kv2_device kv2_device;
typedef struct kv2_device_hub kv2_device_hub;
typedef struct kv2_sensor_list kv2_sensor_list;
typedef struct kv2_sensor kv2_sensor;
/* Anything that has options: a sensor, a processing block or an embedded
 * filter pointer may be cast to `kv2_options*`. */
typedef struct kv2_options kv2_options;
typedef struct kv2_options_list kv2_options_list;
typedef struct kv2_stream_profile kv2_stream_profile;
typedef struct kv2_stream_profile_list kv2_stream_profile_list;
typedef struct kv2_frame kv2_frame;
typedef struct kv2_source kv2_source;
typedef struct kv2_processing_block kv2_processing_block;
typedef struct kv2_processing_block_list kv2_processing_block_list;
typedef struct kv2_frame_queue kv2_frame_queue;
typedef struct kv2_config kv2_config;
typedef struct kv2_pipeline kv2_pipeline;
typedef struct kv2_pipeline_profile kv2_pipeline_profile;
typedef struct kv2_raw_data_buffer kv2_raw_data_buffer;
typedef struct kv2_embedded_filter kv2_embedded_filter;
typedef struct kv2_embedded_filter_list kv2_embedded_filter_list;
typedef struct kv2_firmware_log_message kv2_firmware_log_message;
typedef struct kv2_firmware_log_parsed_message kv2_firmware_log_parsed_message;
typedef struct kv2_ulvor_port_list kv2_ulvor_port_list;

/* ---- errors ------------------------------------------------------------ */
typedef enum kv2_exception_type {
    KV2_EXCEPTION_TYPE_UNKNOWN = 0,
    KV2_EXCEPTION_TYPE_CAMERA_DISCONNECTED = 1,
    KV2_EXCEPTION_TYPE_BACKEND = 2,
    KV2_EXCEPTION_TYPE_INVALID_VALUE = 3,
    KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE = 4,
    KV2_EXCEPTION_TYPE_NOT_IMPLEMENTED = 5,
    KV2_EXCEPTION_TYPE_DEVICE_IN_RECOVERY_MODE = 6,
    KV2_EXCEPTION_TYPE_IO = 7,
    KV2_EXCEPTION_TYPE_COUNT,
    /* Keep the type a full 32-bit integer: callers handle any value. */
    KV2_EXCEPTION_TYPE_INT_MIN_ = -2147483647 - 1,
    KV2_EXCEPTION_TYPE_INT_MAX_ = 2147483647
} kv2_exception_type;

typedef enum kv2_log_severity {
    KV2_LOG_SEVERITY_DEBUG = 0,
    KV2_LOG_SEVERITY_INFO = 1,
    KV2_LOG_SEVERITY_WARN = 2,
    KV2_LOG_SEVERITY_ERROR = 3,
    KV2_LOG_SEVERITY_FATAL = 4,
    KV2_LOG_SEVERITY_NONE = 5,
    KV2_LOG_SEVERITY_COUNT
} kv2_log_severity;

/* ---- extensions: what a device, sensor, frame, profile or block also is -- */
typedef enum kv2_extension {
    KV2_EXTENSION_UNKNOWN = 0,
    KV2_EXTENSION_DEBUG = 1,                 /* device: raw-data debug channel */
    KV2_EXTENSION_INFO = 2,
    KV2_EXTENSION_MOTION = 3,
    KV2_EXTENSION_OPTIONS = 4,
    KV2_EXTENSION_VIDEO = 5,
    KV2_EXTENSION_ROI = 6,                   /* sensor: region of interest */
    KV2_EXTENSION_DEPTH_SENSOR = 7,
    KV2_EXTENSION_VIDEO_FRAME = 8,
    KV2_EXTENSION_MOTION_FRAME = 9,
    KV2_EXTENSION_COMPOSITE_FRAME = 10,
    KV2_EXTENSION_POINTS = 11,
    KV2_EXTENSION_DEPTH_FRAME = 12,
    KV2_EXTENSION_ADVANCED_MODE = 13,
    KV2_EXTENSION_RECORD = 14,
    KV2_EXTENSION_VIDEO_PROFILE = 15,
    KV2_EXTENSION_PLAYBACK = 16,
    KV2_EXTENSION_DEPTH_STEREO_SENSOR = 17,
    KV2_EXTENSION_DISPARITY_FRAME = 18,
    KV2_EXTENSION_MOTION_PROFILE = 19,
    KV2_EXTENSION_POSE_FRAME = 20,
    KV2_EXTENSION_POSE_PROFILE = 21,
    KV2_EXTENSION_TM2 = 22,
    KV2_EXTENSION_SOFTWARE_DEVICE = 23,
    KV2_EXTENSION_SOFTWARE_SENSOR = 24,
    KV2_EXTENSION_DECIMATION_FILTER = 25,
    KV2_EXTENSION_THRESHOLD_FILTER = 26,
    KV2_EXTENSION_DISPARITY_FILTER = 27,
    KV2_EXTENSION_SPATIAL_FILTER = 28,
    KV2_EXTENSION_TEMPORAL_FILTER = 29,
    KV2_EXTENSION_HOLE_FILLING_FILTER = 30,
    KV2_EXTENSION_ZERO_ORDER_FILTER = 31,
    KV2_EXTENSION_RECOMMENDED_FILTERS = 32,
    KV2_EXTENSION_POSE = 33,
    KV2_EXTENSION_POSE_SENSOR = 34,
    KV2_EXTENSION_WHEEL_ODOMETER = 35,
    KV2_EXTENSION_GLOBAL_TIMER = 36,
    KV2_EXTENSION_UPDATABLE = 37,            /* device: firmware can be updated */
    KV2_EXTENSION_UPDATE_DEVICE = 38,        /* device: in recovery (update) mode */
    KV2_EXTENSION_L500_DEPTH_SENSOR = 39,
    KV2_EXTENSION_TM2_SENSOR = 40,
    KV2_EXTENSION_AUTO_CALIBRATED_DEVICE = 41,
    KV2_EXTENSION_COLOR_SENSOR = 42,
    KV2_EXTENSION_MOTION_SENSOR = 43,
    KV2_EXTENSION_FISHEYE_SENSOR = 44,
    KV2_EXTENSION_DEPTH_HUFFMAN_DECODER = 45,
    KV2_EXTENSION_SERIALIZABLE = 46,
    KV2_EXTENSION_FW_LOGGER = 47,
    KV2_EXTENSION_AUTO_CALIBRATION_FILTER = 48,
    KV2_EXTENSION_DEVICE_CALIBRATION = 49,
    KV2_EXTENSION_CALIBRATED_SENSOR = 50,
    KV2_EXTENSION_HDR_MERGE = 51,
    KV2_EXTENSION_SEQUENCE_ID_FILTER = 52,
    KV2_EXTENSION_MAX_USABLE_RANGE_SENSOR = 53,
    KV2_EXTENSION_DEBUG_STREAM_SENSOR = 54,
    KV2_EXTENSION_CALIBRATION_CHANGE_DEVICE = 55,
    KV2_EXTENSION_ETH_CONFIG_SENSOR = 56,
    KV2_EXTENSION_SAFETY_SENSOR = 57,
    KV2_EXTENSION_DEPTH_MAPPING_SENSOR = 58,
    KV2_EXTENSION_LABELED_POINTS = 59,
    KV2_EXTENSION_ETH_CONFIG_DEVICE = 60,
    KV2_EXTENSION_COUNT
} kv2_extension;

/* ---- camera information ------------------------------------------------ */
typedef enum kv2_camera_info {
    KV2_CAMERA_INFO_NAME = 0,
    KV2_CAMERA_INFO_SERIAL_NUMBER = 1,
    KV2_CAMERA_INFO_FIRMWARE_VERSION = 2,
    KV2_CAMERA_INFO_DEVICE_VERSION = 3,
    KV2_CAMERA_INFO_PHYSICAL_PORT = 4,
    KV2_CAMERA_INFO_DEVICE_INTERFACE_PATH = 5,
    KV2_CAMERA_INFO_ADVANCED_MODE = 6,
    KV2_CAMERA_INFO_DEBUG_OP_CODE = 7,
    KV2_CAMERA_INFO_PRODUCT_ID = 8,
    KV2_CAMERA_INFO_CAMERA_LOCKED = 9,
    KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR = 10,
    KV2_CAMERA_INFO_PRODUCT_LINE = 11,
    KV2_CAMERA_INFO_ASIC_SERIAL_NUMBER = 12,
    KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID = 13,
    KV2_CAMERA_INFO_IP_ADDRESS = 14,
    KV2_CAMERA_INFO_DFU_DEVICE_PATH = 15,
    KV2_CAMERA_INFO_CONNECTION_TYPE = 16,
    KV2_CAMERA_INFO_RECOMMENDED_FIRMWARE_VERSION = 17,
    KV2_CAMERA_INFO_SMCU_FIRMWARE_VERSION = 18,
    KV2_CAMERA_INFO_MAC_ADDRESS = 19,
    KV2_CAMERA_INFO_SUBNET_MASK = 20,
    KV2_CAMERA_INFO_COUNT
} kv2_camera_info;

/* ---- streams and pixel formats ----------------------------------------- */
typedef enum kv2_stream {
    KV2_STREAM_ANY = 0,
    KV2_STREAM_DEPTH = 1,
    KV2_STREAM_COLOR = 2,
    KV2_STREAM_INFRARED = 3,
    KV2_STREAM_FISHEYE = 4,
    KV2_STREAM_GYRO = 5,
    KV2_STREAM_ACCEL = 6,
    KV2_STREAM_GPIO = 7,
    KV2_STREAM_POSE = 8,
    KV2_STREAM_CONFIDENCE = 9,
    KV2_STREAM_MOTION = 10,
    KV2_STREAM_SAFETY = 11,
    KV2_STREAM_OCCUPANCY = 12,
    KV2_STREAM_LABELED_POINT_CLOUD = 13,
    KV2_STREAM_COUNT
} kv2_stream;

typedef enum kv2_format {
    KV2_FORMAT_ANY = 0,
    KV2_FORMAT_Z16 = 1,            /* 16-bit depth, units of option 28 */
    KV2_FORMAT_DISPARITY16 = 2,
    KV2_FORMAT_XYZ32F = 3,         /* 32-bit float 3D points */
    KV2_FORMAT_YUYV = 4,
    KV2_FORMAT_RGB8 = 5,
    KV2_FORMAT_BGR8 = 6,
    KV2_FORMAT_RGBA8 = 7,
    KV2_FORMAT_BGRA8 = 8,
    KV2_FORMAT_Y8 = 9,
    KV2_FORMAT_Y16 = 10,
    KV2_FORMAT_RAW10 = 11,
    KV2_FORMAT_RAW16 = 12,
    KV2_FORMAT_RAW8 = 13,
    KV2_FORMAT_UYVY = 14,
    KV2_FORMAT_MOTION_RAW = 15,
    KV2_FORMAT_MOTION_XYZ32F = 16, /* three floats: rad/s (gyro) or m/s^2 (accel) */
    KV2_FORMAT_GPIO_RAW = 17,
    KV2_FORMAT_6DOF = 18,
    KV2_FORMAT_DISPARITY32 = 19,
    KV2_FORMAT_Y10BPACK = 20,
    KV2_FORMAT_DISTANCE = 21,
    KV2_FORMAT_MJPEG = 22,
    KV2_FORMAT_Y8I = 23,
    KV2_FORMAT_Y12I = 24,
    KV2_FORMAT_INZI = 25,
    KV2_FORMAT_INVI = 26,
    KV2_FORMAT_W10 = 27,
    KV2_FORMAT_Z16H = 28,
    KV2_FORMAT_FG = 29,
    KV2_FORMAT_Y411 = 30,
    KV2_FORMAT_Y16I = 31,
    KV2_FORMAT_M420 = 32,
    KV2_FORMAT_COMBINED_MOTION = 33,
    KV2_FORMAT_COUNT
} kv2_format;

typedef enum kv2_timestamp_domain {
    KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK = 0,
    KV2_TIMESTAMP_DOMAIN_SYSTEM_TIME = 1,
    KV2_TIMESTAMP_DOMAIN_GLOBAL_TIME = 2,
    KV2_TIMESTAMP_DOMAIN_COUNT
} kv2_timestamp_domain;

/* ---- per-frame metadata attributes (ids 0..130) ------------------------- */
typedef enum kv2_frame_metadata_value {
    KV2_FRAME_METADATA_FRAME_COUNTER = 0,
    KV2_FRAME_METADATA_FRAME_TIMESTAMP = 1,       /* device clock, usec */
    KV2_FRAME_METADATA_SENSOR_TIMESTAMP = 2,      /* middle of exposure, usec */
    KV2_FRAME_METADATA_ACTUAL_EXPOSURE = 3,       /* usec */
    KV2_FRAME_METADATA_GAIN_LEVEL = 4,
    KV2_FRAME_METADATA_AUTO_EXPOSURE = 5,
    KV2_FRAME_METADATA_WHITE_BALANCE = 6,
    KV2_FRAME_METADATA_TIME_OF_ARRIVAL = 7,       /* system clock, msec */
    KV2_FRAME_METADATA_TEMPERATURE = 8,
    KV2_FRAME_METADATA_BACKEND_TIMESTAMP = 9,     /* usec */
    KV2_FRAME_METADATA_ACTUAL_FPS = 10,           /* frames per second * 1000 */
    KV2_FRAME_METADATA_FRAME_LASER_POWER = 11,
    KV2_FRAME_METADATA_FRAME_LASER_POWER_MODE = 12,
    KV2_FRAME_METADATA_EXPOSURE_PRIORITY = 13,
    KV2_FRAME_METADATA_EXPOSURE_ROI_LEFT = 14,
    KV2_FRAME_METADATA_EXPOSURE_ROI_RIGHT = 15,
    KV2_FRAME_METADATA_EXPOSURE_ROI_TOP = 16,
    KV2_FRAME_METADATA_EXPOSURE_ROI_BOTTOM = 17,
    KV2_FRAME_METADATA_BRIGHTNESS = 18,
    KV2_FRAME_METADATA_CONTRAST = 19,
    KV2_FRAME_METADATA_SATURATION = 20,
    KV2_FRAME_METADATA_SHARPNESS = 21,
    KV2_FRAME_METADATA_AUTO_WHITE_BALANCE_TEMPERATURE = 22,
    KV2_FRAME_METADATA_BACKLIGHT_COMPENSATION = 23,
    KV2_FRAME_METADATA_HUE = 24,
    KV2_FRAME_METADATA_GAMMA = 25,
    KV2_FRAME_METADATA_MANUAL_WHITE_BALANCE = 26,
    KV2_FRAME_METADATA_POWER_LINE_FREQUENCY = 27,
    KV2_FRAME_METADATA_LOW_LIGHT_COMPENSATION = 28,
    KV2_FRAME_METADATA_FRAME_EMITTER_MODE = 29,
    KV2_FRAME_METADATA_FRAME_LED_POWER = 30,
    KV2_FRAME_METADATA_RAW_FRAME_SIZE = 31,
    KV2_FRAME_METADATA_GPIO_INPUT_DATA = 32,
    KV2_FRAME_METADATA_SEQUENCE_NAME = 33,
    KV2_FRAME_METADATA_SEQUENCE_ID = 34,
    KV2_FRAME_METADATA_SEQUENCE_SIZE = 35,
    KV2_FRAME_METADATA_TRIGGER = 36,
    KV2_FRAME_METADATA_PRESET = 37,
    KV2_FRAME_METADATA_INPUT_WIDTH = 38,
    KV2_FRAME_METADATA_INPUT_HEIGHT = 39,
    KV2_FRAME_METADATA_SUB_PRESET_INFO = 40,
    KV2_FRAME_METADATA_CALIB_INFO = 41,
    KV2_FRAME_METADATA_CRC = 42,
    KV2_FRAME_METADATA_SAFETY_DEPTH_FRAME_COUNTER = 43,
    KV2_FRAME_METADATA_SAFETY_LEVEL1 = 44,
    KV2_FRAME_METADATA_SAFETY_LEVEL1_FRAME_COUNTER_ORIGIN = 45,
    KV2_FRAME_METADATA_SAFETY_LEVEL2 = 46,
    KV2_FRAME_METADATA_SAFETY_LEVEL2_FRAME_COUNTER_ORIGIN = 47,
    KV2_FRAME_METADATA_SAFETY_LEVEL1_VERDICT = 48,
    KV2_FRAME_METADATA_SAFETY_LEVEL2_VERDICT = 49,
    KV2_FRAME_METADATA_SAFETY_OPERATIONAL_MODE = 50,
    KV2_FRAME_METADATA_SAFETY_VISION_VERDICT = 51,
    KV2_FRAME_METADATA_SAFETY_HARA_EVENTS = 52,
    KV2_FRAME_METADATA_SAFETY_PRESET_INTEGRITY = 53,
    KV2_FRAME_METADATA_SAFETY_PRESET_ID_SELECTED = 54,
    KV2_FRAME_METADATA_SAFETY_PRESET_ID_USED = 55,
    KV2_FRAME_METADATA_SAFETY_SOC_FUSA_EVENTS = 65,
    KV2_FRAME_METADATA_SAFETY_STATE = 80,
    KV2_FRAME_METADATA_OCCUPANCY_GRID_ROWS = 99,
    KV2_FRAME_METADATA_OCCUPANCY_GRID_COLUMNS = 100,
    KV2_FRAME_METADATA_EMBEDDED_FILTERS = 130,   /* bits: 0 decimation, 1 spatial, 2 temporal, 3 hole filling */
    KV2_FRAME_METADATA_COUNT = 131   /* ids run from 0 to KV2_FRAME_METADATA_COUNT - 1 */
} kv2_frame_metadata_value;

/* ---- options -------------------------------------------------------------
 * Ids 117 to 125 and 131 belong to the renderers of the GL companion library;
 * 126 to 130 are the options of the PLY exporter block built by callers. */
typedef enum kv2_option {
    KV2_OPTION_BACKLIGHT_COMPENSATION = 0,
    KV2_OPTION_BRIGHTNESS = 1,
    KV2_OPTION_CONTRAST = 2,
    KV2_OPTION_EXPOSURE = 3,                /* usec */
    KV2_OPTION_GAIN = 4,
    KV2_OPTION_GAMMA = 5,
    KV2_OPTION_HUE = 6,
    KV2_OPTION_SATURATION = 7,
    KV2_OPTION_SHARPNESS = 8,
    KV2_OPTION_WHITE_BALANCE = 9,
    KV2_OPTION_ENABLE_AUTO_EXPOSURE = 10,
    KV2_OPTION_ENABLE_AUTO_WHITE_BALANCE = 11,
    KV2_OPTION_VISUAL_PRESET = 12,
    KV2_OPTION_LASER_POWER = 13,
    KV2_OPTION_ACCURACY = 14,
    KV2_OPTION_MOTION_RANGE = 15,
    KV2_OPTION_FILTER_OPTION = 16,
    KV2_OPTION_CONFIDENCE_THRESHOLD = 17,
    KV2_OPTION_EMITTER_ENABLED = 18,        /* the projector's on/off switch */
    KV2_OPTION_FRAMES_QUEUE_SIZE = 19,
    KV2_OPTION_TOTAL_FRAME_DROPS = 20,
    KV2_OPTION_AUTO_EXPOSURE_MODE = 21,
    KV2_OPTION_POWER_LINE_FREQUENCY = 22,
    KV2_OPTION_ASIC_TEMPERATURE = 23,
    KV2_OPTION_ERROR_POLLING_ENABLED = 24,
    KV2_OPTION_PROJECTOR_TEMPERATURE = 25,
    KV2_OPTION_OUTPUT_TRIGGER_ENABLED = 26,
    KV2_OPTION_MOTION_MODULE_TEMPERATURE = 27,
    KV2_OPTION_DEPTH_UNITS = 28,            /* metres per Z16 step */
    KV2_OPTION_ENABLE_MOTION_CORRECTION = 29,
    KV2_OPTION_AUTO_EXPOSURE_PRIORITY = 30,
    KV2_OPTION_COLOR_SCHEME = 31,
    KV2_OPTION_HISTOGRAM_EQUALIZATION_ENABLED = 32,
    KV2_OPTION_MIN_DISTANCE = 33,           /* metres */
    KV2_OPTION_MAX_DISTANCE = 34,           /* metres */
    KV2_OPTION_TEXTURE_SOURCE = 35,
    KV2_OPTION_FILTER_MAGNITUDE = 36,
    KV2_OPTION_FILTER_SMOOTH_ALPHA = 37,
    KV2_OPTION_FILTER_SMOOTH_DELTA = 38,
    KV2_OPTION_HOLES_FILL = 39,
    KV2_OPTION_STEREO_BASELINE = 40,        /* millimetres */
    KV2_OPTION_AUTO_EXPOSURE_CONVERGE_STEP = 41,
    KV2_OPTION_INTER_CAM_SYNC_MODE = 42,
    KV2_OPTION_STREAM_FILTER = 43,
    KV2_OPTION_STREAM_FORMAT_FILTER = 44,
    KV2_OPTION_STREAM_INDEX_FILTER = 45,
    KV2_OPTION_EMITTER_ON_OFF = 46,
    KV2_OPTION_ZERO_ORDER_POINT_X = 47,
    KV2_OPTION_ZERO_ORDER_POINT_Y = 48,
    KV2_OPTION_LLD_TEMPERATURE = 49,
    KV2_OPTION_MC_TEMPERATURE = 50,
    KV2_OPTION_MA_TEMPERATURE = 51,
    KV2_OPTION_HARDWARE_PRESET = 52,
    KV2_OPTION_GLOBAL_TIME_ENABLED = 53,
    KV2_OPTION_APD_TEMPERATURE = 54,
    KV2_OPTION_ENABLE_MAPPING = 55,
    KV2_OPTION_ENABLE_RELOCALIZATION = 56,
    KV2_OPTION_ENABLE_POSE_JUMPING = 57,
    KV2_OPTION_ENABLE_DYNAMIC_CALIBRATION = 58,
    KV2_OPTION_DEPTH_OFFSET = 59,
    KV2_OPTION_LED_POWER = 60,
    KV2_OPTION_ZERO_ORDER_ENABLED = 61,
    KV2_OPTION_ENABLE_MAP_PRESERVATION = 62,
    KV2_OPTION_FREEFALL_DETECTION_ENABLED = 63,
    KV2_OPTION_AVALANCHE_PHOTO_DIODE = 64,
    KV2_OPTION_POST_PROCESSING_SHARPENING = 65,
    KV2_OPTION_PRE_PROCESSING_SHARPENING = 66,
    KV2_OPTION_NOISE_FILTERING = 67,
    KV2_OPTION_INVALIDATION_BYPASS = 68,
    KV2_OPTION_AMBIENT_LIGHT = 69,
    KV2_OPTION_DIGITAL_GAIN = 70,
    KV2_OPTION_SENSOR_MODE = 71,
    KV2_OPTION_THERMAL_COMPENSATION = 72,
    KV2_OPTION_TRIGGER_CAMERA_ACCURACY_HEALTH = 73,
    KV2_OPTION_RESET_CAMERA_ACCURACY_HEALTH = 74,
    KV2_OPTION_HOST_PERFORMANCE = 75,
    KV2_OPTION_HDR_ENABLED = 76,
    KV2_OPTION_SEQUENCE_NAME = 77,
    KV2_OPTION_SEQUENCE_SIZE = 78,
    KV2_OPTION_SEQUENCE_ID = 79,
    KV2_OPTION_HUMIDITY_TEMPERATURE = 80,
    KV2_OPTION_ENABLE_MAX_USABLE_RANGE = 81,
    KV2_OPTION_ALTERNATE_IR = 82,
    KV2_OPTION_NOISE_ESTIMATION = 83,
    KV2_OPTION_ENABLE_IR_REFLECTIVITY = 84,
    KV2_OPTION_AUTO_EXPOSURE_LIMIT = 85,
    KV2_OPTION_AUTO_GAIN_LIMIT = 86,
    KV2_OPTION_AUTO_RX_SENSITIVITY = 87,
    KV2_OPTION_TRANSMITTER_FREQUENCY = 88,
    KV2_OPTION_VERTICAL_BINNING = 89,
    KV2_OPTION_RECEIVER_SENSITIVITY = 90,
    KV2_OPTION_AUTO_EXPOSURE_LIMIT_TOGGLE = 91,
    KV2_OPTION_AUTO_GAIN_LIMIT_TOGGLE = 92,
    KV2_OPTION_EMITTER_FREQUENCY = 93,
    KV2_OPTION_DEPTH_AUTO_EXPOSURE_MODE = 94,
    KV2_OPTION_OHM_TEMPERATURE = 95,
    KV2_OPTION_SOC_PVT_TEMPERATURE = 96,
    KV2_OPTION_GYRO_SENSITIVITY = 97,
    KV2_OPTION_REGION_OF_INTEREST = 98,
    KV2_OPTION_FRAME_RATE = 99,
    KV2_OPTION_OPERATION_MODE = 100,
    KV2_OPTION_SAFETY_MODE = 101,           /* values of kv2_safety_mode */
    KV2_OPTION_SAFETY_PRESET_ACTIVE_INDEX = 102,
    KV2_OPTION_SAFETY_MCU_TEMPERATURE = 103,
    KV2_OPTION_RGB_TNR_ENABLED = 104,
    KV2_OPTION_EMBEDDED_FILTER_ENABLED = 105,
    KV2_OPTION_INTER_PACKET_DELAY = 106,
    KV2_OPTION_PACKET_SIZE = 107,
    KV2_OPTION_LINK_TIMEOUT = 108,
    KV2_OPTION_SYNC_MODE = 109,             /* 2: software and external trigger */
    KV2_OPTION_SOFTWARE_TRIGGER = 110,
    KV2_OPTION_SOFTWARE_TRIGGER_ALL_SENSORS = 111,
    KV2_OPTION_EXTERNAL_EVENT_BURST_MODE = 112,
    KV2_OPTION_EXTERNAL_EVENT_BURST_COUNT = 113,
    KV2_OPTION_POINT_CLOUD_ENABLE = 114,
    KV2_OPTION_DEPTH_MAPPING_ENABLE = 115,
    KV2_OPTION_LEFT_IMAGER_COLOR = 116,
    KV2_OPTION_RENDERER_SHADING_MODE = 117,
    KV2_OPTION_RENDERER_SHADING_PARAMETER = 118,
    KV2_OPTION_RENDERER_MOUSE_X = 119,
    KV2_OPTION_RENDERER_MOUSE_Y = 120,
    KV2_OPTION_RENDERER_MOUSE_PICK = 121,
    KV2_OPTION_RENDERER_PICKED_X = 122,
    KV2_OPTION_RENDERER_PICKED_Y = 123,
    KV2_OPTION_RENDERER_PICKED_Z = 124,
    KV2_OPTION_RENDERER_PICKED_ID = 125,
    KV2_OPTION_PLY_IGNORE_COLOR = 126,
    KV2_OPTION_PLY_MESH = 127,
    KV2_OPTION_PLY_BINARY = 128,
    KV2_OPTION_PLY_NORMALS = 129,
    KV2_OPTION_PLY_THRESHOLD = 130,
    KV2_OPTION_RENDERER_SCALE_FACTOR = 131,
    KV2_OPTION_COUNT
} kv2_option;

typedef enum kv2_option_type {
    KV2_OPTION_TYPE_INTEGER = 0,
    KV2_OPTION_TYPE_FLOAT = 1,
    KV2_OPTION_TYPE_STRING = 2,
    KV2_OPTION_TYPE_BOOLEAN = 3,
    KV2_OPTION_TYPE_COUNT
} kv2_option_type;

/* One option's value as listed by kv2_get_option_value(_from_list); free it
 * with kv2_delete_option_value. */
typedef struct kv2_option_value {
    kv2_option id;
    int is_valid;               /* 0 when the option has no value now */
    kv2_option_type type;
    union {
        int64_t as_integer;     /* KV2_OPTION_TYPE_INTEGER and _BOOLEAN */
        float as_float;         /* KV2_OPTION_TYPE_FLOAT */
        const char* as_string;  /* KV2_OPTION_TYPE_STRING, NUL-terminated */
    };
} kv2_option_value;

typedef enum kv2_safety_mode {
    KV2_SAFETY_MODE_RUN = 0,
    KV2_SAFETY_MODE_STANDBY = 1,
    KV2_SAFETY_MODE_SERVICE = 2,
    KV2_SAFETY_MODE_COUNT
} kv2_safety_mode;

typedef enum kv2_embedded_filter_type {
    KV2_EMBEDDED_FILTER_TYPE_DECIMATION = 0,
    KV2_EMBEDDED_FILTER_TYPE_TEMPORAL = 1,
    KV2_EMBEDDED_FILTER_TYPE_COUNT
} kv2_embedded_filter_type;

/* Grouping of frames by a pipeline (kv2_config_set_syncer_mode). */
typedef enum kv2_syncer_mode {
    KV2_SYNCER_MODE_DEFAULT = 0,                  /* frames matched in time, whatever has arrived */
    KV2_SYNCER_MODE_WAIT_FOR_FULL_FRAMESET = 1,   /* only framesets with a frame of every stream */
    KV2_SYNCER_MODE_COUNT
} kv2_syncer_mode;

typedef enum kv2_playback_status {
    KV2_PLAYBACK_STATUS_UNKNOWN = 0,
    KV2_PLAYBACK_STATUS_PLAYING = 1,
    KV2_PLAYBACK_STATUS_PAUSED = 2,
    KV2_PLAYBACK_STATUS_STOPPED = 3,
    KV2_PLAYBACK_STATUS_COUNT
} kv2_playback_status;

/* Product-line bits for kv2_query_devices_ex. */
#define KV2_PRODUCT_LINE_ANY     0xff
#define KV2_PRODUCT_LINE_OTHER   0x01  /* devices of no series */
#define KV2_PRODUCT_LINE_ARVO    0x02
#define KV2_PRODUCT_LINE_DRAVO   0x04
#define KV2_PRODUCT_LINE_ULVOR   0x08  /* the Ethernet members */
#define KV2_PRODUCT_LINE_SERIES  0xfe  /* every line of the series */

/* Update modes of kv2_update_firmware_unsigned_cpp. */
#define KV2_UNSIGNED_UPDATE_MODE_UPDATE 0
#define KV2_UNSIGNED_UPDATE_MODE_READ_ONLY_SECTIONS 1
#define KV2_UNSIGNED_UPDATE_MODE_FULL 2

/* Modes of the advanced-mode getters. */
#define KV2_ADVANCED_MODE_GET_CURRENT 0
#define KV2_ADVANCED_MODE_GET_MINIMUM 1
#define KV2_ADVANCED_MODE_GET_MAXIMUM 2

/* ---- geometry ------------------------------------------------------------ */
typedef enum kv2_distortion {
    KV2_DISTORTION_NONE = 0,
    KV2_DISTORTION_MODIFIED_BROWN_CONRADY = 1,
    KV2_DISTORTION_INVERSE_BROWN_CONRADY = 2,
    KV2_DISTORTION_FTHETA = 3,
    KV2_DISTORTION_BROWN_CONRADY = 4,
    KV2_DISTORTION_KANNALA_BRANDT4 = 5,
    KV2_DISTORTION_COUNT
} kv2_distortion;

/* Pinhole model of a video stream: pixel (u, v) of a point (x, y, z) in the
 * camera's frame (x right, y down, z forward, metres) is
 * u = ppx + fx * x / z, v = ppy + fy * y / z, before distortion. */
typedef struct kv2_intrinsics {
    int width;
    int height;
    float ppx;
    float ppy;
    float fx;
    float fy;
    kv2_distortion model;
    float coeffs[5];
} kv2_intrinsics;

typedef struct kv2_motion_device_intrinsic {
    float data[3][4];          /* scale and bias: out = data[:, 0..2] * in + data[:, 3] */
    float noise_variances[3];
    float bias_variances[3];
} kv2_motion_device_intrinsic;

/* Rigid transform from one stream's frame to another's:
 * p_to = rotation * p_from + translation, rotation column-major, metres. */
typedef struct kv2_extrinsics {
    float rotation[9];
    float translation[3];
} kv2_extrinsics;

typedef struct kv2_vertex {
    float xyz[3];
} kv2_vertex;

typedef struct kv2_pixel {
    int ij[2];
} kv2_pixel;

/* Normalised texture coordinate (0..1 across the texture image). */
typedef struct kv2_texture_coordinate {
    float uv[2];
} kv2_texture_coordinate;

typedef struct kv2_vector {
    float x, y, z;
} kv2_vector;

typedef struct kv2_quaternion {
    float x, y, z, w;
} kv2_quaternion;

typedef struct kv2_pose {
    kv2_vector translation;          /* metres */
    kv2_vector velocity;
    kv2_vector acceleration;
    kv2_quaternion rotation;
    kv2_vector angular_velocity;
    kv2_vector angular_acceleration;
    unsigned int tracker_confidence;
    unsigned int mapper_confidence;
} kv2_pose;

#ifdef __cplusplus
}  /* extern "C" */

/* ---- callback interfaces --------------------------------------------------
 * Objects handed to the *_cpp calls and to kv2_start_processing /
 * kv2_create_processing_block belong to the library from then on: it calls
 * release() once when it no longer needs them (the object usually deletes
 * itself there). Callbacks run on library threads. An exception leaving
 * on_frame() is caught by the library: inside kv2_process_frame it becomes
 * that call's kv2_error (with the exception's message); on a sensor thread it
 * is logged and the frame is dropped. */
struct kv2_frame_callback {
    /* Receives one reference of `frame`; release it with kv2_release_frame. */
    virtual void on_frame(kv2_frame* frame) = 0;
    virtual void release() = 0;
    virtual ~kv2_frame_callback() {}
};

struct kv2_frame_processor_callback {
    /* Receives one reference of `frame`; `source` is valid during the call. */
    virtual void on_frame(kv2_frame* frame, kv2_source* source) = 0;
    virtual void release() = 0;
    virtual ~kv2_frame_processor_callback() {}
};

struct kv2_devices_changed_callback {
    /* Receives both lists; release them with kv2_delete_device_list. */
    virtual void on_devices_changed(kv2_device_list* removed, kv2_device_list* added) = 0;
    virtual void release() = 0;
    virtual ~kv2_devices_changed_callback() {}
};

struct kv2_options_changed_callback {
    /* Receives the changed options; release the list with kv2_delete_options_list. */
    virtual void on_value_changed(kv2_options_list* list) = 0;
    virtual void release() = 0;
    virtual ~kv2_options_changed_callback() {}
};

struct kv2_update_progress_callback {
    /* `progress` runs from 0.0 to 1.0; called during the blocking call. */
    virtual void on_update_progress(const float progress) = 0;
    virtual void release() = 0;
    virtual ~kv2_update_progress_callback() {}
};

#else
typedef struct kv2_frame_callback kv2_frame_callback;
typedef struct kv2_frame_processor_callback kv2_frame_processor_callback;
typedef struct kv2_devices_changed_callback kv2_devices_changed_callback;
typedef struct kv2_options_changed_callback kv2_options_changed_callback;
typedef struct kv2_update_progress_callback kv2_update_progress_callback;
#endif

#endif /* KORVANE2_KV2_TYPES_H */
