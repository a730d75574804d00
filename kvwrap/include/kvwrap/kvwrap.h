#pragma once
// The camera SDK class wrapper: header-inline classes over the korvane2 C API.
// Every failed SDK call throws from the kv2::error family.
#include "error.h"
#include "stream_profile.h"
#include "context.h"
#include "frame.h"
#include "processing.h"
#include "pipeline.h"
#include "save_to_ply.h"
#include "options_ext.h"
#include "calibrated_device.h"
#include "eth_config.h"
