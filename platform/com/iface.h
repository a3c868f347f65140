// Remotable interfaces: one description table per interface (slot, dispatch id, argument kinds)
// drives the generic proxy, the stub and IDispatch::Invoke.
//
// The owner of an interface declares it and its IID, describes its methods and registers the
// description at start-up:
//
//   VEK_COM_INTERFACE(IFoo, IID_IFoo);
//   class FooProxy final : public plat::com::Proxy<IFoo> {
//   public:
//     using Proxy::Proxy;
//     HRESULT Bar(LONG a, BSTR b) override { return Call(7, a, b); }
//   };
//   plat::com::RegisterInterface(plat::com::Describe<IFoo, FooProxy>("IFoo", {
//       plat::com::Method<&IFoo::Bar, ArgKind::Long, ArgKind::Bstr>(7, 1, "Bar")}));
//
// Argument kinds and the C++ parameter types they take:
//   Long, HResult   LONG (or an enumeration)     ULong       ULONG
//   Bool            VARIANT_BOOL                 Bstr        BSTR (null is the empty text)
//   LongInOut       LONG* (in and out; may be null)
//   BoolOut         VARIANT_BOOL* (out)
//   Interface       I* of a described interface: the peer gets a reference it calls back
//   InterfaceOut    I** (out)
//   Stream, StreamOut   IUnknown* / IStream* (in) or their ** (out): an IStream copied by value
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/base.h"
#include "platform/com/errors.h"
#include "platform/com/oleauto.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"

namespace plat::com {

// The IID of an interface type; VEK_COM_INTERFACE declares it.
template <class I>
struct InterfaceId;

#define VEK_COM_INTERFACE(Interface, iidValue)            \
  template <>                                             \
  struct plat::com::InterfaceId<Interface> {              \
    static constexpr const IID& value() { return iidValue; } \
  }

enum class ArgKind : std::uint8_t {
  Long,
  ULong,
  HResult,
  Bool,
  Bstr,
  LongInOut,
  BoolOut,
  Interface,
  InterfaceOut,
  Stream,
  StreamOut,
};

constexpr bool IsOutKind(ArgKind k) {
  return k == ArgKind::LongInOut || k == ArgKind::BoolOut || k == ArgKind::InterfaceOut || k == ArgKind::StreamOut;
}

// One argument as the generic code holds it. Interfaces and texts are borrowed for in-arguments;
// for out-arguments `unk` carries one reference to the receiver.
struct ArgValue {
  LONG i4 = 0;  // Long, HResult, LongInOut, Bool; ULong as its bits
  BSTR bstr = nullptr;
  IUnknown* unk = nullptr;
  bool present = true;  // pointer kinds: false when the caller passed a null pointer
};

struct ArgDesc {
  ArgKind kind;
  IID iid;  // Interface, InterfaceOut
};

using Invoker = HRESULT (*)(IUnknown* object, ArgValue* args);

struct MethodDesc {
  UINT slot = 0;  // vtable slot: 3 and up (7 and up for a dual interface)
  DISPID dispid = 0;
  WORD flags = DISPATCH_METHOD;  // or DISPATCH_PROPERTYGET / DISPATCH_PROPERTYPUT
  const char* name = "";
  std::vector<ArgDesc> args;
  Invoker invoke = nullptr;
};

class ProxyCore;
using ProxyFactory = IUnknown* (*)(std::unique_ptr<ProxyCore> core);

struct InterfaceDesc {
  IID iid{};
  const char* name = "";
  std::vector<MethodDesc> methods;
  ProxyFactory makeProxy = nullptr;

