// Minisign public keys and signatures, and their verification with libsodium (Ed25519; BLAKE2b-512
// for the prehashed "ED" form, the whole message for the legacy "Ed" form). A signature counts only
// when its key ID matches, the file signature verifies and the trusted comment's signature verifies.
// Pure computation, any thread; a verifier object is used by one thread at a time.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signed message is BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// The two-line public-key file ("untrusted comment: ..." and the key line).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// The four-line signature file.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);
// Base64 of a whole file, as the updater settings and the release manifest carry them.
Result<std::string> decode_base64_text(std::string_view base64);

// Key ID and trusted comment: everything that needs no file data, so a wrong key or a forged
// comment is refused before anything is downloaded.
Result<void> verify_minisign_header(const MinisignPublicKey& key, const MinisignSignature& sig);

// Feeds the file as it arrives; finish() checks the file signature (and the header again).
class MinisignVerifier {
 public:
  MinisignVerifier(MinisignPublicKey key, MinisignSignature sig);
  void update(std::span<const std::uint8_t> bytes);
  Result<void> finish();

 private:
  crypto_generichash_state hash_{};  // first: it is the member with the widest alignment
  MinisignPublicKey key_;
  MinisignSignature sig_;
  std::vector<std::uint8_t> whole_;  // legacy form only: Ed25519 needs the whole message
};

}  // namespace pelmoran::updater
