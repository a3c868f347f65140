/*
 * Asks the pointer for IID_IVekProxyCore, which tells proxies from other objects, and shuts down
 * the channel that the proxy's calls go through.
 */
#include "platform/com/com.h"
#include "platform/com/runtime.h"

namespace plat::com {

HRESULT DisconnectProxy(IUnknown* proxy) {
  if (!proxy) return E_INVALIDARG;
  void* found = nullptr;
  if (FAILED(proxy->QueryInterface(IID_IVekProxyCore, &found)) || !found) return E_INVALIDARG;
  auto* core = static_cast<ProxyCore*>(found);
  if (!core->channel()) return E_INVALIDARG;
  core->channel()->Shutdown();
  return S_OK;
}

}  // namespace plat::com
