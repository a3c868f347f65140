// Two described interfaces shared by the COM suites and their server program: a server object
// and the sink it calls back.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/base/global_memory.h"
#include "platform/com/iface.h"
#include "platform/thread/message_loop.h"

// {6A1D3C10-0001-4B7E-9C11-000000000001}
inline constexpr IID IID_ITestSink{0x6A1D3C10, 0x0001, 0x4B7E, {0x9C, 0x11, 0, 0, 0, 0, 0, 0x01}};
// {6A1D3C10-0002-4B7E-9C11-000000000002}
inline constexpr IID IID_ITestServer{0x6A1D3C10, 0x0002, 0x4B7E, {0x9C, 0x11, 0, 0, 0, 0, 0, 0x02}};
// {6A1D3C10-0003-4B7E-9C11-000000000003}
inline constexpr CLSID CLSID_TestSingle{0x6A1D3C10, 0x0003, 0x4B7E, {0x9C, 0x11, 0, 0, 0, 0, 0, 0x03}};
// {6A1D3C10-0004-4B7E-9C11-000000000004}
inline constexpr CLSID CLSID_TestMulti{0x6A1D3C10, 0x0004, 0x4B7E, {0x9C, 0x11, 0, 0, 0, 0, 0, 0x04}};

// IUnknown takes slots 0 to 2 and IDispatch 3 to 6, which is why the first method here is slot 7.
// The protected, non-virtual destructor stops callers from deleting through the interface;
// lifetime goes through Release.
struct ITestSink : IDispatch {
  // slot 7
  virtual HRESULT Notify(LONG value, BSTR text, IUnknown* stream) = 0;

protected:
  ~ITestSink() = default;
};

// Declaration order fixes the slot numbers. ServerProxy and RegisterTestInterfaces repeat them by
// hand, so a method inserted in the middle shifts all that follow and needs both of those changed
// with it. New methods belong at the end.
struct ITestServer : IDispatch {
  virtual HRESULT GetPid(LONG* pid) = 0;                                     // 7
  virtual HRESULT Advise(ITestSink* sink) = 0;                               // 8
  virtual HRESULT Echo(BSTR text) = 0;                                       // 9: back through the sink
  virtual HRESULT Fire(ULONG bytes, LONG* sinkResult) = 0;                   // 10: a stream to the sink
  virtual HRESULT Hang(ULONG ms) = 0;                                        // 11
  virtual HRESULT CreateChild(ITestServer** child) = 0;                      // 12
  virtual HRESULT get_Busy(VARIANT_BOOL* busy) = 0;                          // 13
  virtual HRESULT GetStream(VARIANT_BOOL big, IUnknown** stream) = 0;        // 14
  virtual HRESULT Add(LONG a, HRESULT b, VARIANT_BOOL c, LONG* sum) = 0;     // 15
  virtual HRESULT get_Partner(ITestSink** sink) = 0;                         // 16: property get
  virtual HRESULT put_Partner(ITestSink* sink) = 0;                          // 17: property put, same dispid
  virtual HRESULT GetSharedStream(ULONG bytes, IUnknown** stream) = 0;       // 18

protected:
  ~ITestServer() = default;
};

VEK_COM_INTERFACE(ITestSink, IID_ITestSink);
VEK_COM_INTERFACE(ITestServer, IID_ITestServer);

