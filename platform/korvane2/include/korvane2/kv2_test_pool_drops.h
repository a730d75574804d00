#ifndef KORVANE2_KV2_TEST_POOL_DROPS_H
#define KORVANE2_KV2_TEST_POOL_DROPS_H
/* Test hook beside those of kv2_test_hooks.h: frames the simulated sensors
 * dropped for want of a free frame. */
#include "kv2_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sensor frames dropped since the process started because every frame of
 * their stream's pool was still held ("all frames are in use"). */
KV2_API long long kv2_test_pool_drops(void);

#ifdef __cplusplus
}
#endif

#endif
