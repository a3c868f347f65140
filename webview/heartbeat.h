// Single instance: the first copy of the program owns a shared segment and writes a heartbeat
// into it every second; a later start that sees the heartbeat move leaves its start URL there for
// the owner and ends. Segment and semaphore are the user's own (mode 0600 in the private runtime
// folder), so no other user can hand the program a URL.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/base.h"
#include "platform/nspr/lock.h"
#include "platform/nspr/named_semaphore.h"
#include "platform/nspr/shared_memory.h"
#include "platform/nspr/thread.h"

class BitmapSourceProxy;
class RemoteWebViewListener;
class ThreadContext;

// The application's side (the shell): slot 1 brings the main window to the front, slot 2 opens a
// URL handed over by a later start, given as its characters and their count with the NUL.
class ClientWatcherInterface {
public:
  virtual ~ClientWatcherInterface() = default;
  virtual void BringToFront() = 0;
  virtual void OpenUrl(const wchar_t* url, int count) = 0;
};

// The segment's layout, little-endian.
namespace ClientInfoSpace {
inline constexpr std::size_t kSize = 2072;
inline constexpr std::size_t kTime = 0;        // int64 seconds since 1970
inline constexpr std::size_t kOwnerId = 8;     // int32
inline constexpr std::size_t kRequest = 12;    // byte
inline constexpr std::size_t kUrl = 14;        // 1024 UTF-16 units
inline constexpr std::size_t kUrlUnits = 1024;
inline constexpr std::size_t kUrlCount = 2064;  // int32, with the NUL; 0: none
inline constexpr std::size_t kQuitting = 2068;  // int32
inline constexpr char kSegmentName[] = "shmClientInfoSpace";
inline constexpr char kSemaphoreName[] = "semClientCheckInfo";
}  // namespace ClientInfoSpace

class HeartBeatThrobber : public RCThread {
public:
  HeartBeatThrobber(ThreadContext& context, BitmapSourceProxy* registry, ClientWatcherInterface* watcher);
  // Ends and joins the thread.
  ~HeartBeatThrobber() override;

  // True when this process owns the segment (made it, or took it over from a dead owner).
  bool init(const std::wstring& url);
  // The owner is shutting down: a later start sees the word and does not hand anything over.
  void MarkQuitting();
  bool owner() const { return m_owner; }
  // The 2D web view is used: its windows are watched and its death is reported. Before Start.
  void setWebviewListener(RemoteWebViewListener* listener) { m_webviewListener = listener; }

  // How long a later start watches the heartbeat (3000 ms unless set).
  static void SetCheckWindow(unsigned ms);

protected:
  void RootFunction() override;

private:
  bool Running() const;
  void BecomeOwner();
  std::int64_t ReadI64(std::size_t at) const;
  std::int32_t ReadI32(std::size_t at) const;
  void WriteI64(std::size_t at, std::int64_t value);
  void WriteI32(std::size_t at, std::int32_t value);
  BYTE* bytes() const;

  ThreadContext& m_context;
  BitmapSourceProxy* m_registry;
  ClientWatcherInterface* m_watcher;
  RemoteWebViewListener* m_webviewListener = nullptr;
  std::unique_ptr<plat::SharedMemory> m_segment;
  std::unique_ptr<plat::NamedSemaphore> m_semaphore;
  mutable std::mutex m_segmentLock;  // this process's threads; other processes use the semaphore
  std::int64_t m_lastWritten = 0;
  std::int32_t m_pid = 0;
  bool m_owner = false;
  RCLock m_stopLock;
  RCCondition m_stopCondition{&m_stopLock};
  bool m_stop = false;
};
