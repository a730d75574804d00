#include "device_backend.h"

#include <optional>

#include "gvcp_read.h"
#include "tsx_interfaces.h"

namespace {

constexpr uint32_t kHeartbeatTimeoutRegister = 0x0938;
constexpr uint8_t kDiscoveryFlags = 0x11;  // acknowledge required, broadcast answers allowed
constexpr uint32_t kIpConfigPersistent = 0x1, kIpConfigDhcp = 0x2, kIpConfigLla = 0x4;

tsx::ICameraAPIInterface Api(const CDeviceSelectionHandler& handler) {
  return tsx::ICameraAPIInterface(handler.backend);
}

// The index-th camera of a fresh device list.
std::optional<tsx::IDeviceInterface> DeviceAt(const CDeviceSelectionHandler& handler, uint32_t index) {
  const std::vector<tsx::IDeviceInterface> devices = Api(handler).GetAllDevices();
  if (index >= devices.size()) return std::nullopt;
  return devices[index];
}

// Binds one operation: the body for the index-th camera, `none` for an
// index beyond the list.
template <typename Result, typename Body>
std::function<Result(uint32_t)> PerDevice(const CDeviceSelectionHandler& handler, Result none, Body body) {
  return [&handler, none, body](uint32_t index) -> Result {
    const auto device = DeviceAt(handler, index);
    return device ? body(*device) : none;
  };
}

// The camera's own heartbeat time-out, read without taking control; false
// for a USB3 Vision camera, which has none, or when the camera did not say.
bool ReadOwnHeartbeatTimeout(const tsx::IDeviceInterface& device, uint32_t& value) {
  if (device.IsU3VDevice()) return false;
  if (device.IsConnected()) return device.GetRegister(kHeartbeatTimeoutRegister, value, nullptr, 0.0, true);
  return ReadRegisterWithoutControl(device.GetIpAddress(), kHeartbeatTimeoutRegister, value);
}

// Connects with the library's beats set to a quarter of the camera's own
// time-out: the library writes four beats as the time-out at connect and
// with every beat, so the camera keeps its own value (to the millisecond
// below it when that is no multiple of four), and a tool that dies holds the
// camera no longer than the camera itself allows.
bool ConnectKeepingTimeout(const tsx::ICameraAPIInterface& api, const tsx::IDeviceInterface& device,
                           uint32_t& own) {
  own = 0;
  if (ReadOwnHeartbeatTimeout(device, own) && own >= 4) api.SetHeartbeatTime(HeartbeatTimeFor(own));
  return device.Connect();
}

// Before a disconnect: the camera's own time-out where the beats' whole
// milliseconds could not make it exactly. A beat is not due right after a
// command, and the disconnect stops the beats first.
void PutBackTimeout(const tsx::IDeviceInterface& device, uint32_t own) {
  uint32_t now = 0;
  if (own != 0 && !(device.GetRegister(kHeartbeatTimeoutRegister, now, nullptr, 0.0, true) && now == own))
    device.SetRegister(kHeartbeatTimeoutRegister, own, nullptr, 0.0, true);
}

// "Available": no when another listed GigE camera has the same address or
// the camera is connected already; otherwise whether a connection
// succeeds, which is closed again at once. USB3 Vision cameras have no
// address to share.
bool IsAvailable(const CDeviceSelectionHandler& handler, uint32_t index) {
  const std::vector<tsx::IDeviceInterface> devices = Api(handler).GetAllDevices();
  if (index >= devices.size()) return false;
  const tsx::IDeviceInterface& device = devices[index];
  if (!device.IsU3VDevice()) {
    const uint32_t ip = device.GetIpAddress();
    for (std::size_t i = 0; i < devices.size(); ++i)
      if (i != index && !devices[i].IsU3VDevice() && devices[i].GetIpAddress() == ip) return false;
  }
  uint32_t own = 0;
  if (device.IsConnected() || !ConnectKeepingTimeout(Api(handler), device, own)) return false;
  const bool connected = device.IsConnected();
  PutBackTimeout(device, own);
  device.Disconnect();
  return connected;
}

}  // namespace

