// The resampler as the player uses it on the audio thread: no allocation once made, to the end of
// the input, and exactly the length the rates give.
#include "platform/audio_output/rate_converter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace {
thread_local bool counting = false;
std::atomic<long> counted{0};
}  // namespace

// Every allocation of the C library's heap on a thread that counts (operator new goes through
// malloc). The sanitizers bring heaps of their own, which these would bypass: there the count
// stays 0 and only the lengths are checked.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* __libc_malloc(std::size_t);               // NOLINT: glibc's own, for counting
extern "C" void* __libc_calloc(std::size_t, std::size_t);  // NOLINT
extern "C" void* __libc_realloc(void*, std::size_t);       // NOLINT

extern "C" void* malloc(std::size_t size) {  // NOLINT: replaces the C library's for this test
  if (counting) ++counted;
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {  // NOLINT
  if (counting) ++counted;
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size) {  // NOLINT
  if (counting) ++counted;
  return __libc_realloc(p, size);
}
#endif

namespace pelmoran::audio_output {
namespace {

TEST(RateConverter, AllocatesNothingOnceMadeAndGivesTheLengthOfItsRates) {
  struct Rates {
    unsigned channels, in, out;
  };
  for (const Rates r :
       {Rates{2, 44100, 48000}, Rates{2, 96000, 48000}, Rates{1, 22050, 48000}, Rates{2, 48000, 44100},
        Rates{2, 8000, 96000}, Rates{2, 192000, 44100}, Rates{6, 88200, 48000}, Rates{2, 44100, 48001}}) {
    auto made = RateConverter::create(r.channels, r.in, r.out);
    ASSERT_TRUE(made.ok()) << made.error();
    RateConverter& converter = **made;
    // As the player feeds it: blocks of 256 frames, room for 1024 at a time, then the end.
    constexpr std::size_t kBlock = 256, kRoom = 1024;
    const std::size_t in_frames = 100 * kBlock + 77;
    std::vector<std::int16_t> in(in_frames * r.channels);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int16_t>(i * 37 % 20000);
    std::vector<float> out(kRoom * r.channels);
    std::size_t taken = 0, given = 0;
    counted = 0;
    counting = true;
    for (bool ended = false; !ended;) {
      const bool input_left = taken < in_frames;
      const auto done = converter.convert(input_left ? in.data() + taken * r.channels : nullptr,
                                          std::min(kBlock, in_frames - taken), out.data(), kRoom);
      taken += done.in_frames;
      given += done.out_frames;
      ended = !input_left && done.out_frames == 0;
    }
    counting = false;
    EXPECT_EQ(counted.load(), 0) << r.in << " -> " << r.out;
    EXPECT_EQ(given, RateConverter::converted_length(in_frames, r.in, r.out)) << r.in << " -> " << r.out;
  }
}

}  // namespace
}  // namespace pelmoran::audio_output
