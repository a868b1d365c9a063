// Test support: find where a known signal sits in a recording. PulseAudio drops a few samples at
// a stream's start, so recordings are aligned by search rather than by position. Pure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelmoran::test_support {

// The first frame offset in `recording` (interleaved, `channels` per frame) where the frames of
// `needle` start, matching sample for sample within `tolerance`; none when it is not there.
inline std::optional<std::size_t> find_frames(const std::vector<std::int16_t>& recording,
                                              const std::vector<std::int16_t>& needle, unsigned channels,
                                              int tolerance = 0, std::size_t compare_frames = 512) {
  const std::size_t needle_frames = needle.size() / channels;
  compare_frames = std::min(compare_frames, needle_frames);
  const std::size_t frames = recording.size() / channels;
  for (std::size_t start = 0; start + compare_frames <= frames; ++start) {
    bool same = true;
    for (std::size_t i = 0; i < compare_frames * channels && same; ++i)
      same = std::abs(recording[start * channels + i] - needle[i]) <= tolerance;
    if (same) return start;
  }
  return std::nullopt;
}

// Frame index of the first and one past the last frame with any sample above `threshold`.
inline std::pair<std::size_t, std::size_t> sounding_span(const std::vector<std::int16_t>& recording, unsigned channels,
                                                         int threshold = 0) {
  std::size_t first = recording.size(), last = 0;
  for (std::size_t i = 0; i < recording.size(); ++i)
    if (std::abs(recording[i]) > threshold) {
      first = std::min(first, i / channels);
      last = i / channels + 1;
    }
  if (first > last) return {0, 0};
  return {first, last};
}

// The recording with every run of at least `min_frames` all-zero frames cut out. A sound server
// starved of CPU (a loaded test machine) plays silence and then goes on where it was: such gaps
// are not the program's output, while real noise never holds 32 zero frames in a row.
inline std::vector<std::int16_t> without_gaps(const std::vector<std::int16_t>& recording, unsigned channels,
                                              std::size_t min_frames = 32) {
  std::vector<std::int16_t> out;
  out.reserve(recording.size());
  const std::size_t frames = recording.size() / channels;
  std::size_t f = 0;
  while (f < frames) {
    std::size_t run = f;
    while (run < frames && std::all_of(recording.begin() + static_cast<std::ptrdiff_t>(run * channels),
                                       recording.begin() + static_cast<std::ptrdiff_t>((run + 1) * channels),
                                       [](std::int16_t v) { return v == 0; }))
      ++run;
    const bool gap = run - f >= min_frames;
    const std::size_t end = run == f ? f + 1 : run;
    if (!gap)
      out.insert(out.end(), recording.begin() + static_cast<std::ptrdiff_t>(f * channels),
                 recording.begin() + static_cast<std::ptrdiff_t>(end * channels));
    f = end;
  }
  return out;
}

}  // namespace pelmoran::test_support
