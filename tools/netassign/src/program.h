#pragma once
// netassign's entry: the interactive mode and the command-line mode.
namespace netassign {

constexpr const char* kTitle = "OLVARA Camera Set IP Tool";
constexpr const char* kVersion = "2.3.1.0";

// Exit statuses: 0 success, 1 failure, 2 "Enabled", 3 "Disabled". SIGINT or
// SIGTERM gives up the control of any camera an action holds and ends the
// program by the signal.
int RunNetassign(int argc, const char* const* argv);

}  // namespace netassign
