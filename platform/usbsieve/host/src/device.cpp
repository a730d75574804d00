/*
 * Runs one simulated camera: driver requests enter through control(), which checks access and
 * sizes and changes the stream state under the mutex, while a producer thread in run() fills
 * shared memory with frames. Frames flow while the stream is prepared, open, enabled and
 * acquiring; the last two are independent flags set through memory transfers. A buffer index moves
 * from free_ to completed_ when filled, optionally on to held_, and back to free_ on release. The
 * producer, the event waits and waitFor() share one condition variable, so each rechecks its own
 * condition after a wake.
 */
#include "device.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gigecam/Streamer.h"

namespace usbsieve {

namespace {

// Assembles the value byte by byte, so a field may sit at an unaligned offset, such as the u32 at
// 82 of a frame record, and the result does not depend on the machine's byte order.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}

// Control codes: device type 0x8000, buffered; bits 14-15 the access.
enum : uint32_t {
  kStreamControl = 0x8000E000,
  kTransfer = 0x8000E018,
  kManifestEntry = 0x8000E01C,
  kPrepareStream = 0x8000E020,
  kCloseStream = 0x80002024,
  kResetQueue = 0x80002028,
  kPayloadTransferSize = 0x8000A02C,
  kStopStream = 0x80002030,
  kNextFrame = 0x80006038,
  kReleaseFrame = 0x8000A03C,
  kHoldFrame = 0x8000E040,
  kQueueState = 0x80006044,
  kStatistics = 0x80006048,
  kEventWait = 0x8000E04C,
  kEndEventWaits = 0x8000E050,
};
constexpr uint32_t kAccessRead = 0x1, kAccessWrite = 0x2;

// Stream control commands.
constexpr uint32_t kCommandOpenStream = 1;
constexpr uint32_t kCommandClearStatistics = 2;
constexpr uint64_t kEndWaits = 2;

// Transfer request.
constexpr uint32_t kTransferSize = 65576;
constexpr uint32_t kTransferData = 48;
constexpr uint32_t kTransferCapacity = kTransferSize - kTransferData;
constexpr uint32_t kCommandPrefix = 12;  // prefix, flags, command, length, request id
constexpr uint32_t kWriteAddressBytes = 8;
constexpr int32_t kSpaceInterface = 2;
constexpr int32_t kSpaceDevice = 4;

// Streaming interface registers (little-endian words).
constexpr uint32_t kSiInfo = 0x00;
constexpr uint32_t kSiControl = 0x04;
constexpr uint32_t kSiPayloadSize = 0x08;  // u64
constexpr uint32_t kSiEnd = 0x10;
constexpr uint32_t kSiEnable = 0x1;

constexpr uint32_t kManifestSize = 72;
constexpr uint32_t kRecordSize = 90;
constexpr uint32_t kRecordMagic = 0x46563355;  // "U3VF"
constexpr uint32_t kMaxBuffers = 1024;
constexpr uint16_t kPayloadImage = 1;
constexpr uint32_t kFileFormatZip = 1u << 10;
constexpr uint32_t kFileFormatSchema11 = 1u << 24 | 1u << 16;

// Bits 16 to 23 of the pixel format are the bits per pixel, and a partial last byte is rounded up:
// 5 pixels of 12 bits are 60 bits, so 8 bytes plus the padding. The product is taken in 64 bits so
// a large width cannot overflow it.
uint32_t LineSize(const gigecam::StreamSettings& s) {
  const uint32_t bits = (s.pixelFormat >> 16) & 0xFF;
  return uint32_t((uint64_t(s.width) * bits + 7) / 8) + s.paddingX;
}

}  // namespace

// Returns null when a system call fails; the half-built object then goes out of scope and its
// destructor releases just what was obtained, which is why fd_ starts at -1 and base_ at null. The
// mapping is shared so that frames written here appear in the client's mapping of the same
// descriptor.
std::shared_ptr<StreamMemory> StreamMemory::Create(uint64_t id, uint32_t count) {
  std::shared_ptr<StreamMemory> m(new StreamMemory);
  m->id_ = id;
  m->count_ = count;
  m->fd_ = memfd_create("usbsieve-stream", MFD_CLOEXEC);
  if (m->fd_ < 0 || ftruncate(m->fd_, off_t(m->bytes())) != 0) return nullptr;
  void* p = mmap(nullptr, m->bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, m->fd_, 0);
  if (p == MAP_FAILED) return nullptr;
  m->base_ = static_cast<uint8_t*>(p);
  return m;
}

StreamMemory::~StreamMemory() {
  if (base_) munmap(base_, bytes());
  if (fd_ >= 0) ::close(fd_);
}

// The payload transfer size is raised to at least 1 because produce() divides by it; control()
// refuses 0 for the same reason.
Device::Device(const CameraConfig& config)
    : config_(config), model_(config.camera), payloadTransferSize_(std::max<uint32_t>(config.payloadTransferSize, 1)) {
  producer_ = std::thread([this] { run(); });
}

Device::~Device() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // The thread may be asleep without a deadline, so it needs this wake to see stop_. It must be
  // joined before the members it uses are destroyed.
  changed_.notify_all();
  producer_.join();
}

