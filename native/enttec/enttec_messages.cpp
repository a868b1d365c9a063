/*
 * Builds the label-6 output message and parses one label-5 received packet. Each runs inside
 * `with_stream`, so each holds the port lock for its whole message.
 */
#include "enttec/enttec_messages.h"

#include "platform/logging/log.h"

namespace pelmoran::enttec {
namespace {

constexpr std::uint8_t kStart = 0x7E;
constexpr std::uint8_t kEnd = 0xE7;
constexpr std::uint8_t kSendDmxLabel = 6;
constexpr std::uint8_t kReceivedDmxLabel = 5;
// Bounds the search, so a line of garbage ends the read after 1024 bytes instead of blocking the
// port lock indefinitely.
constexpr std::size_t kMaxScan = 1024;                   // bytes searched for a start delimiter
constexpr std::size_t kMaxReceivedLength = 515;          // status + start code + 513 channel bytes
constexpr std::size_t kOutputLength = kDmxChannels + 1;  // start code + channels

// Scans for 0x7E, then requires label 5. Any other label fails the whole read instead of being
// skipped. Then it reads a little-endian length of 1–515, that many data bytes, and the 0xE7 end
// byte. Any short read fails the whole read.
std::optional<std::vector<std::uint8_t>> read_packet(serial::ByteStream& stream) {
  std::uint8_t byte = 0;
  bool found = false;
  for (std::size_t scanned = 0; scanned < kMaxScan && !found; ++scanned) {
    if (!stream.read_exact({&byte, 1})) return std::nullopt;
    found = byte == kStart;
  }
  if (!found) return std::nullopt;

  std::uint8_t header[3];  // label, length low, length high
  if (!stream.read_exact({header, 1}) || header[0] != kReceivedDmxLabel) return std::nullopt;
  if (!stream.read_exact({header + 1, 2})) return std::nullopt;
  // Low byte first: header bytes 0x02, 0x02 give 2 + 2·256 = 514.
  const std::size_t length = header[1] | (std::size_t{header[2]} << 8);
  if (length == 0 || length > kMaxReceivedLength) return std::nullopt;

  std::vector<std::uint8_t> data(length);
  if (!stream.read_exact(data)) return std::nullopt;
  if (!stream.read_exact({&byte, 1}) || byte != kEnd) return std::nullopt;
  // Byte 0 is the receive status, byte 1 the start code; neither is inspected.
  if (length <= 2) return std::vector<std::uint8_t>{};
  data.erase(data.begin(), data.begin() + 2);
  return data;
}

}  // namespace

Result<void> send_dmx_frame(const EnttecPort& port, const DmxFrame& frame) {
  logging::trace("pelmoran::enttec", "Sending 512 bytes DMX frame");
  // 518 bytes: start, label, length low, length high, start code at index 4, channels at 5–516,
  // end at 517.
  std::array<std::uint8_t, kOutputLength + 5> message{};
  message[0] = kStart;
  message[1] = kSendDmxLabel;
  // 513 is 0x0201, so the low byte is 0x01 and the high byte 0x02.
  message[2] = static_cast<std::uint8_t>(kOutputLength & 0xFF);
  message[3] = static_cast<std::uint8_t>(kOutputLength >> 8);
  message[4] = 0x00;  // DMX start code
  std::copy(frame.begin(), frame.end(), message.begin() + 5);
  message.back() = kEnd;
  return port.with_stream([&](serial::ByteStream& stream) { return stream.write_all(message); });
}

std::optional<std::vector<std::uint8_t>> read_dmx_packet(const EnttecPort& port) {
  return port.with_stream([](serial::ByteStream& stream) { return read_packet(stream); });
}

}  // namespace pelmoran::enttec
