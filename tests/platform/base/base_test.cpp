/*
 * Pins the Windows integer widths, HRESULT helpers, per-thread last error and word-packing macros
 * to the values that code written for Windows relies on.
 */
#include "platform/base/base.h"

#include <gtest/gtest.h>

#include <thread>

TEST(BaseTypes, WindowsWidthsHoldOnLinux) {
  // long is 64 bits here; the Windows LONG must not be.
  EXPECT_EQ(sizeof(DWORD), 4u);
  EXPECT_EQ(sizeof(LONG), 4u);
  EXPECT_EQ(sizeof(ULONG), 4u);
  EXPECT_EQ(sizeof(UINT), 4u);
  EXPECT_EQ(sizeof(WORD), 2u);
  EXPECT_EQ(sizeof(HRESULT), 4u);
  // Message parameters carry pointers, so both types must be as wide as one.
  EXPECT_EQ(sizeof(WPARAM), sizeof(void*));
  EXPECT_EQ(sizeof(LPARAM), sizeof(void*));
}

TEST(BaseTypes, HresultCodesAndTests) {
  struct Case {
    HRESULT hr;
    bool failed;
    DWORD bits;
  } cases[] = {
      {S_OK, false, 0x0},
      {S_FALSE, false, 0x1},
      {E_FAIL, true, 0x80004005u},
      {E_INVALIDARG, true, 0x80070057u},
      {E_OUTOFMEMORY, true, 0x8007000Eu},
      {E_POINTER, true, 0x80004003u},
      {E_NOINTERFACE, true, 0x80004002u},
      {E_NOTIMPL, true, 0x80004001u},
      {E_UNEXPECTED, true, 0x8000FFFFu},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), true, 0x80070002u},
      {HRESULT_FROM_WIN32(ERROR_SUCCESS), false, 0x0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FAILED(c.hr), c.failed) << std::hex << c.bits;
    EXPECT_EQ(SUCCEEDED(c.hr), !c.failed) << std::hex << c.bits;
    // HRESULT is signed and failures have the top bit set, so the value is cast to DWORD before it
    // is compared with the unsigned constant.
    EXPECT_EQ(static_cast<DWORD>(c.hr), c.bits);
  }
  // 0x80070057 splits into the code 0x57 in the low 16 bits and facility 7 above them.
  EXPECT_EQ(HRESULT_CODE(E_INVALIDARG), 0x57u);
  EXPECT_EQ(HRESULT_FACILITY(E_INVALIDARG), FACILITY_WIN32);
}

TEST(BaseTypes, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1234 so that a result of 0 must have been written by the new thread.
  DWORD other = 1234;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(BaseTypes, RecordsAndWordMacros) {
  GUID a{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  GUID b = a;
  EXPECT_TRUE(IsEqualGUID(a, b));
  // Changing only the last byte shows that the comparison covers the whole structure.
  b.Data4[7] = 9;
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == GUID_NULL);
  EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
  EXPECT_EQ(MAKELONG(0x5678, 0x1234), 0x12345678u);
  // Red sits in the lowest byte, so 1, 2, 3 reads backwards in hex.
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(FileTimeToUInt64(UInt64ToFileTime(0x0123456789ABCDEFull)), 0x0123456789ABCDEFull);
}
