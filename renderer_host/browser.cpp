/*
 * Connects one engine browser and its load monitor to a listener. SyncLoadURL sizes the browser
 * and hands the URL to the monitor, whose verdict returns through MonitorCallback to
 * OnFinishedRendering, which adds a picture for a finished or timed-out page. That picture is made
 * on a capture job where possible and comes back through DeliverPending; otherwise it is taken in
 * place. m_pending links the two halves and keeps IsLoading true in between. StopLoading and
 * DeliverPending call the listener with m_lock held, and the lock is recursive so that the
 * listener can call back in.
 */
#include "renderer_host/browser.h"

#include "platform/thread/message_loop.h"
#include "renderer_host/capture_jobs.h"
#include "renderer_host/interface/interfaces.h"
#include "renderer_host/picture_stream.h"
#include "renderer_host/trace.h"
#include "renderer_host/web_browser_chrome.h"

namespace vekc {
namespace {

bool g_hiddenWindows = true;

}  // namespace

bool Browser::HiddenWindows() { return g_hiddenWindows; }

Browser::Browser(BrowserListener* listener, bool hidden) : m_listener(listener) {
  Trace(0, "Browser::Browser()\n");
  // The flag is shared by the whole process and is set before Init creates the chrome and shows
  // its window. Init's result is dropped: after a failure m_webBrowser is null, and Resize then
  // refuses each load.
  g_hiddenWindows = hidden;
  (void)Init();
}

Browser::~Browser() {
  Trace(0, "Browser::~Browser()\n");
  m_pending.reset();  // a snapshot still being taken is dropped
  Trace(0, "Browser::Shutdown()\n");
  DestroyBrowser();
  if (m_chrome) {
    WebBrowserChrome* chrome = m_chrome;
    m_chrome = nullptr;
    chrome->Release();
  }
  // The Detach below cannot be left to the monitor's own destructor: m_callback is declared after
  // m_monitor and so dies first, and a cancel reported then would reach a callback that is gone.
  m_webBrowser.reset();
  // A running load ends here, while the rest of the Browser still exists for its report.
  m_monitor.Detach();
}

HRESULT Browser::Init() {
  Trace(0, "Browser::Init()\n");
  if (FAILED(CreateBrowser())) {
    Trace(2, "Browser frame could not be created!\n");
    return E_FAIL;
  }
  m_callback = std::make_unique<MonitorCallback>(*this);
  m_monitor.Attach(m_webBrowser, m_callback.get());
  // With these values a page is finished after 600 ms without a repaint; from 1800 ms after its
  // load end, the next repaint finishes it at once.
  m_monitor.SetPageRenderingTimeouts(600, 1800);
  return S_OK;
}

HRESULT Browser::CreateBrowser() {
  Trace(0, "Browser::CreateBrowser()\n");
  auto* chrome = new (std::nothrow) WebBrowserChrome;
  if (!chrome) return E_FAIL;
  chrome->AddRef();
  chrome->AddDestroyReference();
  // Stored before the steps that can fail, so the destructor gives back the reference from AddRef
  // even when no browser was made.
  m_chrome = chrome;
  (void)chrome->SetChromeFlags(kBrowserChromeFlags);
  m_webBrowser.reset();
  if (chrome->CreateBrowser(-1, -1, -1, -1, false, &m_webBrowser) != NS_OK || !m_webBrowser) {
    m_webBrowser.reset();
    return E_FAIL;
  }
  if (Resize({300, 300}) != 0) {
    DestroyBrowser();
    return E_FAIL;
  }
  WebBrowserChromeUI::ShowWindow(chrome, true);
  return S_OK;
}

void Browser::DestroyBrowser() {
  if (m_chrome) WebBrowserChromeUI::Destroy(m_chrome);
  m_webBrowser.reset();
}

// m_size changes only after the engine took the size. A request for 0 by 0 does not pass as
// unchanged, since CreateBrowser has already set 300 by 300.
HRESULT Browser::Resize(SIZE size) {
  if (!m_webBrowser) return E_FAIL;
  if (size.cx == m_size.cx && size.cy == m_size.cy) return 0;  // the engine keeps its viewport
  if (size.cx <= 0 || size.cy <= 0 || !m_webBrowser->SetSize(size.cx, size.cy)) return E_FAIL;
  m_size = size;
  return 0;
}

HRESULT Browser::SyncLoadURL(int width, int height, const std::string& url, ULONG loadingTimeout, ULONG loadingID) {
  Trace(0, "Browser::SyncLoadURL({%d, %d}, %s, %lu)\n", width, height, url.c_str(),
        static_cast<unsigned long>(loadingTimeout));
  std::scoped_lock lock(m_lock);
  if (IsLoading()) return E_UNEXPECTED;
  if (Resize({width, height}) != 0) return E_FAIL;
  // Set only after the checks above, so a refused call leaves the ID of the running load alone.
  m_loadingID = loadingID;
  const HRESULT hr = m_monitor.LoadURI(url, loadingTimeout);
  if (FAILED(hr)) {
    Trace(2, " ... loading failed, hr=0x%08x\n", static_cast<unsigned>(hr));
    return E_FAIL;
  }
  return S_OK;
}

HRESULT Browser::StopLoading() {
  std::scoped_lock lock(m_lock);
  if (m_pending) {
    // Taken out of m_pending before the listener is called, so IsLoading no longer counts it and
    // the late snapshot finds nothing to deliver.
    const std::shared_ptr<PendingReport> report = std::move(m_pending);
    m_pending.reset();
    if (m_listener) m_listener->OnFinishedRendering(0, BITMAPBROWSER_E_CANCELLED, report->loadingID, nullptr);
    return S_OK;
  }
  m_reportingSettled = false;
  // Keeps a page that settles during the stop from being reported as finished. The cancel still
  // goes out, because NotifyAborted looks at m_done and not at this mark.
  m_monitor.SetReported(true);
  m_monitor.Stop(StopCancel);
  return S_OK;
}

void Browser::SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay) {
  std::scoped_lock lock(m_lock);
  m_monitor.SetPageRenderingTimeouts(delay, maxDelay);
}

