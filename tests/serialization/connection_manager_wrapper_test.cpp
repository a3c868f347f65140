/*
 * Builds raw, signed and encrypted envelopes, nested as byte strings from the inside out, and
 * checks what unwrapping makes of them: an object, null or an exception. Table tests pass their
 * inputs through Unwrap, which turns the outcome into a string that can be compared. ReadSecure
 * lets errors out and raises when a demanded layer was not met, while the front functions, tried
 * through FromBytes, give null for both. A wrapper needs SetPublicKey before it can open signed or
 * encrypted layers. Two tests share a wrapper between threads.
 */
#include "serialization/connection_manager_wrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cryptopp/cryptlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/text/convert.h"
#include "serialization/buffer_socket.h"
#include "serialization/cps_writer.h"
#include "serialization/resource_messages.h"
#include "tests/serialization/allocation_probe.h"
#include "tests/serialization/envelope_test_util.h"
#include "tests/serialization/stream_test_util.h"
#include "tests/serialization/wrapper_test_util.h"

namespace {

using sertest::Bytes;
using sertest::Hex;

const std::string kKey = "Seventeen bytes!!";
// Built from kKey, so it must stay below it: globals of one source file are initialised in the
// order of their definitions.
const std::string kKeyBlock = sertest::MakeKeyBlock(kKey, 40, 90);

using sertest::FromBytes;
using sertest::Plain;
using sertest::Wrapped;

// What ReadSecure makes of the bytes: the class of the object, "null", or the text of what it
// raised.
std::string Unwrap(ConnectionManagerWrapper& wrapper, const std::string& bytes, CpsSecurityFlags demanded) {
  BufferSocket s;
  sertest::Fill(s, bytes);
  try {
    auto object = wrapper.ReadSecure(&s, demanded);
    // typeid of the dereferenced object gives its dynamic class, so the result can be compared
    // with Named of a sample of the expected class.
    return object ? typeid(*object).name() : "null";
  } catch (const InsufficientSecurityException& e) {
    // Missing layers get a prefix of their own, which keeps a refusal apart from an error raised
    // while the bytes were decoded.
    return std::string("insufficient ") + e.what();
  } catch (const std::exception& e) {
    return std::string("raised ") + e.what();
  }
}

std::string Named(const CppSerializable& object) { return typeid(object).name(); }

ResourceReplyCPS SampleReply() {
  ResourceReplyCPS reply;
  reply.cacheSet = 3;
  reply.language = 2;
  reply.entryTypes = std::vector<LONG>{5, 6};
  reply.checkpointTime = 1'700'000'000'000;
  reply.replyFlags = ResourceReplyCPS::kReplyValid;
  return reply;
}

class ConnectionManagerWrapperWithKey : public ::testing::Test {
protected:
  // Tests on this fixture start with a usable key. Those written with plain TEST make their own
  // wrapper, which has no key until they set one.
  void SetUp() override { wrapper.SetPublicKey(sertest::TestPublicKeyText()); }
  ConnectionManagerWrapper wrapper;
};

TEST(ConnectionManagerWrapper, NothingToWrapGivesNothing) {
  // A marker that is not null and is not dereferenced; it shows that a call with nothing to wrap
  // leaves the output pointer alone.
  BYTE* bytes = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(CpsObjectToBytes(nullptr, &bytes, true), 0u);
  EXPECT_EQ(bytes, reinterpret_cast<BYTE*>(1));
  IdentifiedCPS id;
  EXPECT_EQ(CpsObjectToBytes(&id, nullptr, true), 0u);
  EXPECT_EQ(ConnectionManagerWrapper().WrapRaw(nullptr, true), nullptr);
  EXPECT_EQ(FromBytes("", 0), nullptr);
  EXPECT_EQ(CpsBytesToObject(nullptr, 5, nullptr, 0), nullptr);
}

TEST(ConnectionManagerWrapper, InflationIsCheckedBeforeAndAfter) {
  ConnectionManagerWrapper wrapper;
  // Each record is a tag and four bytes, so the inflated length is 10. Reading stops after the
  // first record.
  const std::string ten = Bytes("64 01 00 00 00 64 02 00 00 00");  // two IdentifiedCPS records
  // Made with python3: zlib.compress(bytes.fromhex("64 01 00 00 00 64 02 00 00 00"), 9).
  const std::string deflated = Bytes("78 da 4b 61 64 60 60 48 61 02 12 00 05 f7 00 cc");
  const std::string identified = Named(IdentifiedCPS());
  // `originalLength` is what the envelope announces, which may differ from what the payload
  // inflates to. Only an exact match gives an object: 10 passes, 9 and 11 give null.
  struct Case {
    const char* what;
    int state;
    long originalLength;
    std::string result;
  } cases[] = {
      {"compressed by Python's zlib", 2, 10, identified},
      {"any state but 0 means compressed", 1, 10, identified},
      {"inflates to 10, announced 11", 2, 11, "null"},
      {"inflates to 10, announced 9", 2, 9, "null"},
      {"negative length", 2, -1, "null"},
      {"above the in-memory stream's capacity", 2, BufferSocket::kCapacity + 1L, "null"},
      {"the largest int32", 2, 0x7fffffff, "null"},
      {"stored as it is", 0, 999, "null"},  // the compressed bytes are no record
  };
  for (const auto& c : cases) {
    // The probe keeps a maximum, so without a reset one case would spoil the next. An announced
    // 0x7fffffff would mean about 2 GiB if it were reserved before the check, against a limit of 1
    // MiB.
    sertest::ResetLargestAllocation();
    EXPECT_EQ(Unwrap(wrapper, sertest::RawEnvelope(deflated, c.state, c.originalLength), 0), c.result) << c.what;
    EXPECT_LT(sertest::LargestAllocation(), sertest::kLargeAllocation) << c.what;
  }
  // A payload that is no zlib stream ends as null and not as an exception.
  EXPECT_EQ(Unwrap(wrapper, sertest::RawEnvelope("not zlib", 2, 10), 0), "null");
}

TEST_F(ConnectionManagerWrapperWithKey, SignedEnvelopes) {
  const ResourceReplyCPS reply = SampleReply();
  const std::string raw = Wrapped(reply, true);
  // The signature covers the whole raw envelope, header included, and not just the object inside.
  const std::string signature = sertest::SignWithTestKey(raw);
  std::string wrong = signature;
  // Flipping one bit keeps the length, so this signature is wrong by value alone, unlike the
  // shortened ones.
  wrong[0] ^= 0x40;
  const std::string replyName = Named(reply);
  // A signature that fails gives null even when nothing is demanded. It still counts as a layer
  // met, so with both layers demanded the message names encryption only.
  struct Case {
    const char* what;
    std::string signature;
    CpsSecurityFlags demanded;
    std::string result;
  } cases[] = {
      {"valid", signature, CpsSecuritySigned, replyName},
      {"valid, nothing demanded", signature, 0, replyName},
      {"one byte shorter than the modulus", signature.substr(1), 0, "null"},
      {"one byte shorter, signed demanded", signature.substr(1), CpsSecuritySigned, "null"},
      {"wrong", wrong, 0, "null"},
      {"wrong, signed demanded: the layer was seen", wrong, CpsSecuritySigned, "null"},
      {"wrong, encryption demanded too", wrong, CpsSecuritySigned | CpsSecurityEncrypted,
       "insufficient :( not encrypted):"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Unwrap(wrapper, sertest::SignedEnvelope(raw, c.signature), c.demanded), c.result) << c.what;
  }
}

TEST(ConnectionManagerWrapper, EncryptedSignedCompressedReplyThroughTheFrontFunctions) {
  // The front functions take no wrapper, so their key has to be set here before FromBytes can open
  // the signed layer.
  CpsSetPublicKey(plat::Utf8ToWide(sertest::TestPublicKeyText()));
  const ResourceReplyCPS reply = SampleReply();
  const std::string raw = Wrapped(reply, true);
  const std::string signedBytes = sertest::SignedEnvelope(raw, sertest::SignWithTestKey(raw));
  ASSERT_EQ(kKeyBlock.size(), 127u);
  // Encryption goes on last and therefore comes off first when reading; the signature inside is
  // checked on the decrypted bytes.
  const std::string wire = sertest::EncryptedEnvelope(signedBytes, kKey, kKeyBlock);
  EXPECT_EQ(wire[0], '7');

  EXPECT_EQ(CpsEnvelopeSize(reinterpret_cast<const BYTE*>(wire.data()), static_cast<unsigned>(wire.size())), wire.size());
  unsigned consumed = 0;
  // The extra text must not be counted: `consumed` stops at the end of the envelope.
  auto object = FromBytes(wire + "trailing", CpsSecuritySigned | CpsSecurityEncrypted, &consumed);
  ASSERT_NE(dynamic_cast<ResourceReplyCPS*>(object.get()), nullptr);
  EXPECT_EQ(Plain(*object), Plain(reply));
  EXPECT_EQ(consumed, wire.size());

  // The same reply in a raw envelope is refused when both layers are demanded.
  ConnectionManagerWrapper wrapper;
  // With both layers missing, the two parts of the message follow each other, the signature first.
  EXPECT_EQ(Unwrap(wrapper, raw, CpsSecuritySigned | CpsSecurityEncrypted), "insufficient :( not signed)::( not encrypted):");
  BufferSocket s;
  sertest::Fill(s, raw);
  try {
    (void)wrapper.ReadSecure(&s, CpsSecuritySigned | CpsSecurityEncrypted);
    ADD_FAILURE() << "raw envelope accepted";
  } catch (const InsufficientSecurityException& e) {
    EXPECT_TRUE(e.notSigned);
    EXPECT_TRUE(e.notEncrypted);
  }
  // An arbitrary mark: where ReadSecure raises, the front function returns null and leaves the
  // count untouched.
  consumed = 7;
  EXPECT_EQ(FromBytes(raw, CpsSecuritySigned | CpsSecurityEncrypted, &consumed), nullptr);
  EXPECT_EQ(consumed, 7u);
}

TEST_F(ConnectionManagerWrapperWithKey, DemandedLayersAgainstTheLayersMet) {
  IdentifiedCPS id;
  id.contentId = 9;
  const std::string plain = Plain(id);
  const std::string raw = sertest::RawEnvelope(plain);
  // Both helpers take and return complete envelopes, so they can be nested in either order and
  // more than once.
  auto sign = [](const std::string& inner) { return sertest::SignedEnvelope(inner, sertest::SignWithTestKey(inner)); };
  auto encrypt = [](const std::string& inner) { return sertest::EncryptedEnvelope(inner, kKey, kKeyBlock); };
  // 256 bytes of value 1, which do not verify for `raw`.
  const std::string badlySigned = sertest::SignedEnvelope(raw, std::string(256, '\x01'));
  const std::string ok = Named(id);
  const std::string notSigned = "insufficient :( not signed):";
  const std::string notEncrypted = "insufficient :( not encrypted):";
  const CpsSecurityFlags both = CpsSecuritySigned | CpsSecurityEncrypted;
  // What counts is which kinds of layer were met, not their order or number: signed(encrypted)
  // passes like encrypted(signed), and signing twice does not stand in for encryption. A missing
  // layer takes precedence over a null result, so the null object gives null when nothing is
  // demanded and raises when a signature is. With both layers met, a bad signature inside
  // encryption gives null.
  struct Case {
    const char* what;
    std::string bytes;
    CpsSecurityFlags demanded;
    std::string result;
  } cases[] = {
      {"bare object", plain, 0, ok},
      {"bare object, encryption demanded", plain, CpsSecurityEncrypted, notEncrypted},
      {"raw, signature demanded", raw, CpsSecuritySigned, notSigned},
      {"signed", sign(raw), CpsSecuritySigned, ok},
      {"signed, both demanded", sign(raw), both, notEncrypted},
      {"encrypted, signature demanded", encrypt(raw), CpsSecuritySigned, notSigned},
      {"encrypted(signed)", encrypt(sign(raw)), both, ok},
      {"signed(encrypted)", sign(encrypt(raw)), both, ok},
      {"signed(signed), both demanded", sign(sign(raw)), both, notEncrypted},
      // Layers are collected as bits: two encrypted layers are no signature.
      {"encrypted(encrypted), signature demanded", encrypt(encrypt(raw)), CpsSecuritySigned, notSigned},
      {"encrypted(encrypted), both demanded", encrypt(encrypt(raw)), both, notSigned},
      {"bad signature inside encryption", encrypt(badlySigned), both, "null"},
      {"null object", Bytes("7b"), 0, "null"},
      {"null object, signature demanded", Bytes("7b"), CpsSecuritySigned, notSigned},
      {"tag of no class", Bytes("01"), 0, "null"},
      {"bare envelope base record", Bytes("38 00 00 00 00 00 7a 05 00 00 00") + plain, 0, "null"},
      {"payload holding a null object", sertest::RawEnvelope(Bytes("7b")), 0, "null"},
      {"payload bytes after the object are ignored", sertest::RawEnvelope(plain + "rest"), 0, ok},
  };
  for (const auto& c : cases) EXPECT_EQ(Unwrap(wrapper, c.bytes, c.demanded), c.result) << c.what;
}

TEST(ConnectionManagerWrapper, WithoutAKeySignedAndEncryptedLayersRaise) {
  ConnectionManagerWrapper wrapper;
  // The single byte 5e is a complete PublicKey object, as the next check shows. A raw envelope
  // around it needs no key.
  const std::string raw = sertest::RawEnvelope(Bytes("5e"));
  EXPECT_EQ(Unwrap(wrapper, raw, 0), Named(PublicKey()));
  EXPECT_EQ(Unwrap(wrapper, sertest::SignedEnvelope(raw, sertest::SignWithTestKey(raw)), 0), "raised std::exception");
  EXPECT_EQ(Unwrap(wrapper, sertest::EncryptedEnvelope(raw, kKey, kKeyBlock), 0), "raised std::exception");

  // A key text that does not decode: signatures fail, decryption still works.
  wrapper.SetPublicKey("no key");
  EXPECT_EQ(Unwrap(wrapper, sertest::SignedEnvelope(raw, sertest::SignWithTestKey(raw)), 0), "null");
  // The encrypted layer raised while no key had been set, yet it opens now. It needs SetPublicKey
  // to have been called, but not with a text that decodes.
  EXPECT_EQ(Unwrap(wrapper, sertest::EncryptedEnvelope(raw, kKey, kKeyBlock), CpsSecurityEncrypted), Named(PublicKey()));
}

TEST(ConnectionManagerWrapper, ErrorsInsideLayersPassOutOfReadSecure) {
  ConnectionManagerWrapper wrapper;
  wrapper.SetPublicKey(sertest::TestPublicKeyText());
  const std::string raw = sertest::RawEnvelope(Bytes("5e"));
  // The plaintext is one Blowfish block of eight bytes. Its last byte is read as the padding
  // count, and 9 is more than a block can hold, so decryption succeeds but the padding check
  // raises.
  const std::string badPadding = sertest::EnvelopeRecord('7', sertest::BlowfishEncrypt(kKey, "1234567\x09", false), 0, 0, &kKeyBlock);
  EXPECT_EQ(Unwrap(wrapper, badPadding, 0), "raised StreamTransformationFilter: invalid PKCS #7 block padding found");
  // Tag 64 is followed by two of the four bytes its field needs. The empty payload below lacks
  // even the tag and raises a different error.
  EXPECT_EQ(Unwrap(wrapper, sertest::RawEnvelope(Bytes("64 05 00")), 0), "raised failed to read all");
  EXPECT_EQ(Unwrap(wrapper, sertest::RawEnvelope(""), 0), "raised incorrect read length");
  // The same bytes through the front function: the exception becomes null.
  EXPECT_EQ(FromBytes(badPadding, 0), nullptr);
}

// The lock around decryption is released by a guard, so a cipher error on one thread leaves the
// wrapper usable from the next.
TEST(ConnectionManagerWrapper, AfterAnErrorInsideDecryptionAnotherThreadUnwraps) {
  // Left alive if the test fails: destroying it would wait for the lock as well.
  auto* wrapper = new ConnectionManagerWrapper();
  wrapper->SetPublicKey(sertest::TestPublicKeyText());
  const std::string badPadding =
      sertest::EnvelopeRecord('7', sertest::BlowfishEncrypt(kKey, "1234567\x09", false), 0, 0, &kKeyBlock);
  // This must fail inside decryption, where the lock is held; an input refused earlier would prove
  // nothing about its release.
  EXPECT_THAT(Unwrap(*wrapper, badPadding, 0), ::testing::StartsWith("raised "));

  const std::string raw = sertest::RawEnvelope(Bytes("5e"));
  const std::string good =
      sertest::EncryptedEnvelope(sertest::SignedEnvelope(raw, sertest::SignWithTestKey(raw)), kKey, kKeyBlock);
  // Shared between the test and the thread, so that the promise still exists if the thread is
  // detached and the test returns first.
  auto done = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = done->get_future();
  std::thread other([wrapper, done, good] { done->set_value(Unwrap(*wrapper, good, CpsSecuritySigned | CpsSecurityEncrypted)); });
  // A lock left held would block the other thread for good; the wait only bounds that failure.
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // FAIL returns from the test, and destroying a thread that is still joinable would end the
    // whole program.
    other.detach();
    FAIL() << "the other thread is still waiting for the lock";
  }
  // The result can be ready just before the thread has finished, so the join comes before the
  // wrapper is deleted.
  other.join();
  EXPECT_EQ(result.get(), Named(PublicKey()));
  delete wrapper;
}

