// A bounded single-producer single-consumer queue of trivially copyable values. push and pop are
// wait-free and never allocate: fit for handing work to and from a real-time thread. One thread
// pushes, one (other) thread pops.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace pelmoran::sync {

template <class T, std::size_t Capacity>
class SpscQueue {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  bool push(const T& value) noexcept {
    const std::size_t written = written_.load(std::memory_order_relaxed);
    if (written - read_.load(std::memory_order_acquire) >= Capacity) return false;
    slots_[written % Capacity] = value;
    written_.store(written + 1, std::memory_order_release);
    return true;
  }

  // For the popping thread: nothing to pop now.
  bool empty() const noexcept {
    return read_.load(std::memory_order_relaxed) == written_.load(std::memory_order_acquire);
  }

  std::optional<T> pop() noexcept {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    if (read == written_.load(std::memory_order_acquire)) return std::nullopt;
    T value = slots_[read % Capacity];
    read_.store(read + 1, std::memory_order_release);
    return value;
  }

 private:
  std::array<T, Capacity> slots_{};
  alignas(64) std::atomic<std::size_t> written_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace pelmoran::sync
