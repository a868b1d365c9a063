// EnttecPort: the shared handle to one open DMX USB Pro interface, and the factory that opens
// the serial port behind it (115200 8N1, no flow control, 10 ms time-out). The driver keeps no
// state of its own: callers own their handles. Any thread; open blocks briefly.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/core/result.h"
#include "platform/serial/byte_stream.h"

namespace pelmoran::enttec {

class EnttecPort {
 public:
  // Wraps any byte stream; copies share it, and it is closed when the last copy goes.
  explicit EnttecPort(std::unique_ptr<serial::ByteStream> stream);

  // Runs fn(stream) under the port's blocking lock, so whole messages never interleave.
  template <class Fn>
  decltype(auto) with_stream(Fn&& fn) const {
    std::lock_guard guard(shared_->lock);
    return std::forward<Fn>(fn)(*shared_->stream);
  }

  // True once the device has been seen gone (unplugged); never waits for the lock.
  bool disconnected() const { return shared_->stream->disconnected(); }

  // Copies of one handle are equal; separately opened ports are not.
  bool operator==(const EnttecPort& other) const { return shared_ == other.shared_; }

 private:
  struct Shared {
    std::mutex lock;
    std::unique_ptr<serial::ByteStream> stream;
  };
  std::shared_ptr<Shared> shared_;
};

// "Failed to open port {}: {}" with the name as given and the serial layer's text.
Result<EnttecPort> open_enttec_port(const std::string& port_name);

}  // namespace pelmoran::enttec
