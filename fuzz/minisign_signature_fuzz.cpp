// Update signatures as the release manifest carries them (base64 of the signature file), the
// signature file itself, and public-key files; each signature that parses is checked against a
// fixed key and message the way an install checks a download.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "updater/minisign.h"

using namespace pelmoran;
using namespace pelmoran::updater;

namespace {

// A throw-away key pair made for the seed corpus; the seeds hold signatures of kMessage by it.
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 829F4773E209C01\n"
    "RWQBnCA+d/QpCEgUzxci/8/6tYdc6XKgXiUxxKhFLOk1O9Hp2QSfLG3u\n";
constexpr std::string_view kMessage = "pelmoran fuzz message\n";

void check(const MinisignPublicKey& key, const MinisignSignature& signature) {
  (void)verify_minisign_header(key, signature);
  MinisignVerifier verifier(key, signature);
  verifier.update(std::span(reinterpret_cast<const std::uint8_t*>(kMessage.data()), kMessage.size()));
  (void)verifier.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MinisignPublicKey key = parse_minisign_public_key(kPublicKey).value();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto signature = parse_minisign_signature(text); signature.ok()) check(key, *signature);
  if (auto decoded = decode_base64_text(text); decoded.ok())
    if (auto signature = parse_minisign_signature(*decoded); signature.ok()) check(key, *signature);
  if (auto other_key = parse_minisign_public_key(text); other_key.ok()) {
    static const MinisignSignature seed_signature =
        parse_minisign_signature(
            "untrusted comment: signature from minisign secret key\n"
            "RUQBnCA+d/QpCM+QKloOo3x2tXMwthU064ecn7iAPPB3giT4EhVVi9Ya2eW4IfPUzGgZnGiPaCa1VOwkz0/2Y3NDErzNVNN+rQU=\n"
            "trusted comment: timestamp:1765000000 file:message version:0.2.0\n"
            "vQcWOpfEfnFX+vS1mbwjf+YEDyh7epmimT6sqMhxQLVgmSqSz2KvIOttjptqUn+ceb9fuX/8U3qDsZqmV8MODA==\n")
            .value();
    check(*other_key, seed_signature);
  }
  return 0;
}
