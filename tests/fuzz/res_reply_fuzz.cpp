// The resource manager's reply stream, as a keyed request receives it: the same bytes are fed
// whole, in chunks of one size (1 + the first byte % 64) and in chunks of pseudo-random sizes
// (seeded by the first byte), and every way must end alike: the same status, the same resources
// delivered and the same cache files. The second byte picks the cache set, 0 (the universe set,
// with its required types) or 4, and for the universe set whether the reply also goes to a
// request without a key, as the universe request is sent: it is verified with the configured
// server key (here the same key), so it must end as the keyed one does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/request_ids.h"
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
  Outcome Run(const std::uint8_t* data, std::size_t size, LONG set, std::uint32_t chunking, bool keyed = true) {
    resMan.ClearCache();
    resMan.SetCacheFolder(plat::Utf8ToWide(cache.string()));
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
    return outcome;
  }
};

void Print(const char* what, const Outcome& outcome) {
  std::fprintf(stderr, "%s: status %ld, %zu delivered, %zu committed, %zu temporary\n", what,
               static_cast<long>(outcome.status), outcome.delivered.size(), outcome.committed.size(),
               outcome.temporary.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* const fixture = new Fixture();
  if (size < 2) return 0;
  const std::uint32_t fixed = 1 + data[0] % 64;
  const std::uint32_t seed = data[0] | 0x100u;
  const LONG set = (data[1] & 1) ? 0 : 4;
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
