/*
 * Starts a group of renderer child processes, trades messages with them through shared memory and
 * replaces those that stop answering. Each renderer has one segment per direction, and each
 * segment has a pair of semaphores: one says it is free, the other that a message lies in it. A
 * reader thread per renderer turns incoming messages into state changes and image callbacks, while
 * the client's own thread sends heartbeats, judges the answers and restarts. The record of a
 * renderer is shared by these threads; a shared/exclusive lock and a maintenance flag keep its
 * segments in place while they are used. Records must be created before the servers are started.
 */
#include "webview/ipc_client.h"

#include <prerror.h>
#include <pripcsem.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/debug_log.h"
#include "platform/text/convert.h"
#include "webview/bitmap_source_proxy.h"
#include "webview/child_process.h"
#include "webview/thread_context.h"

namespace {

// Long waits are cut into steps of this length so that the loops can look at the shutdown and
// maintenance flags in between.
constexpr PRUint32 kWaitStepMs = 1000;
constexpr int kSendWaits = LumoIPCClient::kSendTimeoutMs / 1000;
constexpr int kReceiveWaits = 100;
constexpr int kReaderPauseSeconds = 3;
constexpr PRUint32 kTakeBackMs = 10;
constexpr int kRestartTries = 3;

// openSemaphores opens these by position, and the kClient... and kServer... indexes pick from the
// same array, so the order here must agree with those indexes.
const char* const kSemaphoreNames[4] = {"semClientMemoryWritten", "semClientMemoryRead", "semServerMemoryWritten",
                                        "semServerMemoryRead"};

std::int64_t ClockSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int32_t ReadI32(const unsigned char* p) {
  std::int32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

std::string Named(const char* base, int index) { return base + std::to_string(index); }

}  // namespace

// Lays the setting out byte by byte, low byte first, whatever the machine's own order. Port 8080
// is 0x1F90, so 0x90 goes to offset 1024 and 0x1F to 1025.
std::array<unsigned char, ProxySettingMsg::kSize> ProxySettingMsg::Bytes() const {
  std::array<unsigned char, kSize> out{};
  for (std::size_t i = 0; i < kHostUnits; ++i) {
    out[2 * i] = static_cast<unsigned char>(host[i] & 0xFF);
    out[2 * i + 1] = static_cast<unsigned char>(host[i] >> 8);
  }
  const auto p = static_cast<std::uint16_t>(port);
  out[1024] = static_cast<unsigned char>(p & 0xFF);
  out[1025] = static_cast<unsigned char>(p >> 8);
  out[1026] = useProxy;
  out[1027] = notSet;
  return out;
}

// ---- reader of one renderer ----

LumoProcessClient::LumoProcessClient(ThreadContext& context, int index, LumoIPCClient* owner)
    : RCThread(global, joinable, 100000), m_context(context), m_index(index), m_owner(owner) {
  SetPriority(low);
  m_buffer.payload.reserve(ShmemContents::kMaxPayload);
}

LumoProcessClient::~LumoProcessClient() { Join(); }

bool LumoProcessClient::Running() const { return m_context.appRunning && m_owner->count() > 0 && !m_owner->stopping(); }

// Each pass offers the segment to the renderer by posting kServerRead, waits for kServerWritten,
// copies the message out and handles it. The shared lock is held from the offer to the copy, so
// the segment cannot be replaced in that time.
void LumoProcessClient::RootFunction() {
  BitmapSourceProxy* registry = m_owner->registry();
  const auto pause = [this] {
    for (int i = 0; i < kReaderPauseSeconds && Running(); ++i) RCThread::Sleep(RCInterval::FromSeconds(1));
  };
  while (Running()) {
    ServerDetail* detail = m_owner->record(m_index);
    if (!detail || detail->underMaintenance || m_context.networkWriteLocked) {
      pause();
      continue;
    }
    // A refusal means maintenance has begun, and the check at the top of the next pass then does
    // the pausing.
    if (!m_owner->getAdminReadLock(detail)) continue;
    plat::NamedSemaphore* read = detail->semaphores[LumoIPCClient::kServerRead].get();
    plat::NamedSemaphore* written = detail->semaphores[LumoIPCClient::kServerWritten].get();
    // The post comes last in the condition: the segment is offered only once everything needed to
    // receive from it is known to be there.
    if (!read || !written || !detail->fromRenderer || read->Post() != PR_SUCCESS) {
      detail->alive = false;
      m_owner->releaseReadorWriteLock(detail, false);
      pause();
      continue;
    }
    if (m_context.networkWriteLocked) {
      m_owner->releaseReadorWriteLock(detail, false);
      while (m_context.networkWriteLocked && Running()) RCThread::Sleep(RCInterval::FromSeconds(kReaderPauseSeconds));
      if (!m_owner->getAdminReadLock(detail)) continue;
    }
    bool received = false;
    // Waits up to 100 seconds, but looks at the flags after each second without a message. A
    // thread in getAdminWriteLock is blocked until this one lets go, so leaving early is what
    // keeps a restart from waiting out the whole time.
    for (int i = 0; i < kReceiveWaits; ++i) {
      if (written->TimedWait(PR_MillisecondsToInterval(kWaitStepMs)) == PR_SUCCESS) {
        received = true;
        break;
      }
      if (!Running() || m_context.networkWriteLocked || detail->underMaintenance) break;
    }
    if (received) {
      const auto* segment = static_cast<const unsigned char*>(detail->fromRenderer->data());
      m_buffer.type = ReadI32(segment);
      m_buffer.contentLength = ReadI32(segment + 4);
      // The length was written by another process, so it is checked before it is used as a copy
      // size. A message with a negative or too large length is dropped and the loop goes on to
      // offer the segment again.
      const bool whole = m_buffer.contentLength >= 0 &&
                         static_cast<std::size_t>(m_buffer.contentLength) <= ShmemContents::kMaxPayload;
      if (whole)
        m_buffer.payload.assign(segment + ShmemContents::kHeaderSize,
                                segment + ShmemContents::kHeaderSize + m_buffer.contentLength);
      // The message is copied out: handle it without the segment's lock, which the heartbeat
      // thread takes after the state lock that the handlers take.
      m_owner->releaseReadorWriteLock(detail, false);
      if (whole) m_owner->onMessage(&m_buffer);
      continue;
    }
    // Nothing came, so the offer is taken back. Left standing, it would add up with the next
    // pass's post and let two messages be written before one is read. If the renderer has already
    // used the offer, the count is 0 and this short wait merely times out.
    if (!detail->underMaintenance) read->TimedWait(PR_MillisecondsToInterval(kTakeBackMs));
    m_owner->releaseReadorWriteLock(detail, false);
    pause();
  }
  if (registry) registry->removeJoinableThread(this);
}

// ---- the client ----

LumoIPCClient::LumoIPCClient(ThreadContext& context, BitmapSourceProxy* registry)
    : RCThread(global, joinable, 100000), m_context(context), m_registry(registry) {
  SetPriority(high);
}

// The order matters. The heartbeat thread is joined first so that it cannot restart a renderer
// that is being killed here. Then the waits are woken, which lets the readers' destructors join
// soon, and the semaphores and segments are removed last, when no reader uses them.
LumoIPCClient::~LumoIPCClient() {
  m_stop = true;
  Join();
  for (int i = 0; i < m_count; ++i) {
    ServerDetail& detail = m_details[i];
    webview::KillChild(detail.process);
    detail.process = -1;
    wakePeers(detail);
  }
  for (int i = 0; i < m_count; ++i) m_details[i].reader.reset();
  for (int i = 0; i < m_count; ++i) resetServer(m_details[i], true);
}

bool LumoIPCClient::Running() const { return m_context.appRunning && !m_stop; }

// Sleeps in steps of one second so that shutdown cuts it short; false means the caller should end.
bool LumoIPCClient::SleepSeconds(int seconds) {
  for (int i = 0; i < seconds && Running(); ++i) RCThread::Sleep(RCInterval::FromSeconds(1));
  return Running();
}

ServerDetail* LumoIPCClient::record(int index) { return indexValid(index) ? &m_details[index] : nullptr; }

// Null for an invalid index or a segment that is not open. No lock is taken: the address belongs
// to the segment the record holds now, which restartServer and resetServer drop.
void* LumoIPCClient::programToRendererMemory(int index) {
  ServerDetail* d = record(index);
  return d && d->toRenderer ? d->toRenderer->data() : nullptr;
}

void* LumoIPCClient::rendererToProgramMemory(int index) {
  ServerDetail* d = record(index);
  return d && d->fromRenderer ? d->fromRenderer->data() : nullptr;
}

// "Client" semaphores go with the segment from program to renderer, "server" ones with the
// opposite direction. The read one is posted when a segment is free, the written one when it holds
// a message.
plat::NamedSemaphore* LumoIPCClient::clientSemaphore(int index, bool read) {
  ServerDetail* d = record(index);
  return d ? d->semaphores[read ? kClientRead : kClientWritten].get() : nullptr;
}

plat::NamedSemaphore* LumoIPCClient::serverSemaphore(int index, bool read) {
  ServerDetail* d = record(index);
  return d ? d->semaphores[read ? kServerRead : kServerWritten].get() : nullptr;
}

// The flag is tested twice: first so as not to queue behind a writer, then again because one may
// have raised it while this thread waited for the lock. After false nothing is held, so the caller
// must not release.
bool LumoIPCClient::getAdminReadLock(ServerDetail* detail) {
  if (detail->underMaintenance) return false;
  detail->adminLock.lock_shared();
  ++detail->readers;
  if (detail->underMaintenance) {
    --detail->readers;
    detail->adminLock.unlock_shared();
    return false;
  }
  return true;
}

// The flag goes up before the lock is asked for. It turns new readers away and makes those already
// waiting on a semaphore give up their shared lock; otherwise this call could wait as long as they
// do.
void LumoIPCClient::getAdminWriteLock(ServerDetail* detail) {
  detail->underMaintenance = true;
  detail->adminLock.lock();
  ++detail->writers;
}

void LumoIPCClient::releaseReadorWriteLock(ServerDetail* detail, bool write) {
  if (write) {
    --detail->writers;
    detail->underMaintenance = false;
    detail->adminLock.unlock();
  } else {
    --detail->readers;
    detail->adminLock.unlock_shared();
  }
}

// Waits until the receiver has declared the segment free, fills it and announces the message. With
// toMyself it uses the renderer's segment and semaphores, so the message arrives at this program's
// own reader as if the renderer had sent it. False means the message was not announced.
bool LumoIPCClient::sendIPCMessage(int index, const void* payload, std::int32_t type, std::int32_t length,
                                   bool toMyself) {
  if (!m_context.appRunning || !indexValid(index)) return false;
  // Refused before the segment is taken: a refusal after it would keep the renderer's hand-over.
  if (length < 0 || static_cast<std::size_t>(length) > ShmemContents::kMaxPayload || (length > 0 && !payload))
    return false;
  ServerDetail* detail = record(index);
  if (!getAdminReadLock(detail)) return false;
  plat::NamedSemaphore* free = toMyself ? serverSemaphore(index, true) : clientSemaphore(index, true);
  plat::NamedSemaphore* written = toMyself ? serverSemaphore(index, false) : clientSemaphore(index, false);
  plat::SharedMemory* segment = toMyself ? detail->fromRenderer.get() : detail->toRenderer.get();
  if (!free || !written || !segment) {
    releaseReadorWriteLock(detail, false);
    return false;
  }
  // One sender at a time from the wait to the announcement, or two threads could mix their bytes
  // in the segment.
  std::unique_lock turn(detail->sendLock);
  bool got = false;
  if (toMyself) {
    got = free->TimedWait(PR_MillisecondsToInterval(kSendTimeoutMs)) == PR_SUCCESS;
  } else {
    for (int i = 0; i < kSendWaits; ++i) {
      if (free->TimedWait(PR_MillisecondsToInterval(kWaitStepMs)) == PR_SUCCESS) {
        got = true;
        break;
      }
      if (!m_context.appRunning || m_context.networkWriteLocked || detail->underMaintenance) break;
    }
  }
  if (!got) {
    turn.unlock();
    releaseReadorWriteLock(detail, false);
    return false;
  }
  if (detail->underMaintenance || !m_context.appRunning) {
    free->Post();  // the segment stays free for the next writer
    turn.unlock();
    releaseReadorWriteLock(detail, false);
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(segment->data());
  // The header is the type at offset 0 and the length at 4, as the reader takes them apart. The
  // written semaphore is posted only after the payload is in place, since it is what lets the
  // receiver start reading.
  std::memcpy(bytes, &type, 4);
  std::memcpy(bytes + 4, &length, 4);
  if (length > 0) std::memcpy(bytes + ShmemContents::kHeaderSize, payload, static_cast<std::size_t>(length));
  const bool ok = !detail->underMaintenance && written->Post() == PR_SUCCESS;
  turn.unlock();
  releaseReadorWriteLock(detail, false);
  return ok;
}

// Runs on the reader threads. The first four bytes of a heartbeat answer are the renderer's index;
// a shorter answer and messages of other types are ignored.
void LumoIPCClient::onMessage(const ShmemContents* message) {
  if (message->type == LumoMsg_ImagesUpdated) {
    performCallback(message);
  } else if (message->type == LumoMsg_HeartbeatResponse && message->contentLength >= 4) {
    rendererResponded(ReadI32(message->payload.data()), kAnswered);
  }
}

void LumoIPCClient::performCallback(const ShmemContents* message) {
  // Without the whole trailer there is nothing to read it from.
  if (message->contentLength < 0 || static_cast<std::size_t>(message->contentLength) < RenderedImageInfo::kMinLength)
    return;
  const unsigned char* p = message->payload.data();
  const int index = ReadI32(p + RenderedImageInfo::kSourceIndex);
  if (!indexValid(index)) return;
  // An image id of 0 counts as a delivery but is not passed on. Either way -1 marks that no render
  // request is outstanding. Without a listener, a message with another id changes nothing, and the
  // request stays outstanding.
  const std::int32_t imageId = ReadI32(p + RenderedImageInfo::kImageId);
  if (imageId == 0) {
    rendererResponded(index, kDelivered);
    m_details[index].lastRenderRequest = -1;
  } else if (m_imageListener) {
    rendererResponded(index, kDelivered);
    m_details[index].lastRenderRequest = -1;
    m_imageListener->DoUpdateImages(p, static_cast<std::size_t>(message->contentLength));
  }
}

// The monitor is called with this same lock held, so once this returns no call to the previous
// monitor is still under way.
void LumoIPCClient::setMonitor(BitmapSourceMonitor* monitor) {
  RCEnter enter(&m_stateLock);
  m_monitor = monitor;
}

// Only stores the setting. It is sent when a renderer first answers after a start, so one that is
// already answering gets a change after its next restart.
void LumoIPCClient::setProxySetting(const ProxySettingMsg& setting) {
  RCEnter enter(&m_stateLock);
  for (int i = 0; i < m_count; ++i) m_details[i].proxy = setting;
}

ProxySettingMsg LumoIPCClient::proxySetting(int index) {
  RCEnter enter(&m_stateLock);
  return indexValid(index) ? m_details[index].proxy : ProxySettingMsg{};
}

void LumoIPCClient::rendererResponded(int index, std::int32_t newState) {
  RCEnter enter(&m_stateLock);
  respondedLocked(index, newState);
}

// The caller holds m_stateLock. Any report, good or bad, settles the pending heartbeat. Going from
// kStarted to kAnswered counts as becoming alive, while from kAnswered to kDelivered, with both at
// or above kAnswered, the monitor hears of no change.
void LumoIPCClient::respondedLocked(int index, std::int32_t newState) {
  if (!indexValid(index)) return;
  ServerDetail& d = m_details[index];
  d.heartbeatPending = false;
  const std::int32_t old = d.state;
  const bool becameAlive = (old == kStarted || old == kNotAnswering) && newState >= kAnswered;
  const bool becameDead = old >= kAnswered && newState < kAnswered;
  // Only a freshly started process is sent the setting; one that falls silent and answers again
  // without a restart is in kNotAnswering and is not sent it twice.
  if (becameAlive && old == kStarted && d.proxy.notSet == 0) {
    const auto bytes = d.proxy.Bytes();
    sendIPCMessage(index, bytes.data(), LumoMsg_ProxySetting, static_cast<std::int32_t>(bytes.size()), false);
  }
  if ((becameAlive || becameDead) && m_monitor) m_monitor->RendererStateChanged(index, newState);
  d.state = newState;
  // The rest is reached only when no renderer is below kAnswered, and then on each report, not
  // just the first. The time of the first such moment is kept.
  for (int i = 0; i < m_count; ++i)
    if (m_details[i].state < kAnswered) return;
  if (m_firstAllAlive == 0) m_firstAllAlive = ClockSeconds();
  m_ready = true;
  if (m_monitor) m_monitor->AllRenderersAlive(true);
  m_lastAllAlive = true;
}

// Without a function of its own to ask, gives 20 seconds during the first 180 seconds after the
// start and 10 from then on.
int LumoIPCClient::rendererGraceAfterTimeout() const {
  if (m_grace) return m_grace();
  return ClockSeconds() - m_startTime < 180 ? 20 : 10;
}

bool LumoIPCClient::openSharedMemory(ServerDetail& detail, bool create, bool programToRenderer) {
  const std::string name = Named(programToRenderer ? "shmClient2server" : "shmServer2Client", detail.index);
  auto segment = plat::SharedMemory::Open(name, ShmemContents::kSegmentSize, create ? PR_SHM_CREATE : 0);
  if (!segment) {
    CVekDebugLog::GetInstance()->Write("Failed to PR_OpenSharedMemory");
    return false;
  }
  (programToRenderer ? detail.toRenderer : detail.fromRenderer) = std::move(segment);
  return true;
}

// The count starts at 0, so a sender cannot write until the receiver has posted that the segment
// is free.
bool LumoIPCClient::openSemaphores(ServerDetail& detail, bool create) {
  for (int s = 0; s < 4; ++s) {
    detail.semaphores[s] = plat::NamedSemaphore::Open(Named(kSemaphoreNames[s], detail.index),
                                                      create ? PR_SEM_CREATE : 0, 0);
    if (!detail.semaphores[s]) {
      CVekDebugLog::GetInstance()->Write("Failed to PR_OpenSemaphore ");
      return false;
    }
  }
  return true;
}

// Deleting the names matters before a new start: PR_SEM_CREATE alone opens an existing semaphore
// with the count it was left with, not with 0.
void LumoIPCClient::closeSemaphores(ServerDetail& detail, bool remove) {
  for (int s = 0; s < 4; ++s) {
    detail.semaphores[s].reset();
    if (remove) plat::NamedSemaphore::Delete(Named(kSemaphoreNames[s], detail.index));
  }
}

void LumoIPCClient::clearSharedMemories(ServerDetail& detail, bool remove) {
  detail.fromRenderer.reset();
  detail.toRenderer.reset();
  if (remove) {
    plat::SharedMemory::Delete(Named("shmServer2Client", detail.index));
    plat::SharedMemory::Delete(Named("shmClient2server", detail.index));
  }
}

bool LumoIPCClient::initServer(ServerDetail& detail, bool create) {
  getAdminWriteLock(&detail);
  const bool ok = openSharedMemory(detail, create, true) && openSharedMemory(detail, create, false) &&
                  openSemaphores(detail, create);
  releaseReadorWriteLock(&detail, true);
  return ok;
}

void LumoIPCClient::resetServer(ServerDetail& detail, bool remove) {
  getAdminWriteLock(&detail);
  closeSemaphores(detail, remove);
  clearSharedMemories(detail, remove);
  releaseReadorWriteLock(&detail, true);
}

// Ends the waits of senders and of the reader so that they release their shared locks.
// kClientWritten, which announces messages to the renderer, is left out; both callers have killed
// that process by then.
void LumoIPCClient::wakePeers(ServerDetail& detail) {
  if (!getAdminReadLock(&detail)) return;
  for (int s : {kClientRead, kServerRead, kServerWritten})
    if (detail.semaphores[s]) detail.semaphores[s]->Post();
  releaseReadorWriteLock(&detail, false);
}

// Holds the exclusive lock throughout, the one-second sleep included, so no thread touches the
// record meanwhile. Semaphores and segments are made anew before the child is started. On failure
// the lock and the flag are still released, and the caller may try again.
bool LumoIPCClient::restartServer(ServerDetail& detail) {
  getAdminWriteLock(&detail);
  webview::KillChild(detail.process);
  detail.process = -1;
  RCThread::Sleep(RCInterval::FromSeconds(1));
  closeSemaphores(detail, true);
  clearSharedMemories(detail, true);
  bool ok = openSemaphores(detail, true) && openSharedMemory(detail, true, true) &&
            openSharedMemory(detail, true, false);
  if (ok) {
    detail.process = webview::SpawnChild(detail.program, detail.startArgs, {"CVekAPP=1"});
    ok = detail.process > 0;
  }
  releaseReadorWriteLock(&detail, true);
  return ok;
}

bool LumoIPCClient::createServerDetails(int count) {
  if (count < 1 || count > kMaxRenderers) return false;
  m_details = std::make_unique<ServerDetail[]>(static_cast<std::size_t>(count));
  const std::int64_t now = ClockSeconds();
  for (int i = 0; i < count; ++i) {
    m_details[i].index = i;
    m_details[i].lastRenderRequest = now;
  }
  m_count = count;
  return true;
}

// Needs createServerDetails to have been called with the same count. A program name without a
// leading slash is looked up in the program's own folder.
bool LumoIPCClient::startServers(int count, const std::wstring& rootFolder, const std::wstring& programName,
                                 bool debug) {
  if (count < 1 || count > kMaxRenderers || count != m_count || !m_details) return false;
  std::string program = plat::WideToUtf8(programName);
  if (program.empty()) return false;
  if (program.front() != '/') program = webview::ProgramFolder() + program;
  const std::string base = program.substr(program.rfind('/') + 1);
  // Clears what an earlier run may have left under these names before anything is created.
  for (int i = 0; i < count; ++i) {
    m_details[i].index = i;
    resetServer(m_details[i], true);
  }
  for (int i = 0; i < count; ++i)
    if (!initServer(m_details[i], true)) return false;
  const std::string root = plat::WideToUtf8(rootFolder);
  for (int i = 0; i < count && m_context.appRunning; ++i) {
    ServerDetail& d = m_details[i];
    d.program = program;
    d.startArgs = {base, "-n", std::to_string(i), "-r", root};
    // The debug switch goes into a copy, so a renderer started again by restartServer runs without
    // it.
    std::vector<std::string> args = d.startArgs;
    if (debug) args.push_back("-d");
    d.process = webview::SpawnChild(program, args, {"CVekAPP=1"});
    if (d.process <= 0) return false;
    d.state = kStarted;
    d.alive = true;
    d.lastRenderRequest = -1;
    // Starts are a second apart with no wait after the last: three renderers take two seconds.
    if (i + 1 < count) RCThread::Sleep(RCInterval::FromSeconds(1));
  }
  return true;
}

bool LumoIPCClient::startReaders() {
  for (int i = 0; i < m_count && m_context.appRunning; ++i) {
    m_details[i].reader = std::make_unique<LumoProcessClient>(m_context, i, this);
    LumoProcessClient& reader = *m_details[i].reader;
    if (BitmapSourceProxy::StartRegistered(m_registry, reader, &reader, "LumoProcessClient") != PR_SUCCESS) return false;
  }
  return true;
}

// Each round asks every live renderer for an answer, waits the grace time, then restarts those
// that failed. The order keeps an answer from being judged before it had time to arrive.
void LumoIPCClient::RootFunction() {
  SleepSeconds(m_startDelay);
  while (Running()) {
    std::int32_t largestTimeout = 0;
    for (int i = 0; i < m_count; ++i) {
      ServerDetail& d = m_details[i];
      largestTimeout = std::max(largestTimeout, d.renderTimeout);
      // Held across the send and the setting of heartbeatPending. A quick answer on the reader
      // thread has to wait for this lock, so it clears the flag after it was set; the other way
      // round the renderer would look silent.
      RCEnter enter(&m_stateLock);
      bool requested = false;
      if (d.alive && !d.underMaintenance) {
        const std::int32_t index = i;
        if (sendIPCMessage(i, &index, LumoMsg_HeartbeatRequest, 4, false)) {
          d.heartbeatPending = true;
          requested = true;
        } else {
          respondedLocked(i, kNotAnswering);
          d.alive = false;
        }
      } else if (!d.alive) {
        respondedLocked(i, kNotAnswering);
      }
      if (!requested) d.heartbeatPending = false;
    }
    const int grace = rendererGraceAfterTimeout();
    if (!SleepSeconds(grace)) break;
    // With a largest timeout of 30000 ms and a grace of 10, at second 1000 this gives 960: a
    // request outstanding since 955 is overdue, one from 970 is not. A timeout of -1 cannot lower
    // the maximum, which starts at 0.
    const std::int64_t oldest = ClockSeconds() - largestTimeout / 1000 - grace;
    bool suspended = false;
    while (m_context.networkWriteLocked && Running()) {
      RCThread::Sleep(RCInterval::FromSeconds(1));
      suspended = true;
    }
    // The readers stop receiving during a network write lock, so a missing answer proves nothing
    // and the round is dropped.
    if (suspended) continue;
    for (int i = 0; i < m_count && Running(); ++i) {
      ServerDetail& d = m_details[i];
      const std::int64_t last = d.lastRenderRequest;
      const bool dead = d.heartbeatPending || d.state == kNotAnswering || (last != -1 && last <= oldest);
      if (!dead) continue;
      rendererResponded(i, kNotAnswering);
      d.underMaintenance = true;
      d.renderTimeout = -1;
      bool restarted = false;
      // Pauses of 1, 2 and 3 seconds follow the failed tries, so three failures add six seconds to
      // the time the tries take.
      for (int attempt = 1; attempt <= kRestartTries && Running(); ++attempt) {
        if (restartServer(d)) {
          restarted = true;
          break;
        }
        ++m_restartFailures;
        SleepSeconds(attempt);
      }
      if (restarted) {
        // kStarted makes the new process's first answer count as becoming alive, which also sends
        // it the proxy setting.
        d.state = kStarted;
        d.alive = true;
        d.lastRenderRequest = -1;
      } else {
        // restartServer lowers the flag itself, but if shutdown begins before the first try, it is
        // still up from above.
        d.underMaintenance = false;
        d.alive = false;
      }
    }
  }
  if (m_registry) m_registry->removeJoinableThread(this);
}

// Later calls return true at once. Shutdown is flagged first so that the loops end once woken, and
// the peers are woken before resetServer, which must wait for each shared lock to be released.
bool LumoIPCClient::quit() {
  if (m_quit.exchange(true)) return true;
  m_context.appRunning = false;
  for (int i = 0; i < m_count; ++i) {
    ServerDetail& d = m_details[i];
    webview::KillChild(d.process);
    d.process = -1;
    wakePeers(d);
    resetServer(d, true);
  }
  return true;
}

// ---- spawner ----

CacheVekSpawner::CacheVekSpawner(ThreadContext& context, BitmapSourceProxy* registry)
    : RCThread(global, joinable, 100000), m_context(context), m_registry(registry) {}

CacheVekSpawner::~CacheVekSpawner() { Join(); }

// To be called before the thread starts: RootFunction reads these fields without a lock.
void CacheVekSpawner::configure(CacheVekSpawnerListener* listener, int count, const std::wstring& rootFolder,
                                const std::wstring& programName, bool debug) {
  m_listener = listener;
  m_count = count;
  m_root = rootFolder;
  m_program = programName;
  m_debug = debug;
}

// The listener is told the outcome before m_finished is set. Without a listener nothing is
// started, yet m_finished still becomes true.
void CacheVekSpawner::RootFunction() {
  if (m_listener) {
    const bool ok = m_listener->startRenderers(m_count, m_root, m_program, m_debug);
    m_listener->renderersSpawned(ok);
  }
  m_finished = true;
  if (m_registry) m_registry->removeJoinableThread(this);
}
