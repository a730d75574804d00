#pragma once
// The library's log: lines at or above a sink's severity go to the standard
// error stream and to a file.
#include <korvane2/kv2_types.h>

#include <string>

namespace kv2sim {
void log(kv2_log_severity severity, const std::string& message);
// A line every program shows on its console whatever its log settings (a
// description it was given that the library cannot use): on the standard
// error stream once, and in the file log at or above its severity.
void report(kv2_log_severity severity, const std::string& message);
}
