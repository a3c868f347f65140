/*
 * Keeps the descriptions of interfaces by IID and uses them to drive calls from data instead of
 * compiled signatures. A proxy looks up a method by its slot and hands the arguments to its
 * channel; a dispatch call looks one up by DISPID, converts VARIANTs to ArgValues, runs the
 * method's invoke function and converts the outputs back. Registration and lookup share one locked
 * table, while the descriptions themselves are read without the lock. An interface must therefore
 * be registered before it can be found here, and a description must not change once it is in the
 * table.
 */
#include "platform/com/iface.h"

#include <map>
#include <mutex>
#include <strings.h>

#include "platform/com/runtime.h"
#include "platform/text/convert.h"

namespace plat::com {

namespace {

class UnknownProxy final : public Proxy<IUnknown> {
public:
  using Proxy::Proxy;
};

struct InterfaceTable {
  std::mutex lock;
  std::map<IID, std::unique_ptr<InterfaceDesc>> byIid;
  // Replaced descriptions stay, since living proxies point at them.
  std::vector<std::unique_ptr<InterfaceDesc>> replaced;
};

InterfaceTable& Interfaces() {
  // Built once, on first use, with IUnknown already described. The table is never deleted, so code
  // that runs during static destruction can still use it.
  static auto* table = [] {
    auto* t = new InterfaceTable;
    t->byIid[IID_IUnknown] = std::make_unique<InterfaceDesc>(Describe<IUnknown, UnknownProxy>("IUnknown", {}));
    return t;
  }();
  return *table;
}

}  // namespace

const MethodDesc* InterfaceDesc::BySlot(UINT slot) const {
  for (const MethodDesc& m : methods)
    if (m.slot == slot) return &m;
  return nullptr;
}

// Members may share a DISPID, such as the get and put of one property, so a match on the number
// alone is not enough and the search goes on until the flags fit too.
const MethodDesc* InterfaceDesc::ByDispid(DISPID dispid, WORD flags) const {
  for (const MethodDesc& m : methods) {
    if (m.dispid != dispid) continue;
    // A method may be called as a property get, and a property put by reference, as Windows allows.
    WORD allowed = m.flags;
    if (m.flags == DISPATCH_METHOD) allowed |= DISPATCH_PROPERTYGET;
    if (m.flags == DISPATCH_PROPERTYPUT) allowed |= DISPATCH_PROPERTYPUTREF;
    if (flags & allowed) return &m;
  }
  return nullptr;
}

// The latest registration of an IID wins. Pointers handed out earlier by FindInterface stay valid
// but go on showing the older description.
void RegisterInterface(InterfaceDesc desc) {
  InterfaceTable& table = Interfaces();
  std::scoped_lock lock(table.lock);
  auto& slot = table.byIid[desc.iid];
  if (slot) table.replaced.push_back(std::move(slot));
  slot = std::make_unique<InterfaceDesc>(std::move(desc));
}

const InterfaceDesc* FindInterface(REFIID iid) {
  InterfaceTable& table = Interfaces();
  std::scoped_lock lock(table.lock);
  auto it = table.byIid.find(iid);
  return it == table.byIid.end() ? nullptr : it->second.get();
}

ProxyCore::ProxyCore(std::shared_ptr<detail::Channel> channel, std::uint64_t objectId, const InterfaceDesc* desc)
    : m_channel(std::move(channel)), m_objectId(objectId), m_desc(desc) {}

ProxyCore::~ProxyCore() { m_channel->ProxyGone(this); }

// An unknown slot or a wrong argument count is refused before anything reaches the channel. Call
// receives no count, so the array must match the method's description.
HRESULT ProxyCore::Invoke(UINT slot, ArgValue* args, std::size_t count) {
  const MethodDesc* method = m_desc->BySlot(slot);
  if (!method || method->args.size() != count) return E_NOTIMPL;
  return m_channel->Call(m_objectId, *method, args);
}

HRESULT ProxyCore::RemoteQueryInterface(REFIID riid, void** object) {
  return m_channel->QueryRemote(m_objectId, riid, object);
}

HRESULT DispatchGetIDsOfNames(const InterfaceDesc& desc, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // Only the member's name is known; parameter names are not.
  HRESULT hr = S_OK;
  // Every id is set first, so names that are not resolved read as DISPID_UNKNOWN even when the
  // call fails.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const std::string wanted = names[0] ? WideToUtf8(names[0]) : std::string();
  for (const MethodDesc& m : desc.methods)
    if (::strcasecmp(m.name, wanted.c_str()) == 0) {
      ids[0] = m.dispid;
      break;
    }
  // With more than one name the call reports failure although ids[0] may hold the member's id,
  // because the parameter names stay unresolved.
  if (ids[0] == DISPID_UNKNOWN || count > 1) hr = DISP_E_UNKNOWNNAME;
  return hr;
}

namespace {

// The argument's value from its VARIANT, or an error for a type that does not fit. Interfaces
// come with a reference of their own in `arg.unk`.
HRESULT FromVariant(const ArgDesc& a, const VARIANT& v, ArgValue& arg) {
  const VARTYPE vt = v.vt;
  switch (a.kind) {
    case ArgKind::Long:
    case ArgKind::HResult:
    case ArgKind::ULong:
      // These three types share the same four bytes of the VARIANT, so lVal reads any of them. A
      // VT_I2 is widened with its sign instead: -1 stays -1.
      if (vt == VT_I4 || vt == VT_UI4 || vt == VT_ERROR)
        arg.i4 = v.lVal;
      else if (vt == VT_I2)
        arg.i4 = v.iVal;
      else
        return DISP_E_TYPEMISMATCH;
      return S_OK;
    case ArgKind::Bool:
      if (vt != VT_BOOL) return DISP_E_TYPEMISMATCH;
      arg.i4 = v.boolVal;
      return S_OK;
    case ArgKind::Bstr:
      if (vt == VT_BSTR)
        arg.bstr = v.bstrVal;
      else if (vt != VT_EMPTY && vt != VT_NULL)
        return DISP_E_TYPEMISMATCH;
      return S_OK;
    case ArgKind::Interface:
    case ArgKind::Stream: {
      if (vt == VT_EMPTY || vt == VT_NULL) return S_OK;
      if (vt != VT_UNKNOWN && vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      IUnknown* given = vt == VT_UNKNOWN ? v.punkVal : static_cast<IUnknown*>(v.pdispVal);
      if (!given) return S_OK;
      // A stream argument is asked for as plain IUnknown; other interfaces must support the IID
      // that the description names, or the type does not fit.
      const IID wanted = a.kind == ArgKind::Stream ? IID_IUnknown : a.iid;
      return FAILED(given->QueryInterface(wanted, reinterpret_cast<void**>(&arg.unk))) ? DISP_E_TYPEMISMATCH
                                                                                        : S_OK;
    }
    case ArgKind::LongInOut:
      if (vt != (VT_BYREF | VT_I4)) return DISP_E_TYPEMISMATCH;
      // A null target is accepted and recorded as absent; for an in-out value the present number
      // is also copied in.
      arg.present = v.plVal != nullptr;
      arg.i4 = v.plVal ? *v.plVal : 0;
      return S_OK;
    case ArgKind::BoolOut:
      if (vt != (VT_BYREF | VT_BOOL)) return DISP_E_TYPEMISMATCH;
      arg.present = v.pboolVal != nullptr;
      return S_OK;
    case ArgKind::InterfaceOut:
    case ArgKind::StreamOut:
      if (vt != (VT_BYREF | VT_UNKNOWN)) return DISP_E_TYPEMISMATCH;
      arg.present = v.ppunkVal != nullptr;
      return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// Writes an out-argument back through its by-reference VARIANT (handing over its reference).
void ToVariantRef(const ArgDesc& a, const ArgValue& arg, VARIANT& v) {
  switch (a.kind) {
    case ArgKind::LongInOut:
      if (v.plVal) *v.plVal = arg.i4;
      break;
    case ArgKind::BoolOut:
      if (v.pboolVal) *v.pboolVal = static_cast<VARIANT_BOOL>(arg.i4);
      break;
    case ArgKind::InterfaceOut:
    case ArgKind::StreamOut:
      // The reference that the method returned passes to the caller's variable; with no variable
      // to take it, it is released here so that it does not leak.
      if (v.ppunkVal)
        *v.ppunkVal = arg.unk;
      else if (arg.unk)
        arg.unk->Release();
      break;
    default: break;
  }
}

// Moves the return value into the caller's VARIANT, which is initialised without clearing what it
// held before. A caller who passes no result still causes an interface reference to be released.
void ToResult(const ArgDesc& a, const ArgValue& arg, VARIANT* result) {
  if (!result) {
    if ((a.kind == ArgKind::InterfaceOut || a.kind == ArgKind::StreamOut) && arg.unk) arg.unk->Release();
    return;
  }
  VariantInit(result);
  switch (a.kind) {
    case ArgKind::LongInOut:
      result->vt = VT_I4;
      result->lVal = arg.i4;
      break;
    case ArgKind::BoolOut:
      result->vt = VT_BOOL;
      result->boolVal = static_cast<VARIANT_BOOL>(arg.i4);
      break;
    default:
      result->vt = VT_UNKNOWN;
      result->punkVal = arg.unk;
      break;
  }
}

}  // namespace

// Runs one dispatch call in order: find the member, check the count, convert the inputs, invoke,
// copy the outputs back and release the interfaces queried for the inputs. The release loop also
// runs after a failed conversion, since earlier arguments may already hold references.
HRESULT DispatchInvoke(const InterfaceDesc& desc, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params,
                       VARIANT* result, UINT* argError) {
  const MethodDesc* m = desc.ByDispid(id, flags);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_INVALIDARG;
  const std::size_t count = m->args.size();
  // The last out-argument of a property get is its [out, retval]: it comes back as the result.
  const bool retval = count > 0 && (flags & DISPATCH_PROPERTYGET) && IsOutKind(m->args.back().kind) &&
                      m->args.back().kind != ArgKind::LongInOut;
  // The caller does not pass the return value: a property get described with an index and an
  // out-argument has a count of 2 but expects 1.
  const std::size_t given = retval ? count - 1 : count;
  if (params->cArgs != given) return DISP_E_BADPARAMCOUNT;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  std::vector<ArgValue> args(count);
  HRESULT hr = S_OK;
  std::size_t i = 0;
  for (; i < given && SUCCEEDED(hr); ++i) {
    // DISPPARAMS holds its arguments last to first: with three of them, i = 0 reads rgvarg[2]. The
    // error index is given in that same reversed numbering.
    hr = FromVariant(m->args[i], params->rgvarg[params->cArgs - 1 - i], args[i]);
    if (FAILED(hr) && argError) *argError = static_cast<UINT>(params->cArgs - 1 - i);
  }
  if (SUCCEEDED(hr)) {
    // No VARIANT was converted for the return value, so it is marked present by hand to tell the
    // method that its output is wanted.
    if (retval) args[count - 1].present = true;
    hr = m->invoke(self, args.data());
    for (std::size_t k = 0; k < given; ++k)
      if (IsOutKind(m->args[k].kind)) ToVariantRef(m->args[k], args[k], params->rgvarg[params->cArgs - 1 - k]);
    if (retval) ToResult(m->args[count - 1], args[count - 1], result);
  }
  // The in-interfaces were queried for this call; texts stay the caller's.
  for (std::size_t k = 0; k < given; ++k)
    if ((m->args[k].kind == ArgKind::Interface || m->args[k].kind == ArgKind::Stream) && args[k].unk)
      args[k].unk->Release();
  return hr;
}

}  // namespace plat::com