void Device::attach(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
}

DeviceEntry Device::entry() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const gigecam::Identity id = model_.identity();
  DeviceEntry e;
  e.path = path_;
  e.interfaceNumber = config_.interfaceNumber;
  e.manufacturerName = id.manufacturerName;
  e.modelName = id.modelName;
  e.deviceVersion = id.deviceVersion;
  e.manufacturerInfo = id.manufacturerInfo;
  e.serialNumber = id.serialNumber;
  e.userDefinedName = id.userDefinedName;
  return e;
}

// Checks run from cheap to specific: the code's form, the handle's access rights, then, under the
// lock, removal and the sizes of the single request. The answer's returned count stays 0 unless
// the request succeeds with output.
uint32_t Device::control(HandleState& h, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t outLength, Answer& answer) {
  uint32_t& returned = answer.returned;
  returned = 0;
  if (code >> 16 != 0x8000 || (code & 0x3) != 0) return error::invalid_function;
  // For example 0x8000A02C gives 2, so the handle needs write access; 0x8000E018 gives 3 and needs
  // both; 0x80002024 gives 0 and needs neither.
  const uint32_t access = (code >> 14) & 0x3;
  if (((access & kAccessRead) && !(h.access & kGenericRead)) || ((access & kAccessWrite) && !(h.access & kGenericWrite)))
    return error::access_denied;
  // A required size of 0 means that side is not needed, and its pointer may then be null.
  const auto needs = [&](uint32_t inBytes, uint32_t outBytes) {
    return (inBytes == 0 || (in && inLength >= inBytes)) && (outBytes == 0 || (out && outLength >= outBytes));
  };

  std::unique_lock<std::mutex> lock(mutex_);
  // Handled before the removal check below, since a removed device must still be able to report
  // its removal through this request.
  if (code == kEventWait) {
    if (!needs(8, 8)) return error::insufficient_buffer;
    const uint32_t e = waitEvent(lock, h, out);
    if (e == error::success) returned = 8;
    return e;
  }
  if (removed_) return error::device_removed;

  switch (code) {
    case kStreamControl: {
      if (!needs(12, 0)) return error::insufficient_buffer;
      const uint32_t command = Get32(in);
      if (command == kCommandClearStatistics) {
        std::fill(std::begin(statistics_), std::end(statistics_), 0);
      } else if (command == kCommandOpenStream) {
        if (!prepared_) return error::not_ready;
        open_ = true;
        changed_.notify_all();
      } else {
        return error::invalid_parameter;
      }
      // The open state is optional output: a caller without room for 4 bytes still succeeds.
      if (out && outLength >= 4) {
        Put32(out, open_ ? 1 : 0);
        returned = 4;
      }
      return error::success;
    }
    case kTransfer: {
      if (inLength != kTransferSize || outLength != kTransferSize || !in || !out) return error::invalid_parameter;
      const uint32_t e = transfer(in, out);
      if (e == error::success) returned = kTransferSize;
      return e;
    }
    case kManifestEntry: {
      if (inLength != kManifestSize || outLength != kManifestSize || !in || !out) return error::invalid_parameter;
      const uint32_t e = manifest(in, out);
      if (e == error::success) returned = kManifestSize;
      return e;
    }
    case kPrepareStream:
      if (!needs(4, 0)) return error::insufficient_buffer;
      return prepare(h, Get32(in), answer);
    case kCloseStream:
      if (!prepared_) return error::not_ready;
      closeStream();
      return error::success;
    case kStopStream:
      if (!prepared_) return error::not_ready;
      open_ = false;
      return error::success;
    case kResetQueue:
      if (!prepared_) return error::not_ready;
      // Unread frames are dropped by returning their buffers, oldest first, to the end of the free
      // queue. Held buffers are untouched because the client still owns them.
      for (uint32_t i : completed_) free_.push_back(i);
      completed_.clear();
      return error::success;
    case kPayloadTransferSize:
      if (!needs(4, 0)) return error::insufficient_buffer;
      if (Get32(in) == 0) return error::invalid_parameter;
      payloadTransferSize_ = Get32(in);
      return error::success;
    case kNextFrame:
      if (!needs(0, kRecordSize)) return error::insufficient_buffer;
      if (!prepared_ || completed_.empty()) return error::no_more_items;
      // The frame is only looked at, not taken: repeated requests return the same record until it
      // is released, held or dropped by a queue reset. The stream in the answer keeps the memory
      // alive while the reply is built.
      writeRecord(completed_.front(), out, false);
      answer.stream = stream_;
      returned = kRecordSize;
      return error::success;
    case kReleaseFrame: {
      if (!needs(kRecordSize, 0)) return error::insufficient_buffer;
      if (!prepared_) return error::not_ready;
      const uint32_t index = Get32(in + 12);
      // The record's held flag, set by writeRecord(), tells which collection owns the index. An
      // index not found there is refused, so releasing a buffer twice cannot put it into free_
      // twice and let two frames share it.
      if (Get32(in + 82) != 0) {
        if (!held_.erase(index)) return error::invalid_parameter;
      } else {
        const auto it = std::find(completed_.begin(), completed_.end(), index);
        if (it == completed_.end()) return error::invalid_parameter;
        completed_.erase(it);
      }
      free_.push_back(index);
      return error::success;
    }
    case kHoldFrame: {
      if (!needs(kRecordSize, kRecordSize)) return error::insufficient_buffer;
      if (!prepared_) return error::not_ready;
      const uint32_t index = Get32(in + 12);
      const auto it = std::find(completed_.begin(), completed_.end(), index);
      if (it == completed_.end()) return error::invalid_parameter;
      completed_.erase(it);
      held_.insert(index);
      writeRecord(index, out, true);
      answer.stream = stream_;
      returned = kRecordSize;
      return error::success;
    }
    case kQueueState:
      if (!needs(0, 12)) return error::insufficient_buffer;
      // The words are "nothing completed", "no buffer free" and the completed count: with 4
      // buffers, 3 completed and 1 held, they are 0, 1 and 3. Without a prepared stream the second
      // word is 0, although free_ is empty then too.
      Put32(out, completed_.empty() ? 1 : 0);
      Put32(out + 4, prepared_ && free_.empty() ? 1 : 0);
      Put32(out + 8, uint32_t(completed_.size()));
      returned = 12;
      return error::success;
    case kStatistics:
      if (!needs(0, 32)) return error::insufficient_buffer;
      for (int i = 0; i < 4; ++i) Put64(out + 8 * i, statistics_[i]);
      returned = 32;
      return error::success;
    case kEndEventWaits:
      if (!needs(8, 0)) return error::insufficient_buffer;
      if (Get64(in) != kEndWaits) return error::invalid_parameter;
      // Waits compare this number with the one they started with, so a wait that begins after this
      // request is not ended by it.
      ++endEpoch_;
      changed_.notify_all();
      return error::success;
    default:
      return error::invalid_function;
  }
}

