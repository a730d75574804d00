// gigecam: runs simulated GigE Vision cameras until interrupted.
//
//   gigecam [--count N] [--bind ADDRESS] [--port PORT] [--netns NAME]
//           [--interface NAME] [--ip ADDRESS] [--mask MASK] [--mac MAC]
//           [--serial TEXT] [--name TEXT] [--model TEXT] [--zip]
//           [--delay-ms N] [--loss P] [--silent] [--first-block N]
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

#include "gigecam/Camera.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

uint64_t ParseMac(const std::string& text) {
  uint64_t mac = 0;
  int parts = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t used = 0;
    const unsigned long byte = std::stoul(text.substr(i), &used, 16);
    if (byte > 0xFF) throw std::invalid_argument("bad MAC address " + text);
    mac = mac << 8 | byte;
    ++parts;
    i += used;
    if (i < text.size() && (text[i] == ':' || text[i] == '-')) ++i;
  }
  if (parts != 6) throw std::invalid_argument("bad MAC address " + text);
  return mac;
}

void Usage() {
  std::fputs(
      "usage: gigecam [--count N] [--bind ADDRESS] [--port PORT] [--netns NAME]\n"
      "               [--interface NAME] [--ip ADDRESS] [--mask MASK] [--mac MAC]\n"
      "               [--serial TEXT] [--name TEXT] [--model TEXT] [--zip]\n"
      "               [--delay-ms N] [--loss P] [--silent] [--first-block N]\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  gigecam::CameraConfig base;
  int count = 1;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--count") count = std::stoi(value());
      else if (arg == "--bind") base.placement.bindAddress = value();
      else if (arg == "--port") base.placement.port = uint16_t(std::stoi(value()));
      else if (arg == "--netns") base.placement.netns = value();
      else if (arg == "--interface") base.placement.interface = value();
      else if (arg == "--ip") base.identity.ip = gigecam::Ipv4(value());
      else if (arg == "--mask") base.identity.subnetMask = gigecam::Ipv4(value());
      else if (arg == "--mac") base.identity.mac = ParseMac(value());
      else if (arg == "--serial") base.identity.serialNumber = value();
      else if (arg == "--name") base.identity.userDefinedName = value();
      else if (arg == "--model") base.identity.modelName = value();
      else if (arg == "--zip") base.zipXml = true;
      else if (arg == "--delay-ms") base.faults.delay = std::chrono::milliseconds(std::stoi(value()));
      else if (arg == "--loss") base.faults.commandLoss = std::stod(value());
      else if (arg == "--silent") base.faults.silent = true;
      else if (arg == "--first-block") {
        const int first = std::stoi(value());
        if (first < 1 || first > 0xFFFF) throw std::invalid_argument("--first-block must be 1 to 65535");
        base.stream.firstBlockId = uint16_t(first);
      }
      else if (arg == "--help" || arg == "-h") { Usage(); return 0; }
      else throw std::invalid_argument("unknown option " + arg);
    }
    if (count < 1) throw std::invalid_argument("--count must be at least 1");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gigecam: %s\n", e.what());
    Usage();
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