  const MethodDesc* BySlot(UINT slot) const;
  const MethodDesc* ByDispid(DISPID dispid, WORD flags) const;
};

// Makes the description known to proxies, stubs and Invoke in this process (replacing one of the
// same IID). IUnknown is known from the start.
void RegisterInterface(InterfaceDesc desc);
// Null when not registered.
const InterfaceDesc* FindInterface(REFIID iid);

// ---- argument traits: how a C++ parameter type maps to an ArgValue ----
namespace detail {

template <class T>
struct Arg;

template <class T>
  requires(std::is_same_v<T, LONG> || std::is_enum_v<T>)
struct Arg<T> {
  static constexpr bool Fits(ArgKind k) { return k == ArgKind::Long || k == ArgKind::HResult; }
  static constexpr IID Iid() { return {}; }
  using Store = T;
  static ArgValue From(T v) { return {.i4 = static_cast<LONG>(v)}; }
  static void Back(T, const ArgValue&) {}
  static Store Load(const ArgValue& a) { return static_cast<T>(a.i4); }
  static T Pass(Store& s, const ArgValue&) { return s; }
  static void Save(const Store&, ArgValue&) {}
};

template <>
struct Arg<ULONG> {
  static constexpr bool Fits(ArgKind k) { return k == ArgKind::ULong; }
  static constexpr IID Iid() { return {}; }
  using Store = ULONG;
  static ArgValue From(ULONG v) { return {.i4 = static_cast<LONG>(v)}; }
  static void Back(ULONG, const ArgValue&) {}
  static Store Load(const ArgValue& a) { return static_cast<ULONG>(a.i4); }
  static ULONG Pass(Store& s, const ArgValue&) { return s; }
  static void Save(const Store&, ArgValue&) {}
};

template <>
struct Arg<VARIANT_BOOL> {
  static constexpr bool Fits(ArgKind k) { return k == ArgKind::Bool; }
  static constexpr IID Iid() { return {}; }
  using Store = VARIANT_BOOL;
  static ArgValue From(VARIANT_BOOL v) { return {.i4 = v}; }
  static void Back(VARIANT_BOOL, const ArgValue&) {}
  static Store Load(const ArgValue& a) { return static_cast<VARIANT_BOOL>(a.i4); }
  static VARIANT_BOOL Pass(Store& s, const ArgValue&) { return s; }
  static void Save(const Store&, ArgValue&) {}
};

template <>
struct Arg<BSTR> {
  static constexpr bool Fits(ArgKind k) { return k == ArgKind::Bstr; }
  static constexpr IID Iid() { return {}; }
  using Store = BSTR;
  static ArgValue From(BSTR v) { return {.bstr = v}; }
  static void Back(BSTR, const ArgValue&) {}
  static Store Load(const ArgValue& a) { return a.bstr; }
  static BSTR Pass(Store& s, const ArgValue&) { return s; }
  static void Save(const Store&, ArgValue&) {}
};

template <>
struct Arg<LONG*> {
  static constexpr bool Fits(ArgKind k) { return k == ArgKind::LongInOut; }
  static constexpr IID Iid() { return {}; }
  using Store = LONG;
  static ArgValue From(LONG* p) { return {.i4 = p ? *p : 0, .present = p != nullptr}; }
  static void Back(LONG* p, const ArgValue& a) {
    if (p) *p = a.i4;
  }
  static Store Load(const ArgValue& a) { return a.i4; }
  static LONG* Pass(Store& s, const ArgValue& a) { return a.present ? &s : nullptr; }
  static void Save(const Store& s, ArgValue& a) { a.i4 = s; }
};

template <>
struct Arg<VARIANT_BOOL*> {
  static constexpr bool Fits(ArgKind k) { return k == ArgKind::BoolOut; }
  static constexpr IID Iid() { return {}; }
  using Store = VARIANT_BOOL;
  static ArgValue From(VARIANT_BOOL* p) { return {.present = p != nullptr}; }
  static void Back(VARIANT_BOOL* p, const ArgValue& a) {
    if (p) *p = static_cast<VARIANT_BOOL>(a.i4);
  }
  static Store Load(const ArgValue&) { return VARIANT_FALSE; }
  static VARIANT_BOOL* Pass(Store& s, const ArgValue& a) { return a.present ? &s : nullptr; }
  static void Save(const Store& s, ArgValue& a) { a.i4 = s; }
};

template <class I>
  requires std::is_base_of_v<IUnknown, I>
struct Arg<I*> {
  static constexpr bool Fits(ArgKind k) {
    return k == ArgKind::Interface ||
           (k == ArgKind::Stream && (std::is_same_v<I, IUnknown> || std::is_same_v<I, IStream>));
  }
  static constexpr IID Iid() { return InterfaceId<I>::value(); }
  using Store = I*;
  static ArgValue From(I* p) { return {.unk = p}; }
  static void Back(I*, const ArgValue&) {}
  static Store Load(const ArgValue& a) { return static_cast<I*>(a.unk); }
  static I* Pass(Store& s, const ArgValue&) { return s; }
  static void Save(const Store&, ArgValue&) {}
};

template <class I>
  requires std::is_base_of_v<IUnknown, I>
struct Arg<I**> {
  static constexpr bool Fits(ArgKind k) {
    return k == ArgKind::InterfaceOut ||
           (k == ArgKind::StreamOut && (std::is_same_v<I, IUnknown> || std::is_same_v<I, IStream>));
  }
  static constexpr IID Iid() { return InterfaceId<I>::value(); }
  using Store = I*;
  static ArgValue From(I** p) { return {.present = p != nullptr}; }
  static void Back(I** p, const ArgValue& a) {
    if (p) *p = static_cast<I*>(a.unk);
  }
  static Store Load(const ArgValue&) { return nullptr; }
  static I** Pass(Store& s, const ArgValue& a) { return a.present ? &s : nullptr; }
  static void Save(const Store& s, ArgValue& a) { a.unk = s; }
};

template <class M>
struct MemberOf;
template <class C, class... A>
struct MemberOf<HRESULT (C::*)(A...)> {
  using Class = C;
  using Args = std::tuple<A...>;
};

template <auto M>
HRESULT InvokeMember(IUnknown* object, ArgValue* args) {
  using Traits = MemberOf<decltype(M)>;
  using C = typename Traits::Class;
  return [&]<class... A>(std::type_identity<std::tuple<A...>>) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      std::tuple<typename Arg<A>::Store...> store{Arg<A>::Load(args[I])...};
      const HRESULT hr = (static_cast<C*>(object)->*M)(Arg<A>::Pass(std::get<I>(store), args[I])...);
      (Arg<A>::Save(std::get<I>(store), args[I]), ...);
      return hr;
    }(std::index_sequence_for<A...>{});
  }(std::type_identity<typename Traits::Args>{});
}

}  // namespace detail

