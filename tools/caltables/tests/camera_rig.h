#pragma once
// A simulated GigE camera of the depth series in a test network: the camera
// in a namespace of its own, joined by a veth link to a host namespace in
// which the library and the tool run, so that discovery never leaves the
// test's namespaces.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "gigecam/Camera.h"
#include "netns/netns.h"
#include "tsx_interfaces.h"

namespace caltables_test {

constexpr uint32_t kCameraIp = 0xA9FE010A;  // 169.254.1.10
constexpr uint64_t kCameraMac = 0x000F31C00001;

// The built-in description with another receive buffer length (and the
// camera configured to match).
void SetReceiveBufferLength(gigecam::CameraConfig& config, uint32_t length);

class CameraRig {
 public:
  // The first camera, at kCameraIp with kCameraMac.
  explicit CameraRig(const std::function<void(gigecam::CameraConfig&)>& tune = {});
  ~CameraRig();

  // Runs `body` on a thread of the host namespace with the library's camera
  // API started, and ends the API afterwards, whatever the body did.
  void WithLibrary(const std::function<void(tsx::ICameraAPIInterface)>& body) const;

  // Another camera on the same segment, in a namespace of its own.
  gigecam::Camera& AddCamera(uint32_t ip, uint64_t mac, const std::string& serial);

  gigecam::Camera& camera() { return *cameras_.front(); }
  camfw::Firmware& firmware() { return *camera().firmware(); }
  const netns::Namespace& host() const { return host_; }
  // The host's side of the segment, where every camera's traffic passes.
  const std::string& hostLink() const { return bridge_.name(); }

 private:
  gigecam::Camera& Start(gigecam::CameraConfig config);

  netns::Namespace host_{"host"};
  netns::Bridge bridge_{host_, "169.254.0.1/16"};
  std::vector<std::unique_ptr<netns::Namespace>> spaces_;
  std::vector<std::unique_ptr<gigecam::Camera>> cameras_;
};

// One run of the tool under a pseudo-terminal: its output exactly as the
// terminal received it (no echo, no output translation) and its exit status.
struct Session {
  std::string output;
  int status = -1;     // exit status, -1 when it did not exit
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string errors;  // standard error (kept apart from the terminal)
};

// Where a run is interrupted: once the output ends with `prompt` and the
// tool has printed nothing more for a moment (it waits there), `signal` is
// sent to it.
struct Interrupt {
  std::string prompt;
  int signal = 0;
};

// Runs `program` in `ns` with `workingDirectory` as its current directory
// and `input` typed into the terminal (a "\x04" at the start of a line ends
// the input).
Session RunUnderTerminal(const netns::Namespace& ns, const std::string& program, const std::string& input,
                         const std::string& workingDirectory, const Interrupt& interrupt = {});

// A tshark capture of GVCP on one link of a namespace.
class GvcpCapture {
 public:
  GvcpCapture(const netns::Namespace& ns, const std::string& link);
  ~GvcpCapture();
  // Waits until the file holds `count` packets that match a display
  // filter: the capture hands packets on in blocks, and a block that is not
  // full yet would be lost when the capture ends.
  bool WaitFor(const std::string& filter, std::size_t count) const;
  // Ends the capture; false when tshark did not run.
  bool Stop();
  // The capture's packets that match a display filter, one line each with
  // the given fields separated by blanks.
  std::vector<std::string> Fields(const std::string& filter, const std::vector<std::string>& fields) const;

 private:
  pid_t pid_ = -1;
  std::string folder_, file_, log_;
};

// A fresh folder under the system's temporary folder, removed with its
// contents by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace caltables_test
