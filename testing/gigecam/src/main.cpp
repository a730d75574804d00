// gigecam: runs simulated GigE Vision cameras until interrupted.
//
//   gigecam [--count N] [--bind ADDRESS] [--port PORT] [--netns NAME]
//           [--interface NAME] [--ip ADDRESS] [--mask MASK] [--mac MAC]
//           [--serial TEXT] [--name TEXT] [--model TEXT] [--zip]
//           [--delay-ms N] [--loss P] [--silent] [--first-block N]
//           [--heartbeat-ms N]
//
// With --count N the cameras bind ADDRESS, ADDRESS+1, ... and get serial
// numbers TEXT1, TEXT2, ... and MAC addresses MAC, MAC+1, ...
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "ProgramOptions.h"
#include "gigecam/Camera.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  gigecam::CameraConfig base;
  int count = 1;
  try {
    const gigecam::ProgramOptions options = gigecam::ParseProgramOptions(argc, argv);
    if (options.help) {
      std::fputs(gigecam::ProgramUsage(), stdout);
      return 0;
    }
    base = options.base;
    count = options.count;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gigecam: %s\n", e.what());
    std::fputs(gigecam::ProgramUsage(), stderr);
    return 2;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  std::vector<std::unique_ptr<gigecam::Camera>> cameras;
  try {
    const uint32_t firstBind = gigecam::Ipv4(base.placement.bindAddress);
    for (int n = 0; n < count; ++n) {
      gigecam::CameraConfig c = base;
      if (count > 1) {
        if (firstBind != 0) c.placement.bindAddress = gigecam::FormatIpv4(firstBind + n);
        if (c.identity.ip != 0) c.identity.ip += n;
        c.identity.mac += n;
        c.identity.serialNumber += std::to_string(n + 1);
      }
      cameras.push_back(std::make_unique<gigecam::Camera>(c));
      cameras.back()->start();
      const auto ep = cameras.back()->endpoint();
      std::printf("gigecam: %s serial %s at %s:%u (%s)\n", c.identity.modelName.c_str(),
                  c.identity.serialNumber.c_str(), gigecam::FormatIpv4(cameras.back()->currentIp()).c_str(),
                  unsigned(ep.port), cameras.back()->firstUrl().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gigecam: %s\n", e.what());
    return 1;
  }
  std::fflush(stdout);
  while (!g_stop) ::pause();
  for (auto& c : cameras) c->stop();
  return 0;
}
