/*
 * Keeps one TCP connection to a group server for the main thread, using one thread to connect, one
 * to send and one to receive. Connect starts an attempt, CheckConnection is polled until it has
 * ended, and CompleteConnect then takes the socket into a new Link and starts the other two
 * threads. QueuePacket serialises into the Link's send queue; received packets go into the Inbox
 * with an event and leave through TakeReceivedPacket. The threads hold their shared state by
 * shared_ptr, so one that does not end in time can be detached and outlive the manager. Disconnect
 * drains, stops and releases everything.
 */
#include "groups/group_packets_mgr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/hook_points.h"
#include "events/hl_events_mgr.h"
#include "groups/group_pkts.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "platform/dns/dns.h"
#include "platform/text/convert.h"

namespace Vekra {

namespace {

using Clock = std::chrono::steady_clock;

// Counts detached threads too until they end, so it can stay above zero after the manager is gone.
std::atomic<int> g_liveThreads{0};
std::mutex g_hooksLock;
GroupFrameRateHooks g_hooks;

// Returns a copy so that the callbacks run without the lock held. A thread that took its copy just
// before SetGroupFrameRateHooks may therefore still call the old ones.
GroupFrameRateHooks Hooks() {
  std::scoped_lock hold(g_hooksLock);
  return g_hooks;
}

const CHookPointDeclaration g_frameRateHookPoint("group connection: frame-rate governor", [] {
  const GroupFrameRateHooks hooks = Hooks();
  return hooks.wakeUp && hooks.getActiveTime && hooks.addActiveTime;
});

// A received packet keeps the main loop at full rate for at least this long.
constexpr float kReceiveActiveTime = 0.2f;
constexpr auto kSendWait = std::chrono::milliseconds(5000);

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int GetGroupConnectionThreadCount() { return g_liveThreads; }

void SetGroupFrameRateHooks(const GroupFrameRateHooks& hooks) {
  std::scoped_lock hold(g_hooksLock);
  g_hooks = hooks;
}

// The first octet becomes the lowest byte whatever the machine's byte order: 1, 2, 3, 4 gives
// 0x04030201. ConnectThread takes it apart the same way.
std::uint32_t GroupAddressFromBytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 | static_cast<std::uint32_t>(c) << 16 |
         static_cast<std::uint32_t>(d) << 24;
}

// ---- shared state ----

struct CGroupPacketsMgr::Inbox {
  // Also guards Link::abandoned, so that putting a packet in and giving up a thread cannot
  // overlap.
  std::mutex lock;
  std::deque<std::unique_ptr<CGroupRawPkt>> queue;
};

// One established connection: its socket and everything its two threads share with the main
// thread. The socket is closed when the last holder lets go.
struct CGroupPacketsMgr::Link {
  Link(int descriptor, std::shared_ptr<Inbox> in) : fd(descriptor), socket(descriptor), inbox(std::move(in)) {}
  ~Link() {
    if (fd >= 0) ::close(fd);
  }

  // Kept until the destructor so that the system cannot hand the same number to another file while
  // a thread is still using it. Disconnect sets the separate `socket` to -1 instead.
  const int fd;
  std::atomic<int> socket;
  // Turning false ends the send loop. `stopping` comes before it: the queue may still drain, but
  // no new thread is started and failures are no longer recorded.
  std::atomic<bool> running{true};
  std::atomic<bool> stopping{false};
  std::atomic<bool> pingAnswered{false};
  std::atomic<std::int64_t> sendStart{0};  // ms on the steady clock; 0 when no write is pending
  std::atomic<int> threadError{0};

  // The send queue and its manual-reset event "PacketsToSend", created set.
  std::mutex sendLock;
  std::condition_variable sendEvent;
  // Stays set until TakeForSend finds the queue empty, so a packet queued while the thread was not
  // waiting is not missed.
  bool sendSignalled = true;
  std::deque<std::unique_ptr<CGroupRawPkt>> sendQueue;

  // The same Inbox is given to each new Link, so packets received before a disconnect can still be
  // taken afterwards.
  std::shared_ptr<Inbox> inbox;
  bool abandoned = false;  // under inbox->lock: the manager let go of a thread still running
};

struct CGroupPacketsMgr::ConnectRecord {
  ConnectRecord() : cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ConnectRecord() {
    if (result >= 0) ::close(result);
    if (cancel >= 0) ::close(cancel);
  }

