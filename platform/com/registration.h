// The registration keys of COM servers in the classes hive (AppID, ProgID, CLSID, TypeLib), and the
// registration step of a component library run in a child process.
// No binary type library exists: the TypeLib keys name the file that serves the interfaces, and
// IDispatch::GetTypeInfo answers E_NOTIMPL.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/base.h"
#include "platform/com/errors.h"
#include "platform/com/oleauto.h"

inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

namespace plat::com {

// AppID\{appId} (default value `name`) and AppID\<exeName> with the value AppID = {appId}.
[[nodiscard]] HRESULT RegisterAppIdKeys(REFGUID appId, std::wstring_view name, std::wstring_view exeName);
// Removes both keys; the AppID key itself stays.
[[nodiscard]] HRESULT UnregisterAppIdKeys(REFGUID appId, std::wstring_view exeName);

// <progId> (default value `description`) with CLSID = {clsid}, and CurVer = `curVer` when given.
[[nodiscard]] HRESULT RegisterProgIdKeys(std::wstring_view progId, std::wstring_view description, REFCLSID clsid,
                                         std::wstring_view curVer = {});
[[nodiscard]] HRESULT UnregisterProgIdKeys(std::wstring_view progId);

struct ClassKeys {
  CLSID clsid{};
  std::wstring description;
  std::wstring progId;                    // empty: no ProgID subkey
  std::wstring versionIndependentProgId;  // empty: none
  std::wstring localServer;               // the server program's full path; empty: none
  std::wstring inprocServer;              // a component library's full path; empty: none
  GUID appId{};                           // GUID_NULL: no AppID value
  GUID typeLib{};                         // GUID_NULL: no TypeLib subkey
  bool programmable = false;
};
// CLSID\{clsid}, replaced as a whole; the CLSID key itself is never removed.
[[nodiscard]] HRESULT RegisterClassKeys(const ClassKeys& keys);
[[nodiscard]] HRESULT UnregisterClassKeys(REFCLSID clsid);

struct TypeLibKeys {
  GUID libId{};
  WORD major = 1;
  WORD minor = 0;
  LCID lcid = 0;
  std::wstring helpString;
  std::wstring path;     // the file that serves the library's interfaces
  std::wstring helpDir;  // empty: the folder of `path`
  // The library's interfaces: Interface\{iid} with its name, TypeLib and Version.
  std::vector<std::pair<IID, std::wstring>> interfaces;
};
// TypeLib\{libId}\<major.minor> (default value the help text) with FLAGS, HELPDIR and
// <lcid>\win32 = path; and the Interface keys.
[[nodiscard]] HRESULT RegisterTypeLibKeys(const TypeLibKeys& keys);
[[nodiscard]] HRESULT UnregisterTypeLibKeys(const TypeLibKeys& keys);

// Loads `library` in a child process and runs its DllRegisterServer (or DllUnregisterServer),
// waiting at most `timeoutMs`. Returns what the entry returned; HRESULT_FROM_WIN32 of
// ERROR_MOD_NOT_FOUND when the library cannot be loaded, ERROR_PROC_NOT_FOUND when it has no such
// entry, ERROR_TIMEOUT when it does not end in time (the child is then killed), E_FAIL when the
// child dies or the helper program cannot be started.
[[nodiscard]] HRESULT RunLibraryRegistration(const std::wstring& library, bool unregister, DWORD timeoutMs);

}  // namespace plat::com
