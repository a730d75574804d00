// A small filter driver written against the layer the way a real one is:
// it consumes UDP packets to one port, passes everything else up, answers
// each consumed packet with a frame of its own, and passes sends through.
#pragma once

#include <vector>

#include "ndis/ndis.h"

namespace sieve {

constexpr USHORT kPort = 5000;
constexpr ULONG kModuleTag = PoolTag("Filt");
constexpr ULONG kSendTag = PoolTag("VqNA");

struct Module {
  NDIS_HANDLE handle;
  NDIS_SPIN_LOCK lock;
  int state;  // 3 paused, 4 running
  ULONG outstandingSends;
  NDIS_HANDLE pool;
};

struct Stats {
  int consumed = 0;
  int ownCompleted = 0;
  std::vector<std::vector<UCHAR>> payloads;  // UDP payloads consumed
};
extern Stats gStats;
extern bool gReplies;  // answer consumed packets with a frame of our own

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* path);

}  // namespace sieve
