#pragma once
// A GVCP register read sent by the tool itself, for a camera that nobody
// in this process controls: the library reads registers only while it is
// connected, and connecting overwrites the heartbeat time-out with its own.
#include <cstdint>

// READREG of `address` at the camera at `ip` (host order), UDP port 3956,
// `attempts` tries of `waitMs` each. False when no acknowledge with success
// came (no answer, refused by the camera, or a socket error).
bool ReadRegisterWithoutControl(std::uint32_t ip, std::uint32_t address, std::uint32_t& value, int waitMs = 500,
                                int attempts = 3);
