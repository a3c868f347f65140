/*
 * Adds or removes the program's two AppID entries under the classes hive and reports the outcome
 * as an HRESULT; the class-object calls simply succeed, since there is nothing to register.
 */
#include "app/app_module.h"

#include <string>

#include "platform/registry/registry.h"

HRESULT CVekClientDx8Module::RegisterClassObjects(DWORD, DWORD) { return S_OK; }

HRESULT CVekClientDx8Module::RevokeClassObjects() { return S_OK; }

HRESULT CVekClientDx8Module::UpdateRegistryAppId(bool doRegister) {
  const std::wstring appIdKey = std::wstring(L"AppID\\") + kVekAppId;
  const std::wstring exeKey = L"AppID\\VekClientDx8.EXE";
  if (!doRegister) {
    const DWORD a = plat::RegDeleteTree(plat::Hive::ClassesRoot, appIdKey);
    const DWORD b = plat::RegDeleteTree(plat::Hive::ClassesRoot, exeKey);
    // A key that is already absent counts as removed, so unregistering twice still gives S_OK.
    // Both deletes have run by now, so a failure on the first does not keep the second key in
    // place.
    const bool ok = (a == ERROR_SUCCESS || a == ERROR_FILE_NOT_FOUND) && (b == ERROR_SUCCESS || b == ERROR_FILE_NOT_FOUND);
    return ok ? S_OK : E_FAIL;
  }
  plat::RegTransaction transaction(plat::Hive::ClassesRoot);
  plat::RegKey appId;
  plat::RegKey exe;
  if (transaction.status() != ERROR_SUCCESS || appId.Create(plat::Hive::ClassesRoot, appIdKey) != ERROR_SUCCESS ||
      appId.SetString(L"", L"VekClientDx8") != ERROR_SUCCESS ||
      exe.Create(plat::Hive::ClassesRoot, exeKey) != ERROR_SUCCESS || exe.SetString(L"AppID", kVekAppId) != ERROR_SUCCESS) {
    return E_FAIL;
  }
  return transaction.Commit() == ERROR_SUCCESS ? S_OK : E_FAIL;
}

CVekClientDx8Module& GetVekModule() {
  static CVekClientDx8Module module;
  return module;
}
