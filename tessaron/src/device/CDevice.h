#pragma once
// One camera found by discovery: its identity from the DISCOVERY_ACK, its
// state flags and the accessors through which the camera API changes them;
// its control channel and heartbeat, its connection, its GenICam
// description (of which it is the port) and its statistics node map.
//
// Threads: callers connect, disconnect and use registers, memory and nodes;
// the camera API's acknowledge worker hands acknowledges in; the heartbeat
// and the control channel's worker read and change the heartbeat state.
// m_deviceMutex guards the identity and state fields and is only held for
// one access at a time.
#include <GenApi/GenApi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CControlChannel.h"
#include "device/CDriverTimeoutAdjuster.h"
#include "device/CU3VDeviceFile.h"
#include "image/CImageInfo.h"
#include "net/CUdpSocketManager.h"
#include "tessaron/IDevice.h"

namespace tsx {

class CTessaronAPI;

// An open stream channel: the device's source port and the local port.
struct CStreamSource {
  uint16_t devicePort = 0;
  uint16_t hostPort = 0;
};

// A stream channel of the device: its source port on the device and the
// local port that receives it; its image infos (the last one is the
// current one, those before it are held images); and the wait for its
// next image.
struct CChannelRecord {
  struct Wait {
    std::mutex mutex;
    std::condition_variable arrived;
    std::atomic<bool> imageArrived{false};
  };
  CChannelRecord() { images.push_back(std::make_unique<CImageInfo>()); }
  bool sourcePortKnown = true;
  uint16_t devicePort = 0;
  uint16_t hostPort = 0;
  std::vector<std::unique_ptr<CImageInfo>> images;
  std::unique_ptr<Wait> wait = std::make_unique<Wait>();
};

class CDevice : public IDevice, public GenApi::CPortImpl {
 public:
  // The statistics node map's port: the camera API's statistics of this device.
  class CStatisticsPort : public GenApi::CPortImpl {
   public:
    explicit CStatisticsPort(CDevice* device) : m_device(device) {}
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

   private:
    CDevice* m_device;
  };

  // What one heartbeat tick does (TakeHeartbeatStep).
  enum class HeartbeatStep { None, Send, Lost };

  // `discoveryAck`: a whole DISCOVERY_ACK (256 bytes).
  CDevice(CTessaronAPI* api, const uint8_t* discoveryAck, std::shared_ptr<CUdpSocketManager> manager);
  ~CDevice() override;

  // Copies the identity fields and the current IP configuration of a
  // DISCOVERY_ACK and marks the device on the network and seen.
  void SetDeviceInfo(const uint8_t* discoveryAck);

