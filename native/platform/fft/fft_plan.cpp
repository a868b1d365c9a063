#include "platform/fft/fft_plan.h"

#include <fftw3.h>

#include <map>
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

// The in-place forward plan of this size, made once. Executed on other arrays of the same
// alignment (fftwf_alloc_complex gives every array the planner's), which FFTW allows from any
// thread at once.
fftwf_plan shared_plan(std::size_t size) {
  static std::mutex lock;
  static auto* plans = new std::map<std::size_t, fftwf_plan>();  // NOLINT: kept for the process
  std::lock_guard guard(lock);
  fftwf_plan& plan = (*plans)[size];
  if (plan == nullptr) {
    make_planner_thread_safe_once();
    fftwf_complex* buffer = fftwf_alloc_complex(size);
    if (buffer == nullptr) throw std::bad_alloc();
    plan = fftwf_plan_dft_1d(static_cast<int>(size), buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_free(buffer);  // an estimated plan never touched it, and is only executed on other arrays
    if (plan == nullptr) {
      plans->erase(size);
      throw std::bad_alloc();
    }
  }
  return plan;
}

}  // namespace

struct ForwardFft::Plan {
  fftwf_plan plan = nullptr;  // the shared plan of its size: not this transform's to destroy
};

ForwardFft::ForwardFft(std::size_t size) : size_(size), plan_(std::make_unique<Plan>()) {
  plan_->plan = shared_plan(size);
  data_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(size));
  if (data_ == nullptr) throw std::bad_alloc();
  for (std::size_t i = 0; i < size; ++i) data_[i] = {};
}

ForwardFft::~ForwardFft() { fftwf_free(data_); }

void ForwardFft::execute() {
  auto* buffer = reinterpret_cast<fftwf_complex*>(data_);
  fftwf_execute_dft(plan_->plan, buffer, buffer);
}

}  // namespace pelmoran::fft