namespace comtest {

// The calling side of ITestSink. Notify hands its slot and its arguments, in declaration order, to
// Call; both must agree with the description in RegisterTestInterfaces.
class SinkProxy final : public plat::com::Proxy<ITestSink> {
public:
  using Proxy::Proxy;
  HRESULT Notify(LONG value, BSTR text, IUnknown* stream) override { return Call(7, value, text, stream); }
};

// The calling side of ITestServer. The methods differ just in slot and arguments, so a wrong
// number here compiles and reaches another method.
class ServerProxy final : public plat::com::Proxy<ITestServer> {
public:
  using Proxy::Proxy;
  HRESULT GetPid(LONG* pid) override { return Call(7, pid); }
  HRESULT Advise(ITestSink* sink) override { return Call(8, sink); }
  HRESULT Echo(BSTR text) override { return Call(9, text); }
  HRESULT Fire(ULONG bytes, LONG* sinkResult) override { return Call(10, bytes, sinkResult); }
  HRESULT Hang(ULONG ms) override { return Call(11, ms); }
  HRESULT CreateChild(ITestServer** child) override { return Call(12, child); }
  HRESULT get_Busy(VARIANT_BOOL* busy) override { return Call(13, busy); }
  HRESULT GetStream(VARIANT_BOOL big, IUnknown** stream) override { return Call(14, big, stream); }
  HRESULT Add(LONG a, HRESULT b, VARIANT_BOOL c, LONG* sum) override { return Call(15, a, b, c, sum); }
  HRESULT get_Partner(ITestSink** sink) override { return Call(16, sink); }
  HRESULT put_Partner(ITestSink* sink) override { return Call(17, sink); }
  HRESULT GetSharedStream(ULONG bytes, IUnknown** stream) override { return Call(18, bytes, stream); }
};

// Describes both interfaces and names the proxy class for each. The argument kinds follow the C++
// parameters one for one, in the same order, and say which way a value travels.
inline void RegisterTestInterfaces() {
  using plat::com::ArgKind;
  using plat::com::Method;
  plat::com::RegisterInterface(plat::com::Describe<ITestSink, SinkProxy>(
      "ITestSink", {Method<&ITestSink::Notify, ArgKind::Long, ArgKind::Bstr, ArgKind::Stream>(7, 1, "Notify")}));
  // The first number is the slot, the second the dispid. The dispid is the slot minus 6 up to slot
  // 16, which gives 10. Slot 17 shares that 10 because both are the Partner property, told apart
  // by the get and put flags, so slot 18 gets 11. Add needs LongInOut because the server adds to
  // the value that comes in.
  plat::com::RegisterInterface(plat::com::Describe<ITestServer, ServerProxy>(
      "ITestServer",
      {
          Method<&ITestServer::GetPid, ArgKind::LongInOut>(7, 1, "GetPid"),
          Method<&ITestServer::Advise, ArgKind::Interface>(8, 2, "Advise"),
          Method<&ITestServer::Echo, ArgKind::Bstr>(9, 3, "Echo"),
          Method<&ITestServer::Fire, ArgKind::ULong, ArgKind::LongInOut>(10, 4, "Fire"),
          Method<&ITestServer::Hang, ArgKind::ULong>(11, 5, "Hang"),
          Method<&ITestServer::CreateChild, ArgKind::InterfaceOut>(12, 6, "CreateChild"),
          Method<&ITestServer::get_Busy, ArgKind::BoolOut>(13, 7, "Busy", DISPATCH_PROPERTYGET),
          Method<&ITestServer::GetStream, ArgKind::Bool, ArgKind::StreamOut>(14, 8, "GetStream"),
          Method<&ITestServer::Add, ArgKind::Long, ArgKind::HResult, ArgKind::Bool, ArgKind::LongInOut>(15, 9,
                                                                                                       "Add"),
          Method<&ITestServer::get_Partner, ArgKind::InterfaceOut>(16, 10, "Partner", DISPATCH_PROPERTYGET),
          Method<&ITestServer::put_Partner, ArgKind::Interface>(17, 10, "Partner", DISPATCH_PROPERTYPUT),
          Method<&ITestServer::GetSharedStream, ArgKind::ULong, ArgKind::StreamOut>(18, 11, "GetSharedStream"),
      }));
}

// FNV-1a, 32 bits.
inline LONG HashBytes(const BYTE* data, std::size_t size) {
  // Empty input returns this start value unchanged, which is -2128831035 as a LONG.
  std::uint32_t h = 2166136261u;
  // The arithmetic is unsigned, so overflow wraps modulo 2^32 as the hash requires.
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return static_cast<LONG>(h);
}

// A fixed seed makes the result depend on the size alone: two processes produce equal bytes
// without exchanging them, and a short pattern is a prefix of a longer one.
inline std::vector<BYTE> PatternBytes(std::size_t size) {
  std::vector<BYTE> bytes(size);
  std::uint32_t x = 12345;
  for (BYTE& b : bytes) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    // The first step gives x = 3554416254, so the first byte is 0xDC.
    b = static_cast<BYTE>(x >> 16);
  }
  return bytes;
}

