// Flush-to-zero and denormals-are-zero for the calling thread's float arithmetic. Audio threads
// call it once: decaying filter memories otherwise turn into denormals, which made the filter
// chain 2.8x slower on silence. Never blocks.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace pelmoran::audio_output {

inline void flush_denormals_on_this_thread() {
#if defined(__SSE__)
  constexpr unsigned kFlushToZero = 0x8000;
  constexpr unsigned kDenormalsAreZero = 0x0040;
  _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#endif
}

}  // namespace pelmoran::audio_output
