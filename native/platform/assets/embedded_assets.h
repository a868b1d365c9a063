// The page files built into the program: a constant perfect-hash table from request path to a
// brotli-compressed body, and decompression on request. The table and bodies live in the program
// image and are never copied. Every function is pure or read-only: any thread, never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::assets {

struct EmbeddedAsset {
  std::string_view key;      // the path as the page requests it, beginning with "/"
  const std::uint8_t* body;  // one brotli stream
  std::size_t body_size;
  std::size_t plain_size;
  std::string_view content_type;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct AssetTable {
  std::uint64_t seed;
  std::span<const Displacement> displacements;
  std::span<const EmbeddedAsset> entries;
};

// The embedded page as the application context holds it.
struct EmbeddedAssetSet {
  const AssetTable* table = nullptr;
  std::string csp_script_hash;                  // "'sha256-...'"; serves a policy, none is configured
  std::vector<std::string> page_script_hashes;  // per-page script hashes: none
};

// One hash and one key comparison; null when the key is not in the table.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key);

// The plain bytes of an asset.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace pelmoran::assets
