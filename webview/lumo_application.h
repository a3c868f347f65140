// The driver of the 2D web view: starts the web-view program, attaches to the remote-control
// object it hosts, loads pages into it and places it over the 3D view; the object it hands the web
// view (ILumoApplication) brings the user back from a page.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/base.h"
#include "platform/com/lumo.h"
#include "platform/nspr/thread.h"

class BitmapSourceProxy;
class ThreadContext;
class TwodBrowserListener;

// The bridge's side of the web view's notifications (the proxy).
class RemoteWebViewListener {
public:
  virtual ~RemoteWebViewListener() = default;
  virtual bool IsMozillaExiting() = 0;
  virtual bool MozillaIsDying() = 0;
  virtual void MozillaIsExiting() = 0;
  virtual void DoReturnToVekBrowser(bool dies, bool secondInstance) = 0;
  virtual void ReturnToVekWorld() = 0;
  virtual void WebviewIsVisible() = 0;
  virtual void webviewStarted(bool ok) = 0;
};

class WebviewStarterListener {
public:
  virtual ~WebviewStarterListener() = default;
  virtual void webviewStarted(bool ok) = 0;
};

// Replaces sizemode="maximized" by sizemode="normal" in every localstore.rdf below `profileRoot`,
// so the web view does not come up maximised over the wrong area. Lines are joined with "\n".
void RepairWebviewWindowState(const std::filesystem::path& profileRoot);
// The root of the web view's profiles: $HOME/Application Data/Mozilla/Webview; empty without HOME.
std::filesystem::path GetWebviewProfileFolder();

// Starts the web-view program on a thread of its own.
class WebviewSpawner : public RCThread {
public:
  static constexpr char kProgram[] = "vekwebview";

  WebviewSpawner(ThreadContext& context, BitmapSourceProxy* registry);
  ~WebviewSpawner() override;
  void setWebviewStarterListener(WebviewStarterListener* listener) { m_listener = listener; }
  // The web-view folder (absolute), the profile root to repair and the pause between the two
  // hidings after the start (5000 ms unless set).
  void configure(const std::wstring& webviewFolder, const std::filesystem::path& profileRoot, unsigned hidePauseMs);

protected:
  void RootFunction() override;

private:
  bool spawn();
  ThreadContext& m_context;
  BitmapSourceProxy* m_registry;
  WebviewStarterListener* m_listener = nullptr;
  std::wstring m_folder;
  std::filesystem::path m_profileRoot;
  unsigned m_hidePauseMs = 5000;
};

class CLumoApplication final : public ILumoApplication, public WebviewStarterListener {
public:
  CLumoApplication(ThreadContext& context, BitmapSourceProxy* registry);

  // IUnknown, IDispatch
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  // ILumoApplication: called by the web view on the thread that handed this object out.
  HRESULT SwitchFocusToApplication() override;
  HRESULT MozillaIsExiting() override;
  HRESULT SwitchFocusToApplicationMapView() override;

  void WebviewIsExiting();
  void webviewStarted(bool ok) override;

  bool attachToMozilla();
  // True when the web view had to be started.
  bool init(RemoteWebViewListener* listener);
  bool loadUri(const std::wstring& url, const RECT* area, TwodBrowserListener* requester);

  // Where the web-view program lives and what the spawner is given.
  void setWebviewFolder(const std::wstring& folder) { m_webviewFolder = folder; }
  void setProfileRoot(const std::filesystem::path& root) { m_profileRoot = root; }
  void setHidePause(unsigned ms) { m_hidePauseMs = ms; }
  // The service's home page: HKLM "WebViewHomePage", else the root of the service's host
  // ("UniverseHost", localhost when unset).
  static std::wstring HomePage();
  bool attached() const { return m_attached; }
  // While a page is asked for and the web view not yet there to show it.
  bool waitingForWebview() const { return m_waiting; }
  // Waits for a running spawner and drops the component object; before destruction.
  void shutdown();

private:
  ~CLumoApplication();
  HRESULT load(BSTR uri);
  void dropMozilla();
  // Waits, while the program runs, for the web view started last to publish its object: true once
  // attached, false when it ended or has had its time to start.
  bool attachToStartingWebview();

  std::atomic<ULONG> m_refs{1};
  std::atomic<bool> mWebviewSpawnerRunning{false};
  std::atomic<bool> m_attached{false};
  std::atomic<bool> m_waiting{false};
  std::wstring m_lastUrl = HomePage();
  std::unique_ptr<WebviewSpawner> mWebviewSpawner;
  ILumoMozilla* m_mozilla = nullptr;
  RemoteWebViewListener* m_listener = nullptr;
  ThreadContext& m_context;
  BitmapSourceProxy* m_registry = nullptr;
  bool m_comInitialised = false;
  bool m_pageLoaded = false;
  std::wstring m_webviewFolder;
  std::filesystem::path m_profileRoot;
  unsigned m_hidePauseMs = 5000;
  std::chrono::steady_clock::time_point m_spawnedAt{};
};