// Key changes on one thread while another unwraps: each unwrap sees one whole key.
TEST(ConnectionManagerWrapper, KeyChangesMeetChecksSafely) {
  ConnectionManagerWrapper wrapper;
  wrapper.SetPublicKey(sertest::TestPublicKeyText());
  const std::string raw = sertest::RawEnvelope(Bytes("5e"));
  const std::string signedBytes = sertest::SignedEnvelope(raw, sertest::SignWithTestKey(raw));
  const std::string key = sertest::TestPublicKeyText();
  std::thread changer([&] {
    // Even rounds set a text that does not decode and odd rounds the real key, so the other thread
    // meets both.
    for (int i = 0; i < 200; ++i) wrapper.SetPublicKey(i % 2 ? key : "bad");
    wrapper.SetPublicKey(key);
  });
  // How the 200 results divide depends on timing, so only their sum is checked. An exception or
  // any other outcome falls in neither count and makes the sum too small.
  int accepted = 0, refused = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string result = Unwrap(wrapper, signedBytes, CpsSecuritySigned);
    if (result == Named(PublicKey()))
      ++accepted;
    else if (result == "null")
      ++refused;
  }
  changer.join();
  EXPECT_EQ(accepted + refused, 200);
  // After the join the real key was the last one set, so this result no longer depends on timing.
  EXPECT_EQ(Unwrap(wrapper, signedBytes, CpsSecuritySigned), Named(PublicKey()));
}

