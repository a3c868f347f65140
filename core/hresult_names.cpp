/*
 * Looks a result code up in a small fixed table and returns its name, or an empty text when no row
 * has it.
 */
#include "core/hresult_names.h"

namespace {

struct HResultName {
  DWORD code;
  const wchar_t* name;
};

constexpr HResultName kNames[] = {
    {0x00000000u, L"S_OK"},
    {0x000401E8u, L"MK_S_ASYNCHRONOUS"},
    {0x80004004u, L"E_ABORT"},
    {0x80004005u, L"E_FAIL"},
    {0x8000FFFFu, L"E_UNEXPECTED"},
    {0x80040000u, L"BITMAPBROWSER_E_TIMEOUT or OLE_E_OLEVERB"},
    {0x80040001u, L"BITMAPBROWSER_E_LOADERROR or TAPI_E_NOTENOUGHMEMORY or OLE_E_ADVF"},
    {0x80040002u, L"BITMAPBROWSER_E_CANCELLED or TAPI_E_NOITEMS or OLE_E_ENUM_NOMORE"},
    {0x800C0005u, L"INET_E_RESOURCE_NOT_FOUND"},
    {0x800C0007u, L"INET_E_DATA_NOT_AVAILABLE"},
    {0x800C000Bu, L"INET_E_CONNECTION_TIMEOUT"},
};

}  // namespace

std::wstring GetHResultName(HRESULT code) {
  for (const HResultName& entry : kNames) {
    // HRESULT is signed and the table holds unsigned codes, so E_FAIL arrives negative and matches
    // 0x80004005 only after the cast.
    if (entry.code == static_cast<DWORD>(code)) return entry.name;
  }
  return std::wstring();
}
