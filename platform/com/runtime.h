// Internal: apartments, connections and the class table shared by the COM area's sources.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/iface.h"
#include "platform/com/wire.h"

namespace plat::com::detail {

// The incoming work of one thread: calls from other processes and releases of its objects. Each
// item may say what to do instead once the thread has ended (answer a call, release anyway).
struct Apartment {
  struct Item {
    std::function<void()> run;
    std::function<void()> reject;
  };
  DWORD threadId = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Item> work;
  bool closed = false;  // the thread has ended
};

// The calling thread's apartment (made on first use).
std::shared_ptr<Apartment> CurrentApartment();
// Queues `task` for thread `threadId`: it runs during that thread's message-loop pump or while the
// thread waits in an outgoing call. Once that thread has ended, `reject` runs instead, at once on
// the calling thread (or as the thread ends, for work still queued).
void PostToApartment(DWORD threadId, std::function<void()> task, std::function<void()> reject = {});
// Runs the calling thread's queued work until `done` (checked under the apartment's lock) holds.
void WaitInApartment(Apartment& apartment, const std::function<bool()>& done);
// Runs what is queued for the calling thread now.
void DrainApartment(Apartment& apartment);

// One connection to a peer process. Objects handed to the peer are kept in the export table (one
// reference each, released on the owning thread when the peer releases them or dies); objects of
// the peer are reached through proxies.
class Channel : public std::enable_shared_from_this<Channel> {
public:
  // Takes `fd` (connected, peer checked) and starts its reader thread.
  static std::shared_ptr<Channel> Start(int fd);
  ~Channel();

  bool alive() const;
  HRESULT Call(std::uint64_t objectId, const MethodDesc& method, ArgValue* args);
  HRESULT QueryRemote(std::uint64_t objectId, REFIID riid, void** object);
  HRESULT Activate(REFCLSID clsid, REFIID riid, void** object);
  // Called by a dying proxy.
  void ProxyGone(ProxyCore* core);
  // Closes the connection (as if the peer had died).
  void Shutdown();

private:
  struct Pending {
    std::shared_ptr<Apartment> waiter;
    bool done = false;
    Message reply;
  };
  struct Export {
    IUnknown* object = nullptr;
    IID iid{};
    DWORD thread = 0;
    std::uint32_t refs = 0;
  };

  explicit Channel(int fd);
  void ReadLoop();
  // Descriptors that come with the bytes are added to `fds`.
  bool ReadExact(BYTE* data, std::size_t size, std::vector<int>& fds);
  bool Send(const Message& message);
  void Dispatch(Message message);
  void Disconnect();
  void MaybeClose();
  HRESULT Roundtrip(Message& request, Message& reply);
  void HandleCall(Message message);
  void HandleActivate(Message message, IUnknown* factory);
  void SendReply(std::uint32_t callId, HRESULT hr, std::vector<WireValue> values = {});

  // Marshalling of one argument into a wire value and back.
  HRESULT MarshalInterface(IUnknown* object, REFIID iid, WireValue& value);
  HRESULT UnmarshalInterface(const WireValue& value, REFIID iid, IUnknown** object);
  HRESULT MarshalIn(const ArgDesc& desc, const ArgValue& arg, WireValue& value);
  HRESULT MarshalOut(const ArgDesc& desc, const ArgValue& arg, WireValue& value);
  HRESULT UnmarshalIn(const ArgDesc& desc, const WireValue& value, ArgValue& arg);
  HRESULT UnmarshalOut(const ArgDesc& desc, const WireValue& value, ArgValue& arg);

  const int m_fd;
  std::mutex m_writeLock;
  mutable std::mutex m_lock;
  bool m_dead = false;
  bool m_closing = false;
  std::uint32_t m_nextCall = 1;
  std::uint64_t m_nextObject = 1;
  std::map<std::uint32_t, std::shared_ptr<Pending>> m_pending;
  std::map<std::uint64_t, Export> m_exports;
  std::map<std::pair<IUnknown*, IID>, std::uint64_t> m_exportIndex;
  std::map<std::pair<std::uint64_t, IID>, ProxyCore*> m_imports;
};

// ---- class objects of this process ----
struct ClassEntry {
  DWORD cookie = 0;
  CLSID clsid{};
  IUnknown* factory = nullptr;
  DWORD context = 0;
  DWORD flags = 0;
  DWORD thread = 0;
  bool withdrawn = false;  // a single-use object that has served its activation
  int listenFd = -1;
  std::string socketPath;
  ino_t socketInode = 0;
  dev_t socketDevice = 0;
};

// The factory of a class object registered here for `context`, with a reference; null when none.
// `forActivation` (a peer's request) withdraws a single-use object.
IUnknown* TakeClassObject(REFCLSID clsid, DWORD context, bool forActivation, DWORD* thread);

// The folder of the published class objects, $VEK_HOME/run/com (0700); for a home whose path is
// too long for a socket's name, $XDG_RUNTIME_DIR (or /tmp)/vek-com-<uid>-<digest of the home>;
// empty when not to be had.
std::string ComRunFolder();
// Each registration publishes <run folder>/{CLSID}.<pid>.<cookie>; this is the part before
// <pid>.
std::string SocketPrefixFor(REFCLSID clsid);
// The published sockets whose path begins with `prefix`, in name order.
std::vector<std::string> PublishedPaths(const std::string& prefix);
// The peer's uid, or the injected one.
std::optional<uid_t> PeerUid(int fd);
void SetInjectedPeerUid(std::optional<uid_t> uid);
// How long an activation waits for a started server's class object (10 s unless set).
void SetServerStartTimeout(DWORD ms);
// Activation through a published class object only; S_FALSE when none answers.
HRESULT ActivatePublished(REFCLSID clsid, REFIID riid, void** object);

}  // namespace plat::com::detail
