// The program's COM module: an empty object map, so nothing is registered as a class object, and
// the AppID script of the local server, applied to the classes hive by /RegServer and removed by
// /UnregServer (the AppID key itself stays). The empty type library is not registered.
#pragma once

#include "platform/base/base.h"

inline constexpr const wchar_t* kVekAppId = L"{66DDA2FF-901F-45D4-9465-7FC70B4DD126}";

class CVekClientDx8Module {
public:
  // The object map is empty: nothing to register or revoke.
  HRESULT RegisterClassObjects(DWORD context, DWORD flags);
  HRESULT RevokeClassObjects();
  // Applies the AppID script in its register or unregister direction.
  HRESULT UpdateRegistryAppId(bool doRegister);
  HRESULT RegisterServer() { return UpdateRegistryAppId(true); }
  HRESULT UnregisterServer() { return UpdateRegistryAppId(false); }
};

CVekClientDx8Module& GetVekModule();
