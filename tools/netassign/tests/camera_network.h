#pragma once
// A private network for netassign's tests: a host namespace whose bridge
// (169.254.0.1/16) joins one namespace per simulated camera. netassign runs
// in the host namespace, in-process on a namespace thread or as a process
// spawned from one, so nothing it sends leaves the test's namespaces.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gigecam/Camera.h"
#include "netns/netns.h"

namespace netassign_test {

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }
constexpr std::uint32_t kHostAddress = Ip(169, 254, 0, 1);

struct ProcessResult {
  int status = -1;     // exit status, -1 when it did not exit normally
  std::string output;  // standard output
};

class CameraNetwork {
 public:
  CameraNetwork();
  ~CameraNetwork();

  // A camera in a namespace of its own on the bridge. `answerDelayMs` holds
  // back its DISCOVERY_ACKs, so that several cameras answer in a known order.
  gigecam::Camera& AddCamera(std::uint32_t ip, std::uint32_t mask, std::uint64_t mac, int answerDelayMs = 0,
                             const std::function<void(gigecam::CameraConfig&)>& tune = {});

  const netns::Namespace& host() const { return host_; }
  const std::string& bridge() const { return bridge_.name(); }

  // Runs the netassign binary in the host namespace with `input` on its
  // standard input (closed after it).
  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "") const;

 private:
  netns::Namespace host_;
  netns::Bridge bridge_;
  std::vector<std::unique_ptr<netns::Namespace>> cameraSpaces_;
  std::vector<std::unique_ptr<gigecam::Camera>> cameras_;
};

// A tshark capture of GVCP on one link of a namespace, for the dissector check.
class GvcpCapture {
 public:
  GvcpCapture(const netns::Namespace& ns, const std::string& link);
  ~GvcpCapture();
  // Stops the capture; returns false when tshark did not run.
  bool Stop();
  // Number of packets that the GVCP dissector decoded, and those it marked malformed.
  int GvcpPackets() const;
  std::string MalformedReport() const;
  const std::string& file() const { return file_; }

 private:
  int pid_ = -1;
  std::string file_;
  std::string log_;
};

}  // namespace netassign_test
