// The group session fed a whole stream from its server: the session creates a group on a
// loopback server that writes the input as it stands (packet headers and payloads, cut anywhere)
// and then ends its side. Frames run, with the session's clock moving, until the connection has
// read the stream and the session has handled every packet it took; then the session leaves.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/buddy_data_mgr.h"
#include "groups/group_packets_mgr.h"
#include "groups/groups.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "platform/time/time.h"

namespace {

using namespace Vekra;

// What the main view answers the session.
void JoinData(CHLEvent*) {
  CHLRequestResult::GetInstance()->SetExtJoinGroupData(77, 5, L"http://city.example/c", HLEventClockNow());
}
void SendStatus(CHLEvent*) {
  CGroupUserStatus status;
  status.cityId = 5;
  CGroups::GetInstance()->SendStatusPacket(status);
}
void SeeEverything(CHLEvent* event) {
  CVector3 source, target;
  const auto& request = static_cast<const CHLVisibilityTestEvent&>(*event);
  (void)request.GetSrcPos(&source);
  (void)request.GetTrgPos(&target);
  CHLRequestResult::GetInstance()->SetVisibilityTest(source, target, true);
}

int Listen() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
    std::abort();
  return fd;
}

std::uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Accepts the session's connection, writes the stream and ends its side, then reads until the
// session closes or `stop` is set.
void Serve(int listener, const std::string& stream, std::atomic<bool>& written, const std::atomic<bool>& stop) {
  int fd = -1;
  while (fd < 0 && !stop) {
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 5) > 0) fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (fd < 0) {
    written = true;
    return;
  }
  std::size_t at = 0;
  while (at < stream.size() && !stop) {
    const ssize_t n = ::send(fd, stream.data() + at, stream.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      break;
    } else {
      pollfd wait{fd, POLLOUT, 0};
      (void)::poll(&wait, 1, 5);
    }
  }
  ::shutdown(fd, SHUT_WR);
  written = true;
  char sink[4096];
  while (!stop) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 5) <= 0) continue;
    if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
  ::close(fd);
}

// Connections a rejoin left waiting in the backlog.
void DropWaiting(int listener) {
  for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static plat::ManualClock clock;
  static plat::ScopedClock scoped(clock);
  static const int listener = [] {
    const int fd = Listen();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    RegisterGroupsParamTable();
    CGroupsParams& params = CUniverse::GetInstance()->GetGroupsParams();
    params.SetDefaults();
    params.SetParam(L"ServerAddress", L"127.0.0.1");
    params.SetParam(L"ServerPort", std::to_wstring(PortOf(fd)).c_str());
    RegisterGroupsEventHooks();
    SetHLEventMainViewStateHook([] { return kMainViewStateCity; });
    return fd;
  }();
  DropWaiting(listener);
  CHLEventsMgr* events = CHLEventsMgr::GetInstance();
  events->AddListener(&JoinData, HLE_Int_Request_ExtJoinGroupData);
  events->AddListener(&SendStatus, HLE_Int_SendStatusPacket);
  events->AddListener(&SeeEverything, HLE_Int_Request_VisibilityTest);

  const std::string stream(reinterpret_cast<const char*>(data), size);
  std::atomic<bool> written{false}, stop{false};
  std::thread server([&] { Serve(listener, stream, written, stop); });

  CGroups& groups = *CGroups::GetInstance();
  groups.SetAdultContentAllowed(true);
  if (!groups.DoCreateGroup(L"a@b", L"pw", L"party", true)) std::abort();
  // The stream is read when the server has written it all and the receiving thread has ended;
  // it is handled when no packet waits. A session that connects again (a retry after the stream
  // ended) starts another stream: that is where this one ends too.
  for (int frame = 0; frame < 4000; ++frame) {
    CHLEventMsgFlow::GetInstance()->PumpEvents();
    clock.AdvanceMs(16);
    CGroupPacketsMgr& link = groups.GetPacketsMgr();
    pollfd again{listener, POLLIN, 0};
    if (written && ::poll(&again, 1, 0) > 0) break;
    const bool read = written && !link.IsConnecting() && GetGroupConnectionThreadCount() <= 1;
    if (read && link.GetReceiveQueueSize() == 0 && events->QueuedCountOf(HLE_Int_MsgPacketReceived) == 0) break;
    if (!read) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  groups.DoLeaveGroup();
  CHLEventMsgFlow::GetInstance()->PumpEvents();
  stop = true;
  server.join();
  CGroups::DestroyInstance();
  CBuddyDataMgr::DestroyInstance();
  CHLEventsMgr::DestroyInstance();
  CHLRequestResult::DestroyInstance();
  return 0;
}
