#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/com/runtime.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"

extern char** environ;

namespace plat::com {

namespace detail {

namespace {

struct ClassTable {
  std::mutex lock;
  DWORD nextCookie = 1;
  std::map<DWORD, std::shared_ptr<ClassEntry>> byCookie;
};

ClassTable& Classes() {
  static auto* table = new ClassTable;
  return *table;
}

std::mutex g_uidLock;
std::optional<uid_t> g_injectedUid;
std::atomic<DWORD> g_serverStartTimeoutMs{10'000};

thread_local int t_initCount = 0;

// Stops publishing: the socket file goes, and the listening thread ends on its own.
void Withdraw(ClassEntry& entry) {
  if (entry.listenFd < 0) return;
  // Only our own file: a newer server may have published at the same name since.
  struct stat st {};
  if (::lstat(entry.socketPath.c_str(), &st) == 0 && st.st_ino == entry.socketInode && st.st_dev == entry.socketDevice)
    ::unlink(entry.socketPath.c_str());
  ::shutdown(entry.listenFd, SHUT_RDWR);
  entry.listenFd = -1;
}

bool SameUser(int fd) {
  const std::optional<uid_t> uid = PeerUid(fd);
  return uid && *uid == ::geteuid();
}

void Listen(int fd, CLSID clsid) {
  for (;;) {
    const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    if (!SameUser(conn)) {
      ::close(conn);
      continue;
    }
    Channel::Start(conn);
  }
  ::close(fd);
  (void)clsid;
}

HRESULT Publish(ClassEntry& entry, DWORD cookie) {
  const std::string folder = ComRunFolder();
  if (folder.empty()) return E_ACCESSDENIED;
  const std::string pid = std::to_string(::getpid()), id = std::to_string(cookie);
  // Bound and listening under a hidden name first, then renamed into view: a published name that
  // refuses connections is always a stale one.
  const std::string temp = folder + "/.bind-" + pid + "-" + id;
  const std::string path = SocketPrefixFor(entry.clsid) + pid + "." + id;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path || temp.size() >= sizeof addr.sun_path) return E_FAIL;
  std::memcpy(addr.sun_path, temp.c_str(), temp.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_FAIL;
  ::unlink(temp.c_str());
  const mode_t old = ::umask(0177);
  const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0 || ::chmod(temp.c_str(), 0600) != 0 || ::listen(fd, 16) != 0 ||
      ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    ::close(fd);
    return E_FAIL;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    entry.socketInode = st.st_ino;
    entry.socketDevice = st.st_dev;
  }
  entry.listenFd = fd;
  entry.socketPath = path;
  std::thread(Listen, fd, entry.clsid).detach();
  return S_OK;
}

// Connects to a published class object and asks it for an object. S_FALSE when no usable class
// object answers there (none published, a stale file, one withdrawn meanwhile, another user's).
HRESULT ActivateAt(const std::string& path, REFCLSID clsid, REFIID riid, void** object) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return S_FALSE;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return S_FALSE;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Nobody listens: left by a server that died.
    if (errno == ECONNREFUSED) ::unlink(path.c_str());
    ::close(fd);
    return S_FALSE;
  }
  if (!SameUser(fd)) {
    ::close(fd);
    return S_FALSE;
  }
  std::shared_ptr<Channel> channel = Channel::Start(fd);
  const HRESULT hr = channel->Activate(clsid, riid, object);
  if (hr == RPC_E_DISCONNECTED || hr == CLASS_E_CLASSNOTAVAILABLE) return S_FALSE;
  return hr;
}

// The program of CLSID\{...}\LocalServer32: a path, quoted or not, and nothing after it. Only
// that program is ever started, with an argument vector.
HRESULT LocalServerProgram(REFCLSID clsid, std::string& program) {
  RegKey key;
  if (key.Open(Hive::ClassesRoot, L"CLSID\\" + GuidToString(clsid) + L"\\LocalServer32") != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  std::wstring value;
  if (key.QueryString(L"", value) != ERROR_SUCCESS || value.empty()) return REGDB_E_CLASSNOTREG;
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  if (value.find(L'"') != std::wstring::npos) return CO_E_SERVER_EXEC_FAILURE;
  program = WideToUtf8(MapPath(value));
  if (program.empty() || program[0] != '/') return CO_E_SERVER_EXEC_FAILURE;
  return S_OK;
}

// Tries every class object published under `prefix`; S_FALSE when none serves.
HRESULT ActivateAny(const std::string& prefix, REFCLSID clsid, REFIID riid, void** object) {
  for (const std::string& path : PublishedPaths(prefix)) {
    const HRESULT hr = ActivateAt(path, clsid, riid, object);
    if (hr != S_FALSE) return hr;
  }
  return S_FALSE;
}

void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

HRESULT StartAndActivate(REFCLSID clsid, REFIID riid, void** object) {
  std::string program;
  HRESULT hr = LocalServerProgram(clsid, program);
  if (FAILED(hr)) return hr;
  char embedding[] = "-Embedding";
  char* argv[] = {program.data(), embedding, nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return CO_E_SERVER_EXEC_FAILURE;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(g_serverStartTimeoutMs.load());
  // Only the started child's class object is asked, so concurrent activations never take each
  // other's servers.
  const std::string childPrefix = SocketPrefixFor(clsid) + std::to_string(pid) + ".";
  for (;;) {
    hr = ActivateAny(childPrefix, clsid, riid, object);
    if (hr != S_FALSE) break;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return CO_E_SERVER_EXEC_FAILURE;  // ended without serving
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      Reap(pid);
      return CO_E_SERVER_EXEC_FAILURE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The server runs on; its exit status is collected whenever it ends.
  std::thread(Reap, pid).detach();
  return hr;
}

}  // namespace

namespace {

// The longest name published in the folder: "/{CLSID}.<pid>.<cookie>" (a pid of up to 7 digits).
constexpr std::size_t kLongestSocketName = 1 + 38 + 1 + 7 + 1 + 10;

bool FitsSocketName(const std::string& folder) {
  return folder.size() + kLongestSocketName < sizeof(sockaddr_un{}.sun_path);
}

// Made if missing; only a real folder of ours that no one else may enter will do.
bool PrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

std::string HomeDigest(const std::string& home) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same in every program of ours
  for (const unsigned char c : home) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

std::string ComRunFolder() {
  const std::wstring home = VekHome();
  if (home.empty()) return {};
  const std::string run = WideToUtf8(home) + "/run";
  std::string folder = run + "/com";
  if (FitsSocketName(folder)) return PrivateFolder(run) && PrivateFolder(folder) ? folder : std::string();
  // A home too deep for a socket's name: a short folder of the user's own, named after the home,
  // so that each home's programs still find only their own.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string base = runtime && *runtime == '/' ? runtime : "/tmp";
  folder = base + "/vek-com-" + std::to_string(::geteuid()) + "-" + HomeDigest(WideToUtf8(home));
  return FitsSocketName(folder) && PrivateFolder(folder) ? folder : std::string();
}

std::string SocketPrefixFor(REFCLSID clsid) {
  const std::string folder = ComRunFolder();
  return folder.empty() ? std::string() : folder + "/" + WideToUtf8(GuidToString(clsid)) + ".";
}

std::vector<std::string> PublishedPaths(const std::string& prefix) {
  std::vector<std::string> paths;
  const std::size_t slash = prefix.rfind('/');
  if (prefix.empty() || slash == std::string::npos) return paths;
  const std::string folder = prefix.substr(0, slash), stem = prefix.substr(slash + 1);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, stem.size(), stem) == 0) paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  std::scoped_lock lock(g_uidLock);
  if (g_injectedUid) return g_injectedUid;
  return cred.uid;
}

void SetInjectedPeerUid(std::optional<uid_t> uid) {
  std::scoped_lock lock(g_uidLock);
  g_injectedUid = uid;
}

void SetServerStartTimeout(DWORD ms) { g_serverStartTimeoutMs = ms; }

HRESULT ActivatePublished(REFCLSID clsid, REFIID riid, void** object) {
  return ActivateAny(SocketPrefixFor(clsid), clsid, riid, object);
}

IUnknown* TakeClassObject(REFCLSID clsid, DWORD context, bool forActivation, DWORD* thread) {
  ClassTable& table = Classes();
  std::scoped_lock lock(table.lock);
  for (auto& [cookie, entry] : table.byCookie) {
    if (entry->clsid != clsid || !(entry->context & context) || entry->withdrawn) continue;
    if (forActivation && entry->flags == REGCLS_SINGLEUSE) {
      entry->withdrawn = true;
      Withdraw(*entry);
    }
    if (thread) *thread = entry->thread;
    entry->factory->AddRef();
    return entry->factory;
  }
  return nullptr;
}

}  // namespace detail

}  // namespace plat::com