uint32_t Device::transfer(const uint8_t* in, uint8_t* out) {
  const auto direction = int32_t(Get32(in));
  const auto space = int32_t(Get32(in + 8));
  const uint64_t address = Get64(in + 16);
  const auto length = int32_t(Get32(in + 24));
  // Input and output may be the same buffer, which memcpy does not allow. The request header is
  // echoed back, with the status at offset 28 cleared first so that interface transfers report 0.
  if (out != in) std::memcpy(out, in, kTransferData);
  Put32(out + 28, 0);
  // With the default limits a write may carry 65527 bytes (65547 less 12 and 8), while a read is
  // capped at 65528 by the request's own data area.
  const uint32_t writeLimit = std::min(config_.maxCommandTransfer - kCommandPrefix - kWriteAddressBytes, kTransferCapacity);
  const uint32_t readLimit = std::min(config_.maxAckTransfer - kCommandPrefix, kTransferCapacity);
  const bool write = direction == 1;
  if ((direction != 0 && !write) || length <= 0 || uint32_t(length) > (write ? writeLimit : readLimit)) {
    ++counters_.refused;
    return error::invalid_parameter;
  }
  uint8_t* data = out + kTransferData;
  if (write && out != in) std::memcpy(data, in + kTransferData, uint32_t(length));

  uint32_t e = error::success;
  if (space == kSpaceInterface) {
    e = transferInterface(write, address, uint32_t(length), data);
  } else if (space == kSpaceDevice && address + uint64_t(length) <= 0x100000000ull) {
    const uint16_t status = write ? model_.write(uint32_t(address), data, uint32_t(length))
                                  : model_.read(uint32_t(address), data, uint32_t(length));
    Put32(out + 28, status);
    e = status == 0 ? error::success : error::gen_failure;
    if (write) {
      // The restart is applied before the acquisition command, so a start found after the same
      // write takes effect last.
      if (model_.takeRestart()) acquiring_ = false;
      switch (model_.takeAcquisitionCommand()) {
        case gigecam::RegisterModel::Acquisition::Start: acquiring_ = true; break;
        case gigecam::RegisterModel::Acquisition::Stop: acquiring_ = false; break;
        case gigecam::RegisterModel::Acquisition::None: break;
      }
      // Wakes the producer, which sleeps without a deadline while acquisition is off.
      changed_.notify_all();
    }
  } else {
    e = error::invalid_parameter;
  }
  if (e != error::success)
    ++counters_.refused;
  else
    ++(write ? counters_.writes : counters_.reads);
  return e;
}

