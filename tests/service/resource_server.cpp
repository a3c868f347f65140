/*
 * Answers resource requests in tests from a ResourceServerSetup that the test fills in. The route
 * decodes the "req" value into a RequestedResourceCPS, BuildResourceReplyStream selects what the
 * client lacks, and ResourceEnvelope wraps the summary and each resource at the chosen security
 * level. The setup is shared between the route and the test, and its mutex guards the list of
 * recorded requests. Only requests that decode are recorded.
 */
#include "tests/service/resource_server.h"

// First, so that its request to hide OpenSSL's deprecation of Blowfish comes before any header.
#include "tests/serialization/envelope_test_util.h"

#include <zlib.h>

#include <map>
#include <stdexcept>

#include "serialization/buffer_socket.h"
#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

namespace vektest {
namespace {

// The Blowfish key the server hides in every key block.
const std::string kBlowfishKey = "resource-server-k";

int Base64UrlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Each character adds 6 bits, and a byte is taken from the top whenever 8 or more are waiting.
// "QDg" gives 16, 3 and 32, so 18 bits: 0x40, 0x38 and 2 spare bits that are dropped. The "*"
// padding has to be caught before the lookup, which would report it as invalid.
std::optional<std::string> DecodeBase64Url(const std::string& text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '*') break;
    const int value = Base64UrlValue(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Comparing with the "=" included keeps "req" from matching a key such as "request". The first
// match wins and the value is not percent-decoded. A missing key gives an empty string, which
// DecodeResourceRequest then rejects as too short.
std::string QueryValue(const std::string& query, const std::string& name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return "";
}

// Goes from the highest byte down, so 2C 01 00 00 reads as 0x12C = 300. The caller must make sure
// that four bytes exist at the offset. Without the unsigned char cast, bytes from 0x80 up would be
// sign-extended and spoil the higher ones.
LONG ReadInt32Le(const std::string& bytes, std::size_t at) {
  unsigned long value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return static_cast<LONG>(static_cast<unsigned>(value));
}

}  // namespace

std::string SerializeObject(const CppSerializable& object) {
  BufferSocket stream;
  CpsWriter writer(&stream);
  writer.WriteObject(&object);
  std::string out(static_cast<std::size_t>(stream.Size()), '\0');
  stream.Seek(0);
  out.resize(static_cast<std::size_t>(stream.Read(out.data(), stream.Size())));
  return out;
}

std::string CompressedRawEnvelope(const CppSerializable& object) {
  const std::string plain = SerializeObject(object);
  // compressBound gives the worst case; compress2 then sets length to the size really used, and
  // the buffer is cut to it. The plain size goes into the envelope as well, because a zlib stream
  // does not record it.
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  std::string packed(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(plain.data()),
                static_cast<uLong>(plain.size()), 6) != Z_OK)
    throw std::runtime_error("zlib cannot compress");
  packed.resize(length);
  return sertest::RawEnvelope(packed, 2, static_cast<long>(plain.size()));
}

std::string ResourceEnvelope(const CppSerializable& object, const std::filesystem::path& privateKey,
                             EnvelopeSecurity security) {
  const std::string raw = CompressedRawEnvelope(object);
  if (security == EnvelopeSecurity::RawOnly) return raw;
  std::string inner = raw;
  if (security == EnvelopeSecurity::SignedAndEncrypted) {
    inner = sertest::SignedEnvelope(raw, sertest::SignWithKey(raw, privateKey.string()));
  } else if (security == EnvelopeSecurity::WronglySigned) {
    // The signature is made over raw plus one byte while raw itself is sent, so it is well formed
    // but belongs to other data. Unsigned takes neither branch and encrypts the raw envelope
    // directly.
    inner = sertest::SignedEnvelope(raw, sertest::SignWithKey(raw + "x", privateKey.string()));
  }
  return sertest::EncryptedEnvelope(inner, kBlowfishKey, sertest::MakeKeyBlock(kBlowfishKey, 17, 60));
}

std::unique_ptr<RequestedResourceCPS> DecodeResourceRequest(const std::string& reqValue) {
  const auto bytes = DecodeBase64Url(reqValue);
  // 0x40 0x38, state, original length, 'z', payload length, payload.
  if (!bytes || bytes->size() < 12 || (*bytes)[0] != '\x40' || (*bytes)[1] != '\x38' || (*bytes)[7] != 'z')
    return nullptr;
  const LONG original = ReadInt32Le(*bytes, 3);
  const LONG packedLength = ReadInt32Le(*bytes, 8);
  // The size limit of 1 << 24 bytes (16 MiB) is checked before the buffer is allocated, and the
  // sign of packedLength before its cast to size_t. The payload must fill the rest exactly, so
  // cut-off input and trailing bytes are both refused.
  if (original <= 0 || original > (1 << 24) || packedLength < 0 ||
      static_cast<std::size_t>(packedLength) != bytes->size() - 12)
    return nullptr;
  std::string plain(static_cast<std::size_t>(original), '\0');
  uLongf produced = static_cast<uLongf>(original);
  // uncompress also succeeds when the data is shorter than the buffer, so the produced length is
  // compared with the stated one.
  if (uncompress(reinterpret_cast<Bytef*>(plain.data()), &produced,
                 reinterpret_cast<const Bytef*>(bytes->data() + 12), static_cast<uLong>(packedLength)) != Z_OK ||
      produced != static_cast<uLongf>(original))
    return nullptr;
  try {
    BufferSocket stream;
    stream.Write(plain.data(), static_cast<LONG>(plain.size()));
    stream.Seek(0);
    CpsReader reader(&stream);
    std::unique_ptr<CppSerializable> object(reader.ReadObject());
    auto* request = dynamic_cast<RequestedResourceCPS*>(object.get());
    if (!request) return nullptr;
    // Ownership moves to the returned pointer; without the release both unique_ptrs would delete
    // the same object.
    object.release();
    return std::unique_ptr<RequestedResourceCPS>(request);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::size_t ResourceServerSetup::RequestCount() {
  std::lock_guard lock(mutex);
  return requests.size();
}

std::string BuildResourceReplyStream(const RequestedResourceCPS& request, ResourceServerSetup& setup) {
  // A type listed without a timestamp counts as held at 0, and for a type listed twice the last
  // timestamp stands.
  std::map<LONG, LONGLONG> held;  // type -> the newest timestamp the client holds
  if (request.types) {
    for (std::size_t i = 0; i < request.types->size(); ++i) {
      const LONGLONG stamp = request.timestamps && i < request.timestamps->size() ? (*request.timestamps)[i] : 0;
      held[(*request.types)[i]] = stamp;
    }
  }
  ResourceReplyCPS reply;
  reply.status = setup.status;
  reply.replyFlags = setup.valid ? ResourceReplyCPS::kReplyValid : 0;
  reply.cacheSet = request.cacheSet;
  reply.language = request.language;
  reply.checkpointTime = setup.checkpointTime;
  std::string resources;
  std::map<LONG, LONG> bytesPerType;
  std::vector<LONG> announcedTypes, announcedIds, currentTypes, currentIds;
  for (const ServedResource& served : setup.resources) {
    auto wanted = held.find(served.type);
    if (wanted == held.end() && !setup.sendUnrequested) continue;
    currentTypes.push_back(served.type);
    currentIds.push_back(served.id);
    // Makes an entry even if nothing of the type turns out to be newer, and leaves a total already
    // there alone. A type that is up to date is thus reported as stored with 0 bytes.
    bytesPerType.emplace(served.type, 0);
    // An equal timestamp counts as already held. With 200 held, a resource of 100 is only named
    // current, while one of 300 is also sent.
    if (wanted != held.end() && served.timestamp <= wanted->second) continue;
    ResourceCPS resource;
    resource.type = served.type;
    resource.id = served.id;
    resource.language = served.language;
    resource.timestamp = served.timestamp;
    resource.data.Assign(served.data.data(), static_cast<LONG>(served.data.size()));
    const std::string envelope = ResourceEnvelope(resource, setup.privateKey, setup.security);
    const bool neutral = served.language == 0;
    if (neutral) {
      announcedTypes.push_back(served.type);
      announcedIds.push_back(served.id);
    }
    // Counted before the withheld check, so for a withheld resource the summary promises bytes and
    // an id that the stream does not carry. A copy in another language is sent even if its id is
    // withheld.
    bytesPerType[served.type] += static_cast<LONG>(envelope.size());
    if (!neutral || !setup.withheldIds.count(served.id)) resources += envelope;
  }
  // The three entry lists are parallel, one index per type, so each push has to go to all of them.
  if (!bytesPerType.empty() || !setup.unchangedTypes.empty()) {
    reply.entryTypes.emplace();
    reply.entryByteCounts.emplace();
    reply.entryFlags.emplace();
    for (const auto& [type, count] : bytesPerType) {
      reply.entryTypes->push_back(type);
      reply.entryByteCounts->push_back(count);
      reply.entryFlags->push_back(ResourceReplyCPS::kEntryStored);
    }
    for (LONG type : setup.unchangedTypes) {
      // Skips a type that already has an entry, so no type is named twice.
      if (bytesPerType.count(type)) continue;
      reply.entryTypes->push_back(type);
      reply.entryByteCounts->push_back(0);
      reply.entryFlags->push_back(ResourceReplyCPS::kEntryNotUpdated);
    }
  }
  if (!announcedTypes.empty()) {
    reply.announcedTypes = announcedTypes;
    reply.announcedIds = announcedIds;
  }
  if (!currentTypes.empty()) {
    reply.currentTypes = currentTypes;
    reply.currentIds = currentIds;
  }
  const EnvelopeSecurity summarySecurity = setup.summarySecurity.value_or(
      request.types ? EnvelopeSecurity::SignedAndEncrypted : EnvelopeSecurity::RawOnly);
  // Built last because it carries the byte counts of the finished envelopes, though it comes first
  // in the stream.
  const std::string summary = ResourceEnvelope(reply, setup.privateKey, summarySecurity);
  if (setup.status != ResourceReplyCPS::kStatusSuccess || !setup.valid) return summary;
  return summary + resources;
}

void AddResourceServer(TestService& service, const std::string& path, std::shared_ptr<ResourceServerSetup> setup) {
  service.Route(path, [setup](const ServiceRequest& request, ServiceResponse& response) {
    auto decoded = DecodeResourceRequest(QueryValue(request.query, "req"));
    if (!decoded) {
      response.status = 400;
      response.body = "bad request";
      return;
    }
    const std::string body = BuildResourceReplyStream(*decoded, *setup);
    bool oneByte = false;
    {
      // The request is moved into the list only after the reply has been built from it.
      std::lock_guard lock(setup->mutex);
      setup->requests.push_back(std::move(decoded));
      oneByte = setup->oneByteAtATime;
    }
    if (!oneByte) {
      response.headers.emplace_back("Content-Type", "application/binary");
      response.body = body;
      return;
    }
    // The raw writer sends the status line and headers itself. It holds its own copy of body,
    // since the handler's local is gone once the handler returns, and it stops at the first failed
    // write.
    response.raw = [body](RawConnection& connection) {
      if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Type: application/binary\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"))
        return;
      for (char c : body)
        if (!connection.Write(std::string_view(&c, 1))) return;
    };
  });
}

}  // namespace vektest
