/*
 * Validates UTF-8 and counts its UTF-16 units in one pass. Runs of eight ASCII bytes are skipped a
 * word at a time. Every other sequence is decoded from its lead byte, checked for shortest form,
 * range and surrogates, and counted as one unit, or two above U+FFFF.
 */
#include "platform/core/utf8.h"

#include <cstdint>
#include <cstring>

namespace pelmoran {
namespace {

// This has the top bit of every byte set, so a word ANDed with it is zero only when all eight
// bytes are ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

struct Sequence {
  std::size_t length = 0;  // 0: not a lead byte
  unsigned bits = 0;
  unsigned min = 0;
};

Sequence sequence_of(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return {2, lead & 0x1FU, 0x80};
  if ((lead & 0xF0) == 0xE0) return {3, lead & 0x0FU, 0x800};
  if ((lead & 0xF8) == 0xF0) return {4, lead & 0x07U, 0x10000};
  return {};
}

}  // namespace

std::optional<std::size_t> utf16_length(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: a show document is nearly all ASCII.
    if (i + 8 <= n) {
      std::uint64_t word = 0;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & kHighBits) == 0) {
        i += 8;
        units += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      ++units;
      continue;
    }
    const Sequence seq = sequence_of(c);
    if (seq.length == 0 || i + seq.length > n) return std::nullopt;
    unsigned cp = seq.bits;
    for (std::size_t k = 1; k < seq.length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (s[i + k] & 0x3FU);
    }
    // Example: C0 AF decodes to 0x2F. That is below the 0x80 minimum for a two-byte form, so it is
    // refused as overlong.
    if (cp < seq.min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += seq.length;
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

}  // namespace pelmoran
