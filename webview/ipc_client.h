// Renderer processes and their messages: up to 20 outside renderer programs, each with two shared
// segments (one per direction, one message at a time) and four named semaphores that hand the
// segments back and forth. The client asks each renderer for a heartbeat, restarts one that stops
// answering, passes proxy settings on and receives finished page images.
//
// Segments and semaphores are this user's own (plat::SharedMemory, plat::NamedSemaphore: mode
// 0600 in the private run folder). Renderers are started by absolute path and ended by pid.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/nspr/lock.h"
#include "platform/nspr/named_semaphore.h"
#include "platform/nspr/shared_memory.h"
#include "platform/nspr/thread.h"

class BitmapSourceProxy;
class ThreadContext;

// A message in a segment: int32 type at 0, int32 contentLength at 4, the payload at 8.
struct ShmemContents {
  static constexpr std::size_t kSegmentSize = 2048000;
  static constexpr std::size_t kHeaderSize = 8;
  static constexpr std::size_t kMaxPayload = kSegmentSize - kHeaderSize;  // 2,047,992
  std::int32_t type = 0;
  std::int32_t contentLength = 0;
  std::vector<unsigned char> payload;
};

enum LumoMsg : std::int32_t {
  LumoMsg_ImagesUpdated = 6,
  LumoMsg_HeartbeatRequest = 8,
  LumoMsg_HeartbeatResponse = 9,
  LumoMsg_InitValue = 12,
  LumoMsg_ProxySetting = 14,
};

// The trailer of an image message, read at fixed payload offsets.
namespace RenderedImageInfo {
inline constexpr std::size_t kSourceIndex = 0x10004C;
inline constexpr std::size_t kComplete = 0x100050;
inline constexpr std::size_t kImageId = 0x100070;
// A shorter image message has no trailer to read.
inline constexpr std::size_t kMinLength = kImageId + 4;
}  // namespace RenderedImageInfo

// 1028 bytes, little-endian: host as NUL-terminated UTF-16 at 0, port at 1024, useProxy at 1026,
// notSet at 1027 (1 until a proxy setting has been given).
struct ProxySettingMsg {
  static constexpr std::size_t kSize = 1028;
  static constexpr std::size_t kHostUnits = 512;
  std::array<std::uint16_t, kHostUnits> host{};
  std::int16_t port = 0;
  std::uint8_t useProxy = 0;
  std::uint8_t notSet = 1;
  std::array<unsigned char, kSize> Bytes() const;
};

// The city's side of images (slot 1 of the proxy's listener).
class ClientImagesUpdateListener {
public:
  virtual ~ClientImagesUpdateListener() = default;
  virtual void DoUpdateImages(const unsigned char* payload, std::size_t length) = 0;
};

// Hears renderer state changes (the city).
class BitmapSourceMonitor {
public:
  virtual ~BitmapSourceMonitor() = default;
  virtual void RendererStateChanged(int index, int state) = 0;
  virtual void AllRenderersAlive(bool alive) = 0;
};

// Who starts the renderers for the spawner thread and hears how it went.
class CacheVekSpawnerListener {
public:
  virtual ~CacheVekSpawnerListener() = default;
  virtual void renderersSpawned(bool ok) = 0;
  virtual bool startRenderers(int count, const std::wstring& rootPath, const std::wstring& exeName, bool debug) = 0;
};

class LumoIPCClient;

// The reader of one renderer's messages.
class LumoProcessClient : public RCThread {
public:
  LumoProcessClient(ThreadContext& context, int index, LumoIPCClient* owner);
  ~LumoProcessClient() override;

protected:
  void RootFunction() override;

private:
  bool Running() const;
  ThreadContext& m_context;
  int m_index;
  LumoIPCClient* m_owner;
  ShmemContents m_buffer;
};

enum RendererState : std::int32_t { kStarted = 0, kNotAnswering = 1, kAnswered = 2, kDelivered = 3 };

struct ServerDetail {
  std::int32_t renderTimeout = 45000;
  std::int32_t index = 0;
  std::unique_ptr<plat::SharedMemory> fromRenderer;  // "shmServer2Client" + n
  std::unique_ptr<plat::SharedMemory> toRenderer;    // "shmClient2server" + n
  pid_t process = -1;
  // In order: client written, client read, server written, server read.
  std::array<std::unique_ptr<plat::NamedSemaphore>, 4> semaphores;
  std::unique_ptr<LumoProcessClient> reader;
  std::atomic<std::int32_t> state{kStarted};
  std::atomic<bool> heartbeatPending{false};
  std::atomic<bool> alive{false};
  std::atomic<bool> underMaintenance{false};
  std::atomic<std::int64_t> lastRenderRequest{-1};
  std::shared_mutex adminLock;
  // Local senders take turns on the segment; the renderer's hand-over (another process) is not
  // something this process's threads can see.
  std::mutex sendLock;
  std::atomic<std::int16_t> readers{0};
  std::atomic<std::int16_t> writers{0};
  ProxySettingMsg proxy;
  std::vector<std::string> startArgs;  // of the first start, for restarts
  std::string program;
};

