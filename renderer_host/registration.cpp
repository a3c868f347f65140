/*
 * Writes and removes the host's registry keys and reads from the command line which of the two is
 * wanted. Registration goes step by step and stops at the first failure, while unregistration
 * tries every step. Both use the same names and ids, so what one writes the other can find.
 */
#include "renderer_host/registration.h"

#include <strings.h>

#include "platform/com/registration.h"
#include "renderer_host/interface/interfaces.h"

namespace vekc {
namespace {

constexpr wchar_t kName[] = L"cvek";
constexpr wchar_t kExeName[] = L"cvek.EXE";
constexpr wchar_t kDescription[] = L"CacheVekApp Class";
constexpr wchar_t kProgId[] = L"cvek.CacheVekApp.1";
constexpr wchar_t kIndependentProgId[] = L"cvek.CacheVekApp";

// Shared by both directions, so that the type library is removed under the same id, version and
// language it was registered with.
plat::com::TypeLibKeys TypeLib(const std::wstring& module) {
  plat::com::TypeLibKeys keys;
  keys.libId = LIBID_cvekLib;
  keys.major = 1;
  keys.minor = 0;
  keys.lcid = 0x0409;
  keys.helpString = L"cvek 1.0 Type Library";
  keys.path = module;
  return keys;
}

}  // namespace

// A failed step skips the rest, but keys already written stay; UnregisterServer removes them.
HRESULT RegisterServer(const std::wstring& module) {
  HRESULT hr = plat::com::RegisterAppIdKeys(APPID_cvek, kName, kExeName);
  if (SUCCEEDED(hr)) hr = plat::com::RegisterProgIdKeys(kProgId, kDescription, CLSID_CacheVekApp);
  // The name without a version also gets kProgId, which ties it to the versioned name.
  if (SUCCEEDED(hr)) hr = plat::com::RegisterProgIdKeys(kIndependentProgId, kDescription, CLSID_CacheVekApp, kProgId);
  if (SUCCEEDED(hr)) {
    plat::com::ClassKeys keys;
    keys.clsid = CLSID_CacheVekApp;
    keys.description = kDescription;
    keys.progId = kProgId;
    keys.versionIndependentProgId = kIndependentProgId;
    keys.localServer = module;
    keys.appId = APPID_cvek;
    keys.typeLib = LIBID_cvekLib;
    keys.programmable = true;
    hr = plat::com::RegisterClassKeys(keys);
  }
  if (SUCCEEDED(hr)) hr = plat::com::RegisterTypeLibKeys(TypeLib(module));
  return hr;
}

HRESULT UnregisterServer(const std::wstring& module) {
  // Everything is removed even when one step fails; the first failure is the answer.
  HRESULT result = S_OK;
  // Keeps the first failure only: for S_OK, E_FAIL, E_ACCESSDENIED the answer is E_FAIL.
  auto keep = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  };
  keep(plat::com::UnregisterAppIdKeys(APPID_cvek, kExeName));
  keep(plat::com::UnregisterProgIdKeys(kProgId));
  keep(plat::com::UnregisterProgIdKeys(kIndependentProgId));
  keep(plat::com::UnregisterClassKeys(CLSID_CacheVekApp));
  keep(plat::com::UnregisterTypeLibKeys(TypeLib(module)));
  return result;
}

// The first known switch wins, and other arguments are skipped. One leading character is dropped,
// so "/regserver" registers but "--RegServer" does not match and the host serves.
CommandLineAction ParseCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' && arg[0] != '/') continue;
    if (::strcasecmp(arg + 1, "UnregServer") == 0) return CommandLineAction::Unregister;
    if (::strcasecmp(arg + 1, "RegServer") == 0) return CommandLineAction::Register;
  }
  return CommandLineAction::Serve;
}

}  // namespace vekc
