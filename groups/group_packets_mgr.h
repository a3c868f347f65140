// The group session's one TCP connection to the group server: a connect thread while a
// connection is made, then a send thread and a receive thread. The main thread queues packet
// objects and takes decoded ones; only raw packets cross between threads.
//
// Sockets are POSIX: the connect thread connects without blocking and waits on the socket and a
// cancel event; the send and receive threads block. Disconnect shuts the socket down, which ends
// blocked reads and writes, and joins the threads within bounded waits. No thread is killed: one
// that outlives its grace is left to end by itself, and as it holds only its own connection's
// state (never the manager, its queues or the connect record in use), it can do no harm.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "groups/group_pkt.h"

namespace Vekra {

// Codes left by an ending send or receive thread.
inline constexpr int kGroupIONoSocket = 1;
inline constexpr int kGroupIOSocketError = 2;
inline constexpr int kGroupIONoBuffer = 3;
inline constexpr int kGroupIOPeerClosed = 4;
inline constexpr int kGroupIOShort = 5;
inline constexpr int kGroupIONoMemory = 7;

// The connect record's error codes, in the socket library's numbering.
inline constexpr int kGroupConnectNoError = 10000;
inline constexpr int kGroupConnectInvalid = 10022;
inline constexpr int kGroupConnectNetUnreachable = 10051;
inline constexpr int kGroupConnectTimedOut = 10060;
inline constexpr int kGroupConnectRefused = 10061;
inline constexpr int kGroupConnectHostUnreachable = 10065;

inline constexpr std::uint32_t kGroupNoAddress = 0xFFFFFFFF;

// The frame-rate governor, reached through a hook until the engine provides it: a received
// packet wakes the main loop and grants it some full-rate time. Any member may be unset.
struct GroupFrameRateHooks {
  void (*wakeUp)() = nullptr;
  float (*getActiveTime)() = nullptr;
  void (*addActiveTime)(float seconds) = nullptr;
};
void SetGroupFrameRateHooks(const GroupFrameRateHooks& hooks);

// The connect, send and receive threads of every manager that have not ended yet.
int GetGroupConnectionThreadCount();

// An IPv4 address as this code keeps it: the four bytes in address order read as a little-endian
// word (1.2.3.4 is 0x04030201), the form the join response carries.
std::uint32_t GroupAddressFromBytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

class CGroupPacketsMgr {
public:
  CGroupPacketsMgr();
  virtual ~CGroupPacketsMgr();
  CGroupPacketsMgr(const CGroupPacketsMgr&) = delete;
  CGroupPacketsMgr& operator=(const CGroupPacketsMgr&) = delete;

  // Nothing to start for POSIX sockets; kept for the session's calls.
  bool StartSockets() { return true; }
  // A dotted address as it stands, else the first A record of the name; kGroupNoAddress for no
  // name or a failed look-up.
  static std::uint32_t ResolveHostAddress(const CString& name);

  [[nodiscard]] bool Connect(std::uint32_t address, std::uint16_t port, bool force);
  [[nodiscard]] bool StartConnect(std::uint32_t address, std::uint16_t port, bool force);
  // Every frame while in a group, joining or connecting: collects a finished connect attempt, and
  // acts on a code a thread left.
  void CheckConnection();
  // Takes the connected socket and starts the threads; false (not connecting any more) when the
  // attempt failed or address and port are both 0. The record's error tells why.
  [[nodiscard]] bool CompleteConnect(std::uint32_t address, std::uint16_t port);
  // Takes the packet in every case. Stamps the own id (and 0x20 while away) and queues it.
  bool QueuePacket(std::unique_ptr<CGroupPkt> packet);
  void SendPing();
  void SendInModalDlg();
  // The oldest received packet, decoded; nothing when none waits or it does not decode.
  std::unique_ptr<CGroupPkt> TakeReceivedPacket();
  void Disconnect();
  void StopConnectThread();

  void SetOwnUserId(std::uint32_t id) { m_ownUserId = id; }
  std::uint32_t GetOwnUserId() const { return m_ownUserId; }
  void SetAway(bool away) { m_away = away; }
  bool IsAway() const { return m_away; }
  bool IsRunning() const;
  bool IsStopping() const;
  // Marks a disconnection under way: thread errors from here on leave no code.
  void SetStopping();
  bool IsConnecting() const { return m_connecting; }
  bool IsCongested() const;
  bool IsInCongestionMode() const { return m_congested; }
  int GetThreadError() const;
  // The error of the last connect attempt (kGroupConnectNoError when none failed).
  int GetConnectError() const;
  std::uint32_t GetServerAddress() const { return m_serverAddress; }
  std::uint16_t GetServerPort() const { return m_serverPort; }
  std::size_t GetSendQueueSize() const;
  std::size_t GetReceiveQueueSize() const;

  struct Link;
  struct Inbox;
  struct ConnectRecord;
  struct Worker;

private:
  bool EnsureSendThread();
  bool EnsureReceiveThread();
  bool EnsureThread(std::shared_ptr<Worker>& worker, bool send);
  void DiscardSendQueue(bool keepEssential);
  void JoinWorkers();

  std::uint32_t m_ownUserId = 0;
  bool m_away = false;
  bool m_connecting = false;
  bool m_congested = false;
  std::uint32_t m_serverAddress = kGroupNoAddress;
  std::uint16_t m_serverPort = 0;

  std::shared_ptr<Inbox> m_inbox;
  std::shared_ptr<Link> m_link;  // the running connection, or null
  std::shared_ptr<ConnectRecord> m_connect;
  std::shared_ptr<Worker> m_connectWorker;
  std::shared_ptr<Worker> m_sendWorker;
  std::shared_ptr<Worker> m_receiveWorker;
  int m_lastConnectError = kGroupConnectNoError;
};

}  // namespace Vekra
