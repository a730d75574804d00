#include "os/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace os {

namespace {

speed_t BaudConstant(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

}  // namespace

SerialPort::~SerialPort() { close(); }

SerialPort::OpenError SerialPort::open(const std::string& name, int baud, int* error_number) {
  close();
  auto fail = [&](OpenError e, int fd) {
    if (error_number) *error_number = errno;
    if (fd >= 0) ::close(fd);
    return e;
  };
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno == ENOENT ? OpenError::kNotFound : OpenError::kOpenFailed, -1);
  // Not shared: a second opener gets EBUSY.
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) return fail(OpenError::kOpenFailed, fd);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail(OpenError::kGetAttributesFailed, fd);
  const speed_t speed = BaudConstant(baud);
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (speed == B0 || ::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
      ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    if (speed == B0) errno = EINVAL;
    return fail(OpenError::kSetAttributesFailed, fd);
  }
  ::tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  if (error_number) *error_number = 0;
  return OpenError::kNone;
}

void SerialPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SerialPort::ReadResult SerialPort::read(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout,
                                        std::size_t& got) {
  got = 0;
  if (fd_ < 0) return ReadResult::kError;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return ReadResult::kTimeout;
  if (ready > 0 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return ReadResult::kData;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::kTimeout;
  }
  // Hang-up, end of file or a failed read: the line is gone.
  close();
  return ReadResult::kError;
}

bool SerialPort::write(const std::string& bytes) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
    }
    close();
    return false;
  }
  return fd_ >= 0;
}

}  // namespace os
