/*
 * Tests how CpsSecurityContext decrypts encrypted envelopes and verifies signed ones. Encrypted
 * and Signed build the envelopes from raw strings, and Decrypt puts the plaintext into the
 * envelope's own payload, where PayloadOf reads it back. Decryption has three outcomes to keep
 * apart: true, false for an unusable key block or an empty plaintext, and a Crypto++ exception for
 * a bad ciphertext. Verification just answers true or false, and needs a public key that could be
 * decoded when the context was built.
 */
#include "serialization/cps_security_context.h"

#include <gtest/gtest.h>

#include <cryptopp/cryptlib.h>

#include <string>

#include "tests/serialization/envelope_test_util.h"
#include "tests/serialization/stream_test_util.h"

namespace {

using sertest::Hex;

const std::string kContextKey = "0123456789abcdefQ";  // 17 bytes

// An absent payload and a present but empty one both give "", so a test that cares about the
// difference must ask IsPresent() itself.
std::string PayloadOf(const SecurityCppSerializable& envelope) {
  if (!envelope.payload.IsPresent()) return "";
  return std::string(reinterpret_cast<const char*>(envelope.payload.data.get()), static_cast<std::size_t>(envelope.payload.length));
}

EncryptedCppSerializable Encrypted(const std::string& cipher, const std::string& keyBlock) {
  EncryptedCppSerializable envelope;
  envelope.payload.Assign(cipher.data(), static_cast<LONG>(cipher.size()));
  envelope.keyBlock.Assign(keyBlock.data(), static_cast<LONG>(keyBlock.size()));
  return envelope;
}

SignedCppSerializable Signed(const std::string& payload, const std::string& signature) {
  SignedCppSerializable envelope;
  envelope.payload.Assign(payload.data(), static_cast<LONG>(payload.size()));
  envelope.signature.Assign(signature.data(), static_cast<LONG>(signature.size()));
  return envelope;
}

// OpenSSL encrypts with all 17 key bytes; we must find those bytes in the key block and decrypt.
TEST(CpsSecurityContext, DecryptsWhatOpenSslEncryptsWithTheHiddenSeventeenByteKey) {
  // Byte 3 of the key block holds pointer, the position of the byte that holds offset, and the key
  // starts at offset. The places put that byte both before and after the key.
  struct Case {
    int pointer;
    int offset;
  } places[] = {{4, 5}, {100, 110} /* the key ends with the block */, {126, 20}, {50, 60}};
  // The lengths sit around Blowfish's 8-byte block: 7 leaves room for one padding byte, 8 needs a
  // whole extra block of padding, and 9 spills into a second block.
  const std::string plains[] = {"a", std::string("1234567"), "12345678", "123456789", std::string(100, '\x7b')};
  CpsSecurityContext context("");  // decryption needs no public key
  for (const auto& place : places) {
    for (const auto& plain : plains) {
      SCOPED_TRACE(std::to_string(place.pointer) + "/" + std::to_string(place.offset) + " " + Hex(plain));
      // Decrypt overwrites the payload, so each round needs a fresh envelope.
      auto envelope = Encrypted(sertest::BlowfishEncrypt(kContextKey, plain), sertest::MakeKeyBlock(kContextKey, place.pointer, place.offset));
      ASSERT_TRUE(context.Decrypt(envelope));
      EXPECT_EQ(Hex(PayloadOf(envelope)), Hex(plain));
    }
  }
  // The 17th byte counts: a key cut to 16 bytes, as OpenSSL's command line would use, gives
  // another ciphertext.
  EXPECT_NE(sertest::BlowfishEncrypt(kContextKey, "12345678"), sertest::BlowfishEncrypt(kContextKey.substr(0, 16), "12345678"));
}

TEST(CpsSecurityContext, KeyBlocksTooShortForTheKeyFail) {
  CpsSecurityContext context("");
  const std::string cipher = sertest::BlowfishEncrypt(kContextKey, "plain");
  std::string pointsPastEnd = sertest::MakeKeyBlock(kContextKey, 4, 5, 30);
  // A block of 30 bytes ends at index 29, which makes 30 the first position outside it.
  pointsPastEnd[3] = 30;
  // The last two cases start from the smallest block that works, 22 bytes: offset 5 plus 17 key
  // bytes. One is cut to 21 bytes; the other has its offset byte, at position 4, set to 127.
  struct Case {
    const char* what;
    std::string keyBlock;
  } cases[] = {
      {"no key block", ""},
      {"no byte 3", "abc"},
      {"byte 3 points past the end", pointsPastEnd},
      {"the key would run past the end", sertest::MakeKeyBlock(kContextKey, 4, 5, 22).substr(0, 21)},
      {"the offset lies past the end", sertest::MakeKeyBlock(kContextKey, 4, 5, 22).replace(4, 1, 1, '\x7f')},
  };
  for (const auto& c : cases) {
    auto envelope = Encrypted(cipher, c.keyBlock);
    // The ciphertext is good in every case, so the false result comes from the key block alone.
    EXPECT_FALSE(context.Decrypt(envelope)) << c.what;
  }
  // Exactly long enough.
  auto envelope = Encrypted(cipher, sertest::MakeKeyBlock(kContextKey, 4, 5, 22));
  EXPECT_TRUE(context.Decrypt(envelope));
  EXPECT_EQ(PayloadOf(envelope), "plain");
}

TEST(CpsSecurityContext, CipherErrorsAndEmptyPlaintext) {
  CpsSecurityContext context("");
  const std::string keyBlock = sertest::MakeKeyBlock(kContextKey, 4, 5);
  // The padding block decrypts to zero bytes of text. That counts as failure and leaves the
  // payload absent, but does not throw.
  auto empty = Encrypted(sertest::BlowfishEncrypt(kContextKey, ""), keyBlock);  // one block of padding
  EXPECT_FALSE(context.Decrypt(empty));
  EXPECT_FALSE(empty.payload.IsPresent());

  // Passing false to BlowfishEncrypt leaves out the padding, so the end of the 8-byte plaintext is
  // itself read as padding. Its last byte must be 1 to 8 and be repeated that many times: 01 02
  // fails because a final 2 asks for two bytes of 2.
  struct Case {
    const char* what;
    std::string cipher;
  } raising[] = {
      {"not a multiple of 8", sertest::BlowfishEncrypt(kContextKey, "12345678").substr(0, 7)},
      {"no ciphertext", ""},
      {"padding byte 0", sertest::BlowfishEncrypt(kContextKey, std::string("1234567\0", 8), false)},
      {"padding byte 9", sertest::BlowfishEncrypt(kContextKey, "1234567\x09", false)},
      {"padding bytes that differ", sertest::BlowfishEncrypt(kContextKey, "123456\x01\x02", false)},
  };
  for (const auto& c : raising) {
    auto envelope = Encrypted(c.cipher, keyBlock);
    EXPECT_THROW((void)context.Decrypt(envelope), CryptoPP::Exception) << c.what;
  }
}

TEST(CpsSecurityContext, VerifiesSignaturesOfTheTestKey) {
  CpsSecurityContext context(sertest::TestPublicKeyText());
  // Without a verifier every Verify call answers false, and the negative cases below would pass
  // for the wrong reason.
  ASSERT_TRUE(context.HasVerifier());
  const std::string payload = "\x42 a payload, compressed or not";
  const std::string signature = sertest::SignWithTestKey(payload);
  // 2048 bits are 256 bytes, and a signature must have exactly that length; the cases try 255 and
  // 257.
  ASSERT_EQ(signature.size(), 256u);  // a 2048-bit modulus
  std::string flipped = signature;
  flipped[100] ^= 0x01;
  struct Case {
    const char* what;
    std::string payload;
    std::string signature;
    bool valid;
  } cases[] = {
      {"good", payload, signature, true},
      {"one byte shorter than the modulus", payload, signature.substr(0, 255), false},
      {"one byte longer", payload, signature + '\0', false},
      {"one bit flipped", payload, flipped, false},
      {"another payload", payload + "!", signature, false},
      {"no signature", payload, "", false},
      {"an empty payload, signed", "", sertest::SignWithTestKey(""), true},
  };
  for (const auto& c : cases) EXPECT_EQ(context.Verify(Signed(c.payload, c.signature)), c.valid) << c.what;
}

TEST(CpsSecurityContext, UndecodableKeyTextsLeaveNoVerifier) {
  const std::string good = sertest::TestPublicKeyText();
  std::string wrongTag = good;
  // The key text is hex, two characters to a byte, so index 1 is the low digit of the first byte.
  wrongTag[1] = '1';  // the outer SEQUENCE tag 0x30 becomes 0x31
  // The cut text keeps 40 characters, the first 20 bytes of the key, so the structure it opens is
  // incomplete.
  const std::string cases[] = {"", "not hex at all", good.substr(0, 40), wrongTag};
  for (const auto& text : cases) {
    CpsSecurityContext context(text);
    EXPECT_FALSE(context.HasVerifier()) << text;
    const std::string payload = "x";
    // The signature matches the payload, so the refusal is due to the missing verifier. Building a
    // context from a bad key text does not throw; callers learn of it through HasVerifier.
    EXPECT_FALSE(context.Verify(Signed(payload, sertest::SignWithTestKey(payload)))) << text;
  }
  // Lower-case hex and a trailing line end are fine.
  std::string lower;
  for (char c : good) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(CpsSecurityContext(lower + "\n").HasVerifier());
}

}  // namespace