// One row of a description table; the kinds are checked against the method's parameter types.
template <auto M, ArgKind... K>
MethodDesc Method(UINT slot, DISPID dispid, const char* name, WORD flags = DISPATCH_METHOD) {
  using Traits = detail::MemberOf<decltype(M)>;
  return [&]<class... A>(std::type_identity<std::tuple<A...>>) {
    static_assert(sizeof...(A) == sizeof...(K), "one kind per parameter");
    static_assert((detail::Arg<A>::Fits(K) && ...), "a kind does not fit its parameter type");
    return MethodDesc{slot, dispid, flags, name, {ArgDesc{K, detail::Arg<A>::Iid()}...}, &detail::InvokeMember<M>};
  }(std::type_identity<typename Traits::Args>{});
}

// ---- proxies ----

namespace detail {
class Channel;
}

// The connection side of one proxy: the peer's object it stands for and the references held on it.
class ProxyCore {
public:
  ProxyCore(std::shared_ptr<detail::Channel> channel, std::uint64_t objectId, const InterfaceDesc* desc);
  ~ProxyCore();
  ProxyCore(const ProxyCore&) = delete;
  ProxyCore& operator=(const ProxyCore&) = delete;

  // Marshals the arguments, waits for the reply (running incoming calls of this thread's apartment
  // meanwhile) and unmarshals the out-arguments. RPC_E_DISCONNECTED once the peer is gone.
  HRESULT Invoke(UINT slot, ArgValue* args, std::size_t count);
  // QueryInterface on the peer's object; E_NOINTERFACE when the interface is not described here.
  HRESULT RemoteQueryInterface(REFIID riid, void** object);

  const InterfaceDesc* desc() const { return m_desc; }
  std::uint64_t objectId() const { return m_objectId; }
  detail::Channel* channel() const { return m_channel.get(); }
  // Set by the proxy before it is handed out, so its own table entry can find it.
  void SetOwner(IUnknown* proxy) { m_owner = proxy; }
  IUnknown* owner() const { return m_owner; }

