// The machine's serial ports and how each is attached (USB, PCI, Bluetooth or unknown), read
// from sysfs. Any thread; blocks while the file system is read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::serial {

enum class SerialTransport { Usb, Pci, Bluetooth, Unknown };

struct SerialPortInfo {
  std::string name;  // the device path to open, e.g. "/dev/ttyUSB0"
  SerialTransport transport = SerialTransport::Unknown;
  bool operator==(const SerialPortInfo&) const = default;
};

// Ports that have a hardware device behind them (virtual consoles and pseudo-terminals have
// none), sorted by name.
Result<std::vector<SerialPortInfo>> list_serial_ports();
// The same over another tree: `class_tty` stands for /sys/class/tty, `dev_dir` for /dev.
Result<std::vector<SerialPortInfo>> list_serial_ports(const std::filesystem::path& class_tty,
                                                      const std::filesystem::path& dev_dir);

}  // namespace pelmoran::serial
