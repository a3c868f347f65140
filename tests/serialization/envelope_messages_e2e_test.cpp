/*
 * Checks the three envelope classes in their written form. One test gives their records to the
 * Python decoder, which compares field names with places; the other follows SetPayload through
 * bytes, zero length and a null source, and looks at both the stored block and the output.
 */
#include "serialization/envelope_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/cps_writer.h"
#include "tests/serialization/python_test_util.h"
#include "tests/serialization/stream_test_util.h"

namespace {

using sertest::Hex;

std::string Serialize(const CppSerializable& object) {
  BufferSocket s;
  CpsWriter w(&s);
  w.WriteObject(&object);
  return sertest::Content(s);
}

// Each field holds its place number; the Python decoder, which knows the field names, finds
// every name at its place.
TEST(EnvelopeMessages, NamedFieldsStandInTheirPlaces) {
  // Block fields can't hold a number directly, so a single byte with the place number stands in
  // the payload (3) and in the signature or key block (4).
  const BYTE three = 3, four = 4;
  RawSecurityCppSerializable raw;
  raw.state = 1;
  raw.originalLength = 2;
  raw.SetPayload(&three, 1);
  SignedCppSerializable signedEnvelope;
  signedEnvelope.state = 1;
  signedEnvelope.originalLength = 2;
  signedEnvelope.SetPayload(&three, 1);
  signedEnvelope.signature.Assign(&four, 1);
  EncryptedCppSerializable encrypted;
  encrypted.state = 1;
  encrypted.originalLength = 2;
  encrypted.SetPayload(&three, 1);
  encrypted.keyBlock.Assign(&four, 1);
  // The records are joined without separators; the decoder answers with one line per record, in
  // the same order.
  EXPECT_EQ(sertest::RunDecoder("ordinals", Serialize(raw) + Serialize(signedEnvelope) + Serialize(encrypted)),
            "RawSecurityCppSerializable ok\nSignedCppSerializable ok\nEncryptedCppSerializable ok\n");
}

TEST(EnvelopeMessages, SetPayload) {
  RawSecurityCppSerializable envelope;
  envelope.SetPayload("abc", 3);
  // Tag 64, the base record's tag 56, a one-byte state, a four-byte original length, then the
  // block. SetPayload leaves originalLength at 0; it is not derived from the payload.
  EXPECT_EQ(Hex(Serialize(envelope)), "40 38 00 00 00 00 00 7a 03 00 00 00 61 62 63");
  // Length 0 drops the earlier payload instead of keeping an empty one.
  envelope.SetPayload("abc", 0);
  EXPECT_FALSE(envelope.payload.IsPresent());
  // Allocated without bytes: the length stays 0 and the block is written absent.
  envelope.SetPayload(nullptr, 8);
  EXPECT_TRUE(envelope.payload.IsPresent());
  EXPECT_EQ(envelope.payload.length, 0);
  EXPECT_EQ(Hex(Serialize(envelope)), "40 38 00 00 00 00 00 7b");
}

}  // namespace
