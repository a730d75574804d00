#pragma once
// A serial line (a tty device: a USB serial adapter, a UART, a pseudo-
// terminal) in raw mode: no echo, no line editing, no translation of bytes.
#include <chrono>
#include <cstddef>
#include <string>

namespace os {

class SerialPort {
 public:
  enum class OpenError { kNone, kNotFound, kOpenFailed, kGetAttributesFailed, kSetAttributesFailed };
  enum class ReadResult { kData, kTimeout, kError };

  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device `name` for reading and writing, exclusively, and sets
  // it to `baud` (a standard rate), 8 data bits, no parity, one stop bit,
  // no flow control, modem lines ignored; then drops whatever both buffers
  // hold. On failure the port stays closed, `error_number` holds errno.
  OpenError open(const std::string& name, int baud, int* error_number = nullptr);
  bool is_open() const { return fd_ >= 0; }
  void close();

  // Waits at most `timeout` for bytes and reads up to `capacity` of them
  // into `buffer`. kError: the line hung up or failed; the port is closed.
  ReadResult read(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout, std::size_t& got);
  // Writes every byte; false (and the port closed) when the line failed.
  bool write(const std::string& bytes);

 private:
  int fd_ = -1;
};

}  // namespace os
