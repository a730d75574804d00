/*
 * Keeps cameras in a vector whose positions are the indices passed to the callbacks, and Bind
 * fills a handler with lambdas that read and change those records. The lambdas find the backend
 * through the handler at the time of the call, so the handler must stay at its address while they
 * are in use. A discovery with a queued list replaces the vector, which invalidates pointers
 * obtained earlier from At or FindDevice.
 */
#pragma once
// A backend of plain camera records for the device-selection tests: it binds
// a handler the way a tool does, counts the calls that would reach a camera,
// and can change its list on each discovery.
#include <map>
#include <string>
#include <vector>

#include "console_select/device_selection_handler.h"

// The defaults describe a reachable camera that accepts control, so a test sets only what it is
// about.
struct FakeCamera {
  std::string vendor = "Olvara";
  std::string model = "D457";
  std::uint32_t ip = 0;
  std::uint64_t mac = 0;
  std::string version = "5.16.0.1";
  bool lla = false, dhcp = false, persistent = false;
  bool reachable = true;
  bool acceptsControl = true;
  bool connected = false;
  // Written to the heartbeat time-out by a connect when not 0, as a backend
  // that sets its own beats does.
  std::uint32_t connectHeartbeat = 0;
  std::map<std::uint32_t, std::uint32_t> registers;  // absent: the read fails
  std::string serial;                                // serial-number field of the acknowledge
  std::uint32_t hostAddress = 0;
};

class FakeBackend {
 public:
  std::vector<FakeCamera> cameras;
  // When not empty, each discovery takes the next list from here.
  std::vector<std::vector<FakeCamera>> discoveries;
  // Nothing here resets the counters; a test that calls the handler several times sets them to 0
  // itself.
  int discoverCalls = 0;
  int connectCalls = 0;

  // An index past the end gives null, which the callbacks turn into false, zero or an empty
  // string.
  FakeCamera* At(std::uint32_t i) { return i < cameras.size() ? &cameras[i] : nullptr; }

  static void Bind(CDeviceSelectionHandler& h) {
    auto self = [&h]() { return static_cast<FakeBackend*>(h.backend); };
    h.IsConnected = [self](std::uint32_t i) { auto* c = self()->At(i); return c && c->connected; };
    h.Connect = [self](std::uint32_t i) {
      // Counted before the camera is looked up, so refused attempts count too.
      ++self()->connectCalls;
      auto* c = self()->At(i);
      if (!c || !c->acceptsControl) return false;
      // Happens only once control is granted, and writes the register directly because
      // SetHeartbeatTimeout requires a connected camera.
      if (c->connectHeartbeat != 0) c->registers[0x0938] = c->connectHeartbeat;
      return c->connected = true;
    };
    h.Disconnect = [self](std::uint32_t i) { if (auto* c = self()->At(i)) c->connected = false; };
    h.IsReachable = [self](std::uint32_t i, bool) { auto* c = self()->At(i); return c && c->reachable; };
    h.GetManufacturerName = [self](std::uint32_t i) { auto* c = self()->At(i); return c ? c->vendor : std::string(); };
    h.GetModelName = [self](std::uint32_t i) { auto* c = self()->At(i); return c ? c->model : std::string(); };
    h.GetMacAddress = [self](std::uint32_t i) { auto* c = self()->At(i); return c ? c->mac : 0; };
    h.GetIpAddress = [self](std::uint32_t i) { auto* c = self()->At(i); return c ? c->ip : 0u; };
    h.GetDeviceVersion = [self](std::uint32_t i) { auto* c = self()->At(i); return c ? c->version : std::string(); };
    // A failed read leaves value untouched, and reading needs no connection.
    h.ReadRegister = [self](std::uint32_t i, std::uint32_t address, std::uint32_t& value) {
      auto* c = self()->At(i);
      if (!c) return false;
      auto it = c->registers.find(address);
      if (it == c->registers.end()) return false;
      value = it->second;
      return true;
    };
    // Goes through the handler's ReadRegister when called, so a time-out register that is absent
    // makes this fail as well.
    h.GetHeartbeatTimeout = [h = &h](std::uint32_t i, std::uint32_t& value) { return h->ReadRegister(i, 0x0938, value); };
    h.SetHeartbeatTimeout = [self](std::uint32_t i, std::uint32_t value) {
      auto* c = self()->At(i);
      if (!c || !c->connected) return false;
      c->registers[0x0938] = value;
      return true;
    };
    h.IsLlaEnabled = [self](std::uint32_t i) { auto* c = self()->At(i); return c && c->lla; };
    h.IsDhcpEnabled = [self](std::uint32_t i) { auto* c = self()->At(i); return c && c->dhcp; };
    h.IsPersistentIpEnabled = [self](std::uint32_t i) { auto* c = self()->At(i); return c && c->persistent; };
    h.DiscoverDevices = [self](double) {
      auto* b = self();
      ++b->discoverCalls;
      // Once the queue is used up, cameras stays as it is and a rescan finds the same list.
      if (!b->discoveries.empty()) {
        b->cameras = b->discoveries.front();
        b->discoveries.erase(b->discoveries.begin());
      }
    };
    h.GetDeviceAdapters = [self, &h]() { return BuildDeviceAdapterList(h, self()->cameras.size()); };
    // The first camera with the MAC wins, so tests that compare pointers need distinct MACs.
    h.FindDevice = [self](std::uint64_t mac) -> void* {
      for (auto& c : self()->cameras)
        if (c.mac == mac) return &c;
      return nullptr;
    };
    h.GetDiscoveryRecords = [self]() {
      std::vector<DiscoveryRecord> records;
      for (const auto& c : self()->cameras) {
        DiscoveryRecord r;
        // The serial text goes into bytes 224 to 239 and is cut after 16 characters; 00A1 fills
        // 224 to 227.
        for (std::size_t k = 0; k < c.serial.size() && k < 16; ++k) r.ack[224 + k] = static_cast<std::uint8_t>(c.serial[k]);
        r.hostAddress = c.hostAddress;
        records.push_back(r);
      }
      return records;
    };
  }
};
