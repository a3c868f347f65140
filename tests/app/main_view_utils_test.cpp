#include "app/main_view_utils.h"

#include <gtest/gtest.h>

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
  for (int index : {50, 51, 56, 62}) {
    CString text;
    EXPECT_TRUE(LoadStringByIndex(index, text)) << index;
    EXPECT_EQ(text.Left(6), L"Error ") << index;
  }
}

TEST(MainViewUtils, AnIndexWithoutAStringGivesFalseAndAnEmptyText) {
  for (int index : {0, 282, 284, 289, -1, 100000}) {
    CString text = L"left over";
    EXPECT_FALSE(LoadStringByIndex(index, text)) << index;
    EXPECT_TRUE(text.IsEmpty()) << index;
  }
  CString text = L"left over";
  EXPECT_FALSE(LoadStringById(1, text));
  EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
