// The resource server of the test service. A GET carries the request in "?req=": URL-safe base64
// with "*" padding of a compressed raw envelope that holds a RequestedResourceCPS. The answer is
// the reply stream: a ResourceReplyCPS, then each resource in an encrypted envelope holding a
// signed one holding a raw one, signed with the private key given. The summary of a request that
// names types (a resource request, which the client reads under a key) is signed and encrypted
// like the resources; that of a request without types (a data request, read without a key)
// travels in a compressed raw envelope.
//
// The envelopes are built here with OpenSSL and zlib directly, not by the program's writer of
// envelopes, so a test against this server checks the program against an independent sender.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "serialization/resource_messages.h"
#include "tests/service/test_service.h"

namespace vektest {

enum class EnvelopeSecurity {
  SignedAndEncrypted,
  Unsigned,       // encrypted around a raw envelope
  WronglySigned,  // encrypted around a signed envelope whose signature does not match
  RawOnly,
};

// One envelope holding the object, as a resource server sends it. The private key (PEM) signs.
std::string ResourceEnvelope(const CppSerializable& object, const std::filesystem::path& privateKey,
                             EnvelopeSecurity security = EnvelopeSecurity::SignedAndEncrypted);
// The object in a compressed raw envelope, spelled out with zlib.
std::string CompressedRawEnvelope(const CppSerializable& object);
// The object's serialization.
std::string SerializeObject(const CppSerializable& object);
// The request carried by a "req" value, or nothing when it does not decode.
std::unique_ptr<RequestedResourceCPS> DecodeResourceRequest(const std::string& reqValue);

struct ServedResource {
  LONG type = 0;
  LONG id = 0;
  LONG language = 0;
  LONGLONG timestamp = 0;
  std::string data;
};

// What the server holds and how it answers; tests change it between requests.
struct ResourceServerSetup {
  std::filesystem::path privateKey;
  std::vector<ServedResource> resources;
  // The reply's status and whether it carries the valid bit.
  LONG status = ResourceReplyCPS::kStatusSuccess;
  bool valid = true;
  // Announced in the reply but not sent (language-neutral resources: only those are announced).
  std::set<LONG> withheldIds;
  EnvelopeSecurity security = EnvelopeSecurity::SignedAndEncrypted;
  // How the summary travels when not as the request's kind says (a forged summary, say).
  std::optional<EnvelopeSecurity> summarySecurity;
  // Writes the reply one byte per write, flushing each.
  bool oneByteAtATime = false;
  // Sends every resource whether its type was asked for or not, as a universe server sends the
  // universe's interface resources with its document.
  bool sendUnrequested = false;
  // Named in the summary as not updated (no resource follows for them).
  std::set<LONG> unchangedTypes;
  // The summary's checkpoint time.
  LONGLONG checkpointTime = 0;

  std::mutex mutex;
  std::vector<std::unique_ptr<RequestedResourceCPS>> requests;  // as decoded, in order
  std::size_t RequestCount();
};

// The reply stream for a request: the resources of the requested types newer than the
// timestamps the request gives, all of them named current; the language-neutral ones among them
// are announced, a copy in another language travels unannounced.
std::string BuildResourceReplyStream(const RequestedResourceCPS& request, ResourceServerSetup& setup);

// Serves `path`; a request that does not decode is answered 400.
void AddResourceServer(TestService& service, const std::string& path, std::shared_ptr<ResourceServerSetup> setup);

}  // namespace vektest