inline IStream* StreamOf(const std::vector<BYTE>& bytes) {
  // CreateStreamOnHGlobal wants a movable block, so the bytes are copied in between GlobalLock and
  // GlobalUnlock.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // TRUE hands the block over to the stream, which frees it on its last Release. The caller
  // releases the stream and must not free the block.
  CreateStreamOnHGlobal(block, TRUE, &stream);
  return stream;
}

// The whole content of a stream from its start.
inline std::vector<BYTE> StreamBytes(IUnknown* unknown) {
  std::vector<BYTE> out;
  IStream* stream = nullptr;
  // Null, or an object that is no stream, gives an empty vector. Sink::Notify relies on this when
  // a call brings no stream.
  if (!unknown || FAILED(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)))) return out;
  STATSTG stat{};
  // STATFLAG_NONAME leaves out the name, which would otherwise be an allocation to free here.
  stream->Stat(&stat, STATFLAG_NONAME);
  out.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  // Moves the position of the caller's stream, and the read leaves it at the end. A test that
  // checks the position must do so first.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!out.empty()) stream->Read(out.data(), static_cast<ULONG>(out.size()), &read);
  // A short read yields a shorter vector, so it fails the comparison instead of passing with
  // trailing zeros.
  out.resize(read);
  stream->Release();
  return out;
}

// Reference counting and QueryInterface for an object with one interface on top of IDispatch. The
// count starts at one, owned by whoever called new, and the object deletes itself when the count
// reaches zero.
template <class I>
class RefCounted : public plat::com::DispatchImpl<I> {
public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The result is kept in a local because m_refs no longer exists after the delete, and another
    // thread could change it between two reads.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // The three ids get the same pointer, so comparing IUnknown pointers identifies the object.
    // DispatchImpl supplies the IDispatch methods.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == plat::com::InterfaceId<I>::value()) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Virtual so that delete this in Release runs the derived destructor; Server gives up its sink
  // and the module lock there.
  virtual ~RefCounted() = default;

private:
  // Atomic because references may be taken and dropped on different threads.
  std::atomic<ULONG> m_refs{1};
};

// Records what the server sends back, and on which thread it arrived.
class Sink final : public RefCounted<ITestSink> {
public:
  HRESULT Notify(LONG value, BSTR text, IUnknown* stream) override {
    ++calls;
    thread = plat::GetCurrentThreadId();
    lastValue = value;
    // The length comes from the BSTR, so embedded null characters survive.
    lastText = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    // Null and empty text both leave lastText empty; this flag keeps them apart.
    lastTextNull = text == nullptr;
    bytes = StreamBytes(stream);
    // S_OK means that no bytes came or that their hash equals value; S_FALSE means that the stream
    // arrived changed. Fire passes this verdict on in sinkResult.
    return bytes.empty() || HashBytes(bytes.data(), bytes.size()) == value ? S_OK : S_FALSE;
  }
  int calls = 0;
  DWORD thread = 0;
  LONG lastValue = 0;
  std::wstring lastText;
  bool lastTextNull = false;
  std::vector<BYTE> bytes;
};

