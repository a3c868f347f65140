// An in-process stand-in for the page-renderer host (CacheVekApp registered in this process), a
// listener that records what the client hands upwards, and picture streams built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/base/global_memory.h"
#include "platform/gdi/wingdi.h"
#include "renderer_host/interface/interfaces.h"
#include "webview/vekc_callback.h"

namespace webtest {

using namespace std::chrono_literals;

// Reference counting for a fake that serves one interface. The creator owns the first reference,
// and the protected destructor leaves Release as the way to end the object.
template <class I>
class Counted : public plat::com::DispatchImpl<I> {
public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == plat::com::InterfaceId<I>::value()) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // Uses the decrement's own result: reading m_refs again could see another thread's change, or
    // an object already deleted.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

protected:
  virtual ~Counted() = default;

private:
  std::atomic<ULONG> m_refs{1};
};

// What the fake host saw; shared by every object it made.
struct HostLog {
  // The fakes hold it while they touch the fields below. They keep the log by reference, so it
  // must outlive them all.
  std::mutex lock;
  int apps = 0;          // CacheVekApp objects made
  int loads = 0;         // LoadURL calls
  int stops = 0;         // StopLoading calls
  bool alive = true;     // Ping answers
  HRESULT loadAnswer = S_OK;
  std::wstring lastUrl, providerPath;
  LONG lastWidth = 0, lastHeight = 0;
  ULONG lastTimeout = 0, lastId = 0, lastDelay = 0, lastMaxDelay = 0;
  // Borrowed pointers: the session holds the reference, so an entry is good only while its session
  // keeps that callback.
  std::vector<ICacheVekCallback*> callbacks;  // of the newest app's sessions, by slot
  std::vector<std::pair<int, ULONG>> loaded;  // (session made as number, loading id) of each LoadURL
  int sessionsMade = 0;
  // From the session of this number on (0: none), CreateSession waits for `sessionsReleased`, and
  // then refuses from `refuseSessionsFrom` on (0: none).
  int holdSessionsFrom = 0;
  // Set it under `lock`, then notify `sessionsChanged`; the wait has no time limit.
  bool sessionsReleased = false;
  std::condition_variable sessionsChanged;
  int refuseSessionsFrom = 0;
};

