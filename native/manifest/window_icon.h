// The 32x32 RGBA window icon (icons/32x32.rgba, the same drawing as icons/32x32.png), built into
// the program image by the build. Constant data; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace pelmoran::manifest {

inline constexpr int kWindowIconSize = 32;
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace pelmoran::manifest
