// The termios backend of open_serial_port. poll() carries the time-out: VTIME counts in tenths
// of a second and cannot express 10 ms.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/os_error.h"
#include "platform/serial/serial_port.h"

namespace pelmoran::serial {
namespace {

// These errors mean the device itself is gone rather than one call failing; failure() uses them to
// set the flag that disconnected() reports for good.
bool means_device_gone(int error_number) {
  return error_number == EIO || error_number == ENXIO || error_number == ENODEV;
}

// Pairs a numeric rate with its termios speed constant, because cfsetispeed and cfsetospeed take
// the constant, not the number.
struct BaudRate {
  unsigned rate;
  speed_t speed;
};

// The only accepted rates: a rate not listed, such as 250000, makes apply_settings fail before
// tcsetattr is reached.
constexpr BaudRate kBaudRates[] = {{1200, B1200},       {2400, B2400},      {4800, B4800},     {9600, B9600},
                                   {19200, B19200},     {38400, B38400},    {57600, B57600},   {115200, B115200},
                                   {230400, B230400},   {460800, B460800},  {500000, B500000}, {921600, B921600},
                                   {1000000, B1000000}, {2000000, B2000000}};

// Starts from the port's current attributes, makes them raw, then sets framing, flow control and
// speed, and commits them in one tcsetattr; any earlier failure returns before the port is
// changed.
Result<void> apply_settings(int fd, const SerialSettings& settings) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return make_error(os_error_text(errno));
  ::cfmakeraw(&tio);
  // CLOCAL ignores the modem control lines for reads and writes, and CREAD turns the receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  // Every framing and hardware-flow bit is cleared first so that only what the settings ask for is
  // set below.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  switch (settings.data_bits) {
    case 5:
      tio.c_cflag |= CS5;
      break;
    case 6:
      tio.c_cflag |= CS6;
      break;
    case 7:
      tio.c_cflag |= CS7;
      break;
    case 8:
      tio.c_cflag |= CS8;
      break;
    // Any value outside 5..8, including 0, is rejected here.
    default:
      return make_error("Unsupported data bits: " + std::to_string(settings.data_bits));
  }
  // Even parity is PARENB alone; odd parity is PARENB plus PARODD.
  if (settings.parity != Parity::None) tio.c_cflag |= PARENB;
  if (settings.parity == Parity::Odd) tio.c_cflag |= PARODD;
  if (settings.stop_bits == StopBits::Two) tio.c_cflag |= CSTOPB;
  // The software flow bits are cleared first, so only FlowControl::Software turns them back on.
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (settings.flow_control == FlowControl::Software) tio.c_iflag |= IXON | IXOFF;
  if (settings.flow_control == FlowControl::Hardware) tio.c_cflag |= CRTSCTS;
  // Reads never wait inside the kernel: poll() decides how long to wait.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  // A linear scan; the table has no duplicate rates, so at most one entry matches.
  const BaudRate* baud = nullptr;
  for (const auto& b : kBaudRates)
    if (b.rate == settings.baud_rate) baud = &b;
  if (baud == nullptr) return make_error("Unsupported baud rate: " + std::to_string(settings.baud_rate));
  if (::cfsetispeed(&tio, baud->speed) != 0 || ::cfsetospeed(&tio, baud->speed) != 0)
    return make_error(os_error_text(errno));
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return make_error(os_error_text(errno));
  return {};
}

class PosixSerialPort final : public ByteStream {
 public:
  PosixSerialPort(int fd, std::chrono::milliseconds timeout)
      : fd_(fd), timeout_ms_(static_cast<int>(timeout.count())) {}
  ~PosixSerialPort() override { ::close(fd_); }  // also releases the flock
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

 protected:
  // Loops until the buffer is full, waiting for POLLIN before each read, so 5 bytes arriving as 2
  // and then 3 take two waits, each with the full time-out.
  Result<void> read_exact_impl(std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      if (auto ready = wait_for(POLLIN); !ready) return ready;
      const auto n = ::read(fd_, buffer.data() + done, buffer.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n == 0) {
        gone_ = true;  // end of file on a tty: the other side has hung up
        return make_error("Device disconnected");
      } else if (errno != EAGAIN && errno != EINTR) {
        return failure(errno);
      }
    }
    return {};
  }

  // Tries the write first and polls for POLLOUT only when the non-blocking write reports EAGAIN,
  // so a write that fits at once never waits.
  Result<void> write_all_impl(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n >= 0) {
        done += static_cast<std::size_t>(n);
      } else if (errno == EAGAIN) {
        if (auto ready = wait_for(POLLOUT); !ready) return ready;
      } else if (errno != EINTR) {
        return failure(errno);
      }
    }
    return {};
  }

  bool disconnected_impl() const override { return gone_; }

 private:
  // Sets the sticky flag for EIO, ENXIO or ENODEV, and for every error returns the system's text
  // for it.
  Result<void> failure(int error_number) {
    if (means_device_gone(error_number)) gone_ = true;
    return make_error(os_error_text(error_number));
  }

  // Waits up to timeout_ms_ for the wanted events, restarting the full wait after EINTR. A
  // time-out (ready == 0) fails without setting gone_, so a silent line is not taken for an
  // unplugged one.
  Result<void> wait_for(short events) {
    pollfd p{fd_, events, 0};
    for (;;) {
      const int ready = ::poll(&p, 1, timeout_ms_);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return failure(errno);
      if (ready == 0) return make_error("Operation timed out");
      // Data still queued before a hang-up is delivered first.
      if ((p.revents & events) != 0) return {};
      // A hang-up or error with no wanted event ready marks the port gone for good.
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        gone_ = true;
        return make_error("Device disconnected");
      }
    }
  }

  int fd_;
  int timeout_ms_;
  // Atomic because disconnected() may be asked from any thread while another thread reads or
  // writes.
  std::atomic<bool> gone_{false};
};

}  // namespace

// Opens non-blocking so that only poll() waits. O_NOCTTY stops the port becoming the controlling
// terminal, and O_CLOEXEC keeps it out of child processes.
Result<std::unique_ptr<ByteStream>> open_serial_port(const std::string& name, const SerialSettings& settings) {
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  // Exclusive use, as other systems give it: a second opener fails instead of sharing the line.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A lock already held elsewhere reports EWOULDBLOCK, which is turned into EBUSY so the caller
    // sees "Device or resource busy".
    const int error_number = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return make_error(os_error_text(error_number));
  }
  // When the settings cannot be applied (not a terminal, unsupported rate or data bits), the
  // descriptor and its lock are released before the error returns.
  if (auto applied = apply_settings(fd, settings); !applied) {
    ::close(fd);
    return std::move(applied).take_error();
  }
  // The port takes over the descriptor; the time-out is kept as whole milliseconds for poll().
  return std::unique_ptr<ByteStream>(std::make_unique<PosixSerialPort>(fd, settings.timeout));
}

}  // namespace pelmoran::serial
