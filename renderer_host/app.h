// The application object CacheVekApp: one per host process. Its first call makes the engine
// runtime; every call but SetProviderPath starts the engine once. When the engine could not start,
// Ping and CreateSession answer E_FAIL, so the client reports instead of trusting a host whose
// every load would fail.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/counted_unknown.h"
#include "renderer_host/interface/interfaces.h"
#include "renderer_host/runtime.h"

namespace vekc {

// Where the runtime is made: the program folder (directory defaults and relative provider paths)
// and the engine program. Set once before the first call.
struct HostConfig {
  std::string programPath;  // the executable's full path
  std::string engineProgram = "/usr/bin/firefox-esr";
};
void SetHostConfig(HostConfig config);
const HostConfig& GetHostConfig();

// The process's runtime, or null before the first call.
GeckoEmbed::Runtime* HostRuntime();
// Ends the engine and forgets the runtime (at process end).
void DestroyHostRuntime();

// `value` as a full path: relative to the executable's folder, "..", "." and doubled separators
// resolved; E_FAIL past 260 characters.
HRESULT ResolveProviderPath(const std::wstring& value, const std::wstring& executable, std::wstring& full);

class CacheVekApp final : public plat::com::CountedUnknown<CacheVekApp, plat::com::DispatchImpl<ICacheVekApp>,
                                                            IID_IDispatch, IID_ICacheVekApp> {
public:
  CacheVekApp();

  HRESULT SetProviderPath(ProviderType type, BSTR value) override;
  HRESULT CreateSession(ICacheVekSession** pNewSession) override;
  HRESULT SetProxy(BSTR address, LONG port) override;
  HRESULT SetBoolPref(BSTR prefName, VARIANT_BOOL value) override;
  HRESULT SetIntPref(BSTR prefName, LONG value) override;
  HRESULT SetStringPref(BSTR prefName, BSTR value) override;
  HRESULT Ping(LONG* challenge) override;

private:
  template <class, class, const IID&...>
  friend class plat::com::CountedUnknown;
  ~CacheVekApp();
};

// The class object, registered for single use.
class CacheVekAppFactory final
    : public plat::com::CountedUnknown<CacheVekAppFactory, IClassFactory, IID_IClassFactory> {
public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

private:
  template <class, class, const IID&...>
  friend class plat::com::CountedUnknown;
  ~CacheVekAppFactory() = default;
};

}  // namespace vekc
