/*
 * Gets the external web view running, attaches to its COM object and shows pages in it. loadUri
 * drives this through init, which tries to attach, then waits for a web view that is still
 * starting, and otherwise runs a WebviewSpawner thread to replace the program. The spawner reports
 * through webviewStarted, which clears the running flag that init and shutdown poll. Once
 * attached, the web view's object and this one refer to each other until dropMozilla undoes the
 * link.
 */
#include "webview/lumo_application.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/debug_log.h"
#include "platform/com/com.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "webview/bitmap_source_proxy.h"
#include "webview/child_process.h"
#include "webview/client_utilities.h"
#include "webview/thread_context.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAttachTries = 4;
// How long a web view started here may take to publish its object on a busy machine (its browser's
// start and its session's opening have 60 s each).
constexpr auto kWebviewStartBound = std::chrono::seconds(150);
constexpr unsigned kBlankPauseMs = 50;

// The search resumes behind the inserted text, so a replacement containing `from` cannot loop
// forever; `from` must not be empty.
void ReplaceAll(std::string& line, const std::string& from, const std::string& to) {
  for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
    line.replace(at, from.size(), to);
}

std::wstring MachineSetting(const wchar_t* name) {
  plat::RegKey key;
  std::wstring value;
  if (key.Open(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Browser") != ERROR_SUCCESS ||
      key.QueryString(name, value) != ERROR_SUCCESS)
    return {};
  return value;
}

}  // namespace

std::wstring CLumoApplication::HomePage() {
  const std::wstring page = MachineSetting(L"WebViewHomePage");
  if (!page.empty()) return page;
  const std::wstring host = MachineSetting(L"UniverseHost");
  return L"http://" + (host.empty() ? std::wstring(L"localhost") : host) + L"/";
}

// The web view keeps its browser profile here (the same folder vekwebview uses).
fs::path GetWebviewProfileFolder() {
  const std::wstring appData = plat::KnownFolderPath(plat::KnownFolder::AppData);
  if (appData.empty()) return {};
  return fs::path(plat::WideToUtf8(appData)) / "Mozilla" / "Webview";
}

// Paths are collected before any file is touched, because the rewriting adds and renames files in
// the tree being walked. An error ends the walk early, but files found until then are still
// repaired.
void RepairWebviewWindowState(const fs::path& profileRoot) {
  std::error_code ec;
  if (profileRoot.empty() || !fs::is_directory(profileRoot, ec)) return;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(profileRoot, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".rdf" && it->path().filename() == "localstore.rdf")
      files.push_back(it->path());
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string text;
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
      any = true;
      ReplaceAll(line, "sizemode=\"maximized\"", "sizemode=\"normal\"");
      text += line;
      // getline drops the line end, so it is put back; a last line that had none gains one.
      text += '\n';
    }
    in.close();
    if (!any) continue;
    // Written beside and moved over, so a failed write leaves the old file whole.
    const fs::path temp = file.string() + ".new";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << text;
      // Flushing brings out write errors such as a full disk before the rename could put a cut-off
      // file in place.
      if (!out.flush()) {
        fs::remove(temp, ec);
        continue;
      }
    }
    fs::rename(temp, file, ec);
    if (ec) fs::remove(temp, ec);
  }
}

// ---- spawner ----

WebviewSpawner::WebviewSpawner(ThreadContext& context, BitmapSourceProxy* registry)
    : RCThread(global, joinable, 100000), m_context(context), m_registry(registry) {}

WebviewSpawner::~WebviewSpawner() { Join(); }

void WebviewSpawner::configure(const std::wstring& webviewFolder, const fs::path& profileRoot, unsigned hidePauseMs) {
  m_folder = webviewFolder;
  m_profileRoot = profileRoot;
  m_hidePauseMs = hidePauseMs;
}

bool WebviewSpawner::spawn() {
  // Only an absolute folder holding the program: nothing is looked up on PATH.
  const fs::path folder(m_folder);
  if (m_folder.empty() || !folder.is_absolute()) return false;
  const fs::path program = folder / kProgram;
  const pid_t pid = webview::SpawnChild(program.string(), {kProgram, "-url", "about:blank"}, {}, folder.string());
  if (pid <= 0) return false;
  CClientUtilities::GetInstance()->RegisterProcess(CClientUtilities::kWebviewName, pid);
  return true;
}

