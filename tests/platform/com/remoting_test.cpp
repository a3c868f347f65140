// The proxy, stub and Invoke, through a class object of this process reached over its socket.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/runtime.h"
#include "platform/com/shared_stream.h"
#include "tests/platform/com/test_interfaces.h"

namespace {

using namespace comtest;
namespace detail = plat::com::detail;

// Runs this thread's incoming work until `done` holds or three seconds pass.
template <class F>
bool PumpUntil(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The condition is tested before the clock, so one that already holds succeeds without pumping
  // or waiting.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Calls and releases that arrive over a socket for this thread's objects take effect only when
    // the thread runs them, so a plain sleep would wait in vain. The thread must have an
    // apartment, as the pointer is dereferenced.
    detail::DrainApartment(*detail::CurrentApartment());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The one socket this process publishes for `clsid`.
std::string OurSocket(REFCLSID clsid) {
  // The closing dot ends the pid, so that process 12 does not also find the sockets of process
  // 123.
  const auto paths = detail::PublishedPaths(detail::SocketPrefixFor(clsid) + std::to_string(::getpid()) + ".");
  // No socket and several sockets both give an empty text. A caller that asserts a non-empty path
  // therefore asserts exactly one.
  return paths.size() == 1 ? paths[0] : std::string();
}

// Asks for an interface that serves to recognise the runtime's proxies. Tests use it to tell an
// object reached over the socket from one that is local to this process.
bool IsProxy(IUnknown* object) {
  void* core = nullptr;
  return SUCCEEDED(object->QueryInterface(plat::com::IID_IVekProxyCore, &core)) && core;
}

// Connects without the runtime's client side, so a test can send whatever bytes it likes or just
// watch the connection. The path and its NUL must fit into sun_path, which is 108 bytes on Linux.
// Returns -1 on failure; otherwise the caller closes the descriptor.
int ConnectRaw(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closes the connection within two seconds.
bool ClosedByPeer(int fd) {
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c = 0;
  const ssize_t n = ::recv(fd, &c, 1, 0);
  // 0 is an orderly close, and ECONNRESET can come instead when the peer closes with unread data.
  // A timeout or a received byte means that the connection was still in use, and gives false.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Client and server are both this process, but activation goes through the published socket, so
// each call on m_server is marshalled as it would be between processes. The server object also
// runs on this thread, which is why waiting is done by pumping.
class Remoting : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterTestInterfaces();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    Factory* factory = new Factory;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestMulti, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
              S_OK);
    // The registration holds its own reference until CoRevokeClassObject.
    factory->Release();
    ASSERT_EQ(detail::ActivatePublished(CLSID_TestMulti, IID_ITestServer, reinterpret_cast<void**>(&m_server)),
              S_OK);
    // With a direct pointer the tests would pass without any marshalling, so they insist on a
    // proxy.
    ASSERT_TRUE(IsProxy(m_server));
  }
  void TearDown() override {
    // The order matters: the proxy goes first, then the class object, and the pump then runs the
    // releases that are still on their way. CoUninitialize comes last because pumping needs the
    // apartment.
    if (m_server) m_server->Release();
    CoRevokeClassObject(m_cookie);
    // Every object handed out over the socket has gone back.
    EXPECT_TRUE(PumpUntil([] { return plat::com::ModuleLockCount() == 0; }));
    CoUninitialize();
  }

  DWORD m_cookie = 0;
  ITestServer* m_server = nullptr;
};

TEST_F(Remoting, ScalarsAndInOutArgumentsCross) {
  LONG sum = 100;
  ASSERT_EQ(m_server->Add(5, -7, VARIANT_TRUE, &sum), S_OK);
  // The in/out value is added to, and a true flag adds 1000: 100 + 5 - 7 + 1000 = 1098.
  EXPECT_EQ(sum, 1098);
  EXPECT_EQ(m_server->Add(1, 2, VARIANT_FALSE, nullptr), E_POINTER);  // the null pointer crosses as null
  // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so the check below fails if the call leaves the
  // variable alone.
  VARIANT_BOOL busy = 7;
  ASSERT_EQ(m_server->get_Busy(&busy), S_OK);
  EXPECT_EQ(busy, VARIANT_FALSE);
  LONG pid = 0;
  ASSERT_EQ(m_server->GetPid(&pid), S_OK);
  EXPECT_EQ(pid, ::getpid());
}

TEST_F(Remoting, TextsCrossIntactBothWays) {
  Sink* sink = new Sink;
  ASSERT_EQ(m_server->Advise(sink), S_OK);
  struct Case {
    const wchar_t* text;
    bool null;
  };
  // The empty text and the null text are separate cases because the sink must be able to tell them
  // apart after the crossing. The second case puts a character that needs two UTF-16 units between
  // plain ones.
  const Case cases[] = {{L"\u00e9\u20ac", false}, {L"a\U0001D11Eb", false}, {L"", false}, {nullptr, true}};
  for (const Case& c : cases) {
    BSTR text = c.null ? nullptr : SysAllocString(c.text);
    ASSERT_EQ(m_server->Echo(text), S_OK);
    EXPECT_EQ(sink->lastTextNull, c.null);
    if (!c.null) {
      EXPECT_EQ(sink->lastText, c.text);
    }
    SysFreeString(text);
  }
  EXPECT_EQ(sink->thread, plat::GetCurrentThreadId());
  m_server->Advise(nullptr);
  sink->Release();
}

TEST_F(Remoting, StreamsAreCopiedByValueWithTheirPosition) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(m_server->GetStream(VARIANT_TRUE, &unknown), S_OK);
  ASSERT_NE(unknown, nullptr);
  EXPECT_FALSE(IsProxy(unknown));
  IStream* stream = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
  ULARGE_INTEGER pos{};
  // Seeking by 0 from the current place moves nothing and only reports the position, here the 5 at
  // which the server left the stream.
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(pos.QuadPart, 5u);
  stream->Release();
  // The full pattern is expected although the position was 5, so the bytes before the position
  // must have been copied too.
  EXPECT_EQ(StreamBytes(unknown), PatternBytes(480048));
  unknown->Release();
  EXPECT_EQ(m_server->GetStream(VARIANT_FALSE, nullptr), E_POINTER);
}