// The server object; it holds the module lock while it lives.
class Server final : public RefCounted<ITestServer> {
public:
  Server() { plat::com::LockModule(); }
  ~Server() override {
    if (m_sink) m_sink->Release();
    plat::com::UnlockModule();
  }
  HRESULT GetPid(LONG* pid) override {
    if (!pid) return E_POINTER;
    *pid = static_cast<LONG>(::getpid());
    return S_OK;
  }
  HRESULT Advise(ITestSink* sink) override {
    // The new reference is taken before the old one is dropped. If the same sink is set again and
    // this object holds its last reference, the other order would destroy it first. A null sink
    // clears the connection.
    if (sink) sink->AddRef();
    if (m_sink) m_sink->Release();
    m_sink = sink;
    return S_OK;
  }
  // The sink's result is returned as it is, and E_FAIL means that no sink was set.
  HRESULT Echo(BSTR text) override { return m_sink ? m_sink->Notify(0, text, nullptr) : E_FAIL; }
  HRESULT Fire(ULONG bytes, LONG* sinkResult) override {
    if (!m_sink) return E_FAIL;
    const std::vector<BYTE> data = PatternBytes(bytes);
    IStream* stream = StreamOf(data);
    // True just while the callback runs, so a get_Busy call that arrives during it can tell that
    // Fire is still active.
    m_busy = true;
    // The hash travels as the value beside the stream, so the sink can check the bytes without
    // knowing the pattern.
    const HRESULT hr = m_sink->Notify(HashBytes(data.data(), data.size()), nullptr, stream);
    m_busy = false;
    stream->Release();
    // The sink's answer goes into the out parameter. The return value then tells whether Fire
    // itself ran, even if the callback failed.
    if (sinkResult) *sinkResult = hr;
    return S_OK;
  }
  HRESULT Hang(ULONG ms) override {
    // A test that acts during the call learns from the home that it has begun.
    if (const char* home = std::getenv("VEK_HOME")) std::ofstream(std::string(home) + "/hanging") << ::getpid() << '\n';
    // Blocks the thread for the whole time without handling messages.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return S_OK;
  }
  // The caller receives the single reference of the new server. The child takes its own module
  // lock, so it can outlive its parent.
  HRESULT CreateChild(ITestServer** child) override {
    if (!child) return E_POINTER;
    *child = new Server;
    return S_OK;
  }
  HRESULT get_Busy(VARIANT_BOOL* busy) override {
    if (!busy) return E_POINTER;
    *busy = m_busy ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetStream(VARIANT_BOOL big, IUnknown** stream) override {
    if (!stream) return E_POINTER;
    // Just the exact value VARIANT_TRUE (-1) selects the large stream; a plain 1 gives the 16-byte
    // one.
    IStream* s = StreamOf(PatternBytes(big == VARIANT_TRUE ? 480048 : 16));
    LARGE_INTEGER at{};
    // A position other than the start lets the receiver check that it was carried along.
    at.QuadPart = 5;
    s->Seek(at, STREAM_SEEK_SET, nullptr);
    *stream = s;
    return S_OK;
  }
  HRESULT Add(LONG a, HRESULT b, VARIANT_BOOL c, LONG* sum) override {
    // Adds to the incoming value: with 10 in sum, a = 2, b = 3 and c = VARIANT_TRUE the result is
    // 1015.
    if (!sum) return E_POINTER;
    *sum += a + b + (c == VARIANT_TRUE ? 1000 : 0);
    return S_OK;
  }

  HRESULT get_Partner(ITestSink** sink) override {
    if (!sink) return E_POINTER;
    // The caller gets a reference of its own. Without a sink the call still succeeds and returns
    // null.
    if (m_sink) m_sink->AddRef();
    *sink = m_sink;
    return S_OK;
  }
  HRESULT put_Partner(ITestSink* sink) override { return Advise(sink); }
  // A pattern of `bytes` in shared memory, at position 5.
  HRESULT GetSharedStream(ULONG bytes, IUnknown** stream) override {
    if (!stream) return E_POINTER;
    IStream* s = nullptr;
    if (FAILED(CreateStreamOnSharedMemory(&s))) return E_OUTOFMEMORY;
    const std::vector<BYTE> data = PatternBytes(bytes);
    // Writing leaves the position at the end, so the seek to 5 has to follow it.
    s->Write(data.data(), bytes, nullptr);
    LARGE_INTEGER at{};
    at.QuadPart = 5;
    s->Seek(at, STREAM_SEEK_SET, nullptr);
    *stream = s;
    return S_OK;
  }

private:
  // An owned reference or null: Advise replaces it and the destructor releases it.
  ITestSink* m_sink = nullptr;
  bool m_busy = false;
};

// Creates Server objects. The factory's own lifetime takes no module lock; its servers and
// LockServer do.
class Factory final : public IClassFactory {
public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    // Server forwards nothing to an outer object, so aggregation is refused before anything is
    // created.
    if (outer) return CLASS_E_NOAGGREGATION;
    Server* server = new Server;
    const HRESULT hr = server->QueryInterface(riid, object);
    // Drops the reference from new. After a successful query the caller's reference remains; after
    // a failed one the count reaches zero and the server is deleted.
    server->Release();
    return hr;
  }
  // Uses the same module lock as living servers, so lock and unlock calls must balance.
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      plat::com::LockModule();
    else
      plat::com::UnlockModule();
    return S_OK;
  }

private:
  // Private, so the factory can be neither deleted from outside nor put on the stack; it goes
  // through Release.
  virtual ~Factory() = default;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace comtest
