/*
 * Opens the port once, in the constructor, and then exchanges terminated text lines over it; bytes
 * received beyond a line's end wait in `pending` for the next ReadLine.
 */
#include "serial_port.h"

#include <chrono>
#include <iostream>

namespace GIMBAL {

SerialPort::SerialPort(const std::string& name, char term) : terminator(term) {
  int error = 0;
  switch (port.open(name, 19200, &error)) {
    case os::SerialPort::OpenError::kNone:
      open = true;
      break;
    case os::SerialPort::OpenError::kNotFound:
      std::cout << "ERROR: Handle was not attached. Reason: " << name << " not available." << std::endl;
      break;
    case os::SerialPort::OpenError::kOpenFailed:
      std::cout << "ERROR!!! " << error << std::endl;
      break;
    case os::SerialPort::OpenError::kGetAttributesFailed:
      std::cout << "failed to get current serial parameters!" << std::endl;
      break;
    case os::SerialPort::OpenError::kSetAttributesFailed:
      std::cout << "ALERT: Could not set Serial Port parameters" << std::endl;
      break;
  }
}

std::string SerialPort::ReadLine() {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so bytes that trickle in do not extend the wait.
  const auto until = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  for (;;) {
    const size_t end = pending.find(terminator);
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      // Erases the terminator too: with ';' as terminator, "ab;cd" returns "ab" and leaves "cd".
      pending.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // Tested after the search, so a whole line already buffered is still returned from a closed
    // port. A partial line stays in `pending` for a later call.
    if (!IsOpen() || left.count() <= 0) return std::string();
    char bytes[64];
    size_t got = 0;
    if (port.read(bytes, sizeof bytes, left, got) == os::SerialPort::ReadResult::kError) return std::string();
    pending.append(bytes, got);
  }
}

void SerialPort::WriteLine(std::string text) {
  if (!IsOpen()) return;
  text += terminator;
  port.write(text);
}

}  // namespace GIMBAL
