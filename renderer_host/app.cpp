/*
 * Serves the COM calls of the application object by passing them to one engine runtime shared by
 * the whole process. The configuration, the runtime and the record of start attempts are
 * process-wide, so a second CacheVekApp meets the state the first one left. The order matters:
 * SetHostConfig comes before the runtime is made, and provider paths come before the first call
 * that starts the engine. The runtime is created without starting anything, which leaves room to
 * set its directories; the other calls then go through StartEngine. Nothing here locks this shared
 * state.
 */
#include "renderer_host/app.h"

#include <filesystem>
#include <memory>

#include "platform/text/convert.h"
#include "renderer_host/session.h"

namespace fs = std::filesystem;

namespace vekc {
namespace {

// Counted in wide characters, not UTF-8 bytes; exactly 260 still passes.
constexpr std::size_t kMaxPath = 260;

HostConfig& Config() {
  static HostConfig config;
  return config;
}

// The only owner of the runtime. Other code gets a reference or plain pointer, which is valid
// until DestroyHostRuntime.
std::unique_ptr<GeckoEmbed::Runtime>& RuntimeSlot() {
  static std::unique_ptr<GeckoEmbed::Runtime> runtime;
  return runtime;
}

// A start that failed (the engine slow to come up on a loaded machine, a profile being made
// afresh) is tried again by the next call, a few times in all; the profile is fixed by the first.
constexpr int kEngineStartAttempts = 3;
bool g_engineStarted = false;
// Counts failed attempts too, and so also marks the point after which SetProviderPath refuses
// changes.
int g_startAttempts = 0;
HRESULT g_startResult = S_OK;

// Reads the configuration only when it makes the runtime; a later SetHostConfig does not reach a
// runtime that already exists.
GeckoEmbed::Runtime& EnsureRuntime() {
  auto& runtime = RuntimeSlot();
  if (!runtime) {
    const std::string folder = fs::path(Config().programPath).parent_path().string();
    runtime = std::make_unique<GeckoEmbed::Runtime>(folder, Config().engineProgram);
  }
  return *runtime;
}

// Starts the engine once per process; the result of the start, or of the last failed one.
HRESULT StartEngine() {
  GeckoEmbed::Runtime& runtime = EnsureRuntime();
  // After three failures the engine is left alone: a fourth call returns the third result at once.
  // After a success the stored result is returned without another start.
  if (!g_engineStarted && g_startAttempts < kEngineStartAttempts) {
    ++g_startAttempts;
    g_startResult = runtime.Startup();
    g_engineStarted = SUCCEEDED(g_startResult);
  }
  return g_startResult;
}

}  // namespace

void SetHostConfig(HostConfig config) { Config() = std::move(config); }
const HostConfig& GetHostConfig() { return Config(); }
GeckoEmbed::Runtime* HostRuntime() { return RuntimeSlot().get(); }
void DestroyHostRuntime() { RuntimeSlot().reset(); }

// Backslashes count as separators. With the executable /opt/host/bin/app, the value "..\profile"
// becomes /opt/host/bin/../profile and then /opt/host/profile. The resolution is purely textual,
// so the path need not exist and links are not followed.
HRESULT ResolveProviderPath(const std::wstring& value, const std::wstring& executable, std::wstring& full) {
  std::wstring path = value;
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
  if (path.empty() || path.front() != L'/') {
    // Measures the raw value plus the executable's whole path, file name included, before anything
    // is shortened. A value of 200 with an executable path of 61 is refused even if the resolved
    // path would be short.
    if (value.size() + executable.size() > kMaxPath) return E_FAIL;
    full = (fs::path(executable).parent_path() / path).lexically_normal().wstring();
  } else {
    if (value.size() > kMaxPath) return E_FAIL;
    full = fs::path(path).lexically_normal().wstring();
  }
  // Normalising keeps a trailing separator, so "/data/" is cut to "/data"; the size test spares
  // the root "/".
  if (full.size() > 1 && full.back() == L'/') full.pop_back();
  return S_OK;
}

// Each living application object holds one count on the module, given back in the destructor.
CacheVekApp::CacheVekApp() { plat::com::LockModule(); }

CacheVekApp::~CacheVekApp() {
  plat::com::UnlockModule();
  if (GeckoEmbed::Runtime* runtime = HostRuntime()) runtime->Shutdown();
}

HRESULT CacheVekApp::SetProviderPath(ProviderType type, BSTR value) {
  GeckoEmbed::Runtime& runtime = EnsureRuntime();
  // One attempt is enough to close this door, even a failed one, because the profile must stay the
  // same across retries.
  if (g_startAttempts > 0) return E_UNEXPECTED;
  if (type != userProfile && type != defaultPrefs && type != defaultProfile) return E_INVALIDARG;
  std::wstring full;
  // A null value is treated as empty text, which resolves to the executable's own folder.
  if (FAILED(ResolveProviderPath(value ? std::wstring(value, SysStringLen(value)) : std::wstring(),
                                 plat::Utf8ToWide(Config().programPath), full)))
    return E_FAIL;
  const std::string path = plat::WideToUtf8(full);
  switch (type) {
    // One path feeds three keys: the folder itself, the registry.dat inside it and the root for
    // default profiles.
    case userProfile:
      (void)runtime.SetDirectoryKey("AppRegD", path.c_str(), true);
      (void)runtime.SetDirectoryKey("AppRegF", (fs::path(path) / "registry.dat").string().c_str(), false);
      (void)runtime.SetDirectoryKey("DefProfRt", path.c_str(), true);
      break;
    case defaultPrefs:
      (void)runtime.SetDirectoryKey("PrfDef", path.c_str(), true);
      break;
    case defaultProfile:
      (void)runtime.SetDirectoryKey("profDef", path.c_str(), true);
      break;
  }
  return S_OK;
}

HRESULT CacheVekApp::CreateSession(ICacheVekSession** pNewSession) {
  if (!pNewSession) return E_INVALIDARG;
  *pNewSession = nullptr;
  if (FAILED(StartEngine())) return E_FAIL;
  CacheVekSession* session = new (std::nothrow) CacheVekSession;
  if (!session) return E_OUTOFMEMORY;
  // QueryInterface takes the caller's reference and Release then drops the one from creation. If
  // the interface is refused, that Release frees the session.
  const HRESULT hr = session->QueryInterface(IID_ICacheVekSession, reinterpret_cast<void**>(pNewSession));
  session->Release();
  return hr;
}

HRESULT CacheVekApp::SetProxy(BSTR address, LONG port) {
  // The result is not looked at here or in the preference setters, which return S_OK even after a
  // failed start. Clients learn of that failure from Ping or CreateSession.
  StartEngine();
  GeckoEmbed::Runtime& runtime = EnsureRuntime();
  // A null address crosses the process boundary as the empty text: both clear the proxy.
  if (!address || SysStringLen(address) == 0) {
    runtime.ClearProxy();
  } else {
    runtime.SetProxy(NarrowText(address).c_str(), static_cast<std::uint16_t>(port));
  }
  return S_OK;
}

// Only VARIANT_TRUE, which is -1, sets the preference to true; a caller that passes 1 sets it to
// false.
HRESULT CacheVekApp::SetBoolPref(BSTR prefName, VARIANT_BOOL value) {
  StartEngine();
  (void)EnsureRuntime().SetBoolPref(NarrowText(prefName).c_str(), value == VARIANT_TRUE);
  return S_OK;
}

HRESULT CacheVekApp::SetIntPref(BSTR prefName, LONG value) {
  StartEngine();
  (void)EnsureRuntime().SetIntPref(NarrowText(prefName).c_str(), value);
  return S_OK;
}

HRESULT CacheVekApp::SetStringPref(BSTR prefName, BSTR value) {
  StartEngine();
  // Held in a local so that the pointer stays valid during the call. A null value is passed on as
  // null and stays distinct from empty text.
  const std::string text = NarrowText(value);
  (void)EnsureRuntime().SetStringPref(NarrowText(prefName).c_str(), value ? text.c_str() : nullptr);
  return S_OK;
}

// The number changes only when the engine runs: 41 comes back as 42, and after a failed start it
// stays 41. A null pointer is accepted and simply tests the start.
HRESULT CacheVekApp::Ping(LONG* challenge) {
  if (FAILED(StartEngine())) return E_FAIL;
  if (challenge) *challenge += 1;
  return S_OK;
}

// Makes a new application object on each call, yet all of them share the one runtime. Creating an
// object does not start the engine.
HRESULT CacheVekAppFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CacheVekApp* app = new (std::nothrow) CacheVekApp;
  if (!app) return E_OUTOFMEMORY;
  const HRESULT hr = app->QueryInterface(riid, object);
  app->Release();
  return hr;
}

HRESULT CacheVekAppFactory::LockServer(BOOL lock) {
  if (lock)
    plat::com::LockModule();
  else
    plat::com::UnlockModule();
  return S_OK;
}

}  // namespace vekc
