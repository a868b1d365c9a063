#include "platform/fft/fft_plan.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace pelmoran::fft {
namespace {

// FFTW's planner is process-wide state: planning from several threads crashes unless it is made
// thread-safe first, once.
void make_planner_thread_safe_once() {
  static std::once_flag once;
  std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

}  // namespace

struct ForwardFft::Plan {
  fftwf_plan plan = nullptr;
};

ForwardFft::ForwardFft(std::size_t size) : size_(size), plan_(std::make_unique<Plan>()) {
  make_planner_thread_safe_once();
  data_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(size));
  if (data_ == nullptr) throw std::bad_alloc();
  for (std::size_t i = 0; i < size; ++i) data_[i] = {};
  auto* buffer = reinterpret_cast<fftwf_complex*>(data_);
  plan_->plan = fftwf_plan_dft_1d(static_cast<int>(size), buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
  if (plan_->plan == nullptr) {
    fftwf_free(data_);
    throw std::bad_alloc();
  }
}

ForwardFft::~ForwardFft() {
  fftwf_destroy_plan(plan_->plan);
  fftwf_free(data_);
}

void ForwardFft::execute() { fftwf_execute(plan_->plan); }

}  // namespace pelmoran::fft
