// The interface's received-DMX packets, read off a line that carries arbitrary bytes, packet
// after packet as the recorder reads them, until the line runs dry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "enttec/enttec_messages.h"

using namespace pelmoran;

namespace {

// The fuzz input as a line: a read that asks for more than is left fails like a time-out.
class InputLine final : public serial::ByteStream {
 public:
  explicit InputLine(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool exhausted() const { return bytes_.empty(); }

 protected:
  Result<void> read_exact_impl(std::span<std::uint8_t> buffer) override {
    if (buffer.size() > bytes_.size()) {
      bytes_ = {};
      return make_error("Operation timed out");
    }
    std::copy_n(bytes_.begin(), buffer.size(), buffer.begin());
    bytes_ = bytes_.subspan(buffer.size());
    return {};
  }
  Result<void> write_all_impl(std::span<const std::uint8_t>) override { return {}; }
  bool disconnected_impl() const override { return false; }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto owned = std::make_unique<InputLine>(std::span(data, size));
  const InputLine* line = owned.get();
  const enttec::EnttecPort port(std::move(owned));
  while (!line->exhausted()) {
    auto packet = enttec::read_dmx_packet(port);
    if (packet && packet->size() > enttec::kDmxChannels + 1) __builtin_trap();
  }
  return 0;
}
