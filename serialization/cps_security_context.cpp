/*
 * Checks RSA signatures over envelope payloads and decrypts Blowfish payloads in place. The
 * constructor decodes the key text once into m_verifier, which Verify needs and Decrypt does not
 * use. BytesOf and LengthOf turn an optional block into the address and size that Crypto++
 * expects.
 */
#include "serialization/cps_security_context.h"

// Crypto++'s own singletons use a fence that the thread sanitizer cannot model; nothing of ours.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include <cryptopp/blowfish.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

struct CpsSecurityContext::Verifier {
  CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier rsa;
};

namespace {

// Crypto++ is handed a real address even for an empty block.
const BYTE* BytesOf(const CpsByteBlock& block) {
  // Static, so the address stays valid after the function returns.
  static const BYTE kNone = 0;
  return block.IsPresent() && block.length > 0 ? block.data.get() : &kNone;
}

std::size_t LengthOf(const CpsByteBlock& block) {
  // Uses the same condition as BytesOf so that address and size agree; a negative length becomes 0
  // instead of a huge size_t.
  return block.IsPresent() && block.length > 0 ? static_cast<std::size_t>(block.length) : 0;
}

}  // namespace

CpsSecurityContext::CpsSecurityContext(const std::string& keyText) {
  std::string der;
  // Passing true pumps the whole text inside the constructor, so der is complete on the next line.
  // The filter chain owns the decoder and sink created with new.
  CryptoPP::StringSource hex(keyText, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
  auto verifier = std::make_unique<Verifier>();
  try {
    CryptoPP::StringSource source(der, true);
    verifier->rsa.AccessKey().Load(source);
  } catch (const CryptoPP::BERDecodeErr&) {
    return;
  }
  // Set only after the key has loaded, so a non-null verifier always holds a decoded key.
  m_verifier = std::move(verifier);
}

// Defined here because unique_ptr needs the complete Verifier type to destroy it.
CpsSecurityContext::~CpsSecurityContext() = default;

bool CpsSecurityContext::Verify(const SignedCppSerializable& envelope) const {
  if (!m_verifier) return false;
  const std::size_t signatureLength = LengthOf(envelope.signature);
  // The signature must be as long as the modulus: 256 bytes for a 2048-bit key.
  if (signatureLength != m_verifier->rsa.SignatureLength()) return false;
  return m_verifier->rsa.VerifyMessage(BytesOf(envelope.payload), LengthOf(envelope.payload),
                                       BytesOf(envelope.signature), signatureLength);
}

bool CpsSecurityContext::Decrypt(EncryptedCppSerializable& envelope) const {
  // The key block hides the key: its byte 3 names the position of a byte that gives the key's
  // offset.
  const CpsByteBlock& block = envelope.keyBlock;
  const std::size_t blockLength = LengthOf(block);
  // Byte 3 must exist before it can be read.
  if (blockLength < 4) return false;
  const std::size_t pointer = block.data[3];
  if (pointer >= blockLength) return false;
  const std::size_t offset = block.data[pointer];
  // Example: if byte 3 is 10 and byte 10 is 20, the key is bytes 20 to 36, so the block needs at
  // least 37 bytes.
  if (offset + kKeyLength > blockLength) return false;

  CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Decryption cipher(block.data.get() + offset, kKeyLength);
  std::string plain;
  // The temporary source runs the whole decryption in its constructor, while cipher, which the
  // filter refers to, is still alive. If it throws, the envelope's payload is unchanged.
  CryptoPP::StringSource(BytesOf(envelope.payload), LengthOf(envelope.payload), true,
                         new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(plain),
                                                                  CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
  // Only the payload changes; state still tells whether the plaintext is compressed.
  envelope.SetPayload(plain.data(), static_cast<LONG>(plain.size()));
  return !plain.empty();
}
