/*
 * Reads minisign key and signature files and verifies a message with libsodium. Both readers split
 * the text into lines, decode a base64 record of fixed size and cut it by offset: two bytes of
 * algorithm, eight of key id, then the key or the signature. VerifyMinisign takes their results
 * and makes two checks, one over the message and one that ties the trusted comment to the first
 * signature.
 */
#include "services/job/Minisign.h"

#include <sodium.h>

#include <cstdio>
#include <vector>

namespace {

constexpr std::string_view UntrustedPrefix = "untrusted comment: ";
constexpr std::string_view TrustedPrefix = "trusted comment: ";

// The file's lines, each without its line end (LF or CR LF, as minisign trims them).
std::vector<std::string_view> LinesOf(std::string_view file) {
  // The views point into `file`, so its text must outlive them. "a\r\nb\n" gives "a" and "b": a
  // final line end adds no empty line.
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

bool SodiumReady() {
  // sodium_init returns 1 when the library was already started, hence the >= 0. The static keeps
  // the first result for later calls.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Exactly `size` bytes from one line of standard base64, or false.
bool DecodeBase64(std::string_view text, std::uint8_t* out, std::size_t size) {
  std::size_t decoded = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at a foreign character without failing, so both the
  // end and the size are tested: trailing text or a short record is refused.
  return SodiumReady() &&
         sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, &end,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         end == text.data() + text.size() && decoded == size;
}

}  // namespace

std::string KeyIdText(const MinisignKeyId& id) {
  std::uint64_t number = 0;
  // Runs from the last byte to the first: an id of 01 02 and six zero bytes becomes 0x201 and
  // prints as "201", without leading zeros. The buffer fits 16 digits and the terminator.
  for (std::size_t i = id.size(); i-- > 0;) number = number << 8 | id[i];
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(number));
  return text;
}

Result<MinisignKey> ReadMinisignKey(std::string_view file) {
  const std::vector<std::string_view> lines = LinesOf(file);
  // The algorithm, the key id and the key.
  std::array<std::uint8_t, 2 + 8 + 32> raw{};
  if (lines.size() < 2 || !DecodeBase64(lines[1], raw.data(), raw.size())) {
    return Refused("not a minisign public key");
  }
  if (raw[0] != 'E' || raw[1] != 'd') return Refused("a public key of an unknown algorithm");
  MinisignKey key;
  std::copy(raw.begin() + 2, raw.begin() + 10, key.id.begin());
  std::copy(raw.begin() + 10, raw.end(), key.key.begin());
  return key;
}

Result<MinisignSignature> ReadMinisignSignature(std::string_view file) {
  const std::vector<std::string_view> lines = LinesOf(file);
  if (lines.empty() || !lines[0].starts_with(UntrustedPrefix)) {
    return Refused("the signature's first line is not an untrusted comment");
  }
  // The algorithm, the key id and the signature.
  std::array<std::uint8_t, 2 + 8 + 64> raw{};
  if (lines.size() < 2 || !DecodeBase64(lines[1], raw.data(), raw.size())) {
    return Refused("the signature's second line is no minisign signature");
  }
  MinisignSignature signature;
  if (raw[0] == 'E' && raw[1] == 'D') {
    signature.prehashed = true;
  } else if (raw[0] == 'E' && raw[1] == 'd') {
    signature.prehashed = false;
  } else {
    return Refused("a signature of an unknown algorithm");
  }
  std::copy(raw.begin() + 2, raw.begin() + 10, signature.keyId.begin());
  std::copy(raw.begin() + 10, raw.end(), signature.signature.begin());
  if (lines.size() < 3 || !lines[2].starts_with(TrustedPrefix)) {
    return Refused("the signature has no trusted comment");
  }
  signature.trustedComment = lines[2].substr(TrustedPrefix.size());
  // This line is the bare 64 signature bytes, with no algorithm or key id in front.
  if (lines.size() < 4 ||
      !DecodeBase64(lines[3], signature.globalSignature.data(), signature.globalSignature.size())) {
    return Refused("the signature's trusted comment is not signed");
  }
  return signature;
}

MinisignVerdict VerifyMinisign(const MinisignSignature& signature, const MinisignKey& key,
                               std::span<const std::uint8_t> message) {
  if (!SodiumReady()) return MinisignVerdict::Unavailable;
  // Compared before any verification, so that a wrong key is told apart from a changed message.
  if (signature.keyId != key.id) return MinisignVerdict::OtherKey;
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> verified = message;
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    // From here `verified` is a view of `digest`, which must stay alive until the check below is
    // done.
    verified = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), verified.data(), verified.size(),
                                  key.key.data()) != 0) {
    return MinisignVerdict::OtherMessage;
  }
  // The global signature covers the 64 signature bytes followed directly by the comment's text,
  // without its prefix or line end. A comment moved from another signature therefore fails.
  std::vector<std::uint8_t> commented(signature.signature.begin(), signature.signature.end());
  commented.insert(commented.end(), signature.trustedComment.begin(),
                   signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.globalSignature.data(), commented.data(),
                                  commented.size(), key.key.data()) != 0) {
    return MinisignVerdict::CommentChanged;
  }
  return MinisignVerdict::Good;
}