  std::mutex lock;
  std::uint32_t address = kGroupNoAddress;
  std::uint16_t port = 0;
  int result = -1;  // the connected socket until CompleteConnect takes it
  bool busy = false;
  int error = kGroupConnectNoError;
  // An eventfd that ConnectThread polls beside the socket. It is not read back, so a cancel
  // written before the poll begins still ends it.
  const int cancel;
};

struct CGroupPacketsMgr::Worker {
  // Has to be joined or detached before the Worker is dropped: destroying a joinable std::thread
  // terminates the program.
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);

  bool Active() const { return thread.joinable() && !done->load(); }
  // Joins a finished thread; true when no thread is left.
  bool Reap() {
    // Joins once `done` is set, when the thread has at most a few steps left, so this does not
    // wait for a running one.
    if (thread.joinable() && done->load()) thread.join();
    return !thread.joinable();
  }
};

namespace {

using Link = CGroupPacketsMgr::Link;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

int GetGroupIOErrorCode(const Link& link, long result, long expected) {
  // Closing a connection on purpose makes reads and writes fail, so results that arrive while it
  // stops are not errors.
  if (!link.running || link.stopping || result == expected) return 0;
  switch (result) {
    case 0: return kGroupIOPeerClosed;
    case -3: return kGroupIONoBuffer;
    case -2: return kGroupIONoSocket;
    case -1: return kGroupIOSocketError;
    default: return kGroupIOShort;
  }
}

void StoreThreadError(Link& link, int code) {
  // A code of 0 leaves an earlier error of the other thread in place; a later non-zero code
  // replaces it.
  if (code != 0 && link.running && !link.stopping) link.threadError = code;
}

// n, 0 when the peer closed first, -1 on a socket error, -2 without socket, -3 without buffer.
long ReceiveAll(int socket, std::size_t n, std::uint8_t* buffer) {
  if (socket < 0) return -2;
  if (!buffer) return -3;
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(socket, buffer + got, n - got, 0);
    // Also taken when part of the n bytes has arrived: an incomplete header or payload is reported
    // as a closed peer.
    if (r == 0) return 0;
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(n);
}

// n, -1 on a socket error (partial writes are repeated), -2 without socket, -3 without data.
// A peer that closed raises no signal.
long SendAll(int socket, std::size_t n, const std::uint8_t* data) {
  if (socket < 0) return -2;
  if (!data || n == 0) return -3;
  std::size_t sent = 0;
  while (sent < n) {
    const ssize_t r = ::send(socket, data + sent, n - sent, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    sent += static_cast<std::size_t>(r);
  }
  return static_cast<long>(n);
}

void SignalSend(Link& link) {
  std::scoped_lock hold(link.sendLock);
  // Changed under the lock so that the wake-up cannot fall between the send thread's test and its
  // wait.
  link.sendSignalled = true;
  link.sendEvent.notify_all();
}

std::unique_ptr<CGroupRawPkt> TakeForSend(Link& link) {
  std::scoped_lock hold(link.sendLock);
  std::unique_ptr<CGroupRawPkt> packet;
  if (!link.sendQueue.empty()) {
    packet = std::move(link.sendQueue.front());
    link.sendQueue.pop_front();
    // Set under the same lock as the removal. Disconnect looks at the queue first and then at
    // sendStart, so it finds a packet in one place or the other and does not cut it off.
    link.sendStart = NowMs();
  }
  // While packets remain the event stays set; after the last one the next wait really blocks.
  if (link.sendQueue.empty()) link.sendSignalled = false;
  return packet;
}

void DoProcessGroupPacket(Link& link, std::unique_ptr<CGroupRawPkt> raw) {
  // Ends the test begun by SendPing; QueuePacket picks the flag up when it next handles a refresh
  // packet.
  if (raw->type == MSGT_Ping) link.pingAnswered = true;
  if (raw->type == MSGT_Disconnect) link.stopping = true;
  // Comes after the two flags above, so they are set whether or not the packet itself is passed
  // on.
  if (raw->type > MSGT_Object) return;
  // The main loop is woken, and given its time, before the packet can be taken.
  const GroupFrameRateHooks hooks = Hooks();
  if (hooks.wakeUp) hooks.wakeUp();
  if (hooks.getActiveTime && hooks.addActiveTime && hooks.getActiveTime() < kReceiveActiveTime)
    hooks.addActiveTime(kReceiveActiveTime);
  // The event is queued with the packet: whoever sees the packet also sees the event that
  // announces it, and a thread the manager let go of posts nothing afterwards.
  std::scoped_lock hold(link.inbox->lock);
  if (link.abandoned) return;
  link.inbox->queue.push_back(std::move(raw));
  (void)CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(HLE_Int_MsgPacketReceived), 0);
}

void ReceiveThread(std::shared_ptr<Link> link) {
  int code = 0;
  for (bool again = true; again;) {
    again = false;
    try {
      while (true) {
        // Read again for each packet, because Disconnect replaces it with -1.
        const int socket = link->socket;
        if (socket < 0) {
          code = kGroupIONoSocket;
          break;
        }
        std::uint8_t header[kGroupPktHeaderSize];
        long r = ReceiveAll(socket, sizeof header, header);
        if (r != static_cast<long>(sizeof header)) {
          code = GetGroupIOErrorCode(*link, r, sizeof header);
          break;
        }
        auto raw = std::make_unique<CGroupRawPkt>();
        raw->DecodeHeader(header);
        // The header says how many bytes follow; a length of 0 means the next header comes
        // straight after this one.
        if (raw->payloadLength != 0) {
          raw->payload = std::make_unique<std::uint8_t[]>(raw->payloadLength);
          r = ReceiveAll(socket, raw->payloadLength, raw->payload.get());
          if (r != raw->payloadLength) {
            code = GetGroupIOErrorCode(*link, r, raw->payloadLength);
            break;
          }
        }
        DoProcessGroupPacket(*link, std::move(raw));
      }
    } catch (const std::exception&) {
      again = true;
    }
  }
  StoreThreadError(*link, code);
}

void SendThread(std::shared_ptr<Link> link) {
  std::unique_ptr<CGroupRawPkt> held;  // an MSGT_InModalDlg, resent until anything else goes out
  int code = 0;
  // Tests `running` and not `stopping`, so a last packet can still be written while Disconnect
  // waits.
  while (link->running) {
    {
      std::unique_lock lock(link->sendLock);
      // A timeout without a held packet just tests `running` again; with one it goes on and sends
      // the held packet once more.
      if (link->sendQueue.empty() &&
          !link->sendEvent.wait_for(lock, kSendWait, [&] { return link->sendSignalled; })) {
        if (!link->running) break;
        if (!held) continue;
      }
    }
    const int socket = link->socket;
    if (socket < 0) {
      code = kGroupIONoSocket;
      break;
    }
    std::unique_ptr<CGroupRawPkt> packet = TakeForSend(*link);
    const CGroupRawPkt* toSend = nullptr;
    // Possible without a timeout too, since the event starts out set and SignalSend can set it
    // with an empty queue.
    if (!packet) {
      if (!held) continue;
      link->sendStart = NowMs();
      toSend = held.get();
    } else {
      held.reset();
      // Length and payload must both be present or both be absent. Otherwise the packet is
      // dropped, and sendStart is cleared so that it does not look like a write that hangs.
      if ((packet->payloadLength != 0) != (packet->payload != nullptr)) {
        link->sendStart = 0;
        continue;
      }
      // Moving it into `held` empties `packet`, which is why the next line looks at `held` first.
      if (packet->type == MSGT_InModalDlg) held = std::move(packet);
      toSend = held ? held.get() : packet.get();
    }
    std::vector<std::uint8_t> buffer;
    try {
      buffer.resize(kGroupPktHeaderSize + toSend->payloadLength);
    } catch (const std::bad_alloc&) {
      // This packet is lost and the thread ends, but the connection stays: the next QueuePacket
      // starts a new send thread.
      code = kGroupIONoMemory;
      break;
    }
    toSend->EncodeHeader(buffer.data());
    if (toSend->payloadLength) std::copy_n(toSend->payload.get(), toSend->payloadLength, buffer.data() + kGroupPktHeaderSize);
    const long r = SendAll(socket, buffer.size(), buffer.data());
    if (r != static_cast<long>(buffer.size())) {
      code = GetGroupIOErrorCode(*link, r, static_cast<long>(buffer.size()));
      break;
    }
    link->sendStart = 0;
  }
  // A thread that has ended must not leave a write pending, or IsCongested would report one and
  // Disconnect would wait for it.
  link->sendStart = 0;
  StoreThreadError(*link, code);
}

int ConnectErrorCode(int error) {
  switch (error) {
    case ECONNREFUSED: return kGroupConnectRefused;
    case ETIMEDOUT: return kGroupConnectTimedOut;
    case EHOSTUNREACH: return kGroupConnectHostUnreachable;
    case ENETUNREACH: return kGroupConnectNetUnreachable;
    // Covers the remaining errors, including the ECANCELED of an attempt that was stopped.
    default: return kGroupConnectInvalid;
  }
}

void ConnectThread(std::shared_ptr<CGroupPacketsMgr::ConnectRecord> record) {
  std::uint32_t address = kGroupNoAddress;
  std::uint16_t port = 0;
  {
    std::scoped_lock hold(record->lock);
    address = record->address;
    port = record->port;
  }
  int error = 0;
  // Non-blocking so that the wait can watch the cancel descriptor as well; the socket is switched
  // back once connected.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
  } else {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)};
    std::memcpy(&to.sin_addr.s_addr, bytes, 4);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (errno != EINPROGRESS) {
        error = errno;
      } else {
        pollfd waits[2] = {{fd, POLLOUT, 0}, {record->cancel, POLLIN, 0}};
        // No time limit of its own: the wait ends when the system settles the attempt or a cancel
        // arrives, and is repeated after a signal.
        while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
        }
        // Tested first, so a cancel wins even if the connection was made at the same moment.
        if (waits[1].revents & POLLIN) {
          error = ECANCELED;
        } else {
          socklen_t length = sizeof error;
          // The socket also becomes writable when the attempt failed; SO_ERROR tells the two
          // apart.
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
      }
    }
    if (error == 0) {
      // The send and receive threads block.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
      ::close(fd);
      fd = -1;
    }
  }
  // Result, error and `busy` change under one lock, so whoever sees `busy` false also sees the
  // outcome. A socket nobody takes is closed with the record.
  std::scoped_lock hold(record->lock);
  if (fd < 0) record->error = ConnectErrorCode(error);
  record->result = fd;
  record->busy = false;
}

