// Damaged sound files through the decoder's front: recognition by content, the container's
// facts, and decoding to the end, as the analysis reads a file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"

using namespace pelmoran;
using namespace pelmoran::audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The decoder opens files by path; an anonymous in-memory file gives it one.
  const int fd = memfd_create("audio", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  for (std::size_t written = 0; written < size;) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) __builtin_trap();
    written += static_cast<std::size_t>(n);
  }
  auto file = AudioFile::open("/proc/self/fd/" + std::to_string(fd));
  close(fd);
  if (!file.ok()) __builtin_trap();
  auto decoder = AudioDecoder::open(std::move(file).value());
  if (!decoder.ok()) return 0;
  const std::size_t channels = decoder->channels();
  if (channels == 0) __builtin_trap();
  // The caller's buffer holds at least one frame of however many channels the file claims.
  std::vector<std::int16_t> samples(std::max<std::size_t>(4096, channels));
  while (const std::size_t n = decoder->read(samples)) {
    if (n % channels != 0 || n > samples.size()) __builtin_trap();
  }
  return 0;
}
