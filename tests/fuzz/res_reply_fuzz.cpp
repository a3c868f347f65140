// The resource manager's reply stream, as a keyed request receives it: the same bytes are fed
// whole, in chunks of one size (1 + the first byte % 64) and in chunks of pseudo-random sizes
// (seeded by the first byte), and every way must end alike: the same status, the same resources
// delivered and the same cache files. The second byte picks the cache set, 0 (the universe set,
// with its required types) or 4, and for the universe set whether the reply also goes to a
// request without a key, as the universe request is sent: it is verified with the configured
// server key (here the same key), so it must end as the keyed one does.
//
// With bit 2 of the second byte the input is two replies played one after the other on the same
// cache, as a summary played again reaches the browser: the next two bytes give the first's
// length (little-endian), the first is fed whole, the second in each chunking (bit 3: by a
// manager that opens the cache anew, as after a restart). The second must end alike in every
// chunking, no summary older than the one the cache took may reach the requester, and a second
// reply led by such a summary changes nothing in the cache.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "net/request_ids.h"
#include "platform/fs/fs.h"
#include "serialization/connection_manager_wrapper.h"
#include "net/res_man.h"
#include "net/server_key.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/net/res_man_test_util.h"

namespace {

constexpr LONG kType = 30;

struct Outcome {
  LONG status = -1;
  std::vector<std::pair<LONG, LONG>> delivered;  // (type, id) of live resources
  std::vector<std::string> committed;
  std::vector<std::string> temporary;
  LONGLONG keptSummary = -1;  // the checkpoint time of the summary the cache keeps
  std::vector<LONGLONG> summaryTimes;  // of the summaries the requester was given
  bool operator==(const Outcome&) const = default;
};

// A loopback port that listens and never accepts: a transfer to it starts and then waits, so
// the test hands the reply to the request's listener itself, with no server thread at work.
int ListenNowhere(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    __builtin_trap();
  port = ntohs(address.sin_port);
  return fd;
}

struct Fixture {
  plat::MessageLoop loop;
  std::uint16_t port = 0;
  int listener = ListenNowhere(port);
  std::filesystem::path cache = vekfuzz::WorkFolder() / "rescache";
  boost::shared_ptr<restest::Recorder> recorder = boost::make_shared<restest::Recorder>();
  ResMan resMan{recorder};
  std::wstring url;

  Fixture() {
    url = plat::Utf8ToWide("http://127.0.0.1:" + std::to_string(port) + "/res");
    if (!SetServerPublicKey(restest::TestKeyText())) __builtin_trap();
  }

  // A chunking of 0 feeds everything at once, up to 64 chunks of that size, larger values chunks
  // of pseudo-random sizes from 1 to 64 seeded by it.
  // `fresh`: on an empty cache; else on what the last run left, `reopened` as a new manager
  // would find it.
  Outcome Run(const std::uint8_t* data, std::size_t size, LONG set, std::uint32_t chunking, bool keyed = true,
              bool fresh = true, bool reopened = true) {
    if (fresh) resMan.ClearCache();
    if (fresh || reopened) resMan.SetCacheFolder(plat::Utf8ToWide(cache.string()));
    recorder->resources.clear();
    recorder->ended.clear();
    recorder->replies.clear();
    const LONG id = NextRequestId();
    LONG status = 0;
    if (resMan.RequestResources(id, url, keyed ? restest::TestKeyText() : std::wstring(), 1, set, 0, {{kType, 0}}, -1, 0, 0, 0, 0, nullptr, 0,
                                0, &status) != id)
      __builtin_trap();
    std::size_t at = 0;
    while (at < size) {
      std::size_t chunk = size - at;
      if (chunking > 64) {
        chunking = chunking * 1103515245u + 12345u;
        chunk = std::min<std::size_t>(chunk, 1 + (chunking >> 16) % 64);
      } else if (chunking != 0) {
        chunk = std::min<std::size_t>(chunk, chunking);
      }
      CPSListener* listener = resMan.GetListener(id);
      if (!listener) break;
      listener->OnData(data + at, static_cast<ULONG>(chunk));
      at += chunk;
    }
    if (CPSListener* listener = resMan.GetListener(id)) listener->OnComplete(200, S_OK);
    if (resMan.HasRequest(id)) resMan.CancelRequest(id, true);

    Outcome outcome;
    if (!recorder->ended.empty()) outcome.status = recorder->ended.back().status;
    for (const auto& received : recorder->resources)
      if (!received.fromCache) outcome.delivered.emplace_back(received.resource->type, received.resource->id);
    outcome.committed = restest::Names(cache / ("r" + std::to_string(set)));
    outcome.temporary = restest::Names(cache / ("rtemp" + std::to_string(set)));
    outcome.keptSummary = KeptSummaryTime(set);
    for (const auto& reply : recorder->replies) outcome.summaryTimes.push_back(reply->checkpointTime);
    return outcome;
  }