template <class Body>
std::shared_ptr<CGroupPacketsMgr::Worker> StartWorker(Body body) {
  auto worker = std::make_shared<CGroupPacketsMgr::Worker>();
  // Counted before the thread exists, since a short body could otherwise subtract first; the
  // handler takes it back if the start fails.
  ++g_liveThreads;
  try {
    worker->thread = std::thread([done = worker->done, body = std::move(body)]() mutable {
      body();
      *done = true;
      --g_liveThreads;
    });
  } catch (...) {
    --g_liveThreads;
    throw;
  }
  return worker;
}

}  // namespace

// ---- the manager ----

CGroupPacketsMgr::CGroupPacketsMgr() : m_inbox(std::make_shared<Inbox>()) {}

CGroupPacketsMgr::~CGroupPacketsMgr() {
  if (m_link) Disconnect();
  StopConnectThread();
  std::scoped_lock hold(m_inbox->lock);
  // A detached thread may still hold the Inbox, so its packets are dropped here and not left to
  // its destructor.
  m_inbox->queue.clear();
}

std::uint32_t CGroupPacketsMgr::ResolveHostAddress(const CString& name) {
  if (name.IsEmpty()) return kGroupNoAddress;
  const std::string text = plat::WideToUtf8(name.view());
  in_addr dotted{};
  // A dotted address is converted directly and needs no DNS query.
  if (::inet_pton(AF_INET, text.c_str(), &dotted) == 1) {
    std::uint8_t b[4];
    std::memcpy(b, &dotted.s_addr, 4);
    return GroupAddressFromBytes(b[0], b[1], b[2], b[3]);
  }
  std::vector<plat::DnsRecord> records;
  if (!plat::CurrentDnsResolver().QueryA(text, records)) return kGroupNoAddress;
  for (const plat::DnsRecord& record : records)
    if (record.type == DNS_TYPE_A && record.section == plat::DnsSection::Answer)
      return GroupAddressFromBytes(record.ipv4[0], record.ipv4[1], record.ipv4[2], record.ipv4[3]);
  return kGroupNoAddress;
}

