/*
 * Exercises the building blocks that COM calls pass around: counted strings, variants, movable
 * memory blocks and the stream laid over such a block. The tests share no state, and each one
 * frees what it allocates or hands it to an owner that does. Ownership is the common thread: a
 * copied variant has its own text, and a flag given at creation decides whether a stream or its
 * caller frees the block.
 */
#include "platform/com/oleauto.h"

#include <gtest/gtest.h>

#include "platform/base/global_memory.h"
#include "platform/com/stream.h"

namespace {

TEST(Bstr, KeepsLengthAndEmbeddedNuls) {
  const wchar_t text[] = {L'a', 0, L'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  // The length is stored with the text and not found by searching for a NUL, so the one at index 1
  // does not cut it short.
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[3], 0);  // a NUL after the text
  SysFreeString(s);
  // Null acts as an empty text: its length is 0, allocating from it gives null, and freeing it
  // does nothing.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

TEST(Bstr, ByteLengthCountsUtf16Units) {
  BSTR s = SysAllocString(L"\u00e9\u20ac\U0001D11E");
  EXPECT_EQ(SysStringLen(s), 3u);      // wchar_t units: one per character here
  // Two bytes each for the first two characters and four for the third make 8, although wchar_t
  // itself is wider than two bytes here.
  EXPECT_EQ(SysStringByteLen(s), 8u);  // two UTF-16 units for the last one
  // The text may move, so s is passed by address and older copies of the pointer must not be used.
  ASSERT_TRUE(SysReAllocString(&s, L"xy"));
  EXPECT_STREQ(s, L"xy");
  SysFreeString(s);
}

TEST(Variant, ClearAndCopyOwnTheirTexts) {
  VARIANT a;
  VariantInit(&a);
  EXPECT_EQ(a.vt, VT_EMPTY);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(L"text");
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // Separate texts, so clearing a cannot free what b points to.
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_STREQ(b.bstrVal, L"text");
  VariantClear(&a);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_STREQ(b.bstrVal, L"text");
  VariantClear(&b);
}

TEST(GlobalMemory, ZeroInitLockAndResize) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 48 + 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 64u);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
  bytes[0] = 7;
  EXPECT_EQ(GlobalReAlloc(block, 128, GMEM_MOVEABLE), nullptr);  // locked
  // FALSE is the good result here: the lock count has reached 0.
  EXPECT_FALSE(GlobalUnlock(block));
  ASSERT_EQ(GlobalReAlloc(block, 128, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
  // Resizing keeps the handle but may move the bytes, so the pointer has to be fetched again.
  bytes = static_cast<BYTE*>(GlobalLock(block));
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[127], 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(HGlobalStream, ReadsWritesSeeksAndGrows) {
  HGLOBAL block = GlobalAlloc(GHND, 4);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, so this test must not call GlobalFree.
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  ULONG n = 0;
  // Six bytes into a block of four: the write makes it grow.
  ASSERT_EQ(stream->Write("abcdef", 6, &n), S_OK);
  EXPECT_EQ(n, 6u);
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize.QuadPart, 6u);
  LARGE_INTEGER at{};
  at.QuadPart = -4;
  ULARGE_INTEGER pos{};
  ASSERT_EQ(stream->Seek(at, STREAM_SEEK_END, &pos), S_OK);
  // 6 - 4 = 2, which leaves four bytes for the read of eight below.
  EXPECT_EQ(pos.QuadPart, 2u);
  char buf[8] = {};
  EXPECT_EQ(stream->Read(buf, 8, &n), S_FALSE);  // short read
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(buf, "cdef");
  at.QuadPart = -1;
  EXPECT_EQ(stream->Seek(at, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  HGLOBAL under = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream, &under), S_OK);
  EXPECT_EQ(under, block);
  EXPECT_EQ(stream->Release(), 0u);  // frees the block as asked
}

TEST(HGlobalStream, KeepsTheBlockWithoutDeleteOnRelease) {
  HGLOBAL block = GlobalAlloc(GHND, 3);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
  stream->Write("xyz", 3, nullptr);
  stream->Release();
  EXPECT_EQ(GlobalSize(block), 3u);
  EXPECT_EQ(std::memcmp(GlobalLock(block), "xyz", 3), 0);
  GlobalUnlock(block);
  GlobalFree(block);
}

}  // namespace
