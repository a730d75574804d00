#pragma once
// Included by every unit that defines API functions: the public headers with
// the export attribute switched on.
#ifndef KV2_BUILDING_LIBRARY
#define KV2_BUILDING_LIBRARY 1
#endif
#include <korvane2/kv2.h>
#include <korvane2/kv2_frame_ext.h>
#include <korvane2/kv2_test_hooks.h>