bool CGroupPacketsMgr::IsRunning() const { return m_link && m_link->running; }

bool CGroupPacketsMgr::IsStopping() const { return m_link && m_link->stopping; }

void CGroupPacketsMgr::SetStopping() {
  if (m_link) m_link->stopping = true;
}

int CGroupPacketsMgr::GetThreadError() const { return m_link ? m_link->threadError.load() : 0; }

int CGroupPacketsMgr::GetConnectError() const {
  if (!m_connect) return m_lastConnectError;
  std::scoped_lock hold(m_connect->lock);
  return m_connect->error;
}

std::size_t CGroupPacketsMgr::GetSendQueueSize() const {
  if (!m_link) return 0;
  std::scoped_lock hold(m_link->sendLock);
  return m_link->sendQueue.size();
}

std::size_t CGroupPacketsMgr::GetReceiveQueueSize() const {
  std::scoped_lock hold(m_inbox->lock);
  return m_inbox->queue.size();
}

bool CGroupPacketsMgr::Connect(std::uint32_t address, std::uint16_t port, bool force) {
  m_connecting = true;
  if (m_link) m_link->stopping = false;
  StopConnectThread();
  if (!StartConnect(address, port, force)) {
    m_connecting = false;
    return false;
  }
  return true;
}

bool CGroupPacketsMgr::StartConnect(std::uint32_t address, std::uint16_t port, bool force) {
  if (address == kGroupNoAddress) return false;
  if (IsRunning()) {
    // Nothing new is started on a running link unless forced: true means it already goes to this
    // server, false that it goes to another.
    if (!force) return address == m_serverAddress && port == m_serverPort;
    Disconnect();
  }
  StopConnectThread();
  m_connect = std::make_shared<ConnectRecord>();
  if (m_connect->cancel < 0) return false;
  {
    std::scoped_lock hold(m_connect->lock);
    // Set before the thread starts, or CheckConnection could take an attempt that has not begun
    // for a finished one.
    m_connect->busy = true;
    m_connect->address = address;
    m_connect->port = port;
    m_connect->error = kGroupConnectNoError;
  }
  try {
    m_connectWorker = StartWorker([record = m_connect] { ConnectThread(record); });
  } catch (const std::system_error&) {
    m_connect.reset();
    return false;
  }
  return true;
}