// The streaming interface registers: information, control (bit 0 enables
// the stream) and the payload size of the current image.
uint32_t Device::transferInterface(bool write, uint64_t address, uint32_t length, uint8_t* data) {
  if (write) {
    // The control word is the sole writable register and must be written whole.
    if (address != kSiControl || length != 4) return error::access_denied;
    enabled_ = Get32(data) & kSiEnable;
    changed_.notify_all();
    return error::success;
  }
  if (address % 4 || address + length > kSiEnd) return error::invalid_parameter;
  uint8_t regs[kSiEnd] = {};
  Put32(regs + kSiInfo, 0x1);
  Put32(regs + kSiControl, enabled_ ? kSiEnable : 0);
  // Computed on each read, so it follows image settings changed through the device's registers.
  Put64(regs + kSiPayloadSize, gigecam::Streamer::ImageSize(model_.imageSettings(config_.camera.stream)));
  std::memcpy(data, regs + address, length);
  return error::success;
}

uint32_t Device::manifest(const uint8_t* in, uint8_t* out) {
  const uint64_t index = Get64(in + 8);
  if (out != in) std::memcpy(out, in, kManifestSize);
  // Index 0 asks for the number of entries, which replaces the index in the output; index 1 is the
  // single entry, and higher indices end the listing.
  if (index == 0) {
    Put64(out + 8, 1);  // the count, as u32 in the low half
    return error::success;
  }
  if (index != 1) return error::no_more_items;
  Put32(out + 28, kFileFormatSchema11 | (model_.descriptionZipped() ? kFileFormatZip : 0));
  Put64(out + 32, model_.descriptionAddress());
  Put64(out + 40, model_.descriptionFile().size());
  return error::success;
}

