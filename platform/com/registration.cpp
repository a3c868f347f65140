/*
 * Writes and removes the classes-hive keys that describe programs, classes and type libraries, and
 * runs a component library's own registration in a child process. The multi-key functions hand
 * InTransaction a lambda that carries one Win32 code from step to step, so the first real failure
 * skips the remaining writes and the commit. Deletions count a missing key as done, so
 * unregistering twice succeeds. RunLibraryRegistration stands apart: it starts the helper program,
 * reads its result through a pipe under a deadline and turns the text into an HRESULT.
 */
#include "platform/com/registration.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/com/guid.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"

extern char** environ;

namespace plat::com {

namespace {

HRESULT FromReg(DWORD code) {
  return code == ERROR_SUCCESS ? S_OK : (code == ERROR_FILE_NOT_FOUND ? S_OK : REGDB_E_WRITEREGDB);
}

DWORD SetDefault(const std::wstring& path, std::wstring_view value) {
  RegKey key;
  DWORD rc = key.Create(Hive::ClassesRoot, path);
  if (rc == ERROR_SUCCESS) rc = key.SetString(L"", value);
  return rc;
}

DWORD SetNamed(const std::wstring& path, std::wstring_view name, std::wstring_view value) {
  RegKey key;
  DWORD rc = key.Create(Hive::ClassesRoot, path);
  if (rc == ERROR_SUCCESS) rc = key.SetString(name, value);
  return rc;
}

// Runs `write` as one transaction of the classes hive; other processes see all keys or none.
template <class F>
HRESULT InTransaction(F write) {
  // The transaction has to be open before `write` runs, since the lambdas get no handle to it. A
  // failing `write` returns before Commit, and its Win32 code is folded into REGDB_E_WRITEREGDB.
  RegTransaction tx(Hive::ClassesRoot);
  if (tx.status() != ERROR_SUCCESS) return REGDB_E_WRITEREGDB;
  const DWORD rc = write();
  if (rc != ERROR_SUCCESS) return REGDB_E_WRITEREGDB;
  return tx.Commit() == ERROR_SUCCESS ? S_OK : REGDB_E_WRITEREGDB;
}

// Guards names that become one path component. A backslash would address a deeper key, and an
// empty name would leave only the parent path, which matters most where the result goes to
// RegDeleteTree.
bool ValidKeyName(std::wstring_view name) {
  return !name.empty() && name.find(L'\\') == std::wstring_view::npos;
}

// Both parts are hexadecimal, so major 1 and minor 10 give "1.a". The longest text, "ffff.ffff",
// fits the buffer. Registering and unregistering must share this form, or the version key is not
// found.
std::wstring VersionText(WORD major, WORD minor) {
  wchar_t buf[16];
  std::swprintf(buf, 16, L"%x.%x", major, minor);
  return buf;
}

// Hexadecimal without padding: 1033 gives "409" and 0 gives "0".
std::wstring LcidText(LCID lcid) {
  wchar_t buf[16];
  std::swprintf(buf, 16, L"%x", static_cast<unsigned>(lcid));
  return buf;
}

// A helper in ModuleFolder wins over the path fixed at build time. The name is appended directly,
// so the folder text has to end in a separator. Empty means no executable helper was found.
std::string HelperProgram() {
  const std::string beside = WideToUtf8(ModuleFolder()) + "vekregsvr";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
#ifdef VEK_COM_REGSVR_PATH
  if (::access(VEK_COM_REGSVR_PATH, X_OK) == 0) return VEK_COM_REGSVR_PATH;
#endif
  return {};
}

}  // namespace

HRESULT RegisterAppIdKeys(REFGUID appId, std::wstring_view name, std::wstring_view exeName) {
  if (!ValidKeyName(exeName)) return E_INVALIDARG;
  const std::wstring id = GuidToString(appId);
  return InTransaction([&] {
    DWORD rc = SetDefault(L"AppID\\" + id, name);
    if (rc == ERROR_SUCCESS) rc = SetNamed(L"AppID\\" + std::wstring(exeName), L"AppID", id);
    return rc;
  });
}

HRESULT UnregisterAppIdKeys(REFGUID appId, std::wstring_view exeName) {
  if (!ValidKeyName(exeName)) return E_INVALIDARG;
  return InTransaction([&] {
    DWORD rc = RegDeleteTree(Hive::ClassesRoot, L"AppID\\" + GuidToString(appId));
    // A missing {appId} key must not stop the removal of the executable's key; any other error
    // does.
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
      rc = RegDeleteTree(Hive::ClassesRoot, L"AppID\\" + std::wstring(exeName));
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  });
}

HRESULT RegisterProgIdKeys(std::wstring_view progId, std::wstring_view description, REFCLSID clsid,
                           std::wstring_view curVer) {
  if (!ValidKeyName(progId)) return E_INVALIDARG;
  const std::wstring root(progId);
  // Nothing is deleted first, so registering again with an empty `curVer` leaves an earlier CurVer
  // subkey in place.
  return InTransaction([&] {
    DWORD rc = SetDefault(root, description);
    if (rc == ERROR_SUCCESS) rc = SetDefault(root + L"\\CLSID", GuidToString(clsid));
    if (rc == ERROR_SUCCESS && !curVer.empty()) rc = SetDefault(root + L"\\CurVer", curVer);
    return rc;
  });
}

HRESULT UnregisterProgIdKeys(std::wstring_view progId) {
  if (!ValidKeyName(progId)) return E_INVALIDARG;
  return FromReg(RegDeleteTree(Hive::ClassesRoot, std::wstring(progId)));
}

HRESULT RegisterClassKeys(const ClassKeys& k) {
  const std::wstring root = L"CLSID\\" + GuidToString(k.clsid);
  return InTransaction([&] {
    // Clearing the old tree keeps stale subkeys, such as a LocalServer32 no longer wanted, from
    // surviving. It happens inside the transaction, so a failed rewrite does not lose the old
    // registration.
    DWORD rc = RegDeleteTree(Hive::ClassesRoot, root);
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    if (rc == ERROR_SUCCESS) rc = SetDefault(root, k.description);
    if (rc == ERROR_SUCCESS && !k.progId.empty()) rc = SetDefault(root + L"\\ProgID", k.progId);
    if (rc == ERROR_SUCCESS && !k.versionIndependentProgId.empty())
      rc = SetDefault(root + L"\\VersionIndependentProgID", k.versionIndependentProgId);
    if (rc == ERROR_SUCCESS && k.programmable) {
      RegKey key;
      rc = key.Create(Hive::ClassesRoot, root + L"\\Programmable");
    }
    if (rc == ERROR_SUCCESS && !k.localServer.empty()) rc = SetDefault(root + L"\\LocalServer32", k.localServer);
    if (rc == ERROR_SUCCESS && !k.inprocServer.empty()) rc = SetDefault(root + L"\\InprocServer32", k.inprocServer);
    if (rc == ERROR_SUCCESS && k.appId != GUID_NULL) rc = SetNamed(root, L"AppID", GuidToString(k.appId));
    if (rc == ERROR_SUCCESS && k.typeLib != GUID_NULL) rc = SetDefault(root + L"\\TypeLib", GuidToString(k.typeLib));
    return rc;
  });
}

HRESULT UnregisterClassKeys(REFCLSID clsid) {
  return FromReg(RegDeleteTree(Hive::ClassesRoot, L"CLSID\\" + GuidToString(clsid)));
}

HRESULT RegisterTypeLibKeys(const TypeLibKeys& k) {
  const std::wstring lib = GuidToString(k.libId);
  const std::wstring version = VersionText(k.major, k.minor);
  const std::wstring root = L"TypeLib\\" + lib + L"\\" + version;
  std::wstring helpDir = k.helpDir;
  if (helpDir.empty()) helpDir = ParentOf(k.path);
  return InTransaction([&] {
    DWORD rc = SetDefault(root, k.helpString);
    if (rc == ERROR_SUCCESS) rc = SetDefault(root + L"\\FLAGS", L"0");
    if (rc == ERROR_SUCCESS) rc = SetDefault(root + L"\\HELPDIR", helpDir);
    // For version 1.0 and lcid 0 the path is TypeLib\{libId}\1.0\0\win32.
    if (rc == ERROR_SUCCESS) rc = SetDefault(root + L"\\" + LcidText(k.lcid) + L"\\win32", k.path);
    // The loop runs on after a failure, but the rc checks turn its steps into no-ops.
    for (const auto& [iid, name] : k.interfaces) {
      const std::wstring itf = L"Interface\\" + GuidToString(iid);
      if (rc == ERROR_SUCCESS) rc = SetDefault(itf, name);
      // The generic marshaller of automation interfaces.
      if (rc == ERROR_SUCCESS) rc = SetDefault(itf + L"\\ProxyStubClsid32", L"{00020424-0000-0000-C000-000000000046}");
      if (rc == ERROR_SUCCESS) rc = SetDefault(itf + L"\\TypeLib", lib);
      if (rc == ERROR_SUCCESS) rc = SetNamed(itf + L"\\TypeLib", L"Version", version);
    }
    return rc;
  });
}

HRESULT UnregisterTypeLibKeys(const TypeLibKeys& k) {
  return InTransaction([&] {
    const std::wstring lib = L"TypeLib\\" + GuidToString(k.libId);
    DWORD rc = RegDeleteTree(Hive::ClassesRoot, lib + L"\\" + VersionText(k.major, k.minor));
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    // The library's key goes with its last version.
    RegKey probe;
    if (rc == ERROR_SUCCESS) {
      std::vector<RegValueInfo> values;
      if (probe.Open(Hive::ClassesRoot, lib) == ERROR_SUCCESS && probe.EnumValues(values) == ERROR_SUCCESS &&
          values.empty()) {
        // Subkeys cannot be listed; a library registered in one version only is removed whole.
        rc = RegDeleteTree(Hive::ClassesRoot, lib);
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
      }
    }
    for (const auto& entry : k.interfaces) {
      if (rc != ERROR_SUCCESS) break;
      rc = RegDeleteTree(Hive::ClassesRoot, L"Interface\\" + GuidToString(entry.first));
      if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    }
    return rc;
  });
}

HRESULT RunLibraryRegistration(const std::wstring& library, bool unregister, DWORD timeoutMs) {
  const std::string helper = HelperProgram();
  if (helper.empty()) return E_FAIL;
  std::string path = WideToUtf8(MapPath(library));
  std::string mode = unregister ? "unregister" : "register";
  std::string program = helper;
  char* argv[] = {program.data(), mode.data(), path.data(), nullptr};
  int fds[2];
  // Close-on-exec keeps both ends out of the helper, except for the copy that dup2 puts on its
  // stdout. The parent closes its own write end after the spawn; otherwise read would never report
  // end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return E_FAIL;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return E_FAIL;
  }
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    // Covers an interrupted poll and an expired one alike; the top of the loop then recomputes the
    // time left.
    if (p.revents == 0) continue;
    char buf[64];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // Once 256 bytes are held, further output is read and dropped, so a talkative library does not
    // block on a full pipe.
    if (n > 0 && output.size() < 256)
      output.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || (n < 0 && errno != EINTR))
      break;
  }
  ::close(fds[0]);
  int status = 0;
  // The kill has to come before waitpid, which would otherwise wait for a hung child; waitpid then
  // reaps it.
  if (timedOut) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  unsigned value = 0;
  // The helper exits with 0 even when the entry failed, so the failure travels in the text:
  // "hr=80004005" parses to 0x80004005 and becomes a negative HRESULT. A crash, a nonzero exit
  // code or output that does not start with "hr=" gives E_FAIL.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(output.c_str(), "hr=%x", &value) != 1)
    return E_FAIL;
  return static_cast<HRESULT>(value);
}

}  // namespace plat::com