void CGroupPacketsMgr::StopConnectThread() {
  if (!m_connectWorker) return;
  if (m_connectWorker->Active() && m_connect) {
    // Ends the wait of an attempt still under way.
    const std::uint64_t one = 1;
    (void)!::write(m_connect->cancel, &one, sizeof one);
    // Gives the thread up to 100 rounds of 10 ms, about a second, to notice the cancel.
    for (int i = 0; i < 100 && m_connectWorker->Active(); ++i) SleepMs(10);
  }
  if (m_connectWorker->Active()) {
    // It touches only its own record, which nobody reads any more.
    m_connectWorker->thread.detach();
    if (m_connect) {
      std::scoped_lock hold(m_connect->lock);
      m_lastConnectError = m_connect->error;
    }
    m_connect.reset();
  } else {
    // The record stays in this case, so its error can still be read and its socket still taken.
    m_connectWorker->Reap();
  }
  m_connectWorker.reset();
}

void CGroupPacketsMgr::CheckConnection() {
  if (m_connecting) {
    bool busy = true;
    if (m_connect) {
      std::scoped_lock hold(m_connect->lock);
      busy = m_connect->busy;
    }
    if (!busy) {
      m_connecting = false;
      if (m_connectWorker) {
        // Does not wait long: clearing `busy` is the last thing the connect thread does. The
        // record is kept because CompleteConnect takes the socket from it.
        m_connectWorker->thread.join();
        m_connectWorker.reset();
      }
    }
    return;
  }
  if (!IsRunning() || IsStopping()) return;
  // Reading and clearing in one step means each error is dealt with once.
  const int code = m_link->threadError.exchange(0);
  switch (code) {
    case 0: break;
    case kGroupIONoSocket:
    case kGroupIOSocketError: Disconnect(); break;
    case kGroupIONoBuffer:
    case kGroupIOShort:
      if (!EnsureSendThread() || !EnsureReceiveThread()) Disconnect();
      break;
    default: break;  // peer closed, no memory: the next failing write ends the connection
  }
}

