/*
 * Fills the function slots of a CDeviceSelectionHandler with lambdas that work on a GvcpClient.
 * The per-camera slots go through OnDevice, which looks the index up in the client's current list
 * and runs the action on that device. The other slots discover, list or find cameras on the client
 * directly. The backend pointer is read at each call, so the handler may be bound first and given
 * its client afterwards, but before any slot is used.
 */
#include "device_backend.h"

#include "gvcp_client.h"

namespace netassign {
namespace {

constexpr double kRegisterTimeoutS = 5.0;

// Every operation works on a fresh copy of the client's list; an index past
// its end gives the plain default.
template <class Result, class Action>
auto OnDevice(CDeviceSelectionHandler* h, std::uint32_t index, Result fallback, Action action) {
  // The copied list holds plain pointers to devices that the client owns. They stay valid until
  // the client clears its list, as Discover does, so an index or pointer from before a discovery
  // must not be used after it.
  const auto devices = static_cast<GvcpClient*>(h->backend)->GetDevices();
  if (index >= devices.size()) return fallback;
  // The type of the fallback fixes the return type. A plain 0 for the MAC address would make it
  // int and cut off the upper digits, hence std::uint64_t{0} there.
  return static_cast<Result>(action(*devices[index]));
}

}  // namespace

void BindDeviceAdapterBackend(CDeviceSelectionHandler& handler) {
  // The lambdas keep this address, so the handler has to stay where it is while they are in use; a
  // copy's slots would still work on the original.
  CDeviceSelectionHandler* h = &handler;
  h->IsConnected = [h](std::uint32_t i) { return OnDevice(h, i, false, [](GvcpDevice& d) { return d.IsConnected(); }); };
  h->Connect = [h](std::uint32_t i) { return OnDevice(h, i, false, [](GvcpDevice& d) { return d.Connect(); }); };
  h->Disconnect = [h](std::uint32_t i) {
    // OnDevice casts the action's result and returns it, so even this action without a result has
    // to give a value; the 0 is dropped.
    OnDevice(h, i, 0, [](GvcpDevice& d) {
      d.Disconnect();
      return 0;
    });
  };
  h->IsReachable = [h](std::uint32_t i, bool useHostMask) {
    return OnDevice(h, i, false, [&](GvcpDevice& d) { return d.IsReachable(useHostMask); });
  };
  h->GetManufacturerName = [h](std::uint32_t i) {
    return OnDevice(h, i, std::string(), [](GvcpDevice& d) { return d.GetManufacturerName(); });
  };
  h->GetModelName = [h](std::uint32_t i) {
    return OnDevice(h, i, std::string(), [](GvcpDevice& d) { return d.GetModelName(); });
  };
  h->GetMacAddress = [h](std::uint32_t i) {
    return OnDevice(h, i, std::uint64_t{0}, [](GvcpDevice& d) { return d.GetMacAddress(); });
  };
  h->GetIpAddress = [h](std::uint32_t i) {
    return OnDevice(h, i, std::uint32_t{0}, [](GvcpDevice& d) { return d.GetIpAddress(); });
  };
  h->GetDeviceVersion = [h](std::uint32_t i) {
    return OnDevice(h, i, std::string(), [](GvcpDevice& d) { return d.GetDeviceVersion(); });
  };
  // With an index past the end of the list the call gives false and leaves value untouched.
  h->ReadRegister = [h](std::uint32_t i, std::uint32_t address, std::uint32_t& value) {
    return OnDevice(h, i, false, [&](GvcpDevice& d) {
      return d.ReadRegister(address, value, nullptr, kRegisterTimeoutS, gvcp::kFlagAckRequired, false);
    });
  };
  h->GetHeartbeatTimeout = [h](std::uint32_t i, std::uint32_t& value) {
    return OnDevice(h, i, false, [&](GvcpDevice& d) {
      return d.ReadRegister(gvcp::kHeartbeatTimeout, value, nullptr, kRegisterTimeoutS, gvcp::kFlagAckRequired, false);
    });
  };
  // Takes effect only while the camera is connected, as the client refuses other register writes.
  // GvcpClient's heartbeat writes the same register, with four times its period.
  h->SetHeartbeatTimeout = [h](std::uint32_t i, std::uint32_t value) {
    return OnDevice(h, i, false, [&](GvcpDevice& d) {
      return d.WriteRegister(gvcp::kHeartbeatTimeout, value, nullptr, kRegisterTimeoutS, gvcp::kFlagAckRequired);
    });
  };
  h->IsLlaEnabled = [h](std::uint32_t i) {
    return OnDevice(h, i, false, [](GvcpDevice& d) { return d.IsIpConfigEnabled(gvcp::kIpConfigLla); });
  };
  h->IsDhcpEnabled = [h](std::uint32_t i) {
    return OnDevice(h, i, false, [](GvcpDevice& d) { return d.IsIpConfigEnabled(gvcp::kIpConfigDhcp); });
  };
  h->IsPersistentIpEnabled = [h](std::uint32_t i) {
    return OnDevice(h, i, false, [](GvcpDevice& d) { return d.IsIpConfigEnabled(gvcp::kIpConfigPersistent); });
  };
  // The client listens for its own fixed window; the wanted duration is not used.
  h->DiscoverDevices = [h](double) { static_cast<GvcpClient*>(h->backend)->Discover(gvcp::kDiscoveryFlags); };
  h->GetDeviceAdapters = [h]() {
    return BuildDeviceAdapterList(*h, static_cast<GvcpClient*>(h->backend)->GetDevices().size());
  };
  // The untyped pointer is a GvcpDevice that the client still owns, or null when no camera has
  // this MAC address.
  h->FindDevice = [h](std::uint64_t mac) -> void* { return static_cast<GvcpClient*>(h->backend)->FindDeviceByMac(mac); };
  h->GetDiscoveryRecords = [h]() {
    std::vector<DiscoveryRecord> records;
    // Records come in list order, so record i belongs to the device with index i as long as no
    // discovery comes between.
    for (GvcpDevice* d : static_cast<GvcpClient*>(h->backend)->GetDevices()) {
      DiscoveryRecord r;
      d->GetDiscoveryAck(r.ack);
      r.hostAddress = d->GetHostAddress();
      records.push_back(r);
    }
    return records;
  };
}

}  // namespace netassign
