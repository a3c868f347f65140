/*
 * Checks the lookup of names for HRESULT codes: a code with several names gives them joined by
 * "or", and a code outside the table gives an empty text.
 */
#include "core/hresult_names.h"

#include <gtest/gtest.h>

namespace {

TEST(HResultNamesTest, NamesTheTableCodesOnly) {
  const struct {
    DWORD code;
    const wchar_t* name;
  } cases[] = {
      {0x00000000u, L"S_OK"},
      {0x000401E8u, L"MK_S_ASYNCHRONOUS"},
      {0x80004005u, L"E_FAIL"},
      {0x80040001u, L"BITMAPBROWSER_E_LOADERROR or TAPI_E_NOTENOUGHMEMORY or OLE_E_ADVF"},
      {0x800C0005u, L"INET_E_RESOURCE_NOT_FOUND"},
      {0x800C000Bu, L"INET_E_CONNECTION_TIMEOUT"},
      {0x00000001u, L""},
      {0x80070005u, L""},
      {0x800C0006u, L""},
  };
  // The cast turns codes such as 0x80004005 into the signed HRESULT.
  for (const auto& c : cases) EXPECT_EQ(GetHResultName(static_cast<HRESULT>(c.code)), c.name) << std::hex << c.code;
}

}  // namespace