bool Browser::AddContentTimeout(ContentTimeout entry) {
  std::scoped_lock lock(m_lock);
  // The monitor drops an entry beyond the limit silently; testing first lets the caller know.
  if (m_monitor.contentTimeouts().size() >= kMaxContentTimeouts) return false;
  m_monitor.AddContentTimeout(entry.contentType, entry.matchPartial, entry.timeout);
  return true;
}

HBITMAP Browser::CopySnapshot(bool copyTopScrollbars, bool copySubScrollbars) {
  std::scoped_lock lock(m_lock);
  if (!m_webBrowser) return nullptr;
  return m_monitor.CopySnapshot(m_size.cx, m_size.cy, copyTopScrollbars, copySubScrollbars);
}

bool Browser::SnapshotPicture(plat::gecko::Picture& out, bool copyTopScrollbars, bool copySubScrollbars) {
  std::scoped_lock lock(m_lock);
  return m_webBrowser && m_monitor.SnapshotPicture(m_size.cx, m_size.cy, out, copyTopScrollbars, copySubScrollbars);
}

void Browser::OnFinishedRendering(ULONG httpResponse, HRESULT status) {
  Trace(0, "Browser::OnFinishedRendering(%d, 0x%08x)\n", static_cast<int>(httpResponse), static_cast<unsigned>(status));
  if (!m_listener) return;
  if (status != S_OK && status != BITMAPBROWSER_E_TIMEOUT) {
    m_listener->OnFinishedRendering(httpResponse, status, m_loadingID, nullptr);
    return;
  }
  if (ReportWithSnapshotLater(httpResponse, status)) {
    m_monitor.SetReported(true);
    return;
  }
  plat::gecko::Picture picture;
  IStream* stream = nullptr;
  if (m_webBrowser && m_monitor.SnapshotPicture(m_size.cx, m_size.cy, picture) &&
      FAILED(MakePictureStream(picture, &stream)))
    stream = nullptr;
  m_monitor.SetReported(true);
  m_listener->OnFinishedRendering(httpResponse, status, m_loadingID, stream);
  // The listener has only borrowed the stream and must add its own reference to keep it.
  if (stream) stream->Release();
}