using namespace plat::com;
using namespace plat::com::detail;

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD flags) {
  if (!(flags & COINIT_APARTMENTTHREADED)) return RPC_E_CHANGED_MODE;
  CurrentApartment();
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  *cookie = 0;
  auto entry = std::make_shared<ClassEntry>();
  entry->clsid = clsid;
  entry->factory = factory;
  entry->context = context;
  entry->flags = flags;
  entry->thread = plat::GetCurrentThreadId();
  CurrentApartment();
  ClassTable& table = Classes();
  std::scoped_lock lock(table.lock);
  entry->cookie = table.nextCookie++;
  if (context & CLSCTX_LOCAL_SERVER) {
    const HRESULT hr = Publish(*entry, entry->cookie);
    if (FAILED(hr)) return hr;
  }
  factory->AddRef();
  table.byCookie[entry->cookie] = entry;
  *cookie = entry->cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  std::shared_ptr<ClassEntry> entry;
  {
    ClassTable& table = Classes();
    std::scoped_lock lock(table.lock);
    auto it = table.byCookie.find(cookie);
    if (it == table.byCookie.end()) return E_INVALIDARG;
    entry = it->second;
    table.byCookie.erase(it);
    Withdraw(*entry);
  }
  entry->factory->Release();
  return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // A class object of this process comes first, whatever context it was registered for.
  if (IUnknown* found = TakeClassObject(clsid, context & (CLSCTX_INPROC | CLSCTX_LOCAL_SERVER), false, nullptr)) {
    IClassFactory* factory = nullptr;
    HRESULT hr = found->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
    found->Release();
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, riid, object);
    factory->Release();
    return hr;
  }
  if (!(context & CLSCTX_LOCAL_SERVER)) return REGDB_E_CLASSNOTREG;
  const HRESULT hr = ActivatePublished(clsid, riid, object);
  if (hr != S_FALSE) return hr;
  return StartAndActivate(clsid, riid, object);
}
