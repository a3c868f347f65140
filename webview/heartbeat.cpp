#include "webview/heartbeat.h"

#include <prerror.h>
#include <pripcsem.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "webview/bitmap_source_proxy.h"
#include "webview/client_utilities.h"
#include "webview/thread_context.h"

namespace {

namespace CIS = ClientInfoSpace;
constexpr PRUint32 kStackBytes = 100000;
constexpr unsigned kTakeRequestMs = 3000;
constexpr std::int64_t kWebviewGraceSeconds = 20;
std::atomic<unsigned> g_checkWindowMs{3000};

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Whether the process that wrote its id into the segment still runs this program. An id taken
// over by another program counts as gone.
bool OwnerAlive(std::int32_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::error_code error;
  const auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return true;
  const auto ours = std::filesystem::read_symlink("/proc/self/exe", error);
  return error || theirs == ours;
}

}  // namespace

void HeartBeatThrobber::SetCheckWindow(unsigned ms) { g_checkWindowMs = ms; }

HeartBeatThrobber::HeartBeatThrobber(ThreadContext& context, BitmapSourceProxy* registry,
                                     ClientWatcherInterface* watcher)
    : RCThread(global, joinable, kStackBytes), m_context(context), m_registry(registry), m_watcher(watcher) {
  SetPriority(high);
  m_stopCondition.SetTimeout(RCInterval::FromSeconds(1));
}

HeartBeatThrobber::~HeartBeatThrobber() {
  {
    RCEnter enter(&m_stopLock);
    m_stop = true;
    m_stopCondition.NotifyAll();
  }
  Join();
}

bool HeartBeatThrobber::Running() const { return m_context.appRunning && !m_stop; }

BYTE* HeartBeatThrobber::bytes() const { return static_cast<BYTE*>(m_segment->data()); }

std::int64_t HeartBeatThrobber::ReadI64(std::size_t at) const {
  std::int64_t v = 0;
  std::memcpy(&v, bytes() + at, sizeof v);
  return v;
}

std::int32_t HeartBeatThrobber::ReadI32(std::size_t at) const {
  std::int32_t v = 0;
  std::memcpy(&v, bytes() + at, sizeof v);
  return v;
}

void HeartBeatThrobber::WriteI64(std::size_t at, std::int64_t value) { std::memcpy(bytes() + at, &value, sizeof value); }

void HeartBeatThrobber::WriteI32(std::size_t at, std::int32_t value) { std::memcpy(bytes() + at, &value, sizeof value); }

void HeartBeatThrobber::BecomeOwner() {
  std::scoped_lock lock(m_segmentLock);
  std::memset(bytes(), 0, 13);
  WriteI32(CIS::kUrlCount, 0);
  WriteI32(CIS::kQuitting, 0);
  WriteI32(CIS::kOwnerId, m_pid);
  m_lastWritten = NowSeconds();
  m_owner = true;
}

bool HeartBeatThrobber::init(const std::wstring& url) {
  m_pid = static_cast<std::int32_t>(::getpid());
  m_segment = plat::SharedMemory::Open(CIS::kSegmentName, CIS::kSize, PR_SHM_CREATE | PR_SHM_EXCL);
  if (m_segment) {
    m_semaphore = plat::NamedSemaphore::Open(CIS::kSemaphoreName, PR_SEM_CREATE, 0);
    if (!m_semaphore) return false;
    m_semaphore->Post();
    BecomeOwner();
    return true;
  }
  if (PR_GetError() != PR_FILE_EXISTS_ERROR) return false;
  m_segment = plat::SharedMemory::Open(CIS::kSegmentName, CIS::kSize, 0);
  if (!m_segment) return false;
  // A semaphore made now is held by nobody: a count of 0 would lock every start out.
  m_semaphore = plat::NamedSemaphore::Open(CIS::kSemaphoreName, 0, 0);
  if (!m_semaphore) m_semaphore = plat::NamedSemaphore::Open(CIS::kSemaphoreName, PR_SEM_CREATE, 1);
  if (!m_semaphore) return false;

  // The semaphore is held only to read or write the segment, never across the watch: a start
  // killed while it watches must not leave it taken.
  const unsigned window = g_checkWindowMs;
  const auto w0 = std::chrono::steady_clock::now();
  const bool entered = m_semaphore->TimedWait(PR_MillisecondsToInterval(window)) == PR_SUCCESS;
  const std::int64_t t0 = ReadI64(CIS::kTime);
  if (entered) m_semaphore->Post();
  const auto passed = std::chrono::steady_clock::now() - w0;
  if (passed < std::chrono::milliseconds(window)) std::this_thread::sleep_for(std::chrono::milliseconds(window) - passed);
  if (!entered) {
    if (ReadI64(CIS::kTime) != t0 || OwnerAlive(ReadI32(CIS::kOwnerId))) return false;  // the owner holds it: it runs
    // Taken for a whole window while the owner is gone: a start died holding it.
    m_semaphore->Post();
  }
  if (m_semaphore->TimedWait(PR_MillisecondsToInterval(window)) != PR_SUCCESS) return false;
  const std::int64_t t1 = ReadI64(CIS::kTime);

  if (t1 == t0) {
    // The heartbeat stood still: its owner is gone.
    bytes()[CIS::kRequest] = 0;
    WriteI32(CIS::kOwnerId, m_pid);
    WriteI32(CIS::kQuitting, 0);
    m_semaphore->Post();
    BecomeOwner();
    return true;
  }
  if (ReadI32(CIS::kQuitting) == 1) {
    // The owner is on its way out: nothing to hand over, and the segment stays as it is.
    m_semaphore->Post();
    return false;
  }
  bytes()[CIS::kRequest] = 1;
  std::int32_t count = 0;
  if (m_watcher && !url.empty() && url.size() < CIS::kUrlUnits) {
    for (std::size_t i = 0; i <= url.size(); ++i) {
      const wchar_t c = i < url.size() ? url[i] : L'\0';
      // One UTF-16 unit per character; characters beyond it are not handed over.
      const std::uint16_t unit = c > 0xFFFF ? 0xFFFD : static_cast<std::uint16_t>(c);
      std::memcpy(bytes() + CIS::kUrl + 2 * i, &unit, 2);
    }
    count = static_cast<std::int32_t>(url.size() + 1);
  }
  WriteI32(CIS::kUrlCount, count);
  m_semaphore->Post();
  return false;
}