// On false nothing stays pending, and the caller takes the snapshot itself before it reports.
bool Browser::ReportWithSnapshotLater(ULONG httpResponse, HRESULT status) {
  if (!m_webBrowser || !SnapshotSizeFits(m_size.cx, m_size.cy)) return false;
  WebBrowser::Capturer capture = m_webBrowser->OffThreadCapturer();
  if (!capture) return false;
  auto report = std::make_shared<PendingReport>(PendingReport{httpResponse, status, m_loadingID});
  // The report reaches this Browser only while it still waits for it: a stop, a new load or the
  // Browser's end lets go of it, and the snapshot is then dropped.
  std::weak_ptr<PendingReport> waiting = report;
  // The job works on copies and returns to this thread to report. The raw self pointer is used
  // only if the weak pointer still locks, which relies on the Browser being destroyed on this same
  // thread.
  const DWORD owner = plat::GetCurrentThreadId();
  const int width = m_size.cx;
  const int height = m_size.cy;
  Browser* self = this;
  m_pending = report;
  const bool started = RunCaptureJob([=, capture = std::move(capture)] {
    plat::gecko::Picture page;
    const bool captured = capture(page) && page.width > 0 && page.height > 0;
    plat::gecko::Picture picture;
    FitSnapshot(captured, std::move(page), width, height, picture);
    IStream* made = nullptr;
    if (FAILED(MakePictureStream(picture, &made))) made = nullptr;
    // The deleter gives back the stream's reference even if the posted task finds no report
    // waiting. It tests for null because a shared_ptr made from a null pointer still calls its
    // deleter.
    std::shared_ptr<IStream> stream(made, [](IStream* s) {
      if (s) s->Release();
    });
    (void)plat::PostTask(owner, [self, waiting, stream] {
      if (const std::shared_ptr<PendingReport> pending = waiting.lock()) self->DeliverPending(pending, stream.get());
    });
  });
  if (!started) m_pending.reset();
  return started;
}

void Browser::DeliverPending(const std::shared_ptr<PendingReport>& report, IStream* picture) {
  std::scoped_lock lock(m_lock);
  if (m_pending != report) return;
  m_pending.reset();
  // A page that settled is reported from inside its load, as when the snapshot is taken here: a
  // load asked for from the report is refused. A time-out has left the load already.
  m_reportingSettled = report->status != BITMAPBROWSER_E_TIMEOUT;
  if (m_listener) m_listener->OnFinishedRendering(report->httpResponse, report->status, report->loadingID, picture);
  m_reportingSettled = false;
}

void Browser::MonitorCallback::OnRenderingFinished(ULONG httpResponse, LoadOutcome outcome) {
  browser.m_monitor.SetReported(true);
  // Status 0, from a document that did not come over http, counts as success, and so does 100 from
  // a page that never stopped repainting. A 404 that loaded completely is a load error.
  if (httpResponse < 400 && outcome != LoadFailed) {
    browser.OnFinishedRendering(httpResponse, S_OK);
  } else {
    browser.OnFinishedRendering(httpResponse, BITMAPBROWSER_E_LOADERROR);
  }
}

void Browser::MonitorCallback::OnRenderingAborted(StopReason reason) {
  browser.m_monitor.SetReported(true);
  if (reason == StopCancel) {
    browser.OnFinishedRendering(0, BITMAPBROWSER_E_CANCELLED);
  } else if (reason == StopTimeout) {
    browser.OnFinishedRendering(0, BITMAPBROWSER_E_TIMEOUT);
  }
}

}  // namespace vekc