bool CGroupPacketsMgr::CompleteConnect(std::uint32_t address, std::uint16_t port) {
  int socket = -1;
  if (m_connect) {
    std::scoped_lock hold(m_connect->lock);
    if (!m_connect->busy) {
      socket = m_connect->result;
      // Ownership passes to the caller here; otherwise the record's destructor would close the
      // socket under the new Link.
      m_connect->result = -1;
    }
  }
  // Address and port both 0 refuse the connection, and the socket already taken has to be closed
  // by hand.
  if (socket < 0 || (address == 0 && port == 0)) {
    if (socket >= 0) ::close(socket);
    m_connecting = false;
    return false;
  }
  {
    std::scoped_lock hold(m_connect->lock);
    m_connect->error = kGroupConnectNoError;
  }
  m_serverPort = port;
  m_serverAddress = address;
  JoinWorkers();
  m_link = std::make_shared<Link>(socket, m_inbox);
  m_congested = false;
  const bool started = EnsureReceiveThread() && EnsureSendThread();
  m_connecting = false;
  if (!started) {
    // One of the two threads may already be running on the new link, so it is stopped again.
    Disconnect();
    return false;
  }
  return true;
}

bool CGroupPacketsMgr::EnsureThread(std::shared_ptr<Worker>& worker, bool send) {
  // A working thread is left alone, which makes this cheap to call for each packet; one that has
  // ended is joined and replaced, unless the link is stopping.
  if (worker && worker->Active()) return true;
  if (worker) worker->Reap();
  worker.reset();
  if (!m_link || m_link->stopping) return false;
  try {
    worker = send ? StartWorker([link = m_link] { SendThread(link); })
                  : StartWorker([link = m_link] { ReceiveThread(link); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool CGroupPacketsMgr::EnsureSendThread() { return EnsureThread(m_sendWorker, true); }

bool CGroupPacketsMgr::EnsureReceiveThread() { return EnsureThread(m_receiveWorker, false); }

bool CGroupPacketsMgr::IsCongested() const {
  if (!m_link) return false;
  const std::int64_t start = m_link->sendStart;
  if (start == 0) return false;
  const std::int32_t limit = CUniverse::GetInstance()->GetGroupsParams().GetIntParam(GP_WriteCongestionDetect);
  // With a limit of 3000, a write begun at 10000 counts as stuck from 13001 on, not yet at 13000.
  return NowMs() - start > limit;
}

bool CGroupPacketsMgr::QueuePacket(std::unique_ptr<CGroupPkt> packet) {
  if (!packet) return false;
  if (!IsRunning()) return false;
  // SendPing sets m_congested before it queues its ping through this method, which keeps the two
  // from calling each other endlessly. It may also disconnect, hence the later test of m_link.
  if (!m_congested && IsCongested()) SendPing();
  if (m_congested) {
    if (!(packet->GetFlags() & PktFlag_KeepWhenCongested)) return false;
    if (packet->GetFlags() & PktFlag_Refresh) {
      packet->AddFlags(PktFlag_CongestedRefresh);
      // Congestion ends here, on a refresh packet after the ping was answered; that packet still
      // carries the congested mark, and the next one does not.
      if (m_link && m_link->pingAnswered) {
        m_congested = false;
        m_link->pingAnswered = false;
      }
    }
  }
  std::unique_ptr<CGroupRawPkt> raw;
  if (!packet->Serialize(raw)) return false;
  raw->senderId = m_ownUserId;
  if (m_away) raw->flags |= PktFlag_SenderAway;
  if (!m_link) return false;
  (void)EnsureSendThread();
  (void)EnsureReceiveThread();
  std::scoped_lock hold(m_link->sendLock);
  m_link->sendQueue.push_back(std::move(raw));
  m_link->sendSignalled = true;
  m_link->sendEvent.notify_all();
  return true;
}

void CGroupPacketsMgr::DiscardSendQueue(bool keepEssential) {
  if (!m_link) return;
  std::scoped_lock hold(m_link->sendLock);
  if (!keepEssential) {
    m_link->sendQueue.clear();
    return;
  }
  // What was accepted to keep while congested stays; a newer status replaces a queued one.
  std::erase_if(m_link->sendQueue, [](const std::unique_ptr<CGroupRawPkt>& raw) {
    // Stays queued: a packet flagged to keep and not a refresh. A queued refresh goes even if it
    // has both flags.
    return !(raw->flags & PktFlag_KeepWhenCongested) || (raw->flags & PktFlag_Refresh);
  });
}

void CGroupPacketsMgr::SendPing() {
  // Clears the way first, so the ping does not queue behind packets that congestion would drop
  // anyway.
  DiscardSendQueue(true);
  if (!EnsureSendThread()) {
    Disconnect();
    return;
  }
  // Cleared before the ping goes out, so an answer to an earlier one is not counted for this test.
  m_link->pingAnswered = false;
  m_congested = true;
  auto ping = std::make_unique<CGroupPkt>(MSGT_Ping);
  ping->SetTargetId(m_ownUserId);
  // If the ping cannot be queued no answer will come, so the congested state is taken back.
  if (!QueuePacket(std::move(ping))) {
    m_congested = false;
    if (m_link) m_link->pingAnswered = false;
  }
}

void CGroupPacketsMgr::SendInModalDlg() { (void)QueuePacket(std::make_unique<CGroupPkt>(MSGT_InModalDlg)); }

std::unique_ptr<CGroupPkt> CGroupPacketsMgr::TakeReceivedPacket() {
  std::unique_ptr<CGroupRawPkt> raw;
  {
    std::scoped_lock hold(m_inbox->lock);
    if (m_inbox->queue.empty()) return nullptr;
    raw = std::move(m_inbox->queue.front());
    m_inbox->queue.pop_front();
  }
  // Decoded after the lock is released, so the receive thread is not held up meanwhile.
  return DecodeGroupPacket(*raw);
}

void CGroupPacketsMgr::JoinWorkers() {
  for (std::shared_ptr<Worker>* worker : {&m_sendWorker, &m_receiveWorker})
    if (*worker && (*worker)->Reap()) worker->reset();
}

void CGroupPacketsMgr::Disconnect() {
  StopConnectThread();
  // A congested link gets the short wait: its writes are not moving.
  const int drainRounds = (m_congested || IsCongested()) ? 10 : 100;
  // Reset after the wait above was chosen from it.
  m_congested = false;
  if (!m_link) return;
  Link& link = *m_link;
  link.pingAnswered = false;
  if (link.running) {
    // Set before anything is closed, so the failures this causes are not recorded and no thread is
    // started again.
    link.stopping = true;
    // A last packet (the disconnect notice) may still go out. A packet taken but not yet written
    // still counts, and a moving link is allowed a second: on a busy machine the send thread can
    // wait its turn longer than 100 ms, and the notice was lost.
    const auto remaining = [&] { return GetSendQueueSize() > 0 || link.sendStart != 0; };
    if (remaining() && m_sendWorker && m_sendWorker->Active()) {
      SignalSend(link);
      // Waits about 100 ms on a congested link and about a second otherwise, less once everything
      // is written or the send thread has ended. The test locks sendLock, so it must not be held
      // here.
      for (int i = 0; i < drainRounds && remaining() && m_sendWorker->Active(); ++i) SleepMs(10);
    }
  }
  {
    std::scoped_lock hold(link.sendLock);
    link.sendQueue.clear();
    // Changed together with the signal under sendLock; the send thread could otherwise test the
    // old values and then sleep for the full kSendWait.
    link.running = false;
    link.sendSignalled = true;
    link.sendEvent.notify_all();
  }
  // Ends blocked reads and writes; the descriptor closes with the last holder of the link.
  ::shutdown(link.fd, SHUT_RDWR);
  link.socket = -1;
  m_serverAddress = kGroupNoAddress;
  m_serverPort = 0;

  auto active = [&] {
    return (m_sendWorker && m_sendWorker->Active()) || (m_receiveWorker && m_receiveWorker->Active());
  };
  // Looks once without sleeping, then waits up to about a second, and the line below adds two
  // more. The caller is blocked throughout.
  for (int round = 0; round < 100 && active(); ++round)
    if (round > 0) SleepMs(10);
  if (active()) SleepMs(2000);
  for (std::shared_ptr<Worker>* worker : {&m_sendWorker, &m_receiveWorker}) {
    if (!*worker) continue;
    if ((*worker)->Active()) {
      {
        std::scoped_lock hold(m_inbox->lock);
        // Under the Inbox lock, the thread has either finished passing on its packet or will see
        // the flag and drop it.
        link.abandoned = true;
      }
      (*worker)->thread.detach();
    } else {
      (*worker)->Reap();
    }
    worker->reset();
  }
  // Threads that were let go stay silent all the same, because `running` is already false.
  link.stopping = false;
  m_link.reset();
}

}  // namespace Vekra