  uint32_t GetDeviceType() const override;
  bool IsU3VDevice() const override;
  uint32_t GetIpAddress() const override;
  uint32_t GetSubnetMask() const override;
  uint32_t GetGateway() const override;
  uint64_t GetMacAddress() const override;
  uint32_t GetVersion() const override;
  bool IsBigEndianDevice() const override;
  uint32_t GetCharacterSet() const override;
  uint8_t GetSupportedIpConfiguration() const override;
  uint8_t GetEnabledIpConfiguration() const override;
  void SetIpConfiguration(uint8_t configuration) override;
  std::string GetManufacturerName() const override;
  std::string GetModelName() const override;
  std::string GetDeviceVersion() const override;
  std::string GetManufacturerSpecificInfo() const override;
  std::string GetSerialNumber() const override;
  std::string GetUserDefinedName() const override;
  bool SetUserDefinedName(const std::string& name) override;
  bool ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway) override;
  bool Connect() override;
  bool Disconnect() override;
  bool IsConnected() const override;
  bool IsSameSubnet() const override;
  uint8_t IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, bool gatewayOnly) const override;
  bool IsOnNetwork() const override;
  bool SetRegister(uint32_t address, uint32_t value, int32_t* status = nullptr, double timeout = 0,
                   bool ack = true) override;
  bool SetRegisterMulti(uint16_t count, const uint32_t* addresses, const uint32_t* values, uint16_t* written = nullptr,
                        int32_t* status = nullptr, double timeout = 0, bool ack = true) override;
  bool GetRegister(uint32_t address, uint32_t* value, int32_t* status = nullptr, double timeout = 0,
                   bool ack = true) override;
  bool GetRegisterMulti(uint16_t count, const uint32_t* addresses, uint32_t* values, int32_t* status = nullptr,
                        double timeout = 0, bool ack = true) override;
  bool GetMemory(uint32_t address, uint32_t length, void* buffer, int32_t* status = nullptr, double timeout = 0,
                 bool ack = true) override;
  bool SetMemory(uint32_t address, uint32_t length, const void* data, int32_t* status = nullptr, double timeout = 0,
                 bool ack = true) override;
  bool GetMemoryU3V(uint64_t address, uint32_t length, void* buffer, int32_t* status = nullptr, double timeout = 0,
                    bool ack = true) override;
  bool SetMemoryU3V(uint64_t address, uint32_t length, const void* data, int32_t* status = nullptr,
                    double timeout = 0, bool ack = true) override;
  bool WaitForImage(double timeoutSeconds, uint32_t channel = 0) override;
  bool GetImageInfo(IImageInfo** info, uint32_t channel = 0) override;
  bool PopImage(IImageInfo* info) override;
  bool HoldImage(IImageInfo* info) override;
  bool ClearImageBuffer() override;
  bool IsBufferEmpty(uint32_t channel = 0) override;
  bool IsBufferFull(uint32_t channel = 0) override;
  bool SetImageBufferFrameCount(uint32_t count) override;
  uint32_t GetPendingImagesCount(uint32_t channel = 0) override;
  bool ResetImageQueue() override;
  bool InitKernelImageQueue(uint32_t channel = 0) override;
  bool InitUserImageQueue(uint32_t channel = 0) override;
  bool AddToUserImageQueue(void* buffer, uint32_t size, uint32_t channel = 0) override;
  INodeInterface GetNode(const char* name) const override;
  INodeInterface GetNode(const std::string& name) const override;
  INodeInterface GetRootNode() const override;
  bool IsImplemented(const std::string& name) const override;
  bool IsAvailable(const std::string& name) const override;
  bool GetIntegerNodeValue(const std::string& name, int64_t& value) const override;
  bool SetIntegerNodeValue(const std::string& name, int64_t value) override;
  bool GetIntegerNodeMin(const std::string& name, int64_t& value) const override;
  bool GetIntegerNodeMax(const std::string& name, int64_t& value) const override;
  bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) const override;
  bool GetIntegerNodeRepresentation(const std::string& name, int32_t& representation) const override;
  bool GetFloatNodeValue(const std::string& name, double& value) const override;
  bool SetFloatNodeValue(const std::string& name, double value) override;
  bool GetFloatNodeMin(const std::string& name, double& value) const override;
  bool GetFloatNodeMax(const std::string& name, double& value) const override;
  bool GetFloatNodeIncrement(const std::string& name, double& value) const override;
  bool GetFloatNodeUnit(const std::string& name, std::string& unit) const override;
  bool GetFloatNodeRepresentation(const std::string& name, int32_t& representation) const override;
  bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& symbolics) const override;
  bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) const override;
  bool GetStringNodeValue(const std::string& name, std::string& value) const override;
  bool SetStringNodeValue(const std::string& name, const std::string& value) override;
  bool GetStringNodeMaxLength(const std::string& name, int64_t& length) const override;
  bool GetBooleanNodeValue(const std::string& name, bool& value) const override;
  bool SetBooleanNodeValue(const std::string& name, bool value) override;
  bool CommandNodeExecute(const std::string& name) override;
  bool CommandNodeIsDone(const std::string& name, bool& done) const override;
  INodeInterface GetStatisticsNode(const char* name) const override;
  INodeInterface GetStatisticsNode(const std::string& name) const override;
  INodeInterface GetRootStatisticsNode() const override;
  bool RegisterEventCallback(DeviceEventCallback callback, void* userData) override;
  bool UnregisterEventCallback(DeviceEventCallback callback, void* userData) override;

  // The device node map's port: register reads and writes (READREG and
  // WRITEREG in 4-byte pieces) or memory (READMEM on schema 1.1 or above 4
  // bytes, WRITEMEM when the device has it).
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

  // Every GVCP acknowledge from this device's address: handed to the
  // control channel; a successful 12-byte one (a write or single read)
  // refills the heartbeat budget.
  void OnAcknowledge(const uint8_t* ack, std::size_t length);
  void CreateControlChannel();
  CControlChannel* GetControlChannel() const;
  // Ends the control channel's threads (heartbeat, worker, timeouts).
  void StopControlChannel();
  // One heartbeat tick under the device lock: whether to send a beat, to
  // give the device up, or nothing.
  HeartbeatStep TakeHeartbeatStep(uint32_t periodMs);
  // Writes 4 to the GVCP configuration when the device has extended status
  // codes (and the filter driver, when used, is new enough).
  bool EnableExtendedStatusCodes();
  // Reads the stream channel count once (3 when it cannot be read).
  bool ReadStreamChannelCount();
  // The schema version of the loaded description: 10 for 1.0, 11 for 1.1.
  uint16_t ReadSchemaVersion() const;
  uint16_t GetSchemaVersion() const;

  // The GenICam description.
  bool LoadGenICamDescription();
  bool LoadCustomDescription();
  bool LoadDeviceDescription();
  bool LoadMandatoryDescription();
  bool LoadManifestDescription();
  bool LoadDescriptionFromUrl(const std::string& url);
  bool ReadDeviceFile(const std::string& name, uint32_t address, uint32_t length, std::string& text);
  void CheckCacheDirectory();
  // "local:<name>;<hex address>;<hex length>[anything]" (lower case).
  static bool ParseLocalUrl(const std::string& url, std::string& name, uint32_t& address, uint32_t& length);
  // "0x" and hexadecimal digits, or decimal digits; stops at the first other character.
  static uint32_t ParseNumber(const std::string& text);
  std::string GetDescriptionUrl() const;
  bool IsDescriptionLoaded() const;
  std::shared_ptr<GenApi::CNodeMapRef> GetNodeMap() const;
  // Node callbacks in place on the device node map.
  std::size_t GetNodeCallbackCount() const { return m_nodeCallbacks.size(); }
  // Calls the event callback with a message channel datagram; false when none is set.
  bool DeliverEvent(const uint8_t* datagram, uint32_t length);

  CTessaronAPI* GetApi() const { return m_api; }
  // Whether a filter driver of this version has the extended status codes
  // (4.3 or newer, the parts compared as numbers).
  static bool IsDriverNewEnough(const std::string& version);
  void SetConnected(bool connected);
  void SetOnNetwork(bool on);
  void SetSeenInDiscovery(bool seen);
  bool IsSeenInDiscovery() const;
  void SetDeviceType(uint32_t type);
  void SetPresetError(uint32_t error);
  uint32_t GetPresetError() const;
  void SetNetworkAddress(uint32_t ip, uint32_t mask, uint32_t gateway);
  void SetHeartbeatBudget(int32_t budget);
  int32_t GetHeartbeatBudget() const;
  void SetWatchedWriteResult(bool done, uint16_t requestId);
  void GetWatchedWriteResult(bool* done, uint16_t* requestId) const;
  bool IsResetPending() const;
  uint32_t GetWatchedRegister() const;
  void SetWatchedRegister(uint32_t address);
  void SetDetectOptimalPacketSize(bool detect);
  bool GetDetectOptimalPacketSize() const;
  bool IsPacketResendSupported() const;
  bool IsWriteMemSupported() const;
  bool IsMessageChannelSupported() const;
  uint32_t GetImageBufferFrameCount() const;
  uint32_t GetStreamChannelCount() const;

  // The stream channels and the message channel opened at connection.
  std::vector<CStreamSource> GetOpenStreamSources() const;
  uint16_t GetMessagePort() const;

  // USB3 Vision: the device file (null for other devices), its driver
  // handle, and the frame records that images of the USB3 Vision engine
  // are copied into (the last one is the current one, the others held).
  CU3VDeviceFile* GetDeviceFile() const;
  U3VHandle GetU3VHandle() const;
  CFrameRecord* CurrentU3VFrame();
  void AddU3VFrame();
  void FreeU3VFrame(const CFrameRecord* frame);

  // Images: the wait state of a channel (null when there is no such
  // channel), image infos attached to (or detached from) the device node
  // map, and the chunk attachments reset at "AcquisitionStart".
  CChannelRecord::Wait* GetChannelWait(uint32_t channel);
  std::size_t GetChannelRecordCount() const;
  void AttachImageNodeMaps();
  void DetachImageNodeMaps();
  void ResetChunkAttachments();
  std::vector<CImageInfo*> AllImageInfos();

  // Packet size detection with test packets on one channel, and the size
  // found on channel 0 written to every stream channel (false, with a
  // warning in the log saying why, when it cannot be).
  uint32_t DetectPacketSize(uint32_t channel);
  bool ApplyPacketSizeToAllChannels();
  // The stream channels a description lets the packet size reach: through
  // an Integer "GevStreamChannelSelector" each value of its range, through
  // an Enumeration one each entry (by name); without a selector channel 0
  // alone. The selection to put back afterwards; `failure` says why no
  // channel can be reached (empty: they can).
  struct PacketSizeChannels {
    enum class Shape { Integer, Enumeration, NoSelector };
    Shape shape = Shape::NoSelector;
    std::vector<int64_t> indices;      // Integer
    std::vector<std::string> entries;  // Enumeration
    int64_t selectedIndex = 0;
    std::string selectedEntry;
    std::string failure;
  };
  static PacketSizeChannels FindPacketSizeChannels(GenApi::INodeMap* map);
  // Writes `size` to "GevSCPSPacketSize" of every channel, then puts the
  // selection back. Returns what failed, one text each (empty: nothing).
  // Without a selector and without that node nothing is written and the
  // failure says so (the device writes the register itself).
  static std::vector<std::string> WritePacketSize(GenApi::INodeMap* map, const PacketSizeChannels& channels,
                                                  uint32_t size);
  // The sizes DetectPacketSize tries, in order, for the packet size node's
  // increment and maximum.
  static std::vector<uint32_t> PacketSizeCandidates(int64_t increment, int64_t maximum);

 private:
  // Stream channels: the records made at connect, the image engine's
  // channels, the device's stream and message channel registers.
  void CreateChannels();
  bool InitEngineChannels();
  bool SetUpChannels();
  // The node callbacks of the depth-camera adjustment.
  void RegisterNodeCallbacks();
  void DeregisterNodeCallbacks();
  void OnTLParamsLockedChanged(GenApi::INode* node);
  void OnSourceControlSelectorChanged(GenApi::INode* node);
  void OnRegionSelectorChanged(GenApi::INode* node);
  void OnRegionModeChanged(GenApi::INode* node);
  void OnResolutionChanged(GenApi::INode* node);
  void OnFrameRateChanged(GenApi::INode* node);
  void BuildStatisticsNodeMap();
  bool HasGvcpRegisters() const;
  // Replaces the device node map with an empty one.
  void ResetNodeMap();
  bool ReadCapability(uint32_t bit);
  void LogControlHolder();

  struct Info {
    uint16_t specMajor = 0, specMinor = 0;
    uint32_t deviceMode = 0;
    uint16_t macHigh = 0;
    uint32_t macLow = 0;
    uint32_t ipConfigOptions = 0, ipConfigCurrent = 0;
    uint32_t ip = 0, mask = 0, gateway = 0;
    char manufacturerName[32] = {}, modelName[32] = {}, deviceVersion[32] = {}, manufacturerInfo[48] = {},
         serialNumber[16] = {}, userDefinedName[16] = {};
  };

  CTessaronAPI* m_api;
  std::shared_ptr<CUdpSocketManager> m_socketManager;
  mutable std::mutex m_deviceMutex;
  Info m_info;
  uint32_t m_deviceType = kDeviceTypeUnknown;
  uint32_t m_presetError = 0;
  uint32_t m_imageBufferFrameCount = 10;
  uint32_t m_channelCount = 3;
  int32_t m_heartbeatBudget = 0;
  bool m_connected = false;
  bool m_onNetwork = false;
  bool m_seenInDiscovery = false;
  bool m_watchedWriteDone = false;
  uint16_t m_watchedWriteRequestId = 0;
  uint32_t m_watchedRegister = 0xA170;
  bool m_resetPending = false;
  uint16_t m_schemaVersion = 10;
  std::chrono::steady_clock::time_point m_lastActivity = std::chrono::steady_clock::now();
  bool m_heartbeatDue = true;
  bool m_writeMemSupported = false;
  bool m_packetResendSupported = false;
  bool m_messageChannelSupported = false;
  bool m_detectOptimalPacketSize = true;
  bool m_channelCountKnown = false;
  bool m_readOverride = false;
  uint32_t m_defaultChannelCount = 3;
  std::vector<CChannelRecord> m_channels;
  std::vector<CStreamSource> m_streamSources;
  uint16_t m_messagePort = 0;
  DeviceEventCallback m_eventCallback = nullptr;
  void* m_eventUserData = nullptr;

  // The description and the node maps; used by the thread that connects
  // and by node operations (GenApi locks a node map itself).
  std::string m_descriptionUrl;
  GenICam::gcstring m_descriptionFile;
  GenICam::gcstring m_xmlText;
  std::shared_ptr<GenApi::CNodeMapRef> m_nodeMap;
  std::unique_ptr<GenApi::CNodeMapRef> m_statisticsNodeMap;
  CStatisticsPort m_statisticsPort{this};
  bool m_descriptionLoaded = false;
  bool m_customDescription = false;
  bool m_statisticsCreated = false;
  std::vector<GenApi::CallbackHandleType> m_nodeCallbacks;
  bool m_callbacksRegistered = false;
  std::unique_ptr<CDriverTimeoutAdjuster> m_timeoutAdjuster;
  std::unique_ptr<CControlChannel> m_controlChannel;
  // Replaced by SetDeviceInfo; never destroyed under m_deviceMutex (its
  // event thread takes it).
  std::unique_ptr<CU3VDeviceFile> m_deviceFile;
  std::vector<std::unique_ptr<CFrameRecord>> m_u3vFrames;
  // Serialises GetImageInfo, PopImage and HoldImage (taken before m_deviceMutex).
  std::mutex m_imageMutex;
};

}  // namespace tsx