// The heartbeat thread and the owner of the renderers' IPC objects.
class LumoIPCClient : public RCThread {
public:
  enum SemaphoreSlot { kClientWritten = 0, kClientRead = 1, kServerWritten = 2, kServerRead = 3 };
  static constexpr int kMaxRenderers = 20;
  static constexpr std::int32_t kSendTimeoutMs = 30000;

  LumoIPCClient(ThreadContext& context, BitmapSourceProxy* registry);
  ~LumoIPCClient() override;

  ServerDetail* record(int index);
  void* programToRendererMemory(int index);
  void* rendererToProgramMemory(int index);
  plat::NamedSemaphore* clientSemaphore(int index, bool read);
  plat::NamedSemaphore* serverSemaphore(int index, bool read);
  void performCallback(const ShmemContents* message);
  void onMessage(const ShmemContents* message);
  // Never blocks without end: at most 30 waits of 1000 ms for the renderer to free its segment.
  bool sendIPCMessage(int index, const void* payload, std::int32_t type, std::int32_t length, bool toMyself);
  bool indexValid(int index) const { return index >= 0 && index < m_count; }
  // Once per process: ends the renderers and wakes anyone blocked on them.
  bool quit();

  bool createServerDetails(int count);
  // Resolves a bare program name against this program's folder; starts each renderer with
  // "-n <index> -r <root>" (and "-d") and "CVekAPP=1" in its environment.
  bool startServers(int count, const std::wstring& rootFolder, const std::wstring& programName, bool debug);
  bool startReaders();
  void rendererResponded(int index, std::int32_t newState);

  bool getAdminReadLock(ServerDetail* detail);
  void getAdminWriteLock(ServerDetail* detail);
  void releaseReadorWriteLock(ServerDetail* detail, bool write);

  void setImageListener(ClientImagesUpdateListener* listener) { m_imageListener = listener; }
  void setMonitor(BitmapSourceMonitor* monitor);
  // The proxy setting of every renderer (sent on each renderer's first answer once given).
  void setProxySetting(const ProxySettingMsg& setting);
  ProxySettingMsg proxySetting(int index);
  void setStartTime(std::int64_t seconds) { m_startTime = seconds; }
  // The pause between a heartbeat request and its check: 20 s during the first 180 s after the
  // bridge started, 10 s afterwards, unless replaced.
  void setGrace(std::function<int()> grace) { m_grace = std::move(grace); }
  // The wait before the first heartbeat (10 s unless set).
  void setStartDelay(int seconds) { m_startDelay = seconds; }
  int rendererGraceAfterTimeout() const;
  bool ready() const { return m_ready; }
  int count() const { return m_count; }
  int restartFailures() const { return m_restartFailures; }
  bool stopping() const { return m_stop; }
  BitmapSourceProxy* registry() const { return m_registry; }

protected:
  void RootFunction() override;

private:
  bool openSharedMemory(ServerDetail& detail, bool create, bool programToRenderer);
  bool openSemaphores(ServerDetail& detail, bool create);
  void closeSemaphores(ServerDetail& detail, bool remove);
  void clearSharedMemories(ServerDetail& detail, bool remove);
  bool initServer(ServerDetail& detail, bool create);
  void resetServer(ServerDetail& detail, bool remove);
  void wakePeers(ServerDetail& detail);
  void respondedLocked(int index, std::int32_t newState);
  bool restartServer(ServerDetail& detail);
  void checkRenderers();
  bool Running() const;
  bool SleepSeconds(int seconds);

  ThreadContext& m_context;
  BitmapSourceProxy* m_registry;
  RCLock m_stateLock;
  std::atomic<bool> m_ready{false};
  int m_count = 0;
  ClientImagesUpdateListener* m_imageListener = nullptr;
  std::unique_ptr<ServerDetail[]> m_details;
  BitmapSourceMonitor* m_monitor = nullptr;  // under the state lock
  bool m_lastAllAlive = false;
  std::int64_t m_firstAllAlive = 0;
  std::int64_t m_startTime = 0;
  std::function<int()> m_grace;
  int m_startDelay = 10;
  std::atomic<int> m_restartFailures{0};
  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_stop{false};
};

// Starts the renderers on a thread of its own through its listener.
class CacheVekSpawner : public RCThread {
public:
  CacheVekSpawner(ThreadContext& context, BitmapSourceProxy* registry);
  ~CacheVekSpawner() override;
  void configure(CacheVekSpawnerListener* listener, int count, const std::wstring& rootFolder,
                 const std::wstring& programName, bool debug);
  bool finished() const { return m_finished; }

protected:
  void RootFunction() override;

private:
  ThreadContext& m_context;
  BitmapSourceProxy* m_registry;
  CacheVekSpawnerListener* m_listener = nullptr;
  int m_count = 0;
  std::wstring m_root;
  std::wstring m_program;
  bool m_debug = false;
  std::atomic<bool> m_finished{false};
};
