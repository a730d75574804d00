#include "os/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

using std::chrono::milliseconds;

// The far end of the line: a pseudo-terminal master.
class Pty {
 public:
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) name = ::ptsname(master);
  }
  ~Pty() { Close(); }
  void Close() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void Send(const std::string& s) { ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  std::string Receive(size_t bytes) {
    std::string got;
    while (got.size() < bytes) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char b[64];
      const ssize_t n = ::read(master, b, std::min(sizeof b, bytes - got.size()));
      if (n <= 0) break;
      got.append(b, static_cast<size_t>(n));
    }
    return got;
  }
  int master = -1;
  std::string name;
};

std::string ReadAll(os::SerialPort& port, size_t bytes) {
  std::string got;
  char b[16];
  size_t n = 0;
  while (got.size() < bytes && port.read(b, sizeof b, milliseconds(5000), n) == os::SerialPort::ReadResult::kData)
    got.append(b, n);
  return got;
}

TEST(SerialPort, CarriesEveryByteUntranslatedBothWays) {
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  os::SerialPort port;
  ASSERT_EQ(port.open(pty.name, 19200), os::SerialPort::OpenError::kNone);
  EXPECT_TRUE(port.is_open());
  // Carriage returns, control characters and line feeds as they are: no
  // echo, no line editing, no CR/LF mapping.
  const std::string down("a\rb\x03\x7f\n\x11z", 8);
  pty.Send(down);
  EXPECT_EQ(ReadAll(port, down.size()), down);
  ASSERT_TRUE(port.write("m 1 -30.00\n"));
  EXPECT_EQ(pty.Receive(11), "m 1 -30.00\n");
}

TEST(SerialPort, ReadTimesOutOnASilentLineAndFailsOnAHangUp) {
  Pty pty;
  os::SerialPort port;
  ASSERT_EQ(port.open(pty.name, 19200), os::SerialPort::OpenError::kNone);
  char b[8];
  size_t n = 99;
  EXPECT_EQ(port.read(b, sizeof b, milliseconds(50), n), os::SerialPort::ReadResult::kTimeout);
  EXPECT_EQ(n, 0u);
  pty.Close();
  EXPECT_EQ(port.read(b, sizeof b, milliseconds(5000), n), os::SerialPort::ReadResult::kError);
  EXPECT_FALSE(port.is_open());
  EXPECT_FALSE(port.write("q\n"));
}

TEST(SerialPort, RefusesWhatIsNoSerialLine) {
  struct Case {
    std::string name;
    int baud;
    os::SerialPort::OpenError expected;
  };
  Pty pty;
  const Case cases[] = {
      {"/dev/no-such-serial-port", 19200, os::SerialPort::OpenError::kNotFound},
      {"/dev/null", 19200, os::SerialPort::OpenError::kGetAttributesFailed},
      {pty.name, 12345, os::SerialPort::OpenError::kSetAttributesFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::SerialPort port;
    int error = 0;
    EXPECT_EQ(port.open(c.name, c.baud, &error), c.expected);
    EXPECT_NE(error, 0);
    EXPECT_FALSE(port.is_open());
  }
}

}  // namespace