TEST_F(Remoting, SharedMemoryStreamsCrossAsTheirMemoryWithTheirPosition) {
  // 2 MiB, one byte and nothing. For the last two the position of 5 lies beyond the end and must
  // still arrive unchanged.
  for (const ULONG size : {2u << 20, 1u, 0u}) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(m_server->GetSharedStream(size, &unknown), S_OK);
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(IsProxy(unknown));
    IStream* stream = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
    ULARGE_INTEGER pos{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos);
    EXPECT_EQ(pos.QuadPart, 5u);
    // Not copied into a block of this process: the memory itself arrived, and can travel on.
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, &block), E_INVALIDARG);
    int fd = -1;
    std::uint64_t shared = 0, at = 0;
    EXPECT_EQ(detail::ShareStream(stream, 1u << 30, fd, shared, at), S_OK);
    EXPECT_EQ(shared, size);
    // A descriptor handed out by ShareStream belongs to the caller.
    if (fd >= 0) ::close(fd);
    stream->Release();
    // Read after the extra descriptor was closed and one reference dropped: the stream has its own
    // hold on the memory.
    EXPECT_EQ(StreamBytes(unknown), PatternBytes(size)) << size;
    unknown->Release();
  }
}

TEST_F(Remoting, InterfaceOutArgumentsAreCallableAndReleased) {
  ITestServer* child = nullptr;
  // Not 0 at this point, since the fixture's server is alive, so the child is counted relative to
  // it. Both ends share this process and hence this count.
  const ULONG before = plat::com::ModuleLockCount();
  ASSERT_EQ(m_server->CreateChild(&child), S_OK);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(IsProxy(child));
  EXPECT_EQ(plat::com::ModuleLockCount(), before + 1);
  LONG sum = 0;
  EXPECT_EQ(child->Add(1, 1, VARIANT_FALSE, &sum), S_OK);
  EXPECT_EQ(sum, 2);
  // A remote QueryInterface for an interface this process does not describe is refused.
  void* other = nullptr;
  EXPECT_EQ(child->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  // The proxy's own count drops to 0 at once, but the object behind it goes only when this thread
  // runs the release message, hence the pump below.
  EXPECT_EQ(child->Release(), 0u);
  EXPECT_TRUE(PumpUntil([&] { return plat::com::ModuleLockCount() == before; }));
}

TEST_F(Remoting, ASinkPassedBackIsTheSameObject) {
  Sink* sink = new Sink;
  ASSERT_EQ(m_server->Advise(sink), S_OK);
  LONG result = 0;
  ASSERT_EQ(m_server->Fire(480048, &result), S_OK);
  EXPECT_EQ(result, S_OK);  // the sink's hash of what arrived matched the server's
  EXPECT_EQ(sink->bytes.size(), 480048u);
  EXPECT_EQ(sink->calls, 1);
  m_server->Advise(nullptr);
  sink->Release();
}

TEST_F(Remoting, InvokeGoesThroughTheTable) {
  wchar_t name[] = L"add";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  // The name is given in lower case for the method declared as Add. The id found is the one
  // invoked below.
  ASSERT_EQ(m_server->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 9);
  LONG sum = 10;
  VARIANT args[4];
  for (VARIANT& v : args) VariantInit(&v);
  // Last argument first.
  args[0].vt = VT_BYREF | VT_I4;
  args[0].plVal = &sum;
  args[1].vt = VT_BOOL;
  args[1].boolVal = VARIANT_TRUE;
  args[2].vt = VT_I4;
  args[2].lVal = 2;
  args[3].vt = VT_I4;
  args[3].lVal = 3;
  DISPPARAMS params{args, nullptr, 4, 0};
  ASSERT_EQ(m_server->Invoke(9, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  // Read from the back, the arguments are 3, 2, true and the in/out 10: 10 + 3 + 2 + 1000 = 1015.
  EXPECT_EQ(sum, 1015);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The getter's out argument is not passed in DISPPARAMS; it comes back as the result of Invoke,
  // with its type set.
  ASSERT_EQ(m_server->Invoke(7, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_FALSE);

  struct Bad {
    DISPID id;
    UINT count;
    VARTYPE firstType;
    HRESULT expected;
  };
  const Bad bad[] = {
      {9, 3, VT_BYREF | VT_I4, DISP_E_BADPARAMCOUNT},
      {9, 4, VT_BSTR, DISP_E_TYPEMISMATCH},  // the in/out long given as a text
      {99, 0, VT_EMPTY, DISP_E_MEMBERNOTFOUND},
  };
  for (const Bad& b : bad) {
    args[0].vt = b.firstType;
    args[0].plVal = &sum;
    // plVal and bstrVal share storage. Without this the variant would claim to hold a text while
    // pointing at sum.
    if (b.firstType == VT_BSTR) args[0].bstrVal = nullptr;
    // The slice always ends with args[3], the first parameter. With a count of 3 it starts at
    // args[1], so the argument left out is the in/out sum; with 0 it is empty.
    DISPPARAMS p{args + (4 - b.count), nullptr, b.count, 0};
    EXPECT_EQ(m_server->Invoke(b.id, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), b.expected)
        << b.id << " " << b.count;
  }
  ITypeInfo* info = nullptr;
  EXPECT_EQ(m_server->GetTypeInfo(0, 0, &info), E_NOTIMPL);
}

TEST_F(Remoting, CallsToObjectsOfAnEndedThreadAreAnsweredNotLeftWaiting) {
  Sink* sink = new Sink;
  // Set by the worker while this thread polls it, hence atomic.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // This thread hands the sink out, then ends without releasing what it exported.
    EXPECT_EQ(m_server->Advise(sink), S_OK);
    done = true;
  });
  // The server object lives on this thread: it runs the call while this thread pumps.
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  // The thread has to be gone before Echo, because the case under test is a sink whose home thread
  // no longer exists.
  worker.join();
  BSTR text = SysAllocString(L"x");
  // The server object calls the sink inside Echo, and the failure of that inner call comes back as
  // Echo's result.
  EXPECT_EQ(m_server->Echo(text), RPC_E_DISCONNECTED);
  SysFreeString(text);
  EXPECT_EQ(sink->calls, 0);
  ASSERT_EQ(m_server->Advise(nullptr), S_OK);
  // The reference the export held is released although its thread is gone: ours is the last.
  const auto count = [&] {
    // AddRef returns the count including this probe, so one is taken off: with a single holder it
    // returns 2 and the lambda gives 1.
    const ULONG n = sink->AddRef();
    sink->Release();
    return n - 1;
  };
  EXPECT_TRUE(PumpUntil([&] { return count() == 1; }));
  EXPECT_EQ(sink->Release(), 0u);
}

TEST_F(Remoting, PropertyGetAndPutShareADispatchId) {
  Sink* sink = new Sink;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UNKNOWN;
  value.punkVal = static_cast<ITestSink*>(sink);
  // A property put passes its new value as a named argument with this reserved id, which is why
  // both counts in the DISPPARAMS below are 1.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  // Id 10 serves both directions, and the flags select the setter here and the getter further
  // down.
  ASSERT_EQ(m_server->Invoke(10, GUID_NULL, 0, DISPATCH_PROPERTYPUTREF, &put, nullptr, nullptr, nullptr), S_OK);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(m_server->Invoke(10, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_UNKNOWN);
  // Our own sink went over and came back as itself, not as a proxy of a proxy.
  EXPECT_EQ(result.punkVal, static_cast<IUnknown*>(static_cast<ITestSink*>(sink)));
  // Releases the reference that the getter handed out. The variant named value is not cleared,
  // because it merely borrows the test's own reference.
  VariantClear(&result);
  ASSERT_EQ(m_server->put_Partner(nullptr), S_OK);
  // A non-null start value, so the null found below must have been written by the call.
  ITestSink* back = reinterpret_cast<ITestSink*>(1);
  ASSERT_EQ(m_server->get_Partner(&back), S_OK);
  EXPECT_EQ(back, nullptr);
  sink->Release();
}

TEST(LocalServerSocket, RunFolderAndSocketArePrivate) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  Factory* factory = new Factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestMulti, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  factory->Release();
  const std::string path = OurSocket(CLSID_TestMulti);
  ASSERT_FALSE(path.empty());
  struct stat st {};
  ASSERT_EQ(::stat(detail::ComRunFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // lstat does not follow links, so a symbolic link to a socket would not pass.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_NE(::lstat(path.c_str(), &st), 0);  // revoked: the socket is gone
  CoUninitialize();
}

TEST(LocalServerSocket, AHomeTooDeepForASocketNameStillPublishesPrivately) {
  RegisterTestInterfaces();
  const std::string home = std::getenv("VEK_HOME");
  // Two homes whose run folders would give socket names beyond the 108 bytes a name may take.
  const std::string deep = home + "/" + std::string(60, 'd'), deeper = deep + "/" + std::string(10, 'e');
  // Creates both folders, as the deeper one lies inside the other.
  std::filesystem::create_directories(deeper);
  std::string folders[2];
  for (int i = 0; i < 2; ++i) {
    ::setenv("VEK_HOME", i == 0 ? deep.c_str() : deeper.c_str(), 1);
    // Registered only after VEK_HOME has been changed, since the home decides which run folder the
    // socket is put in.
    Factory* factory = new Factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestMulti, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    factory->Release();
    folders[i] = detail::ComRunFolder();
    // A folder under 60 characters leaves room for the socket's own name within the 108 bytes.
    EXPECT_LT(folders[i].size(), 60u) << folders[i];
    struct stat st {};
    ASSERT_EQ(::lstat(folders[i].c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(OurSocket(CLSID_TestMulti).empty());
    IUnknown* object = nullptr;
    EXPECT_EQ(detail::ActivatePublished(CLSID_TestMulti, IID_ITestServer, reinterpret_cast<void**>(&object)), S_OK);
    if (object) object->Release();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // The folder's path is shorter than the home's, so it lies outside the home and would not go
    // away with it.
    std::filesystem::remove_all(folders[i]);
  }
  ::setenv("VEK_HOME", home.c_str(), 1);
  EXPECT_NE(folders[0], folders[1]) << "each home has its own folder";
  EXPECT_TRUE(PumpUntil([] { return plat::com::ModuleLockCount() == 0; }));
}

TEST(LocalServerSocket, AnotherUsersPeerIsRefused) {
  RegisterTestInterfaces();
  Factory* factory = new Factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestMulti, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  factory->Release();
  const std::string path = OurSocket(CLSID_TestMulti);
  ASSERT_FALSE(path.empty());

  // Replaces the peer's user id as the runtime sees it. Both ends are in this process, so it
  // affects the server's check as well as the client's.
  detail::SetInjectedPeerUid(::geteuid() + 1);
  const int fd = ConnectRaw(path);
  ASSERT_GE(fd, 0);
  // This thread is blocked in recv and pumps nothing, so the refusal cannot depend on the
  // apartment being served.
  EXPECT_TRUE(ClosedByPeer(fd));  // the server's check
  ::close(fd);
  IUnknown* object = nullptr;
  // S_FALSE says that no usable server was found. It is a success code, so SUCCEEDED would not
  // notice it and callers have to look at the object too.
  EXPECT_EQ(detail::ActivatePublished(CLSID_TestMulti, IID_ITestServer, reinterpret_cast<void**>(&object)), S_FALSE);
  EXPECT_EQ(object, nullptr);

  // Back to the real user id. The activation that follows shows that the refusals did not withdraw
  // the class object.
  detail::SetInjectedPeerUid(std::nullopt);
  ASSERT_EQ(detail::ActivatePublished(CLSID_TestMulti, IID_ITestServer, reinterpret_cast<void**>(&object)), S_OK);
  object->Release();
  CoRevokeClassObject(cookie);
  EXPECT_TRUE(PumpUntil([] { return plat::com::ModuleLockCount() == 0; }));
}

TEST(LocalServerSocket, StaleSocketsAreSkippedAndRemoved) {
  RegisterTestInterfaces();
  // A socket file nobody listens on, as a killed server leaves it.
  const std::string stale = detail::SocketPrefixFor(CLSID_TestMulti) + "1.1";
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, stale.c_str(), stale.size() + 1);
    // bind alone creates the file. Without listen, and with the descriptor closed, the file stays
    // behind and connections to it are refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  IUnknown* object = nullptr;
  EXPECT_EQ(detail::ActivatePublished(CLSID_TestMulti, IID_ITestServer, reinterpret_cast<void**>(&object)), S_FALSE);
  struct stat st {};
  // Looking for a server has also cleaned up: the dead socket's file is gone.
  EXPECT_NE(::lstat(stale.c_str(), &st), 0);
}

TEST(LocalServerSocket, MalformedFrameClosesTheConnection) {
  Factory* factory = new Factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestMulti, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  factory->Release();
  const std::string path = OurSocket(CLSID_TestMulti);
  ASSERT_FALSE(path.empty());
  const std::vector<std::vector<BYTE>> frames = {
      {0xFF, 0xFF, 0xFF, 0xFF},                    // beyond the cap: nothing is allocated
      {0x01, 0x00, 0x00, 0x00, 0x09},              // unknown message type
      {0x02, 0x00, 0x00, 0x00, 0x03, 0x00},        // release cut short
      // a call with a shared stream whose descriptor did not come
      {0x26, 0, 0, 0, 0x01, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0,
       0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0},
  };
  // Each frame gets a new connection, so every round also shows that the server still accepts
  // after closing the one before.
  for (const auto& frame : frames) {
    const int fd = ConnectRaw(path);
    ASSERT_GE(fd, 0);
    // The peer may close early, and MSG_NOSIGNAL turns the resulting SIGPIPE into an error return
    // that the assertion can report.
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    EXPECT_TRUE(ClosedByPeer(fd)) << frame.size();
    ::close(fd);
  }
  CoRevokeClassObject(cookie);
}

TEST(LocalServerSocket, SingleUseClassObjectServesOneActivation) {
  RegisterTestInterfaces();
  Factory* factory = new Factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestSingle, factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie), S_OK);
  factory->Release();
  ITestServer* first = nullptr;
  ASSERT_EQ(detail::ActivatePublished(CLSID_TestSingle, IID_ITestServer, reinterpret_cast<void**>(&first)), S_OK);
  ITestServer* second = nullptr;
  // The class object is still registered, but its single use is spent, so the search ends without
  // a server and without an error.
  EXPECT_EQ(detail::ActivatePublished(CLSID_TestSingle, IID_ITestServer, reinterpret_cast<void**>(&second)), S_FALSE);
  EXPECT_EQ(OurSocket(CLSID_TestSingle), "");  // withdrawn
  first->Release();
  // The socket went with the first activation, but the registration itself still has to be revoked
  // before the lock count can be expected to reach 0.
  CoRevokeClassObject(cookie);
  EXPECT_TRUE(PumpUntil([] { return plat::com::ModuleLockCount() == 0; }));
}

}  // namespace
