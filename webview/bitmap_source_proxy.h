// The main program's entry into the bridge's multi-process machinery: the suspension hand-shake
// with the suspender and timer threads, the single instance and its heartbeat, the renderer
// processes and their images, the proxy settings, the 2D web view, the registry of the bridge's
// joinable threads, and the quit that ends them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/nspr/lock.h"
#include "webview/ipc_client.h"
#include "webview/lumo_application.h"
#include "webview/thread_context.h"

class ClientWatcherInterface;

// The city's side of renderer images (slot 1 applies a renderer's image to the quad awaiting it).
class ClientImageUpdateListener {
public:
  virtual ~ClientImageUpdateListener() = default;
  virtual void OnImageUpdate(void* quad, const unsigned char* payload, int left, int top, int width, int height,
                             bool complete, int completeValue) = 0;
};

// The object that asked for the 2D web view (the main controller).
class TwodBrowserListener {
public:
  virtual ~TwodBrowserListener() = default;
  virtual void DoReturnToVekBrowser(int code, const wchar_t* url, RECT* webviewRect) = 0;
  virtual void WebviewShown(bool shown) = 0;
};

class HeartBeatThrobber;
class SuspenderThread;
class UpdateTimer;

// One per renderer; the city sets the awaited quad, its id and size and the init value.
struct RendererRecord {
  std::int32_t index = 0;
  std::int32_t one = 1;
  void* awaitedQuad = nullptr;
  std::int32_t awaitedQuadId = 0;
  std::int32_t reserved1 = -1;
  std::int32_t reserved2 = 5;
  std::int32_t reserved3 = -1;
  std::int32_t reserved4 = -1;
  std::int32_t width = -1;
  std::int32_t height = -1;
  // Set by the city while the spawner thread may already send it.
  std::atomic<std::int32_t> initValue{0};
};

