/*
 * Checks the generated page table end to end: each entry is found by its own key and inflates to
 * its recorded size; the page document references the scripts, styles and icon; lookups compare
 * keys byte for byte; and a corrupt body yields an error.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/assets/embedded_assets.h"
#include "platform/assets/page_assets.h"

namespace pelmoran::assets {
namespace {

TEST(EmbeddedAssets, EveryEntryIsFoundByItsKeyAndDecompressesToItsPlainSize) {
  const AssetTable& table = page_asset_table();
  ASSERT_GE(table.entries.size(), 4u);
  std::set<std::string_view> types;
  for (const EmbeddedAsset& entry : table.entries) {
    // Comparing addresses also proves the hash gave each key its own slot, not merely one holding
    // an equal key.
    EXPECT_EQ(find_asset(table, entry.key), &entry) << entry.key;
    auto plain = decompress_asset(entry);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain->size(), entry.plain_size);
    // Brotli grows incompressible data only slightly, so a body 16 bytes or more above its plain
    // size fails here.
    EXPECT_LT(entry.body_size, entry.plain_size + 16) << entry.key;
    types.insert(entry.content_type);
  }
  EXPECT_TRUE(types.contains("text/javascript"));
  EXPECT_TRUE(types.contains("text/css"));
  EXPECT_TRUE(types.contains("image/svg+xml"));
}

TEST(EmbeddedAssets, ThePageDocumentNamesTheFilesTheTableHolds) {
  const AssetTable& table = page_asset_table();
  const EmbeddedAsset* index = find_asset(table, "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->content_type, "text/html");
  const std::string html = decompress_asset(*index).value();
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  for (const EmbeddedAsset& entry : table.entries) {
    if (entry.key.ends_with(".js") || entry.key.ends_with(".css") || entry.key == "/favicon.svg") {
      // substr(1) drops the leading slash, since the document names the files without it.
      EXPECT_NE(html.find(std::string(entry.key.substr(1))), std::string::npos) << entry.key;
    }
  }
  // "'sha256-" is 8 characters, a 32-byte digest is 44 base64 characters and the closing quote is
  // 1, giving 53.
  EXPECT_EQ(page_csp_script_hash().size(), 53u);
  EXPECT_TRUE(page_csp_script_hash().starts_with("'sha256-"));
}

TEST(EmbeddedAssets, KeysAreComparedExactly) {
  const AssetTable& table = page_asset_table();
  using namespace std::string_view_literals;
  // Empty, root, no leading slash, other case, trailing slash, a prefix, an absent file and an
  // embedded NUL after a real key must all miss.
  for (std::string_view key : {""sv, "/"sv, "index.html"sv, "/INDEX.HTML"sv, "/index.html/"sv, "/index.htm"sv,
                               "/nope.js"sv, "/index.html\0x"sv})
    EXPECT_EQ(find_asset(table, key), nullptr) << key;
  // A default table has empty spans and must miss rather than divide by zero.
  EXPECT_EQ(find_asset(AssetTable{}, "/index.html"), nullptr);
}

TEST(EmbeddedAssets, ACorruptBodyIsAnErrorNotACrash) {
  const std::uint8_t garbage[] = {0xff, 0x00, 0x12, 0x34, 0x56};
  // These five bytes are no valid brotli stream of 100 bytes, so either the decoder or the size
  // check rejects them.
  EmbeddedAsset bad{"/bad.js", garbage, sizeof garbage, 100, "text/javascript"};
  auto plain = decompress_asset(bad);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "Failed to decompress asset /bad.js");
}

}  // namespace
}  // namespace pelmoran::assets