void HeartBeatThrobber::MarkQuitting() {
  if (!m_segment || !m_owner) return;
  std::scoped_lock lock(m_segmentLock);
  WriteI32(CIS::kQuitting, 1);
  m_lastWritten = NowSeconds();
}

void HeartBeatThrobber::RootFunction() {
  bool registered = m_registry != nullptr;
  const std::int64_t webviewDeadline = NowSeconds() + kWebviewGraceSeconds;
  std::int64_t lastWatch = 0;
  bool seen = false;
  while (Running() && m_owner) {
    bool takeRequest = false;
    bool foreignOwner = false;
    {
      std::scoped_lock lock(m_segmentLock);
      // The write never waits for the semaphore: a later start holds it while it watches this.
      m_lastWritten = NowSeconds();
      WriteI64(CIS::kTime, m_lastWritten);
      const bool pending = bytes()[CIS::kRequest] != 0;
      const bool mine = ReadI32(CIS::kOwnerId) == m_pid;
      if (pending && mine && m_watcher) {
        takeRequest = seen;
        seen = true;
      } else {
        seen = false;
      }
      if (!mine) {
        bytes()[CIS::kRequest] = 1;
        foreignOwner = true;
      }
    }
    if (takeRequest && m_semaphore->TimedWait(PR_MillisecondsToInterval(kTakeRequestMs)) == PR_SUCCESS) {
      std::wstring url;
      std::int32_t count = 0;
      {
        std::scoped_lock lock(m_segmentLock);
        count = ReadI32(CIS::kUrlCount);
        if (count < 0 || count > static_cast<std::int32_t>(CIS::kUrlUnits)) count = 0;
        for (std::int32_t i = 0; i + 1 < count; ++i) {
          std::uint16_t unit = 0;
          std::memcpy(&unit, bytes() + CIS::kUrl + 2 * i, 2);
          if (unit == 0) break;
          url.push_back(static_cast<wchar_t>(unit));
        }
        if (count != 0) count = static_cast<std::int32_t>(url.size() + 1);
        bytes()[CIS::kRequest] = 0;
        WriteI32(CIS::kUrlCount, 0);
      }
      m_semaphore->Post();
      seen = false;
      if (m_registry) m_registry->DoReturnToVekBrowser(false, true);
      if (Running()) m_watcher->OpenUrl(url.c_str(), count);
    }
    if (foreignOwner && m_watcher) m_watcher->BringToFront();
    {
      RCEnter enter(&m_stopLock);
      if (!m_stop) m_stopCondition.Wait();
    }
    const std::int64_t now = NowSeconds();
    if (now != lastWatch && Running()) {
      lastWatch = now;
      // Web-view windows that show while none of its pages is to be seen (none asked for, the web
      // view still starting, or the user back in the city) are hidden again.
      CClientUtilities* utilities = CClientUtilities::GetInstance();
      if (utilities->CountWebviewWindows() > 0 && m_registry && !m_registry->webviewRequested())
        utilities->ShowWebview(false, false);
      if (m_webviewListener && now > webviewDeadline && registered && !utilities->HasWebviewWindow()) {
        // Out of the registry while asking: a dying web view quits the bridge, which waits for
        // the registered threads, this one among them.
        m_registry->removeJoinableThread(this);
        registered = m_webviewListener->MozillaIsDying() ? false : (m_registry->addJoinableThread(this, "HeartBeatThrobber"), true);
      }
    }
  }
  if (registered) m_registry->removeJoinableThread(this);
}
