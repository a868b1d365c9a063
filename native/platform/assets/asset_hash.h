// The hash of the embedded asset table, shared by the build-time generator and the program so both
// place a key in the same slot. Pure constexpr functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelmoran::assets {

// FNV-1a over the key, started from a seeded basis and finished with the splitmix64 mixer so
// that all 64 bits depend on every byte (the table takes three fields from one hash).
constexpr std::uint64_t asset_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

// The three fields of one hash: which displacement pair, and the two terms it displaces.
struct HashParts {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr HashParts split_hash(std::uint64_t h) {
  return {static_cast<std::uint32_t>(h >> 42), static_cast<std::uint32_t>((h >> 21) & 0x1fffff),
          static_cast<std::uint32_t>(h & 0x1fffff)};
}

// Slot of a key in a table of `size` entries under displacement pair (d1, d2).
constexpr std::uint32_t displaced_slot(const HashParts& parts, std::uint32_t d1, std::uint32_t d2, std::uint32_t size) {
  return (parts.f2 + parts.f1 * d1 + d2) % size;
}

}  // namespace pelmoran::assets