uint32_t Device::prepare(HandleState& h, uint32_t count, Answer& answer) {
  if (count == 0 || count > kMaxBuffers) return error::invalid_parameter;
  // An open stream must be stopped or closed first. A stream that is merely prepared is replaced,
  // even if another handle prepared it, and it is already gone if creating the new memory fails.
  if (open_) return error::busy;
  closeStream();
  // Stream ids name the memory to the clients: unique in the process.
  static std::atomic<uint64_t> streams{0};
  // The counter is shared by all devices while each locks just its own mutex, hence the atomic.
  std::shared_ptr<StreamMemory> memory = StreamMemory::Create(++streams, count);
  if (!memory) return error::gen_failure;
  stream_ = memory;
  frames_.assign(count, Frame{});
  for (uint32_t i = 0; i < count; ++i) free_.push_back(i);
  prepared_ = true;
  streamOwner_ = &h;
  answer.stream = std::move(memory);
  answer.passMemory = true;
  return error::success;
}

// The host lets go of the buffers; they stay mapped in the owner's process
// until its handle closes.
void Device::closeStream() {
  // The enable and acquisition flags are left as they are, so if both are still set, a newly
  // prepared stream delivers frames as soon as it is opened. An answer that still refers to the
  // memory keeps it alive past the reset.
  prepared_ = false;
  open_ = false;
  free_.clear();
  completed_.clear();
  held_.clear();
  stream_.reset();
  streamOwner_ = nullptr;
  changed_.notify_all();
}

// Called with the lock held; the wait releases it, so other requests go on meanwhile. A removal
// that happened earlier and is not yet reported on this handle ends the wait at once.
uint32_t Device::waitEvent(std::unique_lock<std::mutex>& lock, HandleState& h, uint8_t* out) {
  if (removed_ && h.removalReported) return error::device_removed;
  const uint64_t epoch = endEpoch_;
  ++counters_.pendingWaits;
  // Lets waitFor() callers see the pending count change; the same goes for the notify after the
  // wait.
  changed_.notify_all();
  changed_.wait(lock, [&] { return (removed_ && !h.removalReported) || h.closed || endEpoch_ != epoch; });
  --counters_.pendingWaits;
  changed_.notify_all();
  // Closing or an end request takes precedence over a removal that arrives together with it. The
  // removal then stays unreported, and the handle's next wait can still deliver it.
  if (h.closed || endEpoch_ != epoch) return error::operation_aborted;
  h.removalReported = true;
  ++counters_.eventWaits;
  Put32(out, ++eventNumber_);
  Put32(out + 4, 1);
  return error::success;
}

// Clears the record first, so bytes with no field read as 0. The buffer's place is given as an
// offset because each process maps the memory at its own address: index 3 gives 3 times 64 MiB, or
// 201326592.
void Device::writeRecord(uint32_t index, uint8_t* out, bool held) const {
  const Frame& f = frames_[index];
  std::memset(out, 0, kRecordSize);
  Put32(out, kRecordMagic);
  Put32(out + 4, kRecordSize);
  Put32(out + 12, index);
  Put32(out + 16, f.blockId);
  Put64(out + 20, uint64_t(index) * StreamMemory::kSlotBytes);  // the client makes it an address
  Put32(out + 28, f.size);
  Put32(out + 32, f.settings.pixelFormat);
  Put32(out + 36, f.lineSize);
  Put64(out + 40, f.timestamp);
  Put64(out + 48, f.hostTime);
  const uint32_t geometry[6] = {f.settings.width, f.settings.height, f.settings.offsetX,
                                f.settings.offsetY, f.settings.paddingX, f.settings.paddingY};
  for (int i = 0; i < 6; ++i) Put32(out + 56 + 4 * i, geometry[i]);
  Put16(out + 80, kPayloadImage);
  Put32(out + 82, held ? 1 : 0);
  Put32(out + 86, 1);
}