class FakeSession final : public Counted<ICacheVekSession> {
public:
  FakeSession(HostLog& log, int number) : m_log(log), m_number(number) {}
  // Records the request and starts nothing: a page result comes only when a test calls the
  // session's callback. The call is counted even when loadAnswer is a failure.
  HRESULT LoadURL(LONG width, LONG height, BSTR url, ULONG loadingTimeout, ULONG loadingID) override {
    std::scoped_lock lock(m_log.lock);
    ++m_log.loads;
    m_log.loaded.emplace_back(m_number, loadingID);
    m_log.lastWidth = width;
    m_log.lastHeight = height;
    m_log.lastUrl = url ? url : L"";
    m_log.lastTimeout = loadingTimeout;
    m_log.lastId = loadingID;
    return m_log.loadAnswer;
  }
  HRESULT StopLoading() override {
    std::scoped_lock lock(m_log.lock);
    ++m_log.stops;
    return S_OK;
  }
  HRESULT get_IsLoading(VARIANT_BOOL* value) override {
    *value = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay) override {
    std::scoped_lock lock(m_log.lock);
    m_log.lastDelay = delay;
    m_log.lastMaxDelay = maxDelay;
    return S_OK;
  }
  HRESULT SetContentTimeout(BSTR, VARIANT_BOOL, ULONG) override { return S_OK; }
  HRESULT CopySnapshot(VARIANT_BOOL, VARIANT_BOOL, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_Callback(ICacheVekCallback** value) override {
    *value = m_callback;
    if (m_callback) m_callback->AddRef();
    return S_OK;
  }
  HRESULT put_Callback(ICacheVekCallback* value) override {
    // The new reference is taken before the old one is dropped, so putting the same callback again
    // can't destroy it in between.
    if (value) value->AddRef();
    if (m_callback) m_callback->Release();
    m_callback = value;
    // Locked only now, so a callback destroyed by the Release above doesn't run its destructor
    // under the log's lock.
    std::scoped_lock lock(m_log.lock);
    // Each put appends, a null one too, so an index equals the slot only if sessions get their
    // callback once and in slot order.
    m_log.callbacks.push_back(value);
    return S_OK;
  }

private:
  ~FakeSession() override {
    if (m_callback) m_callback->Release();
  }
  HostLog& m_log;
  const int m_number;
  ICacheVekCallback* m_callback = nullptr;
};

class FakeApp final : public Counted<ICacheVekApp> {
public:
  explicit FakeApp(HostLog& log) : m_log(log) {
    std::scoped_lock lock(m_log.lock);
    ++m_log.apps;
    // A new app starts its slots from 0 again; sessionsMade and the other counters run on across
    // apps.
    m_log.callbacks.clear();
  }
  HRESULT SetProviderPath(ProviderType, BSTR value) override {
    std::scoped_lock lock(m_log.lock);
    m_log.providerPath = value ? value : L"";
    return S_OK;
  }
  HRESULT CreateSession(ICacheVekSession** session) override {
    *session = nullptr;
    int number = 0;
    {
      std::unique_lock lock(m_log.lock);
      // Numbered before the wait, which gives up the lock, so calls made at the same time still
      // get different numbers. With holdSessionsFrom 2, session 1 is made at once and session 2
      // blocks. A refused session uses up its number as well.
      number = ++m_log.sessionsMade;
      if (m_log.holdSessionsFrom && number >= m_log.holdSessionsFrom)
        m_log.sessionsChanged.wait(lock, [this] { return m_log.sessionsReleased; });
      if (m_log.refuseSessionsFrom && number >= m_log.refuseSessionsFrom) return E_FAIL;
    }
    *session = new FakeSession(m_log, number);
    return S_OK;
  }
  HRESULT SetProxy(BSTR, LONG) override { return S_OK; }
  HRESULT SetBoolPref(BSTR, VARIANT_BOOL) override { return S_OK; }
  HRESULT SetIntPref(BSTR, LONG) override { return S_OK; }
  HRESULT SetStringPref(BSTR, BSTR) override { return S_OK; }
  HRESULT Ping(LONG* challenge) override {
    std::scoped_lock lock(m_log.lock);
    // A dead host leaves the challenge as it was; a live one answers 41 with 42.
    if (!m_log.alive) return E_FAIL;
    ++*challenge;
    return S_OK;
  }

private:
  HostLog& m_log;
};

// Counts its own references because Counted builds on IDispatch, which IClassFactory doesn't
// derive from.
class FakeFactory final : public IClassFactory {
public:
  explicit FakeFactory(HostLog& log) : m_log(log) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override {
    auto* app = new FakeApp(m_log);
    // The app starts at 1 and a successful query makes it 2; the Release below leaves the caller's
    // one. If the interface is refused, that Release destroys the app, though HostLog::apps has
    // counted it.
    const HRESULT hr = app->QueryInterface(riid, object);
    app->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

private:
  ~FakeFactory() = default;
  HostLog& m_log;
  std::atomic<ULONG> m_refs{1};
};

// What reached the listener.
struct Heard {
  // Plain copies, so an entry stays readable after the callback's result and request are gone.
  // `centre` stays CLR_INVALID without a picture.
  HRESULT status = S_OK;
  std::int32_t http = 0;
  bool picture = false;
  COLORREF centre = CLR_INVALID;
  std::int32_t loadingId = 0;
  std::int32_t requestId = 0;
  int slot = 0;
  std::size_t availabilityBefore = 0;  // availability reports heard before this page
};

// Callbacks append to two histories under m_lock and wake the waiters. Nothing is erased, so
// waiting for two pages when two have already come returns at once.
class RecordingListener : public Vekra::CVekcCallback {
public:
  void OnPageLoaded(PageResult* result, PageRequest* request, int slotNumber) override {
    Heard heard{result->status, result->httpResponse, result->picture != nullptr, CLR_INVALID, result->loadingId,
                request->id, slotNumber};
    if (result->picture) {
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, result->picture);
      heard.centre = GetPixel(dc, result->width / 2, result->height / 2);
      // The picture must be out of the DC before the DC goes, or it would still count as selected.
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    std::scoped_lock lock(m_lock);
    // Read under the same lock as the append, so it orders pages against reports: 1 means exactly
    // one report came before this page.
    heard.availabilityBefore = m_availability.size();
    m_pages.push_back(heard);
    m_changed.notify_all();
  }
  void OnAvailabilityChanged(bool available) override {
    {
      // The lock ends with this block, so onAvailability may call pages() or availability()
      // without deadlock and finds its report already recorded.
      std::scoped_lock lock(m_lock);
      m_availability.push_back(available);
      m_changed.notify_all();
    }
    // On the client's worker, as a listener that resends its lost pages at once would.
    if (onAvailability) onAvailability(available);
  }
  // Read without the lock, so set it before the client can report.
  std::function<void(bool available)> onAvailability;
  // Waits until `done` holds over what was heard.
  bool WaitFor(const std::function<bool(const std::vector<Heard>&, const std::vector<bool>&)>& done,
               std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(m_lock);
    // `done` runs with m_lock held and must judge by its arguments; calling pages() from it would
    // lock the mutex twice.
    return m_changed.wait_for(lock, limit, [&] { return done(m_pages, m_availability); });
  }
  bool WaitPages(std::size_t n, std::chrono::milliseconds limit = 10s) {
    return WaitFor([n](const auto& pages, const auto&) { return pages.size() >= n; }, limit);
  }
  // Waits for the n-th availability report (1-based) and returns it.
  std::optional<bool> WaitAvailability(std::size_t n, std::chrono::milliseconds limit = 10s) {
    if (!WaitFor([n](const auto&, const auto& a) { return a.size() >= n; }, limit)) return std::nullopt;
    std::scoped_lock lock(m_lock);
    // Reports are only added, so this entry still stands after the lock was let go; n must be at
    // least 1.
    return m_availability[n - 1];
  }
  std::vector<Heard> pages() {
    std::scoped_lock lock(m_lock);
    return m_pages;
  }
  std::vector<bool> availability() {
    std::scoped_lock lock(m_lock);
    return m_availability;
  }

private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Heard> m_pages;
  std::vector<bool> m_availability;
};

// A picture stream: the 40-byte header (size, width, height, planes, bits, compression and five
// zero fields), one zero colour entry, the int32 byte count, then the rows. `fill` is the BGRX of
// every 32-bit pixel.
struct StreamSpec {
  std::uint32_t headerSize = 40;
  std::int32_t width = 4;
  std::int32_t height = 4;
  std::uint16_t planes = 1;
  std::uint16_t bits = 32;
  // Separate from dataBytes, so a stream can claim more or fewer bytes than it carries.
  std::int64_t count = -1;      // -1: the right count
  std::int64_t dataBytes = -1;  // -1: as many as the count says
  std::uint32_t fill = 0x00336699;
};

inline std::vector<BYTE> PictureBytes(const StreamSpec& spec) {
  // 40 bytes of header, 4 of colour entry and 4 of byte count, which therefore sits at offset 44.
  std::vector<BYTE> out(48, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  put32(0, spec.headerSize);
  put32(4, static_cast<std::uint32_t>(spec.width));
  put32(8, static_cast<std::uint32_t>(spec.height));
  std::memcpy(out.data() + 12, &spec.planes, 2);
  std::memcpy(out.data() + 14, &spec.bits, 2);
  // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words, 12 bytes.
  // The 64-bit arithmetic keeps very large widths from overflowing.
  const std::int64_t stride = (static_cast<std::int64_t>(spec.width) * spec.bits + 31) / 32 * 4;
  // A negative height counts by its size: 4 by -4 at 32 bits is 16 * 4 = 64 bytes.
  const std::int64_t right = stride * (spec.height < 0 ? -spec.height : spec.height);
  const std::int64_t count = spec.count >= 0 ? spec.count : right;
  put32(44, static_cast<std::uint32_t>(count));
  // Unless dataBytes is given, at most 16 MiB of rows are written, so a huge picture can be
  // announced without allocating it; the count field keeps the full claim.
  const std::int64_t data = spec.dataBytes >= 0 ? spec.dataBytes : std::min<std::int64_t>(count, 1 << 24);
  for (std::int64_t i = 0; i < data; i += 4) {
    const std::uint32_t px = spec.fill;
    // Low byte first, so the default fill is written 99 66 33 00. The inner check cuts the last
    // group short: 6 data bytes are one full pixel and two bytes more.
    for (int b = 0; b < 4 && i + b < data; ++b) out.push_back(static_cast<BYTE>(px >> (8 * b)));
  }
  return out;
}

inline IStream* StreamOf(const std::vector<BYTE>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last Release; the caller owns the
  // returned reference.
  EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  return stream;
}

}  // namespace webtest
