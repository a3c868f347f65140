/*
 * Holds a session's browser together with the state of the window that would surround it, though
 * no real window is drawn: a window is a flag on the chrome plus a process-wide count.
 * CreateBrowser makes the browser, registers the chrome as its listener and opens the window.
 * Top-document notifications then drive the history and stop handlers. Teardown has two stages:
 * Destroy closes the browser and gives back the extra reference, and the chrome's deletion lowers
 * the count, whose fall to zero ends the host's message loop.
 */
#include "renderer_host/web_browser_chrome.h"

#include "platform/thread/message_loop.h"
#include "renderer_host/trace.h"

namespace vekc {
namespace {

// The number of chromes whose m_nativeWindow is set; CreateNativeWindow raises it and Destroyed
// lowers it.
int g_windowCount = 0;

}  // namespace

// Destroyed comes first because it still needs m_webBrowser to close the context; Keep then
// withdraws this listener.
WebBrowserChrome::~WebBrowserChrome() {
  WebBrowserChromeUI::Destroyed(this);
  Keep(nullptr);
}

// The browser stores the chrome as a raw pointer, so the old browser must forget it before being
// let go. Other holders may share that browser and keep it alive. Null just detaches.
void WebBrowserChrome::Keep(std::shared_ptr<WebBrowser> webBrowser) {
  if (m_webBrowser) m_webBrowser->RemoveListener(this);
  m_webBrowser = std::move(webBrowser);
  if (m_webBrowser) m_webBrowser->AddListener(this);
}

void WebBrowserChrome::OnEngineEvent(const plat::gecko::EngineEvent& event, bool topDocument) {
  // Frames report here too, but a frame's load must not count as the end of the page.
  if (!topDocument) return;
  switch (event.kind) {
    case plat::gecko::EngineEventKind::NavigationStarted:
    case plat::gecko::EngineEventKind::FragmentNavigated:
      OnHistoryNewEntry(event.url);
      return;
    // A finished load ends both the document and the network activity; a failed fetch below has no
    // finished document to report.
    case plat::gecko::EngineEventKind::Load:
      OnDocumentStopped();
      OnNetworkStopped();
      return;
    case plat::gecko::EngineEventKind::FetchError:
      OnNetworkStopped();
      return;
    default:
      return;
  }
}

ULONG WebBrowserChrome::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

nsresult WebBrowserChrome::CreateBrowser(int, int, int, int, bool, std::shared_ptr<WebBrowser>* webBrowser) {
  if (!webBrowser) return NS_ERROR_NULL_POINTER;
  webBrowser->reset();
  std::unique_ptr<WebBrowser> made = CreateWebBrowser();
  if (!made) return NS_ERROR_FAILURE;
  Keep(std::move(made));
  // Fails when this chrome already has a window. The browser is then dropped again, and the
  // caller's pointer stays empty from the reset above.
  if (!WebBrowserChromeUI::CreateNativeWindow(this)) {
    Keep(nullptr);
    return NS_ERROR_FAILURE;
  }
  *webBrowser = m_webBrowser;
  return NS_OK;
}

nsresult WebBrowserChrome::GetWebBrowser(std::shared_ptr<WebBrowser>* webBrowser) {
  if (!webBrowser) return NS_ERROR_NULL_POINTER;
  *webBrowser = m_webBrowser;
  return NS_OK;
}

nsresult WebBrowserChrome::SetWebBrowser(std::shared_ptr<WebBrowser> webBrowser) {
  Keep(std::move(webBrowser));
  return NS_OK;
}

nsresult WebBrowserChrome::GetChromeFlags(std::uint32_t* flags) {
  if (!flags) return NS_ERROR_NULL_POINTER;
  *flags = m_chromeFlags;
  return NS_OK;
}

nsresult WebBrowserChrome::SetChromeFlags(std::uint32_t flags) {
  m_chromeFlags = flags;
  return NS_OK;
}

nsresult WebBrowserChrome::DestroyBrowserWindow() {
  WebBrowserChromeUI::Destroy(this);
  return NS_OK;
}

nsresult WebBrowserChrome::SizeBrowserTo(int cx, int cy) {
  WebBrowserChromeUI::SizeTo(this, cx, cy);
  m_sizeSet = true;
  return NS_OK;
}

nsresult WebBrowserChrome::IsWindowModal(bool* modal) {
  if (modal) *modal = false;
  return NS_ERROR_NOT_IMPLEMENTED;
}

nsresult WebBrowserChrome::ExitModalEventLoop(nsresult) {
  m_continueModalLoop = false;
  return NS_OK;
}

// The outputs picked by the flags are zeroed even though the call reports that it is not
// implemented, so a caller that ignores the result reads no uninitialised values.
nsresult WebBrowserChrome::GetDimensions(std::uint32_t flags, int* x, int* y, int* cx, int* cy) {
  if (flags & DIM_FLAGS_POSITION) {
    if (x) *x = 0;
    if (y) *y = 0;
  }
  if (flags & (DIM_FLAGS_SIZE_INNER | DIM_FLAGS_SIZE_OUTER)) {
    if (cx) *cx = 0;
    if (cy) *cy = 0;
  }
  return NS_ERROR_NOT_IMPLEMENTED;
}

nsresult WebBrowserChrome::GetVisibility(bool* visible) {
  if (!visible) return NS_ERROR_NULL_POINTER;
  *visible = true;
  return NS_OK;
}

nsresult WebBrowserChrome::GetTitle(std::wstring* title) {
  if (!title) return NS_ERROR_NULL_POINTER;
  title->clear();
  return NS_ERROR_NOT_IMPLEMENTED;
}

void WebBrowserChrome::OnDocumentStopped() {
  // Only a browser opened as chrome that nobody sized would be fitted to its content and shown;
  // the host's browsers never are.
  if (m_webBrowser && !m_sizeSet && (m_chromeFlags & CHROME_OPENAS_CHROME)) WebBrowserChromeUI::ShowWindow(this, true);
}

void WebBrowserChrome::OnNetworkStopped() { WebBrowserChromeUI::UpdateNetworkStopped(this); }

nsresult WebBrowserChrome::Observe(const std::string& topic) {
  // The engine profile's teardown takes the same path as DestroyBrowserWindow.
  if (topic == "profile-change-teardown") WebBrowserChromeUI::Destroy(this);
  return NS_OK;
}

nsresult WebBrowserChrome::Continue(bool* proceed, bool value) {
  if (!proceed) return NS_ERROR_NULL_POINTER;
  *proceed = value;
  return NS_OK;
}

bool WebBrowserChromeUI::CreateNativeWindow(WebBrowserChrome* chrome) {
  Trace(0, "WebBrowserChromeUI::CreateNativeWindow\n");
  if (!chrome || chrome->m_nativeWindow) return false;
  chrome->m_nativeWindow = true;
  ++g_windowCount;
  return true;
}

// Loading is stopped before the context is closed. m_nativeWindow stays set here: the window is
// counted out in Destroyed, when the chrome itself is deleted.
void WebBrowserChromeUI::Destroy(WebBrowserChrome* chrome) {
  Trace(0, "WebBrowserChromeUI::Destroy\n");
  if (!chrome) return;
  if (chrome->m_webBrowser) chrome->m_webBrowser->Stop();
  chrome->ExitModalEventLoop(NS_OK);
  if (chrome->m_nativeWindow) {
    if (chrome->m_webBrowser) chrome->m_webBrowser->Destroy();
    chrome->Keep(nullptr);
  }
  // Given back also when no browser window was made, or the chrome would never go.
  if (chrome->m_extraReference) {
    // Cleared before Release, since the chrome may be gone afterwards; it also keeps a repeated
    // Destroy from giving the reference back twice.
    chrome->m_extraReference = false;
    chrome->Release();  // may delete the chrome
  }
}

// Runs from the chrome's destructor. After an earlier Destroy the browser is already detached and
// just the count is left to settle.
void WebBrowserChromeUI::Destroyed(WebBrowserChrome* chrome) {
  Trace(0, "WebBrowserChromeUI::Destroyed\n");
  if (!chrome || !chrome->m_nativeWindow) return;
  chrome->m_nativeWindow = false;
  if (chrome->m_webBrowser) chrome->m_webBrowser->Destroy();
  // With two windows, the first to go leaves 1 and nothing happens; the second leaves 0 and posts
  // the quit with exit code 0.
  if (--g_windowCount == 0) plat::PostQuitMessage(0);
}

void WebBrowserChromeUI::SizeTo(WebBrowserChrome* chrome, int width, int height) {
  Trace(0, "WebBrowserChromeUI::SizeTo\n");
  if (chrome && chrome->m_webBrowser) (void)chrome->m_webBrowser->SetSize(width, height);
}

void WebBrowserChromeUI::UpdateNetworkStopped(WebBrowserChrome*) {
  Trace(0, "WebBrowserChromeUI::UpdateNetworkStopped\n");
}

void WebBrowserChromeUI::ShowWindow(WebBrowserChrome*, bool) { Trace(0, "WebBrowserChromeUI::ShowWindow\n"); }

int WebBrowserChromeUI::WindowCount() { return g_windowCount; }

}  // namespace vekc
