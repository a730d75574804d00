// The gimbal's serial line: text lines, each ended by one terminator byte,
// at 19200 baud, 8N1.
#pragma once

#include <string>

#include <os/serial_port.h>

namespace GIMBAL {

class SerialPortInterface {
 public:
  virtual bool IsOpen() = 0;
  // The next line without its terminator. Empty when no whole line came
  // within the read time-out, or when the line failed (IsOpen is then false).
  virtual std::string ReadLine() = 0;
  virtual void WriteLine(std::string text) = 0;
  virtual ~SerialPortInterface() = default;
};

class SerialPort : public SerialPortInterface {
 public:
  // The time one ReadLine waits for the rest of a line.
  static constexpr int kReadTimeoutMs = 50;

  SerialPort(const std::string& name, char terminator);
  bool IsOpen() override { return open && port.is_open(); }
  std::string ReadLine() override;
  void WriteLine(std::string text) override;

 private:
  os::SerialPort port;
  char terminator;
  bool open = false;
  std::string pending;  // bytes of a line not yet ended
};

}  // namespace GIMBAL
