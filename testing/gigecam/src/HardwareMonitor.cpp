/*
 * Models a transmit buffer, a receive buffer and two command registers as words in device memory.
 * A client writes a command into the transmit buffer, then a nonzero value to the send register,
 * which runs the firmware and keeps its reply. A nonzero value to the receive register then copies
 * that reply into the receive buffer, where load() reads it. The reply stays until the next send,
 * so receiving twice gives the same bytes.
 */
#include "HardwareMonitor.h"

#include <algorithm>

#include "camfw/registry.h"

namespace gigecam {
namespace {

// Bytes past the end of the buffer read as zero: 12 34 as the last two bytes load as 0x12340000.
uint32_t LoadBytes(const std::vector<uint8_t>& buffer, uint32_t offset) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) v = v << 8 | (offset + i < buffer.size() ? buffer[offset + i] : 0);
  return v;
}

void StoreBytes(std::vector<uint8_t>& buffer, uint32_t offset, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i)
    if (offset + i < buffer.size()) buffer[offset + i] = uint8_t(value >> (24 - 8 * i));
}

// Subtracting after the lower bound check avoids base + length, which could wrap at the top of the
// address space.
bool Within(uint32_t address, uint32_t base, uint32_t length) {
  return address >= base && address - base < length;
}

}  // namespace

// When disabled, firmware_ stays null and both buffers stay empty, so store() has to return before
// it can reach send().
HardwareMonitor::HardwareMonitor(const HardwareMonitorConfig& config) : config_(config) {
  if (!config_.enabled) return;
  firmware_ = config_.shared ? config_.shared : camfw::MakeFirmware(config_.firmware);
  tx_.assign(config_.txBufferLength, 0);
  rx_.assign(config_.rxBufferLength, 0);
  txFaultsLeft_ = config_.txFaultCount;
}

bool HardwareMonitor::inTx(uint32_t a) const { return Within(a, config_.txBufferAddress, config_.txBufferLength); }
bool HardwareMonitor::inRx(uint32_t a) const { return Within(a, config_.rxBufferAddress, config_.rxBufferLength); }

bool HardwareMonitor::contains(uint32_t a) const {
  return config_.enabled && (inTx(a) || inRx(a) || a == config_.sendRegister || a == config_.receiveRegister);
}

bool HardwareMonitor::readable(uint32_t a) const { return contains(a) && (inTx(a) || inRx(a)); }
bool HardwareMonitor::writable(uint32_t a) const { return contains(a) && !inRx(a); }

uint32_t HardwareMonitor::load(uint32_t a) const {
  if (inTx(a)) return LoadBytes(tx_, a - config_.txBufferAddress);
  if (inRx(a)) return LoadBytes(rx_, a - config_.rxBufferAddress);
  return 0;
}

void HardwareMonitor::store(uint32_t a, uint32_t value) {
  if (!config_.enabled) return;
  if (inTx(a)) {
    const uint32_t offset = a - config_.txBufferAddress;
    // Dividing by 4 matches the whole word holding the faulty byte: offset 6 hits a write at
    // offset 4. A negative count is never decremented, so the fault then lasts.
    if (config_.txFaultOffset && *config_.txFaultOffset / 4 == offset / 4 && txFaultsLeft_ != 0) {
      value = ~value;
      if (txFaultsLeft_ > 0) --txFaultsLeft_;
    }
    StoreBytes(tx_, offset, value);
  } else if (a == config_.sendRegister) {
    if (value != 0) send();
  } else if (a == config_.receiveRegister) {
    if (value != 0) receive();
  }
}

// The command's own length field (little-endian u16 at byte 0) counts the
// bytes after the first four; the firmware gets that many, at most the
// buffer.
void HardwareMonitor::send() {
  if (tx_.size() < 4) return;
  const std::size_t length = std::size_t(tx_[0]) | std::size_t(tx_[1]) << 8;
  // With 08 00 in the first two bytes the firmware gets 12 bytes, if the buffer holds that many.
  const std::size_t size = std::min(length + 4, tx_.size());
  reply_ = firmware_->Handle(tx_.data(), size);
}

// The reply from the start of the buffer, the rest zero; a reply longer
// than the buffer is cut.
void HardwareMonitor::receive() {
  std::fill(rx_.begin(), rx_.end(), 0);
  std::copy_n(reply_.begin(), std::min(reply_.size(), rx_.size()), rx_.begin());
}

}  // namespace gigecam
