#pragma once
// Configuration of one simulated GigE Vision camera: who it is, where its
// GVCP socket lives, and how badly it behaves.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gigecam/HardwareMonitor.h"
#include "gigecam/Streamer.h"
#include "tessaron/gvcp/GvcpMessages.h"

namespace gigecam {

// IPv4 addresses are host-order numbers, first octet highest (169.254.1.10
// is 0xA9FE010A); Ipv4() and FormatIpv4() convert from and to text.
uint32_t Ipv4(const std::string& dotted);
std::string FormatIpv4(uint32_t address);

struct Identity {
  uint64_t mac = 0x00'0F'31'00'00'01;  // 48 bits, first byte highest
  uint32_t ip = 0;       // 0: the bind address of the placement
  uint32_t subnetMask = 0;  // 0: 255.0.0.0 on loopback, 255.255.0.0 otherwise
  uint32_t gateway = 0;
  std::string manufacturerName = "Olvara";
  std::string modelName = "Ulvor G1 Sim";
  std::string deviceVersion = "1.0.0";
  std::string manufacturerInfo = "Ardentine";
  std::string serialNumber = "SIM0001";
  std::string userDefinedName = "gigecam";
  uint16_t specVersionMajor = 1;
  uint16_t specVersionMinor = 2;
  // IP configuration bits (persistent 0x1, DHCP 0x2, link-local 0x4).
  uint32_t supportedIpConfig = 0x7;
  uint32_t currentIpConfig = 0x4;
  uint32_t persistentIp = 0;
  uint32_t persistentSubnetMask = 0;
  uint32_t persistentGateway = 0;
  // Firmware registers of the depth series.
  uint32_t firmwareUpdateCounter = 0;
  uint32_t currentFirmware = 0x05'0C'00'00;
  uint32_t newestFirmware = 0x05'0C'00'00;
};

// Where the camera's GVCP socket lives. On loopback each camera binds its
// own 127.0.0.0/8 address; in a network namespace it binds the any-address
// on one interface, so that it hears broadcasts, and owns that interface's
// IPv4 address (force IP and restart move it).
struct Placement {
  std::string bindAddress = "127.0.0.1";
  uint16_t port = tsx::gvcp::kGvcpPort;  // 0: any free port (loopback tests)
  std::string netns;      // name under /run/netns; empty: the caller's namespace
  std::string interface;  // interface to bind to and whose address the camera sets; empty: none
};

// Misbehaviour on demand; every field can be changed while the camera runs.
struct Faults {
  std::chrono::milliseconds delay{0};  // slow: every acknowledge leaves this much later
  double commandLoss = 0.0;  // share of commands lost before the camera sees them
  double ackLoss = 0.0;      // share of acknowledges lost after the command took effect
  uint32_t seed = 1;         // of the loss draws
  bool silent = false;       // hears nothing, answers nothing
  int ackIdOffset = 0;       // added to the request id in every acknowledge
  int ackCodeOffset = 0;     // added to the acknowledge code
  bool overrideStatus = false;  // answer every command with `status`, without carrying it out
  uint16_t status = tsx::gvcp::status::kBusy;
  std::size_t truncateTo = 0;  // send only this many bytes of each acknowledge (0: all)
  std::size_t padTo = 0;       // pad each acknowledge with zeros to this size (0: none)
  int duplicates = 0;          // extra copies of every acknowledge
  // With a delay: a PENDING_ACK (time to completion: the delay) goes out at
  // once, as when the controller enabled pending acknowledges in the GVCP
  // configuration register.
  bool pendingAck = false;
  // Register addresses that answer a read or write with the given status
  // (the access is not carried out): a READREG, WRITEREG, READMEM or
  // WRITEMEM touching one stops there, as at any other bad register.
  std::vector<std::pair<uint32_t, uint16_t>> registerStatus;
  // Commands the faults apply to; empty: all.
  std::vector<tsx::gvcp::Command> only;
};

// The built-in GenICam description (resources/gigecam.xml).
std::string DefaultDescription();
// A one-entry ZIP archive (deflated), as a camera serves a zipped description.
std::vector<uint8_t> MakeZipArchive(const std::string& entryName, const std::string& content);

struct CameraConfig {
  Identity identity;
  Placement placement;
  uint32_t streamChannels = 1;
  uint32_t messageChannels = 1;
  uint32_t gvcpCapability = 0x1F;  // concatenation, WRITEMEM, PACKETRESEND, EVENT, message channel
  uint32_t heartbeatTimeoutMs = 3000;
  // GenICam description served from device memory; empty: the built-in one.
  std::string xml;
  bool zipXml = false;      // serve it as a one-entry ZIP archive ("Local:....zip")
  uint32_t descriptionAddress = 0x00100000;  // where it lies in device memory
  // Text of the first URL register; empty: "Local:gigecam.xml;<address>;<length>?SchemaVersion=1.1.0"
  // (".zip" when zipped). "{address}", "{length}" and "{file}" are replaced
  // by the hexadecimal address and length and the file name.
  std::string firstUrl;
  std::string secondUrl;    // text of the second URL register (with the same replacements)
  std::chrono::milliseconds restartTime{200};  // silence after a restart
  std::size_t historyLimit = 4096;             // commands kept by Camera::history()
  Faults faults;
  // What every stream channel sends once acquisition starts (width, height
  // and pixel format come from the camera's registers then).
  StreamSettings stream;
  // The hardware-monitor registers and the firmware behind them.
  HardwareMonitorConfig hardwareMonitor;
};

}  // namespace gigecam
