#pragma once

#include <array>
#include <cstdint>
#include <string>

// Signs as minisign -S does, with libsodium, for the tests that run where Debian's minisign
// cannot (the Windows build's, under Wine). A job test on Linux holds it to minisign -V.
class TestSigner {
 public:
  TestSigner();
  // The .pub file minisign would write for this key.
  std::string PublicKeyFile() const;
  // The .minisig file of `message`; `legacy`: minisign's "Ed" signature over the message
  // itself, otherwise the prehashed "ED".
  std::string SignatureFile(const std::string& message, const std::string& comment,
                            bool legacy) const;
  // The key id as minisign prints it.
  std::string KeyId() const;

 private:
  std::array<std::uint8_t, 8> id_{};
  std::array<std::uint8_t, 32> public_{};
  std::array<std::uint8_t, 64> secret_{};
};
