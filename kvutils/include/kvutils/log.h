#pragma once
// The program logger "libkorvane" (easylogging++). KV_LOG(INFO) << ...;
// registers the logger on first use, from any thread.
#include <easylogging++.h>

namespace kvutils::log {

constexpr const char* logger_id = "libkorvane";

// Registers the logger once; returns it.
el::Logger* logger();

}  // namespace kvutils::log

#define KV_LOG(LEVEL) ((void)::kvutils::log::logger(), CLOG(LEVEL, "libkorvane"))
