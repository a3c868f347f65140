/*
 * Implements length-prefixed strings and the ownership rules of VARIANT values on top of malloc. A
 * BSTR points at the characters just past its header, so lengths and frees step back to that
 * header, and only pointers allocated here may be passed in.
 */
#include "platform/com/oleauto.h"

#include <cstdlib>
#include <cwchar>
#include <new>

#include "platform/text/convert.h"

namespace {

// The length sits in a header just before the characters, as on Windows.
struct BstrHeader {
  std::size_t length;
};

BstrHeader* HeaderOf(BSTR text) {
  return reinterpret_cast<BstrHeader*>(reinterpret_cast<char*>(text) - sizeof(BstrHeader));
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Widening before the + 1 keeps the largest UINT from wrapping. Length 3 with an 8-byte header
  // and 4-byte characters takes 8 + 4 * 4 = 24 bytes.
  const std::size_t bytes = sizeof(BstrHeader) + (static_cast<std::size_t>(length) + 1) * sizeof(OLECHAR);
  void* block = std::malloc(bytes);
  if (!block) return nullptr;
  auto* header = static_cast<BstrHeader*>(block);
  header->length = length;
  auto* chars = reinterpret_cast<OLECHAR*>(header + 1);
  if (text)
    std::wmemcpy(chars, text, length);
  else
    std::wmemset(chars, 0, length);
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(HeaderOf(text));
}

UINT SysStringLen(BSTR text) { return text ? static_cast<UINT>(HeaderOf(text)->length) : 0; }

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  // Counts the bytes of the UTF-16 form, which can differ from the stored size.
  return static_cast<UINT>(plat::WideToUtf16({text, SysStringLen(text)}).size() * 2);
}

INT SysReAllocString(BSTR* text, const OLECHAR* source) {
  if (!text) return FALSE;
  // Copying before freeing lets source point into the old text and keeps that text if allocation
  // fails. A null source stores an empty string.
  BSTR copy = SysAllocString(source ? source : L"");
  if (!copy) return FALSE;
  SysFreeString(*text);
  *text = copy;
  return TRUE;
}

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof(VARIANT));
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (v->pdispVal) v->pdispVal->Release();
      break;
    default: break;
  }
  // Resetting to VT_EMPTY makes a second clear release nothing.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (dest == source) return S_OK;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (source->vt == VT_UNKNOWN && source->punkVal) {
    source->punkVal->AddRef();
  } else if (source->vt == VT_DISPATCH && source->pdispVal) {
    source->pdispVal->AddRef();
  }
  // The old value goes last: a failed string copy leaves dest untouched, and an object held by
  // both stays alive.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}
