/*
 * Checks the string lookups, file and disk queries, cache box, session id and step timer that the
 * main view relies on. The text tests pair an index with its exact wording, placeholders and line
 * breaks included, so a shifted or edited string table entry fails with its index printed. The
 * lookups report success by their return value and hand the text back through a reference. The
 * disk reader, cache box and session id are state that outlasts a call, so the disk and cache
 * tests put theirs back at the end.
 */
#include "app/main_view_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/test_support.h"

namespace {

TEST(MainViewUtils, TheLoginsTextsByIndex) {
  const struct {
    int index;
    const wchar_t* text;
  } cases[] = {
      {281, L"You are not registered/logged in so %s will exit now."},
      {283, L"There was an error connecting %s registration server"},
      {285, L"To register for %s please run Windows Update first. %s will exit"},
      {286, L"Please wait for the server to register your details..."},
      {287, L"Please wait for login confirmation..."},
      {288, L"Please wait, server is sending you an email containing your password..."},
  };
  for (const auto& c : cases) {
    CString text;
    EXPECT_TRUE(LoadStringByIndex(c.index, text)) << c.index;
    EXPECT_EQ(text, c.text) << c.index;
  }
}

TEST(MainViewUtils, TheErrorBoxTextsByIndex) {
  const struct {
    int index;
    const wchar_t* text;
  } cases[] = {
      {48, L"Error With City or Room Data, please exit and retry to connect to city."},
      {52, L"Error cache version incompatibility."},
      {53, L"Error receiving City or Room data."},
      {61, L"Error room cannot be found, please try the File > Open."},
      {74, L"Error, unable to open room file."},
      {298, L"Your computer was too busy to start Vek properly.\r\nVek will exit. Please try starting Vek again."},
  };
  for (const auto& c : cases) {
    CString text;
    EXPECT_TRUE(LoadStringByIndex(c.index, text)) << c.index;
    EXPECT_EQ(text, c.text) << c.index;
  }
  // For these only the common prefix is checked, so their remaining wording may change without
  // failing here.
  for (int index : {50, 51, 56, 62}) {
    CString text;
    EXPECT_TRUE(LoadStringByIndex(index, text)) << index;
    EXPECT_EQ(text.Left(6), L"Error ") << index;
  }
}

TEST(MainViewUtils, AnIndexWithoutAStringGivesFalseAndAnEmptyText) {
  // 282 and 284 lie between indexes that do have strings, so a gap inside the range must fail just
  // like an index outside it.
  for (int index : {0, 282, 284, 290, -1, 100000}) {
    CString text = L"left over";
    EXPECT_FALSE(LoadStringByIndex(index, text)) << index;
    EXPECT_TRUE(text.IsEmpty()) << index;
  }
  // The old content must go on failure too, or a caller ignoring the result would show a stale
  // text.
  CString text = L"left over";
  EXPECT_FALSE(LoadStringById(1, text));
  EXPECT_TRUE(text.IsEmpty());
}

}  // namespace

namespace {

TEST(MainViewUtils, TheShellsQuotedTexts) {
  const struct {
    int index;
    const wchar_t* text;
  } cases[] = {
      {99, L"Suspend warning"},
      {125, L"%s Message"},
      {276, L"Close %s"},
      {296, L"Refresh room"},
      {297, L"Refresh store/city"},
      {60, L"There is insufficient free disk space for %s.\r\nPlease free up at least 500MB of space."},
  };
  for (const auto& c : cases) {
    CString text;
    EXPECT_TRUE(LoadStringByIndex(c.index, text)) << c.index;
    EXPECT_EQ(text, c.text) << c.index;
  }
  // 277 names the product three times.
  CString text;
  ASSERT_TRUE(LoadStringByIndex(277, text));
  EXPECT_EQ(std::count(text.GetString(), text.GetString() + text.GetLength(), L'%'), 3);
  // Index 61 succeeds through LoadStringByIndex but must fail here, and the text of 277 still held
  // in the variable must be cleared.
  EXPECT_FALSE(LoadSecondaryString(61, text));
  EXPECT_TRUE(text.IsEmpty());
}

TEST(MainViewUtils, FileTestsAndFreeSpace) {
  vektest::TempDir tmp;
  vektest::WriteFile(tmp / "one", "abc");
  const CString one((tmp.path() / "one").wstring().c_str());
  EXPECT_TRUE(FileExists(one));
  EXPECT_EQ(FileSize(one), 3u);
  EXPECT_FALSE(FileExists(CString((tmp.path() / "none").wstring().c_str())));
  // A missing file gives the same size as an empty one, so only FileExists tells them apart.
  EXPECT_EQ(FileSize(CString((tmp.path() / "none").wstring().c_str())), 0u);

  // A memory file system counts as no fixed disk; /dev/shm is tmpfs wherever glibc runs.
  if (std::filesystem::exists("/dev/shm")) {
    EXPECT_EQ(GetFreeDiskMB(L"/dev/shm"), 0u);
  }
  EXPECT_EQ(GetFreeDiskMB(L"/no/such/folder"), 0u);

  SetFreeDiskReader([](const CString&) { return std::uint64_t{49}; });
  EXPECT_EQ(GetFreeDiskMB(one), 49u);
  // The replaced reader would otherwise keep answering 49 in later tests.
  SetFreeDiskReader({});
}

TEST(MainViewUtils, TheCacheBoxOpensOnce) {
  EXPECT_FALSE(CloseCacheDialog());
  EXPECT_TRUE(ShowCacheDialog());
  HWND box = CacheDialogWindow();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(IsWindowVisible(box));
  wchar_t caption[64] = {};
  GetWindowTextW(box, caption, 64);
  EXPECT_STREQ(caption, L"Vek cache");
  // A second request is refused and leaves the first window in place.
  EXPECT_FALSE(ShowCacheDialog());
  EXPECT_EQ(CacheDialogWindow(), box);
  EXPECT_TRUE(CloseCacheDialog());
  EXPECT_FALSE(IsWindow(box));
  EXPECT_FALSE(CloseCacheDialog());
}

TEST(MainViewUtils, SessionIdIsKeptInTwoHalves) {
  // The low half comes first. Its top bit is set, so sign extension while joining the halves would
  // overwrite 0x01234567 with ones.
  SetSessionId(0x89ABCDEFu, 0x01234567u);
  EXPECT_EQ(GetSessionId(), 0x0123456789ABCDEFLL);
  StepTimer timer;
  EXPECT_GE(timer.ElapsedMs(), 0.0);
}

}  // namespace
