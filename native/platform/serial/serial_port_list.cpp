/*
 * Lists serial ports from sysfs. Each entry of the tty class directory that has a device link
 * becomes a port named under the dev directory. Its transport comes from where that device's
 * subsystem link resolves. The result is sorted by name, and only failing to open the class
 * directory is an error.
 */
#include "platform/serial/serial_port_list.h"

#include <algorithm>
#include <system_error>

namespace pelmoran::serial {
namespace {

// Resolves device/subsystem and keeps the last path component, so a link to .../bus/usb-serial
// gives "usb-serial"; a missing or broken link sets ec and gives Unknown.
SerialTransport transport_of(const std::filesystem::path& device) {
  std::error_code ec;
  const auto subsystem = std::filesystem::canonical(device / "subsystem", ec).filename().string();
  if (ec) return SerialTransport::Unknown;
  // USB-to-serial adapters sit on "usb-serial", CDC ACM devices directly on "usb".
  if (subsystem == "usb-serial" || subsystem == "usb") return SerialTransport::Usb;
  if (subsystem == "pci") return SerialTransport::Pci;
  if (subsystem == "bluetooth") return SerialTransport::Bluetooth;
  return SerialTransport::Unknown;
}

}  // namespace

Result<std::vector<SerialPortInfo>> list_serial_ports(const std::filesystem::path& class_tty,
                                                      const std::filesystem::path& dev_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(class_tty, ec);
  if (ec) return make_error(ec.message());
  std::vector<SerialPortInfo> ports;
  for (const auto& entry : entries) {
    const auto device = entry.path() / "device";
    // Entries without a device link, such as virtual consoles and pseudo-terminals, are skipped,
    // as are entries whose check itself fails.
    if (!std::filesystem::exists(device, ec)) continue;
    ports.push_back(SerialPortInfo{(dev_dir / entry.path().filename()).string(), transport_of(device)});
  }
  // Directory iteration order is unspecified, so sorting makes the result the same on every call.
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return ports;
}

Result<std::vector<SerialPortInfo>> list_serial_ports() { return list_serial_ports("/sys/class/tty", "/dev"); }

}  // namespace pelmoran::serial
