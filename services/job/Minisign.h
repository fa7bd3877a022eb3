#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/result/Result.h"

// minisign's public keys and signatures, read and verified as `minisign -V` does.

using MinisignKeyId = std::array<std::uint8_t, 8>;

// The key id as minisign prints it: the 8 bytes as one little-endian number, in capital hex.
std::string KeyIdText(const MinisignKeyId& id);

// A public key: a .pub file's second line.
struct MinisignKey {
  MinisignKeyId id{};
  std::array<std::uint8_t, 32> key{};
};

// A .minisig file: the signature line, the trusted comment and its global signature.
struct MinisignSignature {
  // "ED": the signature is over the BLAKE2b-512 of the message; "Ed" (legacy): the message.
  bool prehashed = true;
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  // The text after "trusted comment: ", its line end left off.
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};
};

Result<MinisignKey> ReadMinisignKey(std::string_view file);
Result<MinisignSignature> ReadMinisignSignature(std::string_view file);

// What `minisign -V` finds of `signature` by `key` over `message`.
enum class MinisignVerdict {
  Good,
  // The signature was made by another key.
  OtherKey,
  // It is not over this message: the message was changed, or it is another's signature.
  OtherMessage,
  // The trusted comment is not the one that was signed.
  CommentChanged,
  // libsodium could not be started.
  Unavailable,
};
MinisignVerdict VerifyMinisign(const MinisignSignature& signature, const MinisignKey& key,
                               std::span<const std::uint8_t> message);
