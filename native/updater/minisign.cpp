#include "updater/minisign.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace pelmoran::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Thread-safe: a function-local static is initialised once.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::vector<std::uint8_t>> base64_bytes(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // Shown as minisign shows it: the little-endian number in hexadecimal.
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

}  // namespace

Result<std::string> decode_base64_text(std::string_view base64) {
  auto bytes = base64_bytes(base64);
  if (!bytes) return make_error("not valid base64");
  return std::string(bytes->begin(), bytes->end());
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return make_error("Invalid update public key: expected a comment line and a key line");
  auto bytes = base64_bytes(lines[1]);
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return make_error("Invalid update public key: the key line is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return make_error("Invalid update signature: expected the four lines of a minisign signature");
  auto sig_bytes = base64_bytes(lines[1]);
  if (!sig_bytes || sig_bytes->size() != 74)
    return make_error("Invalid update signature: the signature line is malformed");
  MinisignSignature sig;
  std::string_view algorithm(reinterpret_cast<const char*>(sig_bytes->data()), 2);
  if (algorithm == "ED") {
    sig.prehashed = true;
  } else if (algorithm == "Ed") {
    sig.prehashed = false;
  } else {
    return make_error("Invalid update signature: unknown signature algorithm");
  }
  std::copy_n(sig_bytes->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(sig_bytes->begin() + 10, 64, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_bytes(lines[3]);
  if (!global || global->size() != 64)
    return make_error("Invalid update signature: the trusted comment signature is malformed");
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

Result<void> verify_minisign_header(const MinisignPublicKey& key, const MinisignSignature& sig) {
  if (!sodium_ready()) return make_error("Cannot verify the update signature: libsodium did not start");
  if (sig.key_id != key.key_id)
    return make_error(fmt::format("Update signature was made with another key (key ID {}, expected {})",
                                  key_id_text(sig.key_id), key_id_text(key.key_id)));
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return make_error("Update signature's trusted comment was not signed by the update key");
  return {};
}

MinisignVerifier::MinisignVerifier(MinisignPublicKey key, MinisignSignature sig) : key_(key), sig_(std::move(sig)) {
  crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignVerifier::update(std::span<const std::uint8_t> bytes) {
  if (sig_.prehashed) {
    crypto_generichash_update(&hash_, bytes.data(), bytes.size());
  } else {
    whole_.insert(whole_.end(), bytes.begin(), bytes.end());
  }
}

Result<void> MinisignVerifier::finish() {
  if (auto header = verify_minisign_header(key_, sig_); !header.ok()) return header;
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> message = whole_;
  if (sig_.prehashed) {
    crypto_generichash_final(&hash_, digest.data(), digest.size());
    message = digest;
  }
  if (crypto_sign_verify_detached(sig_.signature.data(), message.data(), message.size(), key_.key.data()) != 0)
    return make_error("Update signature does not match the downloaded file");
  return {};
}

}  // namespace pelmoran::updater
