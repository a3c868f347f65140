/*
 * Owns the page engine of the host process and everything it is started with. Preferences and
 * directory keys are gathered first; Startup then settles the profile folder, hands the
 * preferences to a new engine and starts it. From then on the engine's events enter Route, which
 * finds the top document an event belongs to and calls the listener registered for it. Capture
 * jobs use the engine from other threads, so they are waited for before the current engine is
 * stopped or replaced.
 */
#include "renderer_host/runtime.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/thread/handle.h"
#include "platform/thread/message_loop.h"
#include "renderer_host/capture_jobs.h"
#include "renderer_host/trace.h"

namespace fs = std::filesystem;

namespace GeckoEmbed {
namespace {

Runtime* g_instance = nullptr;
// The host's exit status when its engine died under it.
constexpr int kEngineLostExitCode = 3;
// The engine's own limit of a session history, past which it drops the oldest entries.
constexpr const char* kHistoryLimitPref = "browser.sessionhistory.max_entries";
constexpr int kNoHistoryLimit = 2147483647;

}  // namespace

// A second runtime is only traced, and it takes over as the instance.
Runtime::Runtime(const std::string& programFolder, std::string engineProgram)
    : m_thread(plat::GetCurrentThreadId()), m_engineProgram(std::move(engineProgram)) {
  if (g_instance) vekc::Trace(3, "More than one GeckoEmbed::Runtime created. This is bad news");
  g_instance = this;
  m_provider = std::make_unique<vekc::DirectoryServiceProvider>(programFolder, vekc::EngineFolderOf(m_engineProgram));
  // Without a usable program folder there is no provider, and then SetDirectoryKey and
  // StartProfile, and with it a first Startup, fail.
  if (!m_provider->HasDefaults()) m_provider.reset();
}

// Jobs first, then the engine they use. The instance is cleared only if it is still this one, so
// that a later runtime stays reachable.
Runtime::~Runtime() {
  vekc::WaitForCaptureJobs();
  if (m_engine) m_engine->Stop();
  if (g_instance == this) g_instance = nullptr;
}

Runtime* Runtime::Instance() { return g_instance; }

// A failed start leaves m_engine as it was: the new engine replaces it only after Start has
// succeeded.
HRESULT Runtime::Startup() {
  // The engine paints a page once its load event has run.
  ::setenv("MOZ_FORCE_PAINT_AFTER_ONLOAD", "1", 1);
  // The result is not needed, since the folder tested next is set only by a profile that could be
  // used.
  StartProfile();
  if (m_profileFolder.empty()) return E_FAIL;
  plat::gecko::EngineOptions options;
  options.program = m_engineProgram;
  options.profileFolder = m_profileFolder;
  options.freshProfile = false;
  auto engine = std::make_unique<plat::gecko::Engine>(std::move(options),
                                                      [this](const plat::gecko::EngineEvent& e) { Route(e); });
  // The chrome refuses every purge of a session history, but the engine asks no chrome before
  // it purges: it is given no limit to purge at.
  (void)engine->SetPref(kHistoryLimitPref, kNoHistoryLimit);
  // Preferences set before there was an engine were only recorded in m_prefs; they are handed over
  // here, before the start.
  for (const plat::gecko::Pref& pref : m_prefs) (void)engine->SetPref(pref.name, pref.value);
  const plat::gecko::EngineResult started = engine->Start();
  if (!started) {
    vekc::Trace(3, "The page engine did not start: %s\n", started.error.c_str());
    engine->Stop();
    return E_FAIL;
  }
  vekc::WaitForCaptureJobs();  // they may use the engine this one replaces
  m_engine = std::move(engine);
  InstallWindowCreator();
  return S_OK;
}

// An empty listener unregisters the context. Its frames' entries go too, or m_parents would keep
// them after their page is gone.
void Runtime::SetContextListener(const std::string& context, ContextListener listener) {
  if (listener) {
    m_listeners[context] = std::move(listener);
    return;
  }
  m_listeners.erase(context);
  std::erase_if(m_parents, [&](const auto& entry) { return entry.second == context || entry.first == context; });
}

// Follows the parent links up to a context that has none, which is its own top. Route stores the
// top itself as parent, so one step is usual.
std::string Runtime::TopOf(const std::string& context) const {
  std::string top = context;
  // Frames nest only so deep; the bound keeps a malformed chain from looping.
  for (int depth = 0; depth < 64; ++depth) {
    const auto it = m_parents.find(top);
    if (it == m_parents.end()) break;
    top = it->second;
  }
  return top;
}

void Runtime::Route(const plat::gecko::EngineEvent& event) {
  using Kind = plat::gecko::EngineEventKind;
  if (event.kind == Kind::Gone) {
    // A listener may remove itself (or another) while it is told.
    std::vector<std::string> contexts;
    for (const auto& entry : m_listeners) contexts.push_back(entry.first);
    for (const std::string& context : contexts) {
      const auto it = m_listeners.find(context);
      if (it != m_listeners.end()) {
        // Called through a copy, because a listener that removes itself would otherwise destroy
        // the function while it runs.
        ContextListener listener = it->second;
        listener(event, true);
      }
    }
    // A host without its engine renders nothing: it ends once its loads have been told, and its
    // client starts a new host with a new engine.
    vekc::Trace(1, "The page engine ended unasked; the host ends with it.\n");
    if (plat::MessageLoop* loop = plat::MessageLoop::Current()) loop->Quit(kEngineLostExitCode);
    return;
  }
  // Frames are recorded only below a top document that has a listener. With frame B in page A and
  // C in B, both B and C are stored with A.
  if (event.kind == Kind::ContextCreated && !event.parent.empty()) {
    const std::string top = TopOf(event.parent);
    if (m_listeners.count(top)) m_parents[event.context] = top;
  }
  const std::string top = TopOf(event.context);
  const auto it = m_listeners.find(top);
  if (it == m_listeners.end()) return;
  ContextListener listener = it->second;
  // The flag tells the listener whether the event is the top document's own or comes from a frame
  // in it.
  listener(event, top == event.context);
}

// Pumps messages until the loop is told to quit, extraHandle is signalled or the time is up; a
// timeoutMs of 0 sets no limit. The result is S_OK in all three cases, so the caller must find out
// for itself which it was.
HRESULT Runtime::RunEventLoop(DWORD timeoutMs, HANDLE extraHandle) {
  plat::MessageLoop* loop = plat::MessageLoop::Current();
  if (!loop) return E_UNEXPECTED;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (!loop->PumpPending()) break;
    if (extraHandle && plat::WaitForSingleObject(extraHandle, 0) == WAIT_OBJECT_0) break;
    if (timeoutMs != 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) break;
    // The wait is bounded so that the handle and the time limit are looked at again even when no
    // message comes.
    loop->WaitForWork(100);
  }
  return S_OK;
}