class BitmapSourceProxy : public LumoSingleton<BitmapSourceProxy>,
                          public ClientImagesUpdateListener,
                          public RemoteWebViewListener,
                          public CacheVekSpawnerListener {
public:
  // The program's context, timer and network lock.
  BitmapSourceProxy();
  BitmapSourceProxy(ThreadContext& context, UpdateTimer& timer, NetworkLock& network,
                    Context<ThreadContext>& folders);
  ~BitmapSourceProxy() override;
  BitmapSourceProxy(const BitmapSourceProxy&) = delete;
  BitmapSourceProxy& operator=(const BitmapSourceProxy&) = delete;

  // Once the folders are known: registers the remote-control component (from the web-view folder,
  // waiting at most 16 s), starts the suspender and the web view, and the first time also the
  // heartbeat and the renderers (renderer program `rendererProgram`, a bare name being looked
  // for in this program's folder). False when the registration cannot run or does not end in
  // time, or when this process does not own the single-instance segment.
  bool init(int rendererCount, ClientImageUpdateListener* imageListener, const wchar_t* webviewFolder,
            bool useWebview);
  // Waits for the renderers to be ready, up to 99 one-second steps, and ends the wait early when
  // the bridge quits; false when they did not become ready.
  bool requestShow2dWebBrowser(TwodBrowserListener* requester, const std::wstring& url, RECT rect);
  // The 3D browser is shown again: hides the web view.
  bool VekraIsVisible();
  // False for a host of more than 510 characters.
  bool SetProxy(const std::wstring& host, int port, bool useProxy);
  bool SetProxyFromAddress(int a, int b, int c, int d, int port, bool useProxy);
  void set(BitmapSourceMonitor* monitor) { m_ipc->setMonitor(monitor); }
  RendererRecord* rendererRecord(int index);
  // Held while a record's awaited quad, its id and size change, and while an image is matched to them.
  std::mutex& imageLock() { return m_imageLock; }
  LumoIPCClient& ipc() { return *m_ipc; }
  CLumoApplication& lumoApplication() { return *m_lumo; }
  void SetRendererProgram(const std::wstring& program) { m_rendererProgram = program; }
  // A page is asked for and the web view is there to show it.
  bool webviewRequested() const;
  bool spawnSucceeded() const { return m_spawnSucceeded; }
  bool webviewHasStarted() const { return m_webviewStarted; }

  // ClientImagesUpdateListener
  void DoUpdateImages(const unsigned char* payload, std::size_t length) override;
  // RemoteWebViewListener
  bool IsMozillaExiting() override { return m_webviewExiting; }
  bool MozillaIsDying() override;
  void MozillaIsExiting() override;
  void DoReturnToVekBrowser(bool dies, bool secondInstance) override;
  void ReturnToVekWorld() override;
  // The web view shows a page: its death ends the program from now on, and the main view hides.
  void WebviewIsVisible() override;
  void webviewStarted(bool ok) override { m_webviewStarted = ok; }
  // CacheVekSpawnerListener
  void renderersSpawned(bool ok) override;
  bool startRenderers(int count, const std::wstring& rootPath, const std::wstring& exeName, bool debug) override;
  bool renderersReady() const { return m_renderersReady; }
  // A show request is waiting for the renderers.
  bool showRequestWaiting() const { return m_showWaiting; }
  bool vekraVisible() const { return m_vekraVisible; }
  const std::wstring& rootFolder() const { return m_rootFolder; }
  const std::wstring& webviewFolder() const { return m_webviewFolder; }
  std::wstring lastUrl() {
    std::scoped_lock lock(m_urlLock);
    return m_lastUrl;
  }
  // How long the component registration may take (16 x 1000 ms unless set).
  void SetRegistrationTimeout(DWORD ms) { m_registrationTimeoutMs = ms; }

  // Starts the suspender (once); part of init.
  void StartSuspender();

  // On the user-interface thread when the system asks to suspend: true when the network is held.
  // Answers within the attempt's bound (19000 ms unless the context says otherwise); false at once
  // while the suspender is still blocked in an earlier attempt.
  bool preSuspend(int reason);
  // No suspender is still at work on an earlier attempt.
  bool SuspenderIdle() const;
  // The system resumed.
  void EndSuspend();
  void fireSuspendTimeoutReached(int attempt);
  void doPreSuspend();
  void suspendAttemptDone(int attempt);

  // False at once after init; otherwise true when this process owns the single-instance segment.
  bool StartHeartBeat(ClientWatcherInterface* watcher, const std::wstring& commandLineUrl);
  // Starts the heartbeat thread when this process owns the segment; part of init.
  void StartHeartbeatThread();

  // Once per process: clears appRunning, marks the heartbeat owner as quitting and waits for the joinable threads (at most 20 s).
  void quit();

  void addJoinableThread(const void* thread, const std::string& name);
  void removeJoinableThread(const void* thread);
  std::size_t joinableThreadCount();
  void waitForAllJoinableThreads();
  // Registers a bridge thread before it runs, so a quit that comes first still waits for it;
  // the thread removes itself when it ends. Without a registry it only starts the thread.
  static PRStatus StartRegistered(BitmapSourceProxy* registry, RCThread& thread, const void* key,
                                  const std::string& name);

  NetworkLock& network() { return m_network; }
  ThreadContext& context() { return m_context; }

private:
  explicit BitmapSourceProxy(ThreadContext& context);
  void sendInitValues();
  void markRenderersReady();
  bool waitForRenderersReady();
  void sendProxySettings();
  void returnToRequester(int code, bool withRect);

  ThreadContext& m_context;
  UpdateTimer& m_timer;
  NetworkLock& m_network;
  Context<ThreadContext>& m_folders;

  std::mutex m_threadsLock;
  std::map<const void*, std::string> m_joinableThreads;
  std::condition_variable m_threadsEnded;
  std::once_flag m_quitOnce;

  RCLock m_suspendLock;
  std::atomic<int> m_attempt{0};
  bool mTimeOutOnSuspend = false;       // under the suspend lock
  bool mSucceededInSuspending = false;  // under the suspend lock
  std::counting_semaphore<> m_suspendSemaphore{0};
  std::unique_ptr<SuspenderThread> m_suspender;
  bool m_suspenderStarted = false;

  bool m_initialised = false;
  bool m_useWebview = false;
  int m_rendererCount = 0;
  ClientImageUpdateListener* m_imageListener = nullptr;
  std::atomic<bool> m_renderersReady{false};
  std::mutex m_readyLock;
  std::condition_variable m_readyChanged;
  std::atomic<bool> m_showWaiting{false};
  std::atomic<bool> m_vekraVisible{true};
  std::atomic<bool> m_webviewRequested{false};
  TwodBrowserListener* m_requester = nullptr;
  std::wstring m_rootFolder;
  std::wstring m_webviewFolder;
  std::wstring m_lastUrl;
  std::int64_t m_startTime = 0;
  DWORD m_registrationTimeoutMs = 16000;
  bool m_heartbeatOwner = false;
  ClientWatcherInterface* m_watcher = nullptr;
  std::unique_ptr<HeartBeatThrobber> m_heartbeat;
  bool m_heartbeatStarted = false;

  std::unique_ptr<LumoIPCClient> m_ipc;
  std::unique_ptr<CacheVekSpawner> m_spawner;
  CLumoApplication* m_lumo = nullptr;
  std::unique_ptr<RendererRecord[]> m_records;
  std::mutex m_imageLock;
  std::mutex m_urlLock;  // m_lastUrl
  std::wstring m_rendererProgram = L"cacheVek";
  std::atomic<bool> mIgnoreWebviewDying{true};
  std::atomic<bool> m_webviewExiting{false};
  std::atomic<std::int64_t> m_webviewExitTime{0};
  std::atomic<bool> m_webviewStarted{false};
  std::atomic<bool> m_spawnSucceeded{false};
};
