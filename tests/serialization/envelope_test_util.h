// Builds envelopes the way a resource server does, with OpenSSL's libcrypto rather than the
// Crypto++ code under test: RSA signatures (PKCS #1 v1.5, SHA-1) with the test key pair of
// tests/fixtures/keys, and Blowfish in ECB mode with PKCS #5 padding and a key of any length.
// Envelope records are spelled out byte by byte, not written by our writer.
#pragma once

// Blowfish is only in the low-level interface, which OpenSSL 3 marks deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/test_support.h"

namespace sertest {

// The hexadecimal DER SubjectPublicKeyInfo of the test key, as the servers' key text.
inline std::string TestPublicKeyText() {
  std::string text = vektest::ReadFile(vektest::FixturePath("keys/test_public_spki.hex"));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The signature of the message under the PEM private key at `path`.
inline std::string SignWithKey(const std::string& message, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) throw std::runtime_error("no private key at " + path);
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                     &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data, message.size()) != 1)
    throw std::runtime_error("OpenSSL cannot sign");
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                     message.size()) != 1)
    throw std::runtime_error("OpenSSL cannot sign");
  signature.resize(length);
  return signature;
}

// The signature of the message under the test private key.
inline std::string SignWithTestKey(const std::string& message) {
  return SignWithKey(message, vektest::FixturePath("keys/test_private.pem").string());
}

// Blowfish ECB under the whole key (OpenSSL's command line would cut it to 16 bytes). Without
// padding the plain text must be a whole number of blocks.
inline std::string BlowfishEncrypt(const std::string& key, std::string plain, bool pad = true) {
  if (pad) plain.append(8 - plain.size() % 8, static_cast<char>(8 - plain.size() % 8));
  BF_KEY schedule;
  BF_set_key(&schedule, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  std::string cipher(plain.size(), '\0');
  for (std::size_t i = 0; i + 8 <= plain.size(); i += 8)
    BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(plain.data() + i),
                   reinterpret_cast<unsigned char*>(cipher.data() + i), &schedule, BF_ENCRYPT);
  return cipher;
}

// A key block of `size` bytes that hides the 17-byte key at `offset`: byte 3 holds `pointer`,
// and the byte at `pointer` holds `offset`. The other bytes are noise.
inline std::string MakeKeyBlock(const std::string& key, int pointer, int offset, int size = 127) {
  if (offset + static_cast<int>(key.size()) > size || pointer >= size) throw std::invalid_argument("key block too small");
  std::string block(static_cast<std::size_t>(size), '\0');
  for (int i = 0; i < size; ++i) block[static_cast<std::size_t>(i)] = static_cast<char>(i * 37 + 11);
  block.replace(static_cast<std::size_t>(offset), key.size(), key);
  block[3] = static_cast<char>(pointer);
  block[static_cast<std::size_t>(pointer)] = static_cast<char>(offset);
  return block;
}

inline std::string Int32Le(long value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<unsigned long>(value) >> (8 * i)) & 0xFF);
  return out;
}

inline std::string PresentBlock(const std::string& bytes) { return "z" + Int32Le(static_cast<long>(bytes.size())) + bytes; }

// An envelope record: its tag, the base record (tag 0x38, state, original length, payload) and,
// for signed and encrypted envelopes, the signature or key block.
inline std::string EnvelopeRecord(char tag, const std::string& payload, int state = 0, long originalLength = 0,
                                  const std::string* extra = nullptr) {
  std::string out;
  out += tag;
  out += '\x38';
  out += static_cast<char>(state);
  out += Int32Le(originalLength);
  out += PresentBlock(payload);
  if (extra) out += PresentBlock(*extra);
  return out;
}

inline std::string RawEnvelope(const std::string& payload, int state = 0, long originalLength = 0) {
  return EnvelopeRecord('\x40', payload, state, originalLength);
}

inline std::string SignedEnvelope(const std::string& payload, const std::string& signature) {
  return EnvelopeRecord('\x35', payload, 0, 0, &signature);
}

// Encrypts the inner bytes under the key that the key block hides.
inline std::string EncryptedEnvelope(const std::string& inner, const std::string& key, const std::string& keyBlock) {
  return EnvelopeRecord('\x37', BlowfishEncrypt(key, inner), 0, 0, &keyBlock);
}

}  // namespace sertest
