/*
 * Tests the termios port over a pseudo-terminal pair, with the test playing the device on the
 * master side. It also tests the port lister over a fake sysfs tree built under the temp
 * directory. The cases cover exact reads across split arrivals, whole writes, a time-out versus an
 * unplug, the settings applied, exclusive opening, and the error texts of failed opens.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/serial/serial_port.h"
#include "platform/serial/serial_port_list.h"

namespace pelmoran::serial {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair: the slave is the port under test, the master the device behind it.
struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string name;
  PtyPair() {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The slave's device path is the name handed to open_serial_port.
    name = ::ttyname(slave);
  }
  ~PtyPair() {
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  // Closing the master stands for pulling the plug: the slave then sees a hang-up. Setting -1
  // keeps the destructor from closing it again.
  void unplug() {
    ::close(master);
    master = -1;
  }
  void send(std::string_view bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Stops early when the master reports end or an error, so bytes that never came show up as a
  // short string in the comparison.
  std::string receive(std::size_t count) const {
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const auto n = ::read(master, out.data() + done, count - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
  }
};

// Records the open error and returns null, so each test follows with ASSERT_TRUE on the pointer.
std::unique_ptr<ByteStream> open_ok(const std::string& name, SerialSettings settings = {}) {
  auto port = open_serial_port(name, settings);
  EXPECT_TRUE(port.ok()) << (port.ok() ? "" : port.error());
  return port.ok() ? std::move(port).value() : nullptr;
}

TEST(SerialPort, ReadsExactlyAcrossPartialArrivalsAndWritesWholeBuffers) {
  PtyPair pty;
  // A long time-out: this is about reads spanning arrivals, not about the time-out.
  auto port = open_ok(pty.name, SerialSettings{.timeout = 5s});
  ASSERT_TRUE(port);

  // Sends 2 bytes, then 3 more after 20 ms, so read_exact must gather its 5 bytes across two
  // arrivals.
  std::thread device([&] {
    pty.send("\x7e\x05");
    std::this_thread::sleep_for(20ms);
    pty.send("abc");
  });
  std::uint8_t buffer[5];
  auto read = port->read_exact(buffer);
  device.join();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5),
            "\x7e\x05"
            "abc");

  // Byte values 0..255 repeating, so any byte the line translated or swallowed would break the
  // comparison.
  std::vector<std::uint8_t> message(600);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(port->write_all(message).ok());
  EXPECT_EQ(pty.receive(600), std::string(message.begin(), message.end()));  // raw: no byte translated
}

// With the default 10 ms time-out and nothing sent, poll returns 0 and the read fails as a
// time-out while disconnected() stays false.
TEST(SerialPort, SilentLineTimesOutWithoutCountingAsUnplugged) {
  PtyPair pty;
  auto port = open_ok(pty.name);
  ASSERT_TRUE(port);
  std::uint8_t byte;
  auto read = port->read_exact({&byte, 1});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Operation timed out");
  EXPECT_FALSE(port->disconnected());
}

// Default settings, read back through the slave: 8 data bits, no parity, one stop bit, no flow
// control, raw input, and 115200 baud.
TEST(SerialPort, AppliesRawEightNOneWithoutFlowControl) {
  PtyPair pty;
  auto port = open_ok(pty.name);
  ASSERT_TRUE(port);
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
  EXPECT_NE(tio.c_cflag & CLOCAL, 0U);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0U);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0U);
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
}

// The second open fails at flock with the EBUSY text; once the first port is destroyed, its close
// releases the lock and opening works again.
TEST(SerialPort, IsExclusiveWhileHeld) {
  PtyPair pty;
  auto first = open_ok(pty.name);
  ASSERT_TRUE(first);
  auto second = open_serial_port(pty.name, SerialSettings{});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Device or resource busy (os error 16)");
  first.reset();
  EXPECT_TRUE(open_ok(pty.name));
}

// The empty name and the missing path fail at open(). /dev/null opens and locks, then fails at
// tcgetattr because it is not a terminal.
TEST(SerialPort, OpenFailuresCarryTheSystemText) {
  for (const char* name : {"", "/dev/no-such-port"}) {
    auto port = open_serial_port(name, SerialSettings{});
    ASSERT_FALSE(port.ok()) << name;
    EXPECT_EQ(port.error(), "No such file or directory (os error 2)") << name;
  }
  auto not_a_tty = open_serial_port("/dev/null", SerialSettings{});
  ASSERT_FALSE(not_a_tty.ok());
  EXPECT_EQ(not_a_tty.error(), "Inappropriate ioctl for device (os error 25)");
}

// For the reader, poll reports the hang-up. For the writer, write() on a slave whose master is
// closed fails with EIO, which counts as the device being gone.
TEST(SerialPort, UnplugFailsReadsAndWritesAndIsRemembered) {
  PtyPair pty;
  auto reader = open_ok(pty.name);
  ASSERT_TRUE(reader);
  pty.unplug();
  std::uint8_t byte;
  EXPECT_FALSE(reader->read_exact({&byte, 1}).ok());
  EXPECT_TRUE(reader->disconnected());

  PtyPair other;
  auto writer = open_ok(other.name);
  ASSERT_TRUE(writer);
  other.unplug();
  const std::uint8_t frame[518] = {};
  auto written = writer->write_all(frame);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Input/output error (os error 5)");
  EXPECT_TRUE(writer->disconnected());
}

TEST(SerialPortList, ListsHardwarePortsWithTheirTransport) {
  namespace fs = std::filesystem;
  // A root named per process keeps parallel runs apart, and remove_all first clears leftovers from
  // an earlier run.
  const fs::path root = fs::temp_directory_path() / ("serial-list-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path tty = root / "class/tty";
  // Builds class/tty/<name>/device/subsystem as a symlink to a bus directory whose last name is
  // the subsystem, the shape transport_of resolves.
  const auto add = [&](const char* name, const char* subsystem) {
    fs::create_directories(tty / name);
    if (subsystem == nullptr) return;  // a virtual console: no device behind it
    fs::create_directories(tty / name / "device");
    fs::create_directories(root / "bus" / subsystem);
    fs::create_directory_symlink(root / "bus" / subsystem, tty / name / "device/subsystem");
  };
  add("ttyUSB0", "usb-serial");
  add("ttyACM0", "usb");
  // "platform" maps to no transport, so ttyS0 is listed as Unknown; tty0 has no device and is left
  // out.
  add("ttyS0", "platform");
  add("ttyS4", "pci");
  add("tty0", nullptr);
  auto ports = list_serial_ports(tty, "/dev");
  fs::remove_all(root);
  ASSERT_TRUE(ports.ok()) << ports.error();
  // Sorted by comparing names: "ttyACM0" < "ttyS0" < "ttyS4" < "ttyUSB0".
  const std::vector<SerialPortInfo> expected{{"/dev/ttyACM0", SerialTransport::Usb},
                                             {"/dev/ttyS0", SerialTransport::Unknown},
                                             {"/dev/ttyS4", SerialTransport::Pci},
                                             {"/dev/ttyUSB0", SerialTransport::Usb}};
  EXPECT_EQ(*ports, expected);
  // A class directory that cannot be opened is the one case reported as an error.
  EXPECT_FALSE(list_serial_ports(root / "missing", "/dev").ok());
}

}  // namespace
}  // namespace pelmoran::serial
