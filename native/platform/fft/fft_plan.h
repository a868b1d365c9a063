// A forward complex single-precision transform of a fixed size, with its own in-place buffer:
// X[k] = sum x[n] e^(-2 pi i k n / N), unscaled.
//
// Every transform of one size shares one plan, made on first use and kept for the process (a plan
// takes milliseconds under the process-wide planner lock; a playback session must not wait
// behind the others' planning). Making a transform allocates and may block the first time for a
// size: do it off the real-time path. `execute` neither blocks nor allocates; one thread at a time
// per transform. Transforms may be made from any thread.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace pelmoran::fft {

class ForwardFft {
 public:
  explicit ForwardFft(std::size_t size);
  ~ForwardFft();
  ForwardFft(const ForwardFft&) = delete;
  ForwardFft& operator=(const ForwardFft&) = delete;

  std::size_t size() const { return size_; }
  // The values to transform; after `execute` they hold the transform.
  std::span<std::complex<float>> data() { return {data_, size_}; }
  void execute();

 private:
  struct Plan;
  std::size_t size_;
  std::complex<float>* data_;
  std::unique_ptr<Plan> plan_;
};

}  // namespace pelmoran::fft