double HeartbeatTimeFor(uint32_t timeoutMs) {
  // Half a millisecond over the quarter, so that the library's whole
  // milliseconds come out at the quarter exactly.
  return (double(timeoutMs / 4) + 0.5) / 1000.0;
}

DeviceTableTexts TablesToolTableTexts() {
  DeviceTableTexts texts;
  texts.reachableHeader = "Available";
  texts.conflictMiddleLine = "Procedure terminated.\n";
  return texts;
}

void BindTessaronBackend(CDeviceSelectionHandler& h) {
  using Device = const tsx::IDeviceInterface&;
  h.IsConnected = PerDevice(h, false, [](Device d) { return d.IsConnected(); });
  h.Connect = [&h](uint32_t index) {
    const auto d = DeviceAt(h, index);
    uint32_t own = 0;
    return d && ConnectKeepingTimeout(Api(h), *d, own);
  };
  h.Disconnect = [&h](uint32_t index) {
    if (const auto d = DeviceAt(h, index)) d->Disconnect();
  };
  h.GetManufacturerName = PerDevice(h, std::string(), [](Device d) { return d.GetManufacturerName(); });
  h.GetModelName = PerDevice(h, std::string(), [](Device d) { return d.GetModelName(); });
  h.GetMacAddress = PerDevice(h, uint64_t(0), [](Device d) { return d.GetMacAddress(); });
  h.GetIpAddress = PerDevice(h, uint32_t(0), [](Device d) { return d.GetIpAddress(); });
  h.GetDeviceVersion = PerDevice(h, std::string(), [](Device d) { return d.GetDeviceVersion(); });
  h.GetHeartbeatTimeout = [&h](uint32_t index, uint32_t& value) {
    const auto d = DeviceAt(h, index);
    return d && ReadOwnHeartbeatTimeout(*d, value);
  };
  h.SetHeartbeatTimeout = [&h](uint32_t index, uint32_t value) {
    const auto d = DeviceAt(h, index);
    return d && d->SetRegister(kHeartbeatTimeoutRegister, value, nullptr, 0.0, true);
  };
  h.DiscoverDevices = [&h](double seconds) { Api(h).FindAllDevices(seconds, kDiscoveryFlags, 0); };
  h.GetDeviceAdapters = [&h] {
    const std::vector<tsx::IDeviceInterface> devices = Api(h).GetAllDevices();
    Olvara::DeviceAdapterList list = BuildDeviceAdapterList(h, devices.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      if (devices[i].IsU3VDevice()) {
        list[i].usb = true;
        list[i].serialNumber = devices[i].GetSerialNumber();
      }
    return list;
  };
  h.IsLlaEnabled = PerDevice(h, false, [](Device d) { return (d.GetEnabledIpConfiguration() & kIpConfigLla) != 0; });
  h.IsDhcpEnabled = PerDevice(h, false, [](Device d) { return (d.GetEnabledIpConfiguration() & kIpConfigDhcp) != 0; });
  h.IsPersistentIpEnabled =
      PerDevice(h, false, [](Device d) { return (d.GetEnabledIpConfiguration() & kIpConfigPersistent) != 0; });
  // The table's availability column; the register read of the firmware
  // lines stays unbound, the tool never shows them.
  h.IsReachable = [&h](uint32_t index, bool) { return IsAvailable(h, index); };
  h.FindDevice = [&h](uint64_t mac) -> void* { return Api(h).GetDeviceByMac(mac).GetHandle(); };
  h.FindDeviceBySerial = [&h](const std::string& serial) -> void* {
    return Api(h).GetDeviceBySerialNumber(serial).GetHandle();
  };
  h.GetDiscoveryRecords = [] { return std::vector<DiscoveryRecord>(); };
}
