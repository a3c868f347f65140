/*
 * Checks the test resource server against the program's own serialization code in both directions.
 * The first test encodes a request with the program and decodes it with the server; the second
 * builds a reply stream with the server and reads it back with the program, envelope by envelope.
 * The public key is not passed to the read calls but set beforehand with CpsSetPublicKey, so that
 * call has to come before the reads that depend on it.
 */
#include "tests/service/resource_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/url_utils.h"
#include "serialization/connection_manager_wrapper.h"
#include "tests/support/test_support.h"

namespace {

// CpsObjectToBytes hands back an array that the caller must free, hence the unique_ptr. Narrowing
// character by character loses nothing, as the encoded text is plain ASCII.
std::string ReqValue(const RequestedResourceCPS& request) {
  BYTE* bytes = nullptr;
  const unsigned length = CpsObjectToBytes(&request, &bytes, true);
  std::unique_ptr<BYTE[]> owned(bytes);
  const std::wstring text = EncodeUrlPayload(bytes, length);
  return std::string(text.begin(), text.end());
}

// Line ends at the end of the fixture are removed so that only the key's text is passed on.
std::wstring TestKeyText() {
  std::string text = vektest::ReadFile(vektest::FixturePath("keys/test_public_spki.hex"));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return std::wstring(text.begin(), text.end());
}

TEST(ResourceServer, DecodesTheRequestTheProgramSends) {
  RequestedResourceCPS request;
  request.version = CpsClientVersion;
  request.cacheSet = 4;
  request.language = 2;
  request.sequence = 9;
  request.types = std::vector<LONG>{20005, 7};
  // 1LL << 40 does not fit in 32 bits, so a timestamp cut short on the way would show.
  request.timestamps = std::vector<LONGLONG>{0, 1LL << 40};
  auto decoded = vektest::DecodeResourceRequest(ReqValue(request));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->version, CpsClientVersion);
  EXPECT_EQ(decoded->cacheSet, 4);
  EXPECT_EQ(decoded->sequence, 9);
  EXPECT_EQ(decoded->types, request.types);
  EXPECT_EQ(decoded->timestamps, request.timestamps);

  const std::string good = ReqValue(request);
  // The bad values fail at different checks: no bytes at all, a character outside the alphabet,
  // and a payload shorter than its header states. The last one is a complete 12-byte header with
  // the right marker bytes and "z", but an original length of 0.
  for (const std::string& bad : {std::string(""), std::string("!!!!"), good.substr(0, good.size() / 2),
                                 std::string("QDgCAAAAAHoAAAAA")})
    EXPECT_FALSE(vektest::DecodeResourceRequest(bad)) << bad;
}

TEST(ResourceServer, ReplyStreamReadsBackUnderTheTestKey) {
  vektest::ResourceServerSetup setup;
  setup.privateKey = vektest::FixturePath("keys/test_private.pem");
  // With type 30 held at 200, the first entry is only named current, the second is announced and
  // sent, the third is skipped because type 31 was not requested, and the fourth is sent without
  // being announced.
  setup.resources = {{30, 1, 0, 100, "held already"}, {30, 2, 0, 300, "newer"}, {31, 3, 0, 50, "not asked"},
                     {30, 2, 7, 300, "a copy in language 7, sent unannounced"}};
  RequestedResourceCPS request;
  request.cacheSet = 5;
  request.types = std::vector<LONG>{30};
  request.timestamps = std::vector<LONGLONG>{200};
  const std::string stream = vektest::BuildResourceReplyStream(request, setup);

  CpsSetPublicKey(TestKeyText());
  const auto* bytes = reinterpret_cast<const BYTE*>(stream.data());
  unsigned used = 0;
  // A request that names types is read under the key: its summary is signed and encrypted.
  auto first = CpsBytesToObject(bytes, static_cast<unsigned>(stream.size()), &used,
                                CpsSecurityEncrypted | CpsSecuritySigned);
  auto* reply = dynamic_cast<ResourceReplyCPS*>(first.get());
  ASSERT_TRUE(reply);
  EXPECT_EQ(CpsEnvelopeSize(bytes, static_cast<unsigned>(stream.size())), used);
  EXPECT_EQ(reply->cacheSet, 5);
  EXPECT_EQ(reply->replyFlags, ResourceReplyCPS::kReplyValid);
  EXPECT_EQ(reply->announcedIds, (std::vector<LONG>{2}));
  EXPECT_EQ(reply->currentIds, (std::vector<LONG>{1, 2, 2}));
  EXPECT_EQ(reply->entryTypes, (std::vector<LONG>{30}));
  // Type 30 is the only one served and nothing is withheld, so its byte count must equal all that
  // follows the summary.
  EXPECT_EQ(reply->entryByteCounts, (std::vector<LONG>{static_cast<LONG>(stream.size() - used)}));

  std::vector<LONG> languages;
  for (std::size_t at = used; at < stream.size();) {
    unsigned rest = 0;
    auto next = CpsBytesToObject(bytes + at, static_cast<unsigned>(stream.size() - at), &rest,
                                 CpsSecurityEncrypted | CpsSecuritySigned);
    auto* resource = dynamic_cast<ResourceCPS*>(next.get());
    ASSERT_TRUE(resource);
    EXPECT_EQ(CpsEnvelopeSize(bytes + at, static_cast<unsigned>(stream.size() - at)), rest);
    EXPECT_EQ(resource->id, 2);
    languages.push_back(resource->language);
    at += rest;
  }
  EXPECT_EQ(languages, (std::vector<LONG>{0, 7}));

  // A request without types (a data request) is read without a key: a raw summary.
  request.types.reset();
  request.timestamps.reset();
  const std::string bare = vektest::BuildResourceReplyStream(request, setup);
  CpsSetPublicKey(L"");
  auto plain = CpsBytesToObject(reinterpret_cast<const BYTE*>(bare.data()), static_cast<unsigned>(bare.size()), &used, 0);
  ASSERT_TRUE(dynamic_cast<ResourceReplyCPS*>(plain.get()));
  // Without types no resource is selected, so the summary is the whole stream.
  EXPECT_EQ(used, bare.size());
}

}  // namespace
