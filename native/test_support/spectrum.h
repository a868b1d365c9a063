// Test support: the spectrum of a recorded signal in whole hertz, to measure tones and what
// else came out beside them. One second of one channel is transformed without a window, so a
// steady tone of whole hertz falls on its own bin alone. Pure; link FFTW's single precision.
#pragma once

#include <fftw3.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmoran::test_support {

// The level in dBFS of each whole hertz (index = hertz) of channel `channel` of the interleaved
// `recording`, over the `rate` frames from frame `first`.
inline std::vector<double> whole_hertz_spectrum_db(const std::vector<std::int16_t>& recording, unsigned channels,
                                                   unsigned channel, std::size_t first, unsigned rate) {
  const auto n = static_cast<int>(rate);
  std::vector<float> in(rate);
  for (std::size_t i = 0; i < rate; ++i) in[i] = recording[(first + i) * channels + channel] / 32768.0F;
  std::vector<fftwf_complex> out(rate / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  std::vector<double> db(out.size());
  for (std::size_t k = 0; k < out.size(); ++k)
    db[k] = 20 * std::log10(std::hypot(double{out[k][0]}, double{out[k][1]}) * 2 / rate + 1e-12);
  return db;
}

// The hertz of the loudest component other than `tone` (and the constant part).
inline std::size_t loudest_other_than(const std::vector<double>& spectrum_db, std::size_t tone) {
  std::size_t loudest = tone == 1 ? 2 : 1;
  for (std::size_t k = 1; k < spectrum_db.size(); ++k)
    if (k != tone && spectrum_db[k] > spectrum_db[loudest]) loudest = k;
  return loudest;
}

}  // namespace pelmoran::test_support