HRESULT Runtime::Shutdown() {
  vekc::WaitForCaptureJobs();
  if (m_engine) m_engine->Stop();
  return S_OK;
}

// The port chooses the meaning of the address: with "proxy.test" and 8080 it is a manual HTTP
// proxy, "proxy.test:8080", and with port 0 it is the URL of an autoconfiguration script. The
// preferences keep the choice for the next start, and a running engine is told directly as well.
HRESULT Runtime::SetProxy(const char* address, std::uint16_t port) {
  const std::string text = address ? address : "";
  plat::gecko::ProxySettings proxy;
  if (port != 0) {
    SetStringPref("network.proxy.http", address);
    SetIntPref("network.proxy.http_port", port);
    SetIntPref("network.proxy.type", 1);
    proxy.mode = plat::gecko::ProxySettings::Mode::Manual;
    proxy.address = text + ":" + std::to_string(port);
  } else {
    SetStringPref("network.proxy.autoconfig_url", address);
    SetIntPref("network.proxy.type", 2);
    proxy.mode = plat::gecko::ProxySettings::Mode::AutoConfig;
    proxy.address = text;
  }
  if (m_engine) (void)m_engine->SetProxy(proxy);
  return S_OK;
}

// Only the type is reset; the address preferences stay recorded but are not used with type 0.
HRESULT Runtime::ClearProxy() {
  SetIntPref("network.proxy.type", 0);
  if (m_engine) (void)m_engine->SetProxy(plat::gecko::ProxySettings{});
  return S_OK;
}

