/*
 * Carries interface calls between two processes over one connected socket. An outgoing call is
 * turned into wire values, registered under a call id and sent as a frame; the caller then waits
 * in its apartment until the reader thread matches the reply to that id. Incoming calls go the
 * other way: the reader thread decodes them and posts them to the thread that owns the object,
 * which rebuilds the arguments, invokes the method and replies. Objects lent to the peer, proxies
 * for the peer's objects and calls under way are tables guarded by m_lock, while m_writeLock keeps
 * frames whole. When all three tables are empty the connection is closed, and Disconnect fails or
 * gives back whatever is left.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/global_memory.h"
#include "platform/com/runtime.h"
#include "platform/com/shared_stream.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"

namespace plat::com::detail {

namespace {

// Keeps 64 bytes of the largest frame free for what surrounds a stream's bytes.
inline constexpr std::uint64_t kMaxStream = kMaxFrame - 64;

// A stream over shared memory crosses as that memory; any other as its bytes from its start, and
// its position. E_FAIL when they cannot be read.
HRESULT CopyStream(IUnknown* object, WireValue& value) {
  int fd = -1;
  if (SUCCEEDED(ShareStream(object, kMaxStream, fd, value.size, value.position))) {
    value.tag = Tag::SharedStream;
    value.memory = std::make_shared<const Descriptor>(fd);
    return S_OK;
  }
  // A failed attempt may still have left an open descriptor, and no Descriptor has taken it over
  // at this point.
  if (fd >= 0) ::close(fd);
  IStream* stream = nullptr;
  if (FAILED(object->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)))) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  STATSTG stat{};
  ULARGE_INTEGER position{};
  LARGE_INTEGER zero{};
  // A seek by zero from the current place reports the position without moving it.
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position))) {
    hr = E_FAIL;
  } else if (stat.cbSize.QuadPart > kMaxStream) {
    // The size is checked before the buffer grows, so an oversized stream costs no memory.
    hr = E_OUTOFMEMORY;
  } else {
    value.bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // An empty stream needs no read. For others a short read counts as a failure, since the zeros
    // left at the end of the buffer would otherwise reach the peer as data.
    if (!value.bytes.empty() &&
        (FAILED(stream->Read(value.bytes.data(), static_cast<ULONG>(value.bytes.size()), &read)) ||
         read != value.bytes.size()))
      hr = E_FAIL;
    // The caller's stream is put back where it stood, after a failed read too. A stream of 10
    // bytes standing at 4 crosses as all 10 bytes with position 4, and the receiver seeks its copy
    // to 4.
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    value.tag = Tag::Stream;
    value.position = position.QuadPart;
  }
  stream->Release();
  return hr;
}

// Rebuilds either form that CopyStream produces. Shared memory is opened through the descriptor
// that came with the frame; plain bytes are copied into a global block with a stream over it. The
// caller owns the one reference returned.
HRESULT StreamFromBytes(const WireValue& value, IUnknown** object) {
  if (value.tag == Tag::SharedStream) {
    if (!value.memory) return RPC_E_INVALID_DATA;
    return StreamFromSharedMemory(value.memory->fd(), value.size, value.position, kMaxStream, object);
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, value.bytes.size());
  if (!block) return E_OUTOFMEMORY;
  if (!value.bytes.empty()) {
    std::memcpy(GlobalLock(block), value.bytes.data(), value.bytes.size());
    GlobalUnlock(block);
  }
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release. If no stream was made
  // the block is still ours and has to be freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(value.position);
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  *object = stream;
  return S_OK;
}

WireValue Scalar(Tag tag, std::uint32_t bits) {
  WireValue v;
  v.tag = tag;
  v.bits = bits;
  return v;
}

}  // namespace

// The reading thread holds a reference of its own, so the channel lives at least until ReadLoop
// returns, even if the caller drops the result at once. The channel takes over the descriptor.
std::shared_ptr<Channel> Channel::Start(int fd) {
  std::shared_ptr<Channel> channel(new Channel(fd));
  std::thread([channel] { channel->ReadLoop(); }).detach();
  return channel;
}

Channel::Channel(int fd) : m_fd(fd) {}

// The only place that closes the socket; elsewhere it is merely shut down. Closing it earlier
// could let the system reuse the number while another thread still reads or writes with it.
Channel::~Channel() { ::close(m_fd); }

// Turns false only once Disconnect has run, so a channel that MaybeClose has just shut down still
// counts as alive until its reader notices.
bool Channel::alive() const {
  std::scoped_lock lock(m_lock);
  return !m_dead;
}

// Collects exactly `size` bytes over as many reads as that takes, and appends any descriptors that
// arrive with them. The caller owns those descriptors even when the result is false. A size of 0
// succeeds without touching the socket.
bool Channel::ReadExact(BYTE* data, std::size_t size, std::vector<int>& fds) {
  while (size > 0) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxValues)];
    iovec io{data, size};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Received descriptors are marked close-on-exec from the start, so a program launched by
    // another thread at this moment does not inherit them.
    const ssize_t n = ::recvmsg(m_fd, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the control header too. On 64-bit Linux CMSG_LEN(0) is 16, so a length
        // of 24 means (24 - 16) / 4 = 2 descriptors.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
          int fd = -1;
          std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
          fds.push_back(fd);
        }
      }
    }
    // Descriptors cut off by a short buffer would leave values without their memory.
    if (n <= 0 || (msg.msg_flags & MSG_CTRUNC) || fds.size() > kMaxValues) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads a four-byte length, then a body of that length. A bad length, body or descriptor count
// ends the loop for good, because nothing in the byte stream marks where a next good frame would
// begin.
void Channel::ReadLoop() {
  std::vector<BYTE> body;
  std::vector<int> fds;  // received with the frame being read
  for (;;) {
    BYTE header[4];
    if (!ReadExact(header, sizeof header, fds)) break;
    const std::optional<std::uint32_t> length = FrameLength(std::span<const BYTE, 4>(header, 4));
    if (!length) break;
    body.resize(*length);
    if (!ReadExact(body.data(), body.size(), fds)) break;
    std::optional<Message> message = DecodeMessage(body);
    if (!message) break;
    // Descriptors carry no labels: the first belongs to the first shared stream in the message,
    // and so on. The counts must therefore agree exactly.
    const auto slots = SharedMemoryOf(*message);
    if (slots.size() != fds.size()) break;
    for (std::size_t i = 0; i < fds.size(); ++i) *slots[i] = std::make_shared<const Descriptor>(fds[i]);
    // The message's values hold these descriptors now. Left in the list, they would be closed a
    // second time after the loop or be counted with the next frame.
    fds.clear();
    Dispatch(std::move(*message));
  }
  // Descriptors that came with a refused or broken frame belong to no value yet.
  for (int fd : fds) ::close(fd);
  Disconnect();
}

// Writes the whole frame under m_writeLock, so frames from several threads cannot mix. A frame
// that is too large or lacks its memory is refused before a byte goes out, and the connection
// stays up.
bool Channel::Send(const Message& message) {
  const std::vector<BYTE> frame = EncodeFrame(message);
  // The limit is on the body; the four length bytes in front do not count.
  if (frame.size() - 4 > kMaxFrame) return false;
  std::vector<int> fds;
  for (const WireValue& v : message.values) {
    if (v.tag != Tag::SharedStream) continue;
    if (!v.memory) return false;
    fds.push_back(v.memory->fd());
  }
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxValues)];
  if (fds.size() > kMaxValues) return false;
  std::scoped_lock lock(m_writeLock);
  std::size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = 0;
    // Only the first successful write carries the descriptors. If it takes just part of the frame,
    // the rest goes out by plain send, since attaching them again would deliver duplicates and
    // upset the receiver's count.
    if (done == 0 && !fds.empty()) {
      // The descriptors ride with the frame's first byte.
      iovec io{const_cast<BYTE*>(frame.data()), frame.size()};
      msghdr msg{};
      msg.msg_iov = &io;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      // The length leaves out the padding that the buffer size includes: for one descriptor on
      // 64-bit Linux, 20 here against 24 in msg_controllen.
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
      // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
      // default ends the process.
      n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL);
    } else {
      n = ::send(m_fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    }
    if (n < 0 && errno == EINTR) continue;
    // Part of a frame may already be out, so no later frame could be understood. Shutting down
    // also wakes the reader thread, which then runs Disconnect.
    if (n <= 0) {
      ::shutdown(m_fd, SHUT_RDWR);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Changes no table itself: the reader wakes from its read, leaves its loop and does the cleanup.
void Channel::Shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

// Can run twice, from the reader and from a failed Roundtrip; the second run finds both maps
// already emptied.
void Channel::Disconnect() {
  std::map<std::uint32_t, std::shared_ptr<Pending>> pending;
  std::map<std::uint64_t, Export> exports;
  {
    std::scoped_lock lock(m_lock);
    m_dead = true;
    // The maps are taken out under the lock and worked through after it, because releasing an
    // object can run code that comes back into this channel. m_imports stays as it is: ProxyGone
    // removes those entries.
    pending.swap(m_pending);
    exports.swap(m_exports);
    m_exportIndex.clear();
  }
  ::shutdown(m_fd, SHUT_RDWR);
  for (auto& [id, call] : pending) {
    // WaitInApartment tests `done` under this same mutex, so the wake-up cannot fall between its
    // test and its wait.
    std::scoped_lock lock(call->waiter->mutex);
    call->reply.hr = RPC_E_DISCONNECTED;
    call->reply.values.clear();
    call->done = true;
    call->waiter->wake.notify_all();
  }
  // The references the peer held go back on the threads that own the objects.
  for (auto& [id, entry] : exports) {
    IUnknown* object = entry.object;
    PostToApartment(entry.thread, [object] { object->Release(); }, [object] { object->Release(); });
  }
}

// Called after steps that may have emptied the last table. A failed activation, for example,
// leaves no export, import or pending call, and the connection goes. m_closing keeps this from
// happening twice.
void Channel::MaybeClose() {
  bool close = false;
  {
    std::scoped_lock lock(m_lock);
    close = !m_dead && !m_closing && m_exports.empty() && m_imports.empty() && m_pending.empty();
    if (close) m_closing = true;
  }
  if (close) ::shutdown(m_fd, SHUT_RDWR);
}

// Runs on the reader thread, so it hands calls to the owning threads instead of invoking them. If
// a method ran here and called the peer back, the reply to that call could not be read.
void Channel::Dispatch(Message message) {
  switch (message.type) {
    case MsgType::Reply: {
      std::shared_ptr<Pending> call;
      {
        std::scoped_lock lock(m_lock);
        auto it = m_pending.find(message.callId);
        if (it == m_pending.end()) return;
        call = it->second;
        // Taken out before delivery, so a second reply with the same id finds nothing and is
        // dropped.
        m_pending.erase(it);
      }
      std::scoped_lock lock(call->waiter->mutex);
      call->reply = std::move(message);
      call->done = true;
      call->waiter->wake.notify_all();
      return;
    }
    case MsgType::Release: {
      IUnknown* object = nullptr;
      DWORD thread = 0;
      {
        std::scoped_lock lock(m_lock);
        auto it = m_exports.find(message.objectId);
        if (it == m_exports.end()) return;
        Export& entry = it->second;
        // Clamped rather than subtracted blindly: 3 references less 2 leave 1, while a request to
        // drop 5 gives 0 instead of wrapping to a huge count. An object sent again while a release
        // was on its way keeps its entry through the extra count.
        entry.refs = message.refs >= entry.refs ? 0 : entry.refs - message.refs;
        if (entry.refs > 0) return;
        object = entry.object;
        thread = entry.thread;
        // Both maps change together; an index entry left behind would give the object's next
        // export a dead id.
        m_exportIndex.erase({entry.object, entry.iid});
        m_exports.erase(it);
      }
      // The owner gone, nobody else uses the object: it is released here.
      PostToApartment(thread, [object] { object->Release(); }, [object] { object->Release(); });
      MaybeClose();
      return;
    }
    case MsgType::Call: {
      DWORD thread = 0;
      {
        std::scoped_lock lock(m_lock);
        auto it = m_exports.find(message.objectId);
        if (it != m_exports.end()) thread = it->second.thread;
      }
      // Zero stands for an object that is not, or no longer, exported.
      if (thread == 0) {
        SendReply(message.callId, CO_E_OBJNOTCONNECTED);
        return;
      }
      auto self = shared_from_this();
      // Copied first, because the message is moved away next and the rejecting task still needs
      // the id to answer the waiting caller.
      const std::uint32_t callId = message.callId;
      auto shared = std::make_shared<Message>(std::move(message));
      PostToApartment(
          thread, [self, shared] { self->HandleCall(std::move(*shared)); },
          [self, callId] { self->SendReply(callId, RPC_E_DISCONNECTED); });
      return;
    }
    case MsgType::Activate: {
      DWORD thread = 0;
      // Arrives with a reference that one of the two tasks below gives back: HandleActivate when
      // the thread runs it, the second when the thread has ended.
      IUnknown* factory = TakeClassObject(message.clsid, CLSCTX_LOCAL_SERVER, true, &thread);
      if (!factory) {
        SendReply(message.callId, CLASS_E_CLASSNOTAVAILABLE);
        return;
      }
      auto self = shared_from_this();
      const std::uint32_t callId = message.callId;
      auto shared = std::make_shared<Message>(std::move(message));
      PostToApartment(
          thread, [self, shared, factory] { self->HandleActivate(std::move(*shared), factory); },
          [self, callId, factory] {
            factory->Release();
            self->SendReply(callId, RPC_E_DISCONNECTED);
          });
      return;
    }
  }
}

void Channel::SendReply(std::uint32_t callId, HRESULT hr, std::vector<WireValue> values) {
  Message reply;
  reply.type = MsgType::Reply;
  reply.callId = callId;
  reply.hr = hr;
  reply.values = std::move(values);
  Send(reply);
}

void Channel::HandleActivate(Message message, IUnknown* factoryUnknown) {
  // Runs on the thread that registered the class object; `factoryUnknown` is a reference taken
  // when the request came, since a single-use entry is withdrawn by then.
  IClassFactory* factory = nullptr;
  HRESULT hr = factoryUnknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
  factoryUnknown->Release();
  std::vector<WireValue> values(1);
  if (SUCCEEDED(hr)) {
    IUnknown* object = nullptr;
    hr = factory->CreateInstance(nullptr, message.iid, reinterpret_cast<void**>(&object));
    factory->Release();
    if (SUCCEEDED(hr)) {
      hr = MarshalInterface(object, message.iid, values[0]);
      // Drops only the creator's reference; the export made by MarshalInterface holds its own.
      object->Release();
    }
  }
  if (FAILED(hr)) values.clear();
  SendReply(message.callId, hr, std::move(values));
  MaybeClose();
}

// Runs on the thread that exported the object. Slot 0 is QueryInterface and is handled by hand;
// other slots are looked up in the description of the interface under which the object was
// exported.
void Channel::HandleCall(Message message) {
  IUnknown* object = nullptr;
  IID iid{};
  {
    std::scoped_lock lock(m_lock);
    auto it = m_exports.find(message.objectId);
    if (it != m_exports.end()) {
      object = it->second.object;
      iid = it->second.iid;
      // Taken under the lock, since a Release message on the reader thread could remove the export
      // and its reference while the call runs.
      object->AddRef();
    }
  }
  if (!object) {
    SendReply(message.callId, CO_E_OBJNOTCONNECTED);
    return;
  }
  if (message.slot == 0) {
    // QueryInterface: one object value with the IID asked for.
    std::vector<WireValue> out(1);
    HRESULT hr = RPC_E_INVALID_DATA;
    if (message.values.size() == 1 && message.values[0].tag == Tag::Object) {
      const IID wanted = message.values[0].iid;
      IUnknown* found = nullptr;
      // An interface without a description is refused even if the object supports it, because no
      // proxy could be built for it.
      hr = FindInterface(wanted) ? object->QueryInterface(wanted, reinterpret_cast<void**>(&found)) : E_NOINTERFACE;
      if (SUCCEEDED(hr)) {
        hr = MarshalInterface(found, wanted, out[0]);
        found->Release();
      }
    }
    object->Release();
    if (FAILED(hr)) out.clear();
    SendReply(message.callId, hr, std::move(out));
    return;
  }
  const InterfaceDesc* desc = FindInterface(iid);
  const MethodDesc* method = desc ? desc->BySlot(message.slot) : nullptr;
  // The loops below index both lists by the same count, so a request with too few or too many
  // values stops here.
  if (!method || method->args.size() != message.values.size()) {
    object->Release();
    SendReply(message.callId, RPC_E_INVALID_DATA);
    return;
  }
  const std::size_t count = method->args.size();
  std::vector<ArgValue> args(count);
  HRESULT hr = S_OK;
  std::size_t unmarshalled = 0;
  // Stops at the first argument that fails. Later ones keep their initial empty state, so the
  // cleanup below can go over the whole list.
  for (; unmarshalled < count && SUCCEEDED(hr); ++unmarshalled)
    hr = UnmarshalIn(method->args[unmarshalled], message.values[unmarshalled], args[unmarshalled]);
  std::vector<WireValue> out;
  if (SUCCEEDED(hr)) {
    hr = method->invoke(object, args.data());
    // Outs are marshalled even when the method failed, so the caller gets its result and its
    // values together.
    for (std::size_t i = 0; i < count; ++i) {
      const ArgDesc& a = method->args[i];
      if (!IsOutKind(a.kind)) continue;
      WireValue v;
      const HRESULT mhr = MarshalOut(a, args[i], v);
      if (FAILED(mhr) && SUCCEEDED(hr)) hr = mhr;
      // Added even after a failed marshal, because the caller matches outs by position.
      out.push_back(std::move(v));
    }
  }
  // In-arguments are the stub's to free; out-interfaces were handed to the marshaller.
  for (std::size_t i = 0; i < count; ++i) {
    SysFreeString(args[i].bstr);
    if (args[i].unk) args[i].unk->Release();
  }
  object->Release();
  if (FAILED(hr) && out.empty()) {
    SendReply(message.callId, hr);
    return;
  }
  SendReply(message.callId, hr, std::move(out));
}

// Sends the request and waits, while still running work posted to this thread's apartment. A peer
// that calls back into this thread before replying is therefore served and does not deadlock.
HRESULT Channel::Roundtrip(Message& request, Message& reply) {
  auto call = std::make_shared<Pending>();
  call->waiter = CurrentApartment();
  {
    std::scoped_lock lock(m_lock);
    if (m_dead) return RPC_E_DISCONNECTED;
    request.callId = m_nextCall++;
    // Registered before sending, as the reply can reach the reader thread before Send returns.
    m_pending[request.callId] = call;
  }
  if (!Send(request)) {
    Disconnect();
    return RPC_E_DISCONNECTED;
  }
  WaitInApartment(*call->waiter, [&] { return call->done; });
  reply = std::move(call->reply);
  return reply.hr;
}

HRESULT Channel::Call(std::uint64_t objectId, const MethodDesc& method, ArgValue* args) {
  const std::size_t count = method.args.size();
  Message request;
  request.type = MsgType::Call;
  request.objectId = objectId;
  request.slot = method.slot;
  request.values.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const HRESULT hr = MarshalIn(method.args[i], args[i], request.values[i]);
    if (FAILED(hr)) return hr;
  }
  Message reply;
  HRESULT hr = Roundtrip(request, reply);
  // A method with no outs also gets an empty reply when it succeeds, and returns its result from
  // here.
  if (reply.values.empty()) {
    // Failed before the stub ran: outs stay empty.
    for (std::size_t i = 0; i < count; ++i)
      if (method.args[i].kind == ArgKind::InterfaceOut || method.args[i].kind == ArgKind::StreamOut)
        args[i].unk = nullptr;
    return hr;
  }
  // The request has a value for each argument, the reply only for outs. With arguments Long,
  // BoolOut, InterfaceOut, reply value 0 goes to argument 1 and reply value 1 to argument 2.
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ArgDesc& a = method.args[i];
    if (!IsOutKind(a.kind)) continue;
    if (next >= reply.values.size()) return RPC_E_INVALID_DATA;
    const HRESULT uhr = UnmarshalOut(a, reply.values[next++], args[i]);
    if (FAILED(uhr)) return uhr;
  }
  return hr;
}

// Asks the peer's object for another interface through slot 0. The IID travels inside an object
// value, of which HandleCall reads just the tag and the IID.
HRESULT Channel::QueryRemote(std::uint64_t objectId, REFIID riid, void** object) {
  *object = nullptr;
  if (!FindInterface(riid)) return E_NOINTERFACE;
  Message request;
  request.type = MsgType::Call;
  request.objectId = objectId;
  request.slot = 0;
  WireValue want;
  want.tag = Tag::Object;
  want.owner = 1;
  want.iid = riid;
  request.values.push_back(want);
  Message reply;
  const HRESULT hr = Roundtrip(request, reply);
  if (FAILED(hr)) return hr;
  if (reply.values.size() != 1) return RPC_E_INVALID_DATA;
  IUnknown* unk = nullptr;
  const HRESULT uhr = UnmarshalInterface(reply.values[0], riid, &unk);
  *object = unk;
  return FAILED(uhr) ? uhr : hr;
}

HRESULT Channel::Activate(REFCLSID clsid, REFIID riid, void** object) {
  *object = nullptr;
  Message request;
  request.type = MsgType::Activate;
  request.clsid = clsid;
  request.iid = riid;
  Message reply;
  HRESULT hr = Roundtrip(request, reply);
  if (SUCCEEDED(hr)) {
    IUnknown* unk = nullptr;
    hr = reply.values.size() == 1 ? UnmarshalInterface(reply.values[0], riid, &unk) : RPC_E_INVALID_DATA;
    *object = unk;
  }
  // After a failed activation nothing holds the connection and it closes; after a successful one
  // the new proxy's import entry keeps it open.
  MaybeClose();
  return hr;
}

void Channel::ProxyGone(ProxyCore* core) {
  std::uint32_t refs = 0;
  bool send = false;
  {
    std::scoped_lock lock(m_lock);
    auto it = m_imports.find({core->objectId(), core->desc()->iid});
    // UnmarshalInterface may already have put a newer proxy under the same key, and that entry
    // must stay.
    if (it != m_imports.end() && it->second == core) m_imports.erase(it);
    // Read under the lock because UnmarshalInterface raises it there. One message gives back all
    // the references this proxy gathered.
    refs = core->m_remoteRefs;
    send = !m_dead;
  }
  if (send) {
    Message release;
    release.type = MsgType::Release;
    release.objectId = core->objectId();
    release.refs = refs;
    // Sent after m_lock is released: a write can block, and the reader needs that lock to go on.
    Send(release);
  }
  MaybeClose();
}

HRESULT Channel::MarshalInterface(IUnknown* object, REFIID iid, WireValue& value) {
  value = WireValue{};
  if (!object) {
    value.tag = Tag::Null;
    return S_OK;
  }
  value.tag = Tag::Object;
  ProxyCore* core = nullptr;
  // Only a proxy of this same channel is sent back by id. A proxy from another channel is exported
  // like a local object, so calls to it pass through this process.
  if (SUCCEEDED(object->QueryInterface(IID_IVekProxyCore, reinterpret_cast<void**>(&core))) && core &&
      core->channel() == this) {
    // The peer's own object goes back as its own id.
    value.owner = 1;
    value.id = core->objectId();
    value.iid = core->desc()->iid;
    return S_OK;
  }
  // The exporting thread owns the object: its apartment must know when the thread ends.
  CurrentApartment();
  const InterfaceDesc* desc = FindInterface(iid);
  // An interface without a description crosses as plain IUnknown, and the receiver has to query
  // from there.
  const IID sent = desc ? iid : IID_IUnknown;
  IUnknown* typed = nullptr;
  if (FAILED(object->QueryInterface(sent, reinterpret_cast<void**>(&typed)))) return E_NOINTERFACE;
  std::scoped_lock lock(m_lock);
  // Disconnect has already emptied the export table, so an entry added now would keep its
  // reference for good.
  if (m_dead) {
    typed->Release();
    return RPC_E_DISCONNECTED;
  }
  // Keyed by pointer and IID: sending the same interface twice reuses one id and takes refs from 1
  // to 2. The export keeps a single COM reference, so the second one is released.
  auto [it, added] = m_exportIndex.try_emplace({typed, sent}, 0);
  if (added) {
    it->second = m_nextObject++;
    m_exports[it->second] = Export{typed, sent, plat::GetCurrentThreadId(), 0};
  } else {
    typed->Release();
  }
  Export& entry = m_exports[it->second];
  ++entry.refs;
  value.owner = 0;
  value.id = it->second;
  value.iid = sent;
  return S_OK;
}

// Turns a wire value into a referenced pointer. `owner` is seen from the receiver: 1 means an
// object this side exported, returned as the real pointer; otherwise it is the peer's and gets a
// proxy, shared where one exists.
HRESULT Channel::UnmarshalInterface(const WireValue& value, REFIID iid, IUnknown** object) {
  *object = nullptr;
  if (value.tag == Tag::Null) return S_OK;
  if (value.tag != Tag::Object) return RPC_E_INVALID_DATA;
  IUnknown* found = nullptr;
  if (value.owner == 1) {
    // One of our own objects, coming back.
    std::scoped_lock lock(m_lock);
    auto it = m_exports.find(value.id);
    if (it == m_exports.end()) return CO_E_OBJNOTCONNECTED;
    found = it->second.object;
    found->AddRef();
  } else {
    const InterfaceDesc* desc = FindInterface(value.iid);
    if (!desc) desc = FindInterface(IID_IUnknown);
    std::unique_lock lock(m_lock);
    auto it = m_imports.find({value.id, desc->iid});
    // m_imports holds bare pointers without references. A proxy that refuses a new reference is
    // replaced in the table by a fresh one.
    if (it != m_imports.end() && it->second->TryAddRef()) {
      // Matches the count the exporter added when it sent the id, so that ProxyGone returns the
      // right number.
      ++it->second->m_remoteRefs;
      found = it->second->owner();
    } else {
      lock.unlock();
      auto core = std::make_unique<ProxyCore>(shared_from_this(), value.id, desc);
      ProxyCore* raw = core.get();
      found = desc->makeProxy(std::move(core));
      lock.lock();
      m_imports[{value.id, desc->iid}] = raw;
    }
  }
  if (iid == IID_IUnknown) {
    *object = found;
    return S_OK;
  }
  // m_lock is free again after both branches, so this query may go out to the peer through the
  // channel.
  const HRESULT hr = found->QueryInterface(iid, reinterpret_cast<void**>(object));
  found->Release();
  return hr;
}

HRESULT Channel::MarshalIn(const ArgDesc& a, const ArgValue& arg, WireValue& v) {
  switch (a.kind) {
    case ArgKind::Long:
    case ArgKind::HResult: v = Scalar(Tag::I4, static_cast<std::uint32_t>(arg.i4)); return S_OK;
    case ArgKind::ULong: v = Scalar(Tag::UI4, static_cast<std::uint32_t>(arg.i4)); return S_OK;
    // The 16-bit cast keeps the upper bits clear: VARIANT_TRUE, -1, travels as 0x0000FFFF, and the
    // receiver's cast to VARIANT_BOOL makes it -1 again.
    case ArgKind::Bool: v = Scalar(Tag::Bool, static_cast<std::uint16_t>(arg.i4)); return S_OK;
    case ArgKind::Bstr:
      if (!arg.bstr) {
        v.tag = Tag::Null;
      } else {
        v.tag = Tag::Text;
        // The length comes from the BSTR, so embedded nulls survive. An empty string crosses as
        // Text and stays distinct from a null one.
        v.text = WideToUtf16({arg.bstr, SysStringLen(arg.bstr)});
      }
      return S_OK;
    case ArgKind::LongInOut:
      if (arg.present)
        v = Scalar(Tag::I4, static_cast<std::uint32_t>(arg.i4));
      else
        v.tag = Tag::Null;
      return S_OK;
    case ArgKind::BoolOut:
    case ArgKind::InterfaceOut:
    // Carries no data, only whether the caller passed somewhere to put the result.
    case ArgKind::StreamOut: v.tag = arg.present ? Tag::Present : Tag::Null; return S_OK;
    case ArgKind::Interface: return MarshalInterface(arg.unk, a.iid, v);
    case ArgKind::Stream:
      if (!arg.unk) {
        v.tag = Tag::Null;
        return S_OK;
      }
      return CopyStream(arg.unk, v);
  }
  return E_INVALIDARG;
}

// Checks each tag against the method's description before using the value, since the peer chose
// the tag. Strings, interfaces and streams created here are freed at the end of HandleCall.
HRESULT Channel::UnmarshalIn(const ArgDesc& a, const WireValue& v, ArgValue& arg) {
  switch (a.kind) {
    case ArgKind::Long:
    case ArgKind::HResult:
      if (v.tag != Tag::I4) return RPC_E_INVALID_DATA;
      arg.i4 = static_cast<LONG>(v.bits);
      return S_OK;
    case ArgKind::ULong:
      if (v.tag != Tag::UI4) return RPC_E_INVALID_DATA;
      arg.i4 = static_cast<LONG>(v.bits);
      return S_OK;
    case ArgKind::Bool:
      if (v.tag != Tag::Bool) return RPC_E_INVALID_DATA;
      arg.i4 = static_cast<VARIANT_BOOL>(static_cast<std::uint16_t>(v.bits));
      return S_OK;
    case ArgKind::Bstr:
      if (v.tag == Tag::Null) return S_OK;
      if (v.tag != Tag::Text) return RPC_E_INVALID_DATA;
      {
        const std::wstring text = Utf16ToWide(v.text);
        arg.bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return arg.bstr ? S_OK : E_OUTOFMEMORY;
      }
    case ArgKind::LongInOut:
      arg.present = v.tag != Tag::Null;
      if (arg.present && v.tag != Tag::I4) return RPC_E_INVALID_DATA;
      arg.i4 = static_cast<LONG>(v.bits);
      return S_OK;
    case ArgKind::BoolOut:
    case ArgKind::InterfaceOut:
    case ArgKind::StreamOut:
      if (v.tag != Tag::Null && v.tag != Tag::Present) return RPC_E_INVALID_DATA;
      arg.present = v.tag == Tag::Present;
      return S_OK;
    case ArgKind::Interface: return UnmarshalInterface(v, a.iid, &arg.unk);
    case ArgKind::Stream:
      if (v.tag == Tag::Null) return S_OK;
      if (v.tag != Tag::Stream && v.tag != Tag::SharedStream) return RPC_E_INVALID_DATA;
      return StreamFromBytes(v, &arg.unk);
  }
  return RPC_E_INVALID_DATA;
}

HRESULT Channel::MarshalOut(const ArgDesc& a, const ArgValue& arg, WireValue& v) {
  switch (a.kind) {
    // Sent whether or not the caller supplied the argument, so the number of reply values depends
    // on the method alone.
    case ArgKind::LongInOut: v = Scalar(Tag::I4, static_cast<std::uint32_t>(arg.i4)); return S_OK;
    case ArgKind::BoolOut: v = Scalar(Tag::Bool, static_cast<std::uint16_t>(arg.i4)); return S_OK;
    case ArgKind::InterfaceOut: return MarshalInterface(arg.unk, a.iid, v);
    case ArgKind::StreamOut:
      if (!arg.unk) {
        v.tag = Tag::Null;
        return S_OK;
      }
      return CopyStream(arg.unk, v);
    default: return E_INVALIDARG;
  }
}

HRESULT Channel::UnmarshalOut(const ArgDesc& a, const WireValue& v, ArgValue& arg) {
  switch (a.kind) {
    case ArgKind::LongInOut:
      if (v.tag != Tag::I4) return RPC_E_INVALID_DATA;
      arg.i4 = static_cast<LONG>(v.bits);
      return S_OK;
    case ArgKind::BoolOut:
      if (v.tag != Tag::Bool) return RPC_E_INVALID_DATA;
      arg.i4 = static_cast<VARIANT_BOOL>(static_cast<std::uint16_t>(v.bits));
      return S_OK;
    case ArgKind::InterfaceOut: return UnmarshalInterface(v, a.iid, &arg.unk);
    case ArgKind::StreamOut:
      // Cleared first, so the caller sees null rather than a stale pointer if the value is
      // refused.
      arg.unk = nullptr;
      if (v.tag == Tag::Null) return S_OK;
      if (v.tag != Tag::Stream && v.tag != Tag::SharedStream) return RPC_E_INVALID_DATA;
      return StreamFromBytes(v, &arg.unk);
    default: return RPC_E_INVALID_DATA;
  }
}

}  // namespace plat::com::detail
