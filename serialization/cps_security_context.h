// The checks behind signed and encrypted envelopes: an RSA signature verifier (PKCS #1 v1.5,
// SHA-1) built from the servers' public key, and the Blowfish decryption whose key travels in
// each encrypted envelope. Backed by Crypto++.
#pragma once

#include <memory>
#include <string>

#include "serialization/envelope_messages.h"

class CpsSecurityContext {
public:
  // keyText: the hexadecimal text of the DER SubjectPublicKeyInfo of an RSA public key. A text
  // that does not decode leaves the context without a verifier: every signature then fails, but
  // decryption still works.
  explicit CpsSecurityContext(const std::string& keyText);
  ~CpsSecurityContext();
  CpsSecurityContext(const CpsSecurityContext&) = delete;
  CpsSecurityContext& operator=(const CpsSecurityContext&) = delete;

  bool HasVerifier() const { return m_verifier != nullptr; }

  // The signature over the payload bytes as they stand (compressed or not). False without a
  // verifier and for a signature whose length is not the modulus length.
  [[nodiscard]] bool Verify(const SignedCppSerializable& envelope) const;

  // Replaces the payload with the plaintext; false when the key block is too short to hold the
  // key or the plaintext is empty. A ciphertext whose length is not a multiple of 8 or whose
  // padding is wrong raises the cipher's error (a CryptoPP::Exception).
  [[nodiscard]] bool Decrypt(EncryptedCppSerializable& envelope) const;

  // Bytes of the Blowfish key taken from the key block.
  static constexpr LONG kKeyLength = 17;

private:
  struct Verifier;
  std::unique_ptr<Verifier> m_verifier;
};