  // The proxy's reference count lives here, so the channel can find a living proxy again.
  ULONG AddRef() { return ++m_refs; }
  ULONG ReleaseRef() { return --m_refs; }
  bool TryAddRef() {
    ULONG n = m_refs.load();
    while (n != 0)
      if (m_refs.compare_exchange_weak(n, n + 1)) return true;
    return false;
  }

private:
  friend class detail::Channel;
  std::shared_ptr<detail::Channel> m_channel;
  std::uint64_t m_objectId;
  const InterfaceDesc* m_desc;
  IUnknown* m_owner = nullptr;
  std::uint32_t m_remoteRefs = 1;  // guarded by the channel's lock
  std::atomic<ULONG> m_refs{1};
};

// A private IID through which the marshaller recognises a proxy (the ProxyCore* comes back; no
// reference is taken).
inline constexpr IID IID_IVekProxyCore{0x5645B002, 0x0C0A, 0x4E11, {0x9A, 0x01, 0x50, 0x52, 0x4F, 0x58, 0x59, 0x00}};

// The standard IDispatch of a described dual interface: names and dispatch ids from the table,
// GetTypeInfo E_NOTIMPL (no binary type library).
HRESULT DispatchGetIDsOfNames(const InterfaceDesc& desc, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispatchInvoke(const InterfaceDesc& desc, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params,
                       VARIANT* result, UINT* argError);

template <class I>
class DispatchImpl : public I {
public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    const InterfaceDesc* desc = FindInterface(InterfaceId<I>::value());
    return desc ? DispatchGetIDsOfNames(*desc, names, count, ids) : E_NOTIMPL;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argError) override {
    const InterfaceDesc* desc = FindInterface(InterfaceId<I>::value());
    return desc ? DispatchInvoke(*desc, static_cast<I*>(this), id, flags, params, result, argError) : E_NOTIMPL;
  }

protected:
  ~DispatchImpl() = default;
};

// The generic proxy of interface I; the owner's subclass forwards each method with Call.
template <class I>
class Proxy : public std::conditional_t<std::is_base_of_v<IDispatch, I>, DispatchImpl<I>, I> {
public:
  using Interface = I;
  explicit Proxy(std::unique_ptr<ProxyCore> core) : m_core(std::move(core)) {
    m_core->SetOwner(static_cast<I*>(this));
  }
  virtual ~Proxy() = default;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IVekProxyCore) {
      *object = m_core.get();
      return S_OK;
    }
    if (riid == IID_IUnknown || riid == InterfaceId<I>::value() ||
        (std::is_base_of_v<IDispatch, I> && riid == IID_IDispatch)) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    return m_core->RemoteQueryInterface(riid, object);
  }
  ULONG AddRef() override { return m_core->AddRef(); }
  ULONG Release() override {
    const ULONG left = m_core->ReleaseRef();
    if (left == 0) delete this;
    return left;
  }

protected:
  template <class... A>
  HRESULT Call(UINT slot, A... args) {
    std::array<ArgValue, sizeof...(A)> values{detail::Arg<A>::From(args)...};
    const HRESULT hr = m_core->Invoke(slot, values.data(), values.size());
    [&]<std::size_t... N>(std::index_sequence<N...>) {
      (detail::Arg<A>::Back(args, values[N]), ...);
    }(std::index_sequence_for<A...>{});
    return hr;
  }

private:
  std::unique_ptr<ProxyCore> m_core;
};

template <class I, class P>
InterfaceDesc Describe(const char* name, std::vector<MethodDesc> methods) {
  static_assert(std::is_base_of_v<Proxy<I>, P>, "the proxy derives from Proxy<I>");
  return InterfaceDesc{InterfaceId<I>::value(), name, std::move(methods), [](std::unique_ptr<ProxyCore> core) {
                         return static_cast<IUnknown*>(static_cast<I*>(new P(std::move(core))));
                       }};
}

}  // namespace plat::com

VEK_COM_INTERFACE(IUnknown, IID_IUnknown);
VEK_COM_INTERFACE(IDispatch, IID_IDispatch);
VEK_COM_INTERFACE(ISequentialStream, IID_ISequentialStream);
VEK_COM_INTERFACE(IStream, IID_IStream);
