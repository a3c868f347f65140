// The host side of one embedded browser: it makes the engine's browser, answers the engine's
// questions about the browser's window, and refuses whatever would need a user (status text,
// titles, modal windows, focus, context menus, tooltips). One per Browser, reference counted.
//
// There are no native windows: the browser's "window" is the engine's context, sized through its
// viewport, and the window count of WebBrowserChromeUI counts the live browsers instead. The chrome
// listens to its browser's notifications besides the load's monitor: the top document's load end
// is its document and network stop, and each new top document or fragment a new history entry.
// The engine asks no window-size or history-move questions over its remote protocol, so those
// answers are only what the host would say if asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/base.h"
#include "renderer_host/web_browser.h"

namespace vekc {

using nsresult = std::uint32_t;
inline constexpr nsresult NS_OK = 0;
inline constexpr nsresult NS_ERROR_NOT_IMPLEMENTED = 0x80004001u;
inline constexpr nsresult NS_ERROR_NULL_POINTER = 0x80004003u;
inline constexpr nsresult NS_ERROR_FAILURE = 0x80004005u;
inline constexpr nsresult NS_ERROR_NOT_INITIALIZED = 0xC1F30001u;

// The engine's window-size question flags.
inline constexpr std::uint32_t DIM_FLAGS_POSITION = 1;
inline constexpr std::uint32_t DIM_FLAGS_SIZE_INNER = 2;
inline constexpr std::uint32_t DIM_FLAGS_SIZE_OUTER = 4;
// The open-as-chrome bit of the chrome flags.
inline constexpr std::uint32_t CHROME_OPENAS_CHROME = 0x80000000u;

class WebBrowserChrome final : private WebBrowserListener {
public:
  WebBrowserChrome() = default;
  WebBrowserChrome(const WebBrowserChrome&) = delete;
  WebBrowserChrome& operator=(const WebBrowserChrome&) = delete;

  ULONG AddRef() { return ++m_refs; }
  ULONG Release();
  // One more reference, which WebBrowserChromeUI::Destroy gives back.
  void AddDestroyReference() {
    AddRef();
    m_extraReference = true;
  }

  // Makes the engine's browser (no position or size: its viewport is set per load).
  nsresult CreateBrowser(int x, int y, int cx, int cy, bool isChrome, std::shared_ptr<WebBrowser>* webBrowser);

  nsresult SetStatus(std::uint32_t, const std::wstring&) { return NS_OK; }
  nsresult GetWebBrowser(std::shared_ptr<WebBrowser>* webBrowser);
  nsresult SetWebBrowser(std::shared_ptr<WebBrowser> webBrowser);
  nsresult GetChromeFlags(std::uint32_t* flags);
  nsresult SetChromeFlags(std::uint32_t flags);
  nsresult DestroyBrowserWindow();
  nsresult SizeBrowserTo(int cx, int cy);
  nsresult ShowAsModal() { return NS_OK; }
  nsresult IsWindowModal(bool* modal);
  nsresult ExitModalEventLoop(nsresult);

  nsresult SetDimensions(std::uint32_t, int, int, int, int) { return NS_ERROR_NOT_IMPLEMENTED; }
  nsresult GetDimensions(std::uint32_t flags, int* x, int* y, int* cx, int* cy);
  nsresult SetFocus() { return NS_OK; }
  nsresult GetVisibility(bool* visible);
  nsresult SetVisibility(bool) { return NS_OK; }
  nsresult GetTitle(std::wstring* title);
  nsresult SetTitle(const std::wstring&) { return NS_ERROR_NOT_IMPLEMENTED; }

  // Progress of the engine's browser: a document's end, and the end of all network activity.
  void OnDocumentStopped();
  void OnNetworkStopped();

  // Session history: the host lets the page move through it but never purges it.
  void OnHistoryNewEntry(const std::string&) {}
  nsresult OnHistoryGoBack(const std::string&, bool* proceed) { return Continue(proceed, true); }
  nsresult OnHistoryGoForward(const std::string&, bool* proceed) { return Continue(proceed, true); }
  nsresult OnHistoryReload(const std::string&, std::uint32_t, bool* proceed) { return Continue(proceed, true); }
  nsresult OnHistoryGotoIndex(int, const std::string&, bool* proceed) { return Continue(proceed, true); }
  nsresult OnHistoryPurge(int, bool* proceed) { return Continue(proceed, false); }

  // "profile-change-teardown" destroys the browser's window; other topics are ignored.
  nsresult Observe(const std::string& topic);
  nsresult OnShowContextMenu() { return NS_OK; }
  nsresult OnShowTooltip() { return NS_OK; }
  nsresult OnHideTooltip() { return NS_OK; }

  bool sizeSet() const { return m_sizeSet; }
  bool continueModalLoop() const { return m_continueModalLoop; }
  // Whether the chrome still holds its browser window (a place in the window count).
  bool hasNativeWindow() const { return m_nativeWindow; }

private:
  friend struct WebBrowserChromeUI;
  ~WebBrowserChrome();
  void OnEngineEvent(const plat::gecko::EngineEvent& event, bool topDocument) override;
  // The browser kept, listened to while kept.
  void Keep(std::shared_ptr<WebBrowser> webBrowser);
  static nsresult Continue(bool* proceed, bool value);

  ULONG m_refs = 0;
  bool m_nativeWindow = false;
  std::uint32_t m_chromeFlags = 0;
  bool m_continueModalLoop = true;
  bool m_sizeSet = false;
  std::shared_ptr<WebBrowser> m_webBrowser;
  // The extra reference that Browser::CreateBrowser takes and Destroy gives back.
  bool m_extraReference = false;
};

// The browser windows of the host, which are the engines' contexts here.
struct WebBrowserChromeUI {
  // Counts one more live browser window.
  static bool CreateNativeWindow(WebBrowserChrome* chrome);
  // Stops all loading, ends any modal loop, closes the engine's context and gives back the extra
  // reference of the chrome's creator.
  static void Destroy(WebBrowserChrome* chrome);
  // The chrome is going: one window less; at none, WM_QUIT (exit code 0) ends the host's loop.
  static void Destroyed(WebBrowserChrome* chrome);
  static void SizeTo(WebBrowserChrome* chrome, int width, int height);
  static void UpdateNetworkStopped(WebBrowserChrome* chrome);
  static void ShowWindow(WebBrowserChrome* chrome, bool show);
  // Live browser windows of the process.
  static int WindowCount();
};

}  // namespace vekc