  // The checkpoint time of the summary the cache keeps for the set, -1 without one.
  LONGLONG KeptSummaryTime(LONG set) const {
    std::string bytes;
    if (!plat::ReadWholeFile(plat::Utf8ToWide((cache / ("summary" + std::to_string(set) + ".cr")).string()), bytes))
      return -1;
    return LeadingSummaryTime(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  // The checkpoint time of the good, signed summary the bytes begin with, -1 when they do not.
  static LONGLONG LeadingSummaryTime(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > static_cast<std::size_t>(CpsMaxLength)) return -1;
    unsigned used = 0;
    const auto object =
        CpsBytesToObject(data, static_cast<unsigned>(size), &used, CpsSecurityEncrypted | CpsSecuritySigned);
    const auto* reply = dynamic_cast<const ResourceReplyCPS*>(object.get());
    if (!reply || reply->status != ResourceReplyCPS::kStatusSuccess ||
        (reply->replyFlags & ResourceReplyCPS::kReplyValid) == 0)
      return -1;
    return reply->checkpointTime;
  }
};

void Print(const char* what, const Outcome& outcome) {
  std::fprintf(stderr, "%s: status %ld, %zu delivered, %zu committed, %zu temporary\n", what,
               static_cast<long>(outcome.status), outcome.delivered.size(), outcome.committed.size(),
               outcome.temporary.size());
}

}  // namespace

// Two replies on one cache: the second ends alike in every chunking, and what the first left
// decides what the second may do.
void RunSequence(Fixture& fixture, const std::uint8_t* data, std::size_t size, LONG set, std::uint32_t fixed,
                 std::uint32_t seed, bool reopened) {
  if (size < 2) return;
  const std::size_t firstSize = std::min<std::size_t>(size - 2, data[0] | data[1] << 8);
  const std::uint8_t* first = data + 2;
  const std::uint8_t* second = first + firstSize;
  const std::size_t secondSize = size - 2 - firstSize;
  std::optional<Outcome> reference;
  for (std::uint32_t chunking : {0u, fixed, seed}) {
    const Outcome before = fixture.Run(first, firstSize, set, 0);
    const Outcome after = fixture.Run(second, secondSize, set, chunking, true, false, reopened);
    if (!reference) reference = after;
    if (!(*reference == after)) {
      std::fprintf(stderr, "second reply, chunk size %u\n", chunking == fixed ? fixed : 0);
      Print("whole", *reference);
      Print("chunked", after);
      __builtin_trap();
    }
    if (before.keptSummary < 0) continue;
    for (LONGLONG time : after.summaryTimes)
      if (time < before.keptSummary) {
        std::fprintf(stderr, "a summary of %lld reached the requester after one of %lld was kept\n",
                     static_cast<long long>(time), static_cast<long long>(before.keptSummary));
        __builtin_trap();
      }
    const LONGLONG replayed = Fixture::LeadingSummaryTime(second, secondSize);
    if (replayed >= 0 && replayed < before.keptSummary &&
        (after.status == 0 || after.committed != before.committed || after.keptSummary != before.keptSummary)) {
      std::fprintf(stderr, "an older summary played again changed the cache\n");
      Print("before", before);
      Print("after", after);
      __builtin_trap();
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* const fixture = new Fixture();
  if (size < 2) return 0;
  const std::uint32_t fixed = 1 + data[0] % 64;
  const std::uint32_t seed = data[0] | 0x100u;
  const LONG set = (data[1] & 1) ? 0 : 4;
  if (data[1] & 4) {
    RunSequence(*fixture, data + 2, size - 2, set, fixed, seed, (data[1] & 8) != 0);
    return 0;
  }
  const Outcome whole = fixture->Run(data + 2, size - 2, set, 0);
  if (set == 0 && (data[1] & 2)) {
    const Outcome keyless = fixture->Run(data + 2, size - 2, set, 0, false);
    if (!(whole == keyless)) {
      Print("keyed", whole);
      Print("without a key", keyless);
      __builtin_trap();
    }
  }
  for (std::uint32_t chunking : {fixed, seed}) {
    const Outcome chunked = fixture->Run(data + 2, size - 2, set, chunking);
    if (!(whole == chunked)) {
      std::fprintf(stderr, "chunk size %u\n", chunking == fixed ? fixed : 0);
      Print("whole", whole);
      Print(chunking == fixed ? "fixed chunks" : "random chunks", chunked);
      __builtin_trap();
    }
  }
  return 0;
}
