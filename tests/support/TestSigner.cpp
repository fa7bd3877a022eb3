/*
 * Makes a fresh Ed25519 key pair and a random key id for a signer, and writes its public key and
 * signatures as minisign's text files. The key line and the first signature line hold a two-letter
 * algorithm tag, the eight id bytes and then the key or signature, in Base64. The id shared by
 * both ties a signature to its key.
 */
#include "tests/support/TestSigner.h"

#include <sodium.h>

#include <cstdio>
#include <vector>

namespace {

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes the terminating NUL, which must not end up inside the text.
  text.resize(text.size() - 1);
  return text;
}

}  // namespace

TestSigner::TestSigner() {
  if (sodium_init() < 0) std::abort();
  crypto_sign_keypair(public_.data(), secret_.data());
  randombytes_buf(id_.data(), id_.size());
}

std::string TestSigner::KeyId() const {
  char text[17];
  // The id is a little-endian number, so its last byte is printed first: 2A 01 followed by six
  // zero bytes gives 000000000000012A, then 12A.
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X%02X%02X", id_[7], id_[6], id_[5],
                id_[4], id_[3], id_[2], id_[1], id_[0]);
  // minisign prints the number without leading zeros.
  const std::string id = text;
  const std::size_t first = id.find_first_not_of('0');
  return first == std::string::npos ? "0" : id.substr(first);
}

std::string TestSigner::PublicKeyFile() const {
  std::vector<std::uint8_t> raw = {'E', 'd'};
  raw.insert(raw.end(), id_.begin(), id_.end());
  raw.insert(raw.end(), public_.begin(), public_.end());
  return "untrusted comment: minisign public key " + KeyId() + "\n" + Base64(raw) + "\n";
}

std::string TestSigner::SignatureFile(const std::string& message, const std::string& comment,
                                      bool legacy) const {
  std::vector<std::uint8_t> verified(message.begin(), message.end());
  if (!legacy) {
    // The prehashed form signs the 64-byte BLAKE2b digest in place of the message.
    std::vector<std::uint8_t> digest(crypto_generichash_BYTES_MAX);
    crypto_generichash(digest.data(), digest.size(), verified.data(), verified.size(), nullptr, 0);
    verified = digest;
  }
  std::vector<std::uint8_t> signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, verified.data(), verified.size(), secret_.data());
  std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
  line.insert(line.end(), id_.begin(), id_.end());
  line.insert(line.end(), signature.begin(), signature.end());
  std::vector<std::uint8_t> commented = signature;
  // The second signature covers the first one plus the trusted comment, which binds that comment
  // to this message.
  commented.insert(commented.end(), comment.begin(), comment.end());
  std::vector<std::uint8_t> global(crypto_sign_BYTES);
  crypto_sign_detached(global.data(), nullptr, commented.data(), commented.size(), secret_.data());
  return "untrusted comment: signature from minisign secret key\n" + Base64(line) +
         "\ntrusted comment: " + comment + "\n" + Base64(global) + "\n";
}
