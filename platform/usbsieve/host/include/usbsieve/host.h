#pragma once
// The USB3 Vision driver's host: the process that runs the devices behind
// the device files (usbsieve::Camera) and serves the driver requests of
// every program's client (usbsieve/driver.h) on a Unix socket. Each
// connecting process is a session: its handles close, its streams end and
// their buffers come back when its connections go.
//
//   usbsieve::Host host("/run/usbsieve/driver");  // or LocalHost in a test
//   usbsieve::Camera camera(config);
//   camera.plug(host);
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace usbsieve {

struct Registry;

class Host {
 public:
  // Serves the socket at that path (a stale socket there is replaced);
  // ok() is false when it cannot be bound.
  explicit Host(std::string socketPath);
  virtual ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool ok() const;
  const std::string& socketPath() const { return socketPath_; }
  // Attaches `count` simulated cameras (at most 16; serial numbers
  // "U3V-SIM-1" and on) for the host's life.
  void plugSimulated(int count);
  // The installed driver file's version (null: no driver file).
  void setDriverFileVersion(const uint16_t* version);
  // Ends every session and stops serving; the cameras stay attached.
  void stop();

  const std::shared_ptr<Registry>& registry() const { return registry_; }
  struct Server;

 private:
  std::string socketPath_;
  std::shared_ptr<Registry> registry_;
  std::unique_ptr<Server> server_;
};

// A host on a socket in a fresh folder of its own, which is this process's
// driver (USBSIEVE_SOCKET) while it lives; then the one before is again.
class LocalHost : public Host {
 public:
  LocalHost();
  ~LocalHost() override;

 private:
  std::string folder_;
  std::optional<std::string> previous_;
};

}  // namespace usbsieve