void Device::closed(HandleState& h) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    h.closed = true;
    // Buffers go back only when the handle that prepared the stream closes; closing another handle
    // leaves the stream running.
    if (streamOwner_ == &h) closeStream();
  }
  changed_.notify_all();
}

void Device::remove() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removed_ = true;
    acquiring_ = false;
  }
  changed_.notify_all();
}

// Reads shared state without locking, so the caller must hold the mutex.
bool Device::producing() const { return !removed_ && prepared_ && open_ && enabled_ && acquiring_; }

void Device::produce() {
  const gigecam::StreamSettings s = model_.imageSettings(config_.camera.stream);
  // The number advances for lost frames too, so the client sees a gap: if the third frame is lost,
  // the block ids run 1, 2, 4.
  const uint64_t number = frameNumber_++;
  if (free_.empty()) {
    ++statistics_[0];
    ++counters_.lost;
    changed_.notify_all();
    return;
  }
  const std::size_t size = gigecam::Streamer::ImageSize(s);
  // Tested before an index is taken from free_, so an image larger than a slot counts as lost
  // without using up a buffer.
  if (size > StreamMemory::kSlotBytes) {
    ++statistics_[0];
    ++counters_.lost;
    changed_.notify_all();
    return;
  }
  const uint32_t index = free_.front();
  free_.pop_front();
  gigecam::Streamer::FillImage(number, stream_->slot(index), size);
  Frame& f = frames_[index];
  f.blockId = uint32_t(number + 1);
  f.size = uint32_t(size);
  f.lineSize = LineSize(s);
  f.settings = s;
  // Device time is nanoseconds on the steady clock since this object was created; the host time
  // below is wall-clock time.
  f.timestamp = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - epoch_).count());
  f.hostTime = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count());
  ++statistics_[1];
  // Rounds up to whole transfers: 100000 bytes at 65536 per transfer count as 2.
  statistics_[2] += (size + payloadTransferSize_ - 1) / payloadTransferSize_;
  ++statistics_[3];
  completed_.push_back(index);
  ++counters_.frames;
  changed_.notify_all();
}

// Frames at the camera's frame rate while the stream runs (0: one each
// millisecond), up to its frame count.
void Device::run() {
  const double rate = config_.camera.stream.frameRate;
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(rate > 0 ? 1.0 / rate : 0.001));
  const uint64_t limit = config_.camera.stream.frameCount;
  std::unique_lock<std::mutex> lock(mutex_);
  auto due = std::chrono::steady_clock::now();
  while (!stop_) {
    // The limit counts lost frames as well: with a frame count of 10 and 3 lost, 7 reach a buffer.
    // Preparing a new stream does not restart the count.
    if (!producing() || (limit && frameNumber_ >= limit)) {
      changed_.wait(lock);
      // Restarts the schedule after an idle wake, so the first frame comes a full period later,
      // for example 40 ms at 25 frames per second.
      due = std::chrono::steady_clock::now() + period;
      continue;
    }
    // True means the thread should stop or the stream no longer runs, so no frame is made; false
    // means the due time came. Other wakes leave the due time unchanged.
    if (changed_.wait_until(lock, due, [&] { return stop_ || !producing(); })) continue;
    produce();
    due += period;
    const auto now = std::chrono::steady_clock::now();
    // When filling took longer than a period, the missed time is dropped instead of being caught
    // up with a burst of frames.
    if (due < now) due = now;
  }
}

bool Device::streaming() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return producing();
}

Counters Device::counters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Counters c = counters_;
  // The buffer count is not kept in counters_ but derived from the current stream, so it cannot
  // drift from it.
  c.buffers = stream_ ? stream_->count() : 0;
  return c;
}

bool Device::waitFor(const std::function<bool(const Counters&)>& done, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The callback runs with the mutex held, so it must not call back into this device; that is also
  // why the counters are copied here and not fetched through counters(), which would lock again.
  return changed_.wait_for(lock, timeout, [&] {
    Counters c = counters_;
    c.buffers = stream_ ? stream_->count() : 0;
    return done(c);
  });
}

uint32_t Device::readRegister(uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.readRegister(address);
}

}  // namespace usbsieve
