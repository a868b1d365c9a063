// Build-time generator: compresses every file under a folder (the built page) as one brotli
// stream each (quality 11, window 2^22) and writes a C++ source holding the bodies and a
// perfect-hash table over their request paths ("/index.html", "/assets/...").
//   embed_assets <page folder> <output .cpp>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/assets/asset_hash.h"

namespace fs = std::filesystem;
using pelmoran::assets::asset_hash;
using pelmoran::assets::displaced_slot;
using pelmoran::assets::HashParts;
using pelmoran::assets::split_hash;

namespace {

constexpr int kQuality = 11;
constexpr int kWindowBits = 22;
constexpr std::size_t kKeysPerBucket = 4;

struct Asset {
  std::string key;
  std::string content_type;
  std::string plain;
  std::vector<std::uint8_t> body;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string content_type_for(const fs::path& path) {
  static const std::map<std::string, std::string> kTypes = {{".html", "text/html"},
                                                            {".js", "text/javascript"},
                                                            {".mjs", "text/javascript"},
                                                            {".css", "text/css"},
                                                            {".svg", "image/svg+xml"},
                                                            {".png", "image/png"},
                                                            {".ico", "image/x-icon"},
                                                            {".json", "application/json"},
                                                            {".woff", "font/woff"},
                                                            {".woff2", "font/woff2"},
                                                            {".txt", "text/plain"},
                                                            {".map", "application/json"},
                                                            {".webmanifest", "application/manifest+json"}};
  auto it = kTypes.find(path.extension().string());
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::vector<std::uint8_t> compress(const std::string& plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(kQuality, kWindowBits, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

struct Table {
  std::uint64_t seed;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::vector<std::size_t> slots;  // slot -> asset index
};

// Hash-and-displace: buckets are placed largest first, each with the first displacement pair that
// puts all its keys in free slots.
std::optional<Table> try_build(const std::vector<Asset>& assets, std::uint64_t seed) {
  const auto n = static_cast<std::uint32_t>(assets.size());
  const std::size_t bucket_count = (assets.size() + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  std::vector<HashParts> parts;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    parts.push_back(split_hash(asset_hash(assets[i].key, seed)));
    buckets[parts.back().bucket % bucket_count].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

  Table table{seed, std::vector<std::pair<std::uint32_t, std::uint32_t>>(bucket_count, {0, 0}),
              std::vector<std::size_t>(n, SIZE_MAX)};
  for (std::size_t b : order) {
    bool placed = buckets[b].empty();
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::uint32_t> chosen;
        for (std::size_t i : buckets[b]) {
          std::uint32_t slot = displaced_slot(parts[i], d1, d2, n);
          if (table.slots[slot] != SIZE_MAX || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) break;
          chosen.push_back(slot);
        }
        if (chosen.size() != buckets[b].size()) continue;
        for (std::size_t k = 0; k < chosen.size(); ++k) table.slots[chosen[k]] = buckets[b][k];
        table.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return table;
}

std::string csp_hash_of_inline_scripts(const std::string& document) {
  std::string inline_code;
  static const std::regex kInline(R"(<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)</script>)", std::regex::icase);
  for (std::sregex_iterator it(document.begin(), document.end(), kInline), end; it != end; ++it)
    inline_code += (*it)[1].str();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(inline_code.data()), inline_code.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void write_source(std::ostream& out, const std::vector<Asset>& assets, const Table& table, const std::string& csp) {
  out << "// Generated by tools/embed_assets from the built page. Do not edit.\n"
         "#include <cstdint>\n\n#include \"platform/assets/page_assets.h\"\n\n"
         "namespace pelmoran::assets {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].key << "\nconstexpr std::uint8_t kBody" << i << "[] = {";
    for (std::size_t k = 0; k < assets[i].body.size(); ++k)
      out << (k % 24 == 0 ? "\n  " : "") << static_cast<unsigned>(assets[i].body[k]) << ',';
    out << "\n};\n\n";
  }
  out << "constexpr EmbeddedAsset kEntries[] = {\n";
  for (std::size_t slot : table.slots) {
    const Asset& a = assets[slot];
    out << "  {" << cpp_string(a.key) << ", kBody" << slot << ", sizeof kBody" << slot << ", " << a.plain.size() << ", "
        << cpp_string(a.content_type) << "},\n";
  }
  out << "};\n\nconstexpr Displacement kDisplacements[] = {\n";
  for (auto [d1, d2] : table.displacements) out << "  {" << d1 << ", " << d2 << "},\n";
  out << "};\n\nconstexpr AssetTable kTable{" << table.seed << "ULL, kDisplacements, kEntries};\n\n"
      << "}  // namespace\n\nconst AssetTable& page_asset_table() { return kTable; }\n"
      << "std::string_view page_csp_script_hash() { return " << cpp_string(csp) << "; }\n\n"
      << "}  // namespace pelmoran::assets\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <page folder> <output .cpp>\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const fs::path root = argv[1];
  std::vector<Asset> assets;
  try {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      Asset a;
      a.key = "/" + fs::relative(entry.path(), root).generic_string();
      a.content_type = content_type_for(entry.path());
      a.plain = read_file(entry.path());
      a.body = compress(a.plain);
      assets.push_back(std::move(a));
    }
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << '\n';
    return 1;
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
  auto index = std::find_if(assets.begin(), assets.end(), [](const Asset& a) { return a.key == "/index.html"; });
  if (assets.empty() || index == assets.end()) {
    std::cerr << "embed_assets: no index.html under " << root << '\n';
    return 1;
  }
  std::optional<Table> table;
  for (std::uint64_t seed = 1; !table && seed < 10000; ++seed) table = try_build(assets, seed);
  if (!table) {
    std::cerr << "embed_assets: no perfect hash found\n";
    return 1;
  }
  const fs::path out_path = argv[2];
  const fs::path temp = out_path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    write_source(out, assets, *table, csp_hash_of_inline_scripts(index->plain));
    if (!out) return 1;
  }
  fs::rename(temp, out_path);
  return 0;
}