HRESULT Runtime::SetBoolPref(const char* name, bool value) { return SetPref(name, value); }
HRESULT Runtime::SetIntPref(const char* name, int value) { return SetPref(name, value); }
HRESULT Runtime::SetStringPref(const char* name, const char* value) {
  return SetPref(name, std::string(value ? value : ""));
}

// Records the value first, replacing one of the same name, so that m_prefs holds each name once
// and a later start gets the latest value.
HRESULT Runtime::SetPref(const char* name, plat::gecko::PrefValue value) {
  if (!name || !*name) return E_INVALIDARG;
  bool found = false;
  for (plat::gecko::Pref& pref : m_prefs) {
    if (pref.name == name) {
      pref.value = value;
      found = true;
    }
  }
  if (!found) m_prefs.push_back({name, value});
  if (m_engine) (void)m_engine->SetPref(name, value);
  // Kept in the profile for the next start; a running engine cannot take them live.
  if (!m_profileFolder.empty()) {
    // The file is rewritten whole from m_prefs. Before the profile is settled there is no folder
    // and nothing is written.
    std::ofstream out(fs::path(m_profileFolder) / "user.js", std::ios::binary | std::ios::trunc);
    out << plat::gecko::UserJs(m_prefs);
    // Flushing brings out write errors that buffering would hide; by then the value is already
    // recorded and passed to the engine.
    if (!out.flush()) return E_FAIL;
  }
  return S_OK;
}

// To move the profile, a key must be set before Startup, which looks the folder up once per start.
// An empty path brings back the default.
HRESULT Runtime::SetDirectoryKey(const char* key, const char* path, bool isDirectory) {
  if (!m_provider) return E_UNEXPECTED;
  return FAILED(m_provider->SetPath(key ? key : "", path ? path : "", isDirectory)) ? E_FAIL : S_OK;
}

HRESULT Runtime::FlushMemory() {
  if (plat::GetCurrentThreadId() != m_thread) {
    vekc::Trace(2, "Tried to flush memory from the wrong thread");
    return E_UNEXPECTED;
  }
  return E_UNEXPECTED;
}

HRESULT Runtime::IsLowMemory(bool* result) {
  if (!result) return E_INVALIDARG;
  return E_UNEXPECTED;
}

HRESULT Runtime::StartProfile() {
  if (!m_provider) return E_FAIL;
  std::string root;
  // The profile root is preferred, and the registry folder is used only when that has no path.
  if (FAILED(m_provider->GetFile("DefProfRt", root)) && FAILED(m_provider->GetFile("AppRegD", root))) return E_FAIL;
  const std::string folder = (fs::path(root) / "default").string();
  std::error_code ec;
  // An existing user.js marks a profile made earlier, which is kept as it is; otherwise the
  // profile is prepared with the preferences known so far.
  const bool exists = fs::is_regular_file(fs::path(folder) / "user.js", ec);
  if (!exists) {
    std::string why;
    if (!plat::gecko::PrepareProfile(folder, false, m_prefs, why)) {
      vekc::Trace(2, "Cannot create the profile \"default\": %s\n", why.c_str());
      return E_FAIL;
    }
  }
  m_profileFolder = folder;
  return S_OK;
}

// Installs nothing: it only reports whether an engine is running.
HRESULT Runtime::InstallWindowCreator() { return m_engine && m_engine->IsRunning() ? S_OK : E_FAIL; }

}  // namespace GeckoEmbed
