/* korvane2: advanced mode of the series' depth cameras.
 *
 * A device of KV2_EXTENSION_ADVANCED_MODE exposes the depth engine's parameter
 * groups once advanced mode is on. Every getter takes a mode:
 * KV2_ADVANCED_MODE_GET_CURRENT, _MINIMUM or _MAXIMUM (kv2_types.h). Every
 * field is 32 bits; the layouts are fixed. Reading or writing a group while
 * advanced mode is off is a wrong-call-sequence error. */
#ifndef KORVANE2_KV2_ADVANCED_MODE_H
#define KORVANE2_KV2_ADVANCED_MODE_H

#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kv2_depth_control_group {
    uint32_t plus_increment;           /* estimate median increment */
    uint32_t minus_decrement;          /* estimate median decrement */
    uint32_t median_threshold;
    uint32_t score_threshold_a;        /* score minimum */
    uint32_t score_threshold_b;        /* score maximum */
    uint32_t texture_difference_threshold;
    uint32_t texture_count_threshold;
    uint32_t second_peak_threshold;
    uint32_t neighbor_threshold;
    uint32_t lr_agreement_threshold;
} kv2_depth_control_group;

typedef struct kv2_rsm_group {
    uint32_t rsm_bypass;
    float diff_threshold;
    float slo_rau_diff_threshold;
    uint32_t remove_threshold;
} kv2_rsm_group;

typedef struct kv2_rau_support_vector_control_group {
    uint32_t min_west;
    uint32_t min_east;
    uint32_t min_we_sum;
    uint32_t min_north;
    uint32_t min_south;
    uint32_t min_ns_sum;
    uint32_t u_shrink;
    uint32_t v_shrink;
} kv2_rau_support_vector_control_group;

typedef struct kv2_color_control_group {
    uint32_t disable_sad_color;
    uint32_t disable_rau_color;
    uint32_t disable_slo_right_color;
    uint32_t disable_slo_left_color;
    uint32_t disable_sad_normalize;
} kv2_color_control_group;

typedef struct kv2_rau_color_thresholds_control_group {
    uint32_t rau_diff_threshold_red;
    uint32_t rau_diff_threshold_green;
    uint32_t rau_diff_threshold_blue;
} kv2_rau_color_thresholds_control_group;

typedef struct kv2_slo_color_thresholds_control_group {
    uint32_t diff_threshold_red;
    uint32_t diff_threshold_green;
    uint32_t diff_threshold_blue;
} kv2_slo_color_thresholds_control_group;

typedef struct kv2_slo_penalty_control_group {
    uint32_t slo_k1_penalty;
    uint32_t slo_k2_penalty;
    uint32_t slo_k1_penalty_mod1;
    uint32_t slo_k2_penalty_mod1;
    uint32_t slo_k1_penalty_mod2;
    uint32_t slo_k2_penalty_mod2;
} kv2_slo_penalty_control_group;

typedef struct kv2_hdad_group {
    float lambda_census;
    float lambda_ad;
    uint32_t ignore_sad;
} kv2_hdad_group;

typedef struct kv2_color_correction_group {
    float color_correction[12];
} kv2_color_correction_group;

typedef struct kv2_depth_table_group {
    uint32_t depth_units;          /* micrometres per Z16 step */
    int32_t depth_clamp_min;
    int32_t depth_clamp_max;
    uint32_t disparity_mode;
    int32_t disparity_shift;
} kv2_depth_table_group;

typedef struct kv2_ae_control_group {
    uint32_t mean_intensity_set_point;
} kv2_ae_control_group;

typedef struct kv2_census_radius_group {
    uint32_t u_diameter;
    uint32_t v_diameter;
} kv2_census_radius_group;

typedef struct kv2_amp_factor_group {
    float a_factor;
} kv2_amp_factor_group;

/* Advanced mode on (1) or off (0); the device restarts. */
KV2_API void kv2_toggle_advanced_mode(kv2_device* device, int enable, kv2_error** error);
KV2_API void kv2_is_enabled(kv2_device* device, int* enabled, kv2_error** error);

KV2_API void kv2_set_depth_control(kv2_device* device, const kv2_depth_control_group* group, kv2_error** error);
KV2_API void kv2_get_depth_control(kv2_device* device, kv2_depth_control_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_rsm(kv2_device* device, const kv2_rsm_group* group, kv2_error** error);
KV2_API void kv2_get_rsm(kv2_device* device, kv2_rsm_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_rau_support_vector_control(kv2_device* device, const kv2_rau_support_vector_control_group* group, kv2_error** error);
KV2_API void kv2_get_rau_support_vector_control(kv2_device* device, kv2_rau_support_vector_control_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_color_control(kv2_device* device, const kv2_color_control_group* group, kv2_error** error);
KV2_API void kv2_get_color_control(kv2_device* device, kv2_color_control_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_rau_thresholds_control(kv2_device* device, const kv2_rau_color_thresholds_control_group* group, kv2_error** error);
KV2_API void kv2_get_rau_thresholds_control(kv2_device* device, kv2_rau_color_thresholds_control_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_slo_color_thresholds_control(kv2_device* device, const kv2_slo_color_thresholds_control_group* group, kv2_error** error);
KV2_API void kv2_get_slo_color_thresholds_control(kv2_device* device, kv2_slo_color_thresholds_control_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_slo_penalty_control(kv2_device* device, const kv2_slo_penalty_control_group* group, kv2_error** error);
KV2_API void kv2_get_slo_penalty_control(kv2_device* device, kv2_slo_penalty_control_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_hdad(kv2_device* device, const kv2_hdad_group* group, kv2_error** error);
KV2_API void kv2_get_hdad(kv2_device* device, kv2_hdad_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_color_correction(kv2_device* device, const kv2_color_correction_group* group, kv2_error** error);
KV2_API void kv2_get_color_correction(kv2_device* device, kv2_color_correction_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_depth_table(kv2_device* device, const kv2_depth_table_group* group, kv2_error** error);
KV2_API void kv2_get_depth_table(kv2_device* device, kv2_depth_table_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_ae_control(kv2_device* device, const kv2_ae_control_group* group, kv2_error** error);
KV2_API void kv2_get_ae_control(kv2_device* device, kv2_ae_control_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_census(kv2_device* device, const kv2_census_radius_group* group, kv2_error** error);
KV2_API void kv2_get_census(kv2_device* device, kv2_census_radius_group* group, int mode, kv2_error** error);
KV2_API void kv2_set_amp_factor(kv2_device* device, const kv2_amp_factor_group* group, kv2_error** error);
KV2_API void kv2_get_amp_factor(kv2_device* device, kv2_amp_factor_group* group, int mode, kv2_error** error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KORVANE2_KV2_ADVANCED_MODE_H */
