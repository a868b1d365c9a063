/*
 * Finds a page file by request path in the build-time perfect-hash table and inflates its brotli
 * body into a buffer of the recorded plain size. A decode failure or a different output length is
 * an error that names the key.
 */
#include "platform/assets/embedded_assets.h"

#include <brotli/decode.h>

#include "platform/assets/asset_hash.h"

namespace pelmoran::assets {

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key) {
  // An empty span would make the modulo below divide by zero, so either one being empty means no
  // asset.
  if (table.entries.empty() || table.displacements.empty()) return nullptr;
  const HashParts parts = split_hash(asset_hash(key, table.seed));
  const Displacement& d = table.displacements[parts.bucket % table.displacements.size()];
  const EmbeddedAsset& entry =
      table.entries[displaced_slot(parts, d.d1, d.d2, static_cast<std::uint32_t>(table.entries.size()))];
  // Every key, present or not, lands on some slot, so only the stored key proves a hit.
  return entry.key == key ? &entry : nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string plain(asset.plain_size, '\0');
  std::size_t size = plain.size();
  const auto status =
      BrotliDecoderDecompress(asset.body_size, asset.body, &size, reinterpret_cast<std::uint8_t*>(plain.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size)
    return make_error("Failed to decompress asset " + std::string(asset.key));
  return plain;
}

}  // namespace pelmoran::assets