// The old program is ended before its profile is edited, so that it cannot write its window state
// over the repair.
void WebviewSpawner::RootFunction() {
  CClientUtilities* utilities = CClientUtilities::GetInstance();
  utilities->KillWebview();
  RepairWebviewWindowState(m_profileRoot);
  RepairWebviewWindowState(m_profileRoot);
  const bool ok = spawn();
  if (ok) {
    utilities->ShowWebview(false, false);
    RCThread::Sleep(RCInterval::FromMilliseconds(m_hidePauseMs));
    utilities->ShowWebview(false, false);
  }
  // The registry must forget this thread before the listener is told: webviewStarted clears the
  // running flag, after which init may destroy this spawner and leave the registry a dangling
  // pointer.
  if (m_registry) m_registry->removeJoinableThread(this);
  if (m_listener) m_listener->webviewStarted(ok);
}

// ---- the application object ----

CLumoApplication::CLumoApplication(ThreadContext& context, BitmapSourceProxy* registry) : m_context(context) {
  plat::com::RegisterLumoInterfaces();
  m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
  mWebviewSpawner = std::make_unique<WebviewSpawner>(context, registry);
  m_registry = registry;
}

// The component object has to be released while COM is still initialised, and CoUninitialize may
// only balance a CoInitialize that succeeded.
CLumoApplication::~CLumoApplication() {
  dropMozilla();
  mWebviewSpawner.reset();
  if (m_comInitialised) CoUninitialize();
}

void CLumoApplication::shutdown() {
  while (mWebviewSpawnerRunning) RCThread::Sleep(RCInterval::FromMilliseconds(100));
  dropMozilla();
}

HRESULT CLumoApplication::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ILumoApplication || riid == IID_IDispatch || riid == IID_IUnknown) {
    *object = static_cast<ILumoApplication*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CLumoApplication::AddRef() { return ++m_refs; }

// The count starts at 1 for the creator. `left` is a local because no member may be read once the
// object has deleted itself.
ULONG CLumoApplication::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CLumoApplication::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CLumoApplication::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT CLumoApplication::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CLumoApplication::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

void CLumoApplication::dropMozilla() {
  if (m_mozilla) {
    m_mozilla->put_LumoApplication(nullptr);
    m_mozilla->Release();
    m_mozilla = nullptr;
  }
  m_attached = false;
}

// A held object is of no use once the web view's window has gone, so it is dropped and a new one
// requested. The new reference passes to m_mozilla only after the web view has accepted this
// object; otherwise it is released here.
bool CLumoApplication::attachToMozilla() {
  if (!CClientUtilities::GetInstance()->HasWebviewWindow()) dropMozilla();
  if (m_attached && m_mozilla) return true;
  ILumoMozilla* mozilla = nullptr;
  if (FAILED(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_ALL, IID_ILumoMozilla,
                              reinterpret_cast<void**>(&mozilla))) ||
      !mozilla)
    return false;
  if (FAILED(mozilla->put_LumoApplication(this))) {
    mozilla->Release();
    return false;
  }
  m_mozilla = mozilla;
  m_attached = true;
  return true;
}

// A null listener keeps the earlier one, as loadUri relies on. False means either attached without
// a start or a spawner thread that could not be started; true means only that the thread was
// started, not that the web view is usable yet.
bool CLumoApplication::init(RemoteWebViewListener* listener) {
  if (listener) m_listener = listener;
  while (mWebviewSpawnerRunning) RCThread::Sleep(RCInterval::FromSeconds(1));
  if (attachToMozilla()) return false;
  // On a busy machine the web view may still be starting long after the spawner's pause: started
  // again, it would be killed before it could show anything.
  if (attachToStartingWebview()) return false;
  if (m_listener) m_listener->webviewStarted(false);
  mWebviewSpawner = std::make_unique<WebviewSpawner>(m_context, m_registry);
  mWebviewSpawner->setWebviewStarterListener(this);
  mWebviewSpawner->configure(m_webviewFolder, m_profileRoot.empty() ? GetWebviewProfileFolder() : m_profileRoot,
                             m_hidePauseMs);
  // Set before the start, since a quick spawner may call webviewStarted before StartRegistered
  // returns; set afterwards, the flag would stay true and the waits in init and shutdown would
  // never end.
  mWebviewSpawnerRunning = true;
  m_spawnedAt = std::chrono::steady_clock::now();
  if (BitmapSourceProxy::StartRegistered(m_registry, *mWebviewSpawner, mWebviewSpawner.get(), "WebviewSpawner") !=
      PR_SUCCESS) {
    mWebviewSpawnerRunning = false;
    return false;
  }
  return true;
}

