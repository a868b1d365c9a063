// ByteStream: what a wire protocol needs from a line: exact reads, whole writes, and whether the
// far end is gone. Drivers take one of these, so their framing works over any byte stream.
// One caller at a time per stream for reads and writes (the holder serialises); they block for
// at most the stream's time-out per wait. disconnected() may be asked from any thread at any time.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/result.h"

namespace pelmoran::serial {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Fills the whole buffer or fails (time-out, error, hang-up); bytes read before a failure are lost.
  Result<void> read_exact(std::span<std::uint8_t> buffer) { return read_exact_impl(buffer); }
  // Writes every byte or fails with the error's text.
  Result<void> write_all(std::span<const std::uint8_t> bytes) { return write_all_impl(bytes); }
  // True once a call has seen that the device is gone (hang-up, EIO, ENXIO, ENODEV); it stays true.
  bool disconnected() const { return disconnected_impl(); }

 protected:
  virtual Result<void> read_exact_impl(std::span<std::uint8_t> buffer) = 0;
  virtual Result<void> write_all_impl(std::span<const std::uint8_t> bytes) = 0;
  virtual bool disconnected_impl() const = 0;
};

}  // namespace pelmoran::serial
