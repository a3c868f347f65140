// Class objects, activation and apartments.
//
// Apartments: single-threaded only. An object belongs to the thread that hands it out; calls from
// other processes run on that thread while it pumps its plat::MessageLoop, and also while it waits
// for the reply to an outgoing call of its own. A proxy may be called from any thread.
//
// Local servers: a class object registered for CLSCTX_LOCAL_SERVER is published as a Unix-domain
// socket $VEK_HOME/run/com/{CLSID}.<pid>.<n> (folder 0700, socket 0600; only peers of the same uid
// are served, and a client talks only to a server of its own uid). CoCreateInstance with
// CLSCTX_LOCAL_SERVER uses this process's own class object, then a published one, and otherwise
// starts the program named by CLSID\{...}\LocalServer32 of the classes hive (an absolute path,
// quoted or not, nothing after it) with the argument "-Embedding", never through a shell, and waits
// up to 10 s for that child's class object; a child that does not publish in time is killed and
// reaped. Frames from a peer are checked and capped at 64 MiB; a malformed one closes the
// connection. When a peer dies, calls through its proxies fail at once with RPC_E_DISCONNECTED and
// the references it held are released on the threads that own the objects.
//
// Not implemented: multi-threaded apartments, DCOM, aggregation, in-process server libraries
// loaded by CoCreateInstance (CLSCTX_INPROC_SERVER finds only class objects registered in this
// process), custom marshalling.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/base.h"
#include "platform/com/errors.h"
#include "platform/com/guid.h"
#include "platform/com/oleauto.h"
#include "platform/com/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                    CLSCTX_REMOTE_SERVER;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

protected:
  ~IClassFactory() = default;
};

// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A single-threaded apartment for the calling thread: S_OK the first time, S_FALSE when it already
// has one (each success needs its CoUninitialize). COINIT_MULTITHREADED is refused with
// RPC_E_CHANGED_MODE: there is no multi-threaded apartment.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();

// Registers `factory` (one reference is kept) under `clsid`. With CLSCTX_LOCAL_SERVER the class
// object is also published for other processes; a REGCLS_SINGLEUSE object serves one activation
// and is then withdrawn. `cookie` names the registration for CoRevokeClassObject.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// REGDB_E_CLASSNOTREG when no class object is found and no server is registered;
// CO_E_SERVER_EXEC_FAILURE when the registered server cannot start or does not publish its class
// object in time; CLASS_E_NOAGGREGATION with an outer object.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

// The module lock count of a server: every living object and LockServer(TRUE) holds one.
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();

namespace plat::com {

// The server module's lock count, as its shut-down monitor watches it.
ULONG ModuleLockCount();
ULONG LockModule();
ULONG UnlockModule();
// Blocks until the count differs from `seen` or `timeoutMs` passes; returns the count then.
ULONG WaitModuleLockChange(ULONG seen, DWORD timeoutMs);

// The shut-down monitor of a local server: once the module lock count has stayed at 0 for
// `delayMs` after having been above 0, posts WM_QUIT to thread `threadId`. A server that no
// client ever locked (its client gave up before connecting) quits after `unusedMs`. Stops when
// destroyed.
class ShutdownMonitor {
public:
  ShutdownMonitor(DWORD threadId, DWORD delayMs, DWORD unusedMs = 30000);
  ~ShutdownMonitor();
  ShutdownMonitor(const ShutdownMonitor&) = delete;
  ShutdownMonitor& operator=(const ShutdownMonitor&) = delete;

private:
  struct State;
  State* m_state;
};

// Closes the connection to the process behind `proxy`, as if that process had died: calls waiting
// on it and later calls through its proxies fail with RPC_E_DISCONNECTED. E_INVALIDARG when
// `proxy` is not a proxy of another process.
HRESULT DisconnectProxy(IUnknown* proxy);

// True when `args` (the program's command line after its name) holds "-Embedding" or
// "/Embedding" in any case: the program was started by activation.
bool StartedForEmbedding(int argc, char** argv);

}  // namespace plat::com