TEST(ConnectionManagerWrapper, EnvelopeSize) {
  // The size comes from the header alone. A raw envelope has 12 bytes before its payload, so
  // length 10 gives 22. An encrypted one adds 132 for the key block, 144 in all, so length 10
  // gives 154.
  struct Case {
    const char* what;
    std::string bytes;
    unsigned size;
  } cases[] = {
      {"16 bytes", Bytes("40 38 00 00 00 00 00 7a 0a 00 00 00 00 00 00 00"), 0},
      {"raw", Bytes("40 38 00 00 00 00 00 7a 0a 00 00 00 00"), 22},
      {"encrypted", Bytes("37 38 00 00 00 00 00 7a 0a 00 00 00 00"), 154},
      {"signed", Bytes("35 38 00 00 00 00 00 7a 0a 00 00 00 00"), 0},
      {"no envelope", Bytes("64 05 00 00 00 64 05 00 00 00 64 05 00 00 00 00 00"), 0},
      {"largest payload length", Bytes("37 38 00 00 00 00 00 7a ff ff ff 7f 00 00 00 00 00"), 0x7fffffffu + 144u},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    // Cases that expect a size are filled up to 17 bytes, the shortest input here that yields one;
    // the 16-byte case shows that one byte fewer gives 0.
    if (bytes.size() < 17 && c.size != 0) bytes.resize(17, '\0');
    EXPECT_EQ(CpsEnvelopeSize(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<unsigned>(bytes.size())), c.size) << c.what;
  }
  EXPECT_EQ(CpsEnvelopeSize(nullptr, 100), 0u);
  const std::string wire = Wrapped(SampleReply(), true);
  EXPECT_EQ(CpsEnvelopeSize(reinterpret_cast<const BYTE*>(wire.data()), static_cast<unsigned>(wire.size())), wire.size());
}

TEST(ConnectionManagerWrapper, BackToBackEnvelopesAreTakenOneByOne) {
  IdentifiedCPS first, second;
  first.contentId = 1;
  second.contentId = 2;
  // One envelope compressed and one not, so that the count is checked for both forms.
  const std::string a = Wrapped(first, true);
  const std::string b = Wrapped(second, false);
  const std::string both = a + b;
  unsigned consumed = 0;
  auto one = FromBytes(both, 0, &consumed);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(static_cast<IdentifiedCPS&>(*one).contentId, 1);
  EXPECT_EQ(consumed, a.size());
  // substr uses the old count to skip the first envelope before the call overwrites it with the
  // size of the second.
  auto two = FromBytes(both.substr(consumed), 0, &consumed);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(static_cast<IdentifiedCPS&>(*two).contentId, 2);
  EXPECT_EQ(consumed, b.size());
  // A cut envelope gives nothing and leaves the count alone.
  consumed = 99;
  // Only the last byte of the first envelope is missing, so its header is whole and the payload is
  // one byte short.
  EXPECT_EQ(FromBytes(both.substr(0, a.size() - 1), 0, &consumed), nullptr);
  EXPECT_EQ(consumed, 99u);
}

}  // namespace