// Time counts from the last start, not from this call: entered 40 s after it, the loop goes on for
// at most about 110 s more. Each round sleeps before trying, as init has just tried in vain.
bool CLumoApplication::attachToStartingWebview() {
  CClientUtilities* utilities = CClientUtilities::GetInstance();
  while (m_context.appRunning && std::chrono::steady_clock::now() - m_spawnedAt < kWebviewStartBound &&
         !utilities->ProcessesNamed(CClientUtilities::kWebviewName).empty()) {
    RCThread::Sleep(RCInterval::FromSeconds(1));
    if (attachToMozilla()) return true;
  }
  return false;
}

void CLumoApplication::webviewStarted(bool ok) {
  mWebviewSpawnerRunning = false;
  if (m_listener) m_listener->webviewStarted(ok);
}

HRESULT CLumoApplication::load(BSTR uri) {
  if (!m_mozilla) return E_FAIL;
  return m_mozilla->LoadURI(uri);
}

// Blocks the caller: after a new start for up to 4 tries a second apart, and longer inside init
// while a spawner runs. If nothing is attached by then, no page is loaded and the requester is not
// notified.
bool CLumoApplication::loadUri(const std::wstring& url, const RECT* area, TwodBrowserListener* requester) {
  m_waiting = true;
  if (init(nullptr)) {
    m_pageLoaded = false;
    for (int i = 0; i < kAttachTries; ++i) {
      RCThread::Sleep(RCInterval::FromSeconds(1));
      if (attachToMozilla()) break;
    }
  }
  HRESULT last = S_OK;
  if (m_mozilla) {
    // The web view's window is undecorated: its client area is the window, so the frame
    // metrics of the placement are all 0.
    const LONG menuAndCaption = 0, cxDlgFrame = 0, cyDlgFrame = 0, cyBorder = 0;
    // The string is only lent to LoadURI and freed here; `last` keeps the latest result, so the
    // page's replaces that of about:blank.
    const auto loadText = [&](const std::wstring& text) {
      BSTR b = SysAllocString(text.c_str());
      last = load(b);
      SysFreeString(b);
    };
    // With the metrics at 0, an area of left 100, top 50, right 900, bottom 650 gives position
    // 100, 50 and size 800 by 600.
    const auto place = [&] {
      if (!area) return;
      m_mozilla->SetPosition(area->left - cxDlgFrame, area->top - cyBorder - menuAndCaption - cyDlgFrame,
                             area->right - area->left + 2 * cxDlgFrame,
                             area->bottom - area->top + 2 * cyDlgFrame + cyBorder + menuAndCaption);
    };
    // Clears the former page before the window is shown, so that it does not appear while the new
    // one loads.
    if (!url.empty()) {
      loadText(L"about:blank");
      RCThread::Sleep(RCInterval::FromMilliseconds(kBlankPauseMs));
    }
    m_waiting = false;
    CClientUtilities::GetInstance()->ShowWebview(true, false);
    place();
    if (!url.empty()) {
      loadText(url);
      m_lastUrl = url;
    } else if (!m_pageLoaded) {
      loadText(HomePage());
    }
    place();
    if (requester) requester->WebviewShown(true);
    if (m_listener) m_listener->WebviewIsVisible();
    m_mozilla->SwitchFocusToMozilla();
  }
  m_waiting = false;
  m_pageLoaded = true;
  return SUCCEEDED(last);
}

// load fails when nothing is attached, but its result is ignored and the listener is asked to
// return either way.
HRESULT CLumoApplication::SwitchFocusToApplication() {
  load(nullptr);
  if (m_listener) m_listener->ReturnToVekWorld();
  return S_OK;
}

HRESULT CLumoApplication::SwitchFocusToApplicationMapView() {
  load(nullptr);
  if (m_listener) m_listener->DoReturnToVekBrowser(false, false);
  return S_OK;
}

HRESULT CLumoApplication::MozillaIsExiting() {
  if (m_listener) m_listener->MozillaIsExiting();
  return S_OK;
}

// An exit is passed on only while attached; one that comes after dropMozilla is ignored.
void CLumoApplication::WebviewIsExiting() {
  if (m_attached) MozillaIsExiting();
}
