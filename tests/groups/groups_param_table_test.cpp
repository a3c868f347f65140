/*
 * Checks the group parameter table in two ways: each row's name, kind and default value, and how
 * values set by name read back by row index. The fixture registers the table, then loads the
 * defaults into a fresh params object, and each test reads through that object. Registration is
 * static state of CGroupsParams, so teardown clears it again.
 */
#include "groups/groups_param_table.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>

#include "platform/text/convert.h"

namespace {

using namespace Vekra;

class GroupsParamTable : public testing::Test {
protected:
  void SetUp() override {
    // Registration comes first so that SetDefaults has rows to take its values from.
    RegisterGroupsParamTable();
    params.SetDefaults();
  }
  void TearDown() override { CGroupsParams::SetParamTable(nullptr, 0); }

  CGroupsParams params;
};

TEST_F(GroupsParamTable, TwentySevenRowsInTheirPlaces) {
  std::set<std::wstring> names;
  // The set folds duplicates, so a name used by two rows would lower the count below 27.
  for (const CGroupsParamRow& row : CGroupsParamTable) names.insert(row.name);
  EXPECT_EQ(names.size(), 27u);

  const struct {
    int row;
    const wchar_t* name;
    std::int32_t number;  // -1: a text row
  } rows[] = {
      {GP_ServerAddress, L"ServerAddress", -1},
      {GP_ServerPort, L"ServerPort", 8192},
      {GP_CreateConnectAttempts, L"CreateConnectAttempts", 5},
      {GP_CreateReplyTimeout, L"CreateReplyTimeout", 30000},
      {GP_JoinReplyTimeout, L"JoinReplyTimeout", 30000},
      {GP_ConnectTimeout, L"ConnectTimeout", 30000},
      {GP_IdleWarning, L"IdleWarning", 30000},
      {GP_IdleRenouceLeadership, L"IdleRenouceLeadership", 60000},
      {GP_UserPositionInterval, L"UserPositionInterval", 250},
      {GP_MousePositionInterval, L"MousePositionInterval", 250},
      {GP_StatusInterval, L"StatusInterval", 3000},
      {GP_WriteCongestionDetect, L"WriteCongestionDetect", 500},
      {GP_LeaderNotRespondingTime, L"LeaderNotRespondingTime", 20000},
      {GP_LeaderOutOfFocusTime, L"LeaderOutOfFocusTime", 5000},
      {GP_CongestedMovementDelay, L"CongestedMovementDelay", 500},
      {GP_ChatMsgMaxLength, L"ChatMsgMaxLength", 100},
      {GP_Avatar_FadeInDistance, L"Avatar_FadeInDistance", 40},
      {GP_Avatar_FadeOutDistance, L"Avatar_FadeOutDistance", 20},
      {GP_Avatar_EmoteRangeRadius, L"Avatar_EmoteRangeRadius", 200},
      {GP_Avatar_FullFadeMsTime, L"Avatar_FullFadeMsTime", 500},
      {GP_ListedGroupsUrl, L"ListedGroupsUrl", -1},
      {GP_JoinRandomUrl, L"JoinRandomUrl", -1},
      {GP_TimeMSAutoResetLocation, L"TimeMSAutoResetLocation", 400},
      {GP_RandomAddress, L"RandomAddress", -1},
      {GP_RandomPort, L"RandomPort", 8192},
      {GP_RandomGroupId, L"RandomGroupId", 0},
      {GP_RandomName, L"RandomName", -1},
  };
  // Guards the expected list itself: an entry dropped here would otherwise leave its table row
  // unchecked.
  ASSERT_EQ(std::size(rows), 27u);
  for (const auto& r : rows) {
    const std::string label = plat::WideToUtf8(r.name);
    EXPECT_STREQ(CGroupsParamTable[r.row].name, r.name) << label;
    // Zero counts as a number, so RandomGroupId with default 0 is a number row; only -1 marks
    // text.
    EXPECT_EQ(CGroupsParamTable[r.row].isNumber, r.number >= 0) << label;
    // A text row reads as 0 whatever it holds.
    EXPECT_EQ(params.GetIntParam(r.row), r.number >= 0 ? r.number : 0) << label;
    // A number row also reads as plain decimal text, for example 8192 as "8192".
    if (r.number >= 0) {
      EXPECT_EQ(params.GetStringParam(r.row), CString(std::to_wstring(r.number))) << label;
    }
  }

  EXPECT_TRUE(params.GetStringParam(GP_ListedGroupsUrl).str().ends_with(L"/listing.html"));
  EXPECT_TRUE(params.GetStringParam(GP_JoinRandomUrl).str().ends_with(L"/random"));
  EXPECT_EQ(params.GetStringParam(GP_RandomName), L"random");
  EXPECT_FALSE(params.GetStringParam(GP_ServerAddress).IsEmpty());
  // The address row holds four dotted numbers.
  unsigned a = 256, b = 256, c = 256, d = 256;
  // The variables start at 256, out of range for an address part, so one that swscanf leaves
  // unfilled also fails the range check below.
  EXPECT_EQ(std::swscanf(params.GetStringParam(GP_RandomAddress).GetString(), L"%u.%u.%u.%u", &a, &b, &c, &d), 4);
  EXPECT_TRUE(a < 256 && b < 256 && c < 256 && d < 256);
}

TEST_F(GroupsParamTable, UniverseValuesReadByRow) {
  const struct {
    const wchar_t* value;
    std::int32_t number;
  } cases[] = {{L"1500", 1500}, {L"12abc", 12}, {L"abc", 0}, {L"250ms", 250}, {L"  -3", -3}};
  // The number is the leading integer of the text, after optional spaces and sign: "250ms" gives
  // 250, "abc" gives 0. The text itself is kept unchanged.
  for (const auto& c : cases) {
    params.SetParam(L"StatusInterval", c.value);
    EXPECT_EQ(params.GetIntParam(GP_StatusInterval), c.number) << plat::WideToUtf8(c.value);
    EXPECT_EQ(params.GetStringParam(GP_StatusInterval), c.value);
  }
  // The row's kind decides, not its content: even an all-digit value in a text row reads as 0.
  params.SetParam(L"ServerAddress", L"12345");
  EXPECT_EQ(params.GetIntParam(GP_ServerAddress), 0);
  // The group server's URLs are recognised by the default address.
  params.SetDefaults();
  // The capital scheme checks that the match ignores its case.
  EXPECT_TRUE(params.IsServerUrl((L"HTTP://" + params.GetStringParam(GP_ServerAddress) + L"/join").GetString()));
}

}  // namespace
