/*
 * Checks how the parameter sets turn text into numbers and how they answer reads: by id for the
 * general and image upload sets, by row of a supplied table for the groups set, and by key for the
 * URL lookup set. Numeric items are read both as integer and as text, since a change must reach
 * the two forms together. The groups tests depend on a static row table that their fixture
 * installs and withdraws, and on SetDefaults, without which the rows have no values.
 */
#include "net/universe_params.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/text_utils.h"
#include "platform/text/convert.h"

namespace {

using namespace Vekra;

// Reading stops at the first character that cannot belong to a decimal number, so "  -12abc" gives
// -12 and "0x10" gives 0. Values out of range stick at the limit: 99999999999 reads as INT_MAX
// instead of wrapping round.
TEST(ReadParamNumber, ReadsAsTheCLibraryDoes) {
  const struct {
    const wchar_t* text;
    std::int32_t number;
  } cases[] = {
      {L"7", 7},          {L"x7", 0},          {L"  -12abc", -12}, {L"+5", 5},         {L"", 0},
      {L"\t42", 42},      {L"99999999999", INT_MAX}, {L"-99999999999", INT_MIN},    {L"0x10", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadParamNumber(c.text), c.number) << plat::WideToUtf8(c.text);
  EXPECT_EQ(ReadParamNumber(nullptr), 0);
}

TEST(GeneralUniParams, DefaultsUnderTheirIds) {
  CGeneralUniParams params;
  const struct {
    std::uint32_t id;
    std::int32_t number;
  } numbers[] = {
      {GUP_Demo_InactivityTime, 3}, {GUP_Demo_SessionsNum, 3},      {GUP_HistoryMenu_MaxCities, 15},
      {GUP_HistoryMenu_MaxWalls, 15}, {GUP_URLCmdMessageDisplayTime, 5000}, {GUP_VideoBufferMinSecs, 5},
      {GUP_VideoBufferMaxSecs, 40}, {GUP_VideoBufferMultiple, 2},
  };
  for (const auto& n : numbers) {
    EXPECT_EQ(params.GetIntParam(n.id), n.number) << n.id;
    // A numeric item also has a text form, its plain decimal digits, so 5000 must come back as
    // "5000".
    EXPECT_EQ(params.GetStringParam(n.id), CString(std::to_wstring(n.number))) << n.id;
  }
  EXPECT_EQ(params.GetStringParam(GUP_EmailPassAttribsFormat), L";email=%s;pass=%s");
  // Only the tails of the addresses are compared, which keeps the host out of the test.
  EXPECT_TRUE(params.GetStringParam(GUP_ChangePasswordUrl).str().ends_with(L"?do=change_password;"));
  EXPECT_TRUE(params.GetStringParam(GUP_Gohome).str().ends_with(L"/%s/.vkx?email=%s;pass=%s"));
  EXPECT_TRUE(params.GetStringParam(GUP_DefaultLookupUrl).str().ends_with(L"/utility/missingurl.html"));
  // A text item reads as number 0; no item past the table.
  EXPECT_EQ(params.GetIntParam(GUP_Gohome), 0);
  EXPECT_EQ(params.GetIntParam(14), 0);
  EXPECT_EQ(params.GetStringParam(14), L"");
  EXPECT_EQ(params.GetStringParam(0), L"");

  // The login page pattern matches the rooms host's autologin pages and nothing else.
  const CString pattern = params.GetStringParam(GUP_AutoLoginMatch);
  const CString changePassword = params.GetStringParam(GUP_ChangePasswordUrl);
  // Everything before "/?" is taken as scheme and host, so the pattern is tried on the host the
  // set itself uses. Should the address lose its "/?", substr would keep all of it and the
  // positive match below would no longer test a page of that host.
  const std::wstring host = changePassword.str().substr(0, changePassword.str().find(L"/?"));
  EXPECT_TRUE(RegexMatch(host + L"/rooms/page?autologin=1", pattern.str()));
  EXPECT_FALSE(RegexMatch(host + L"/rooms/page?login=1", pattern.str()));
  EXPECT_FALSE(RegexMatch(L"http://elsewhere.example/page?autologin=1", pattern.str()));
}

TEST(ImageUploadUniParams, Defaults) {
  CImageUploadUniParams params;
  EXPECT_EQ(params.GetIntParam(IUP_ScreenshotQuality), 80);
  EXPECT_EQ(params.GetStringParam(IUP_ScreenshotFormat), L"jpg");
  EXPECT_EQ(params.GetIntParam(IUP_AvatarQuality), 80);
  EXPECT_EQ(params.GetStringParam(IUP_AvatarFormat), L"jpg");
  EXPECT_EQ(params.GetIntParam(IUP_UploadTimeout), 30);
  EXPECT_TRUE(params.GetStringParam(IUP_UploadURL).str().ends_with(L"/utility/missingurl.html"));
}

TEST(UniverseParams, SetParamByNameChangesOnlyBuiltInItems) {
  const struct {
    const wchar_t* name;
    const wchar_t* value;
    std::int32_t number;  // of Demo_SessionsNum afterwards
    const wchar_t* text;
  } cases[] = {
      {L"Demo_SessionsNum", L"7", 7, L"7"},
      {L"Demo_SessionsNum", L"x7", 0, L"x7"},
      {L"Demo_SessionsNum", L" 12 days", 12, L" 12 days"},
      {L"demo_sessionsnum", L"7", 3, L"3"},  // names compare exactly
      {L"NoSuchParam", L"7", 3, L"3"},
      {L"", L"7", 3, L"3"},
      {nullptr, L"7", 3, L"3"},
      {L"Demo_SessionsNum", nullptr, 3, L"3"},
  };
  for (const auto& c : cases) {
    CGeneralUniParams params;
    // A known name replaces text and number together, even when the text holds no number: "x7"
    // leaves 0, not the default 3. A null value or an unknown name leaves both forms at 3. The set
    // is new for each case, so no case sees the change of another.
    params.SetParamByName(c.name, c.value);
    const std::string label = c.name ? plat::WideToUtf8(c.name) : "(null)";
    EXPECT_EQ(params.GetIntParam(GUP_Demo_SessionsNum), c.number) << label;
    EXPECT_EQ(params.GetStringParam(GUP_Demo_SessionsNum), c.text) << label;
    // A neighbouring item must keep its default, which shows that the value went to the named item
    // alone.
    EXPECT_EQ(params.GetIntParam(GUP_Demo_InactivityTime), 3) << label;
  }
  // A text item takes the value as it is and stays a text.
  CGeneralUniParams params;
  params.SetParamByName(L"Gohome", L"42");
  EXPECT_EQ(params.GetStringParam(GUP_Gohome), L"42");
  EXPECT_EQ(params.GetIntParam(GUP_Gohome), 0);
}

// A stand-in for the group subsystem's table.
const CGroupsParamRow kRows[] = {
    {L"ServerAddress", false, L"Groups.Vek.Example"},
    {L"ServerPort", true, L"8192"},
    {L"RandomName", false, L"random"},
};

// The table is set by a static call and so applies to every CGroupsParams. TearDown withdraws it
// so that no later test starts with these rows.
class GroupsParams : public testing::Test {
protected:
  void SetUp() override { CGroupsParams::SetParamTable(kRows, 3); }
  void TearDown() override { CGroupsParams::SetParamTable(nullptr, 0); }
};

TEST_F(GroupsParams, DefaultsReplaceAndNamesAdd) {
  CGroupsParams params;
  // Installing the table does not fill a set; until SetDefaults runs, its rows read as empty and
  // 0.
  EXPECT_EQ(params.GetStringParam(0), L"");
  EXPECT_EQ(params.GetIntParam(1), 0);
  params.SetParam(L"ServerPort", L"99");
  params.SetParam(L"Unlisted", L"1");
  // SetDefaults overwrites the "99" set above with the table's 8192, so values meant to override
  // the defaults have to be set after it.
  params.SetDefaults();
  EXPECT_EQ(params.GetIntParam(1), 8192);
  EXPECT_EQ(params.GetStringParam(1), L"8192");
  EXPECT_EQ(params.GetStringParam(2), L"random");

  params.SetParam(L"ServerPort", L"9000x");
  EXPECT_EQ(params.GetIntParam(1), 9000);
  params.SetParam(L"ServerPort", L"port");
  EXPECT_EQ(params.GetIntParam(1), 0);
  // A null value and a null or empty name are all ignored, which is why the row still holds "port"
  // from the last accepted call.
  params.SetParam(L"ServerPort", nullptr);
  params.SetParam(nullptr, L"1");
  params.SetParam(L"", L"1");
  EXPECT_EQ(params.GetStringParam(1), L"port");
  // Text rows and rows past the table read as 0 or empty.
  EXPECT_EQ(params.GetIntParam(0), 0);
  // With three rows, 3 is the first index past the end and -1 lies before the start; neither may
  // read outside the table.
  EXPECT_EQ(params.GetIntParam(3), 0);
  EXPECT_EQ(params.GetIntParam(-1), 0);
  EXPECT_EQ(params.GetStringParam(3), L"");
}

TEST_F(GroupsParams, WithoutATableEveryRowIsAbsent) {
  CGroupsParams::SetParamTable(nullptr, 0);
  CGroupsParams params;
  params.SetDefaults();
  // The name alone is not enough: without a table no row leads to this address, so the URL check
  // has nothing to compare with.
  params.SetParam(L"ServerAddress", L"groups.vek.example");
  EXPECT_EQ(params.GetStringParam(0), L"");
  EXPECT_FALSE(params.IsServerUrl(L"http://groups.vek.example/"));
}

// The check skips a leading blank, ignores case, takes http and https with slashes or backslashes,
// and looks for the address in the host part only. That is why the address in a path or query does
// not count.
TEST_F(GroupsParams, IsServerUrl) {
  CGroupsParams params;
  params.SetDefaults();  // "Groups.Vek.Example", capitals and all
  const struct {
    const wchar_t* url;
    bool server;
  } cases[] = {
      {L" HTTP://groups.vek.example/path/page.html", true},
      {L"https://GROUPS.VEK.EXAMPLE:8192/x", true},
      {L"http:\\groups.vek.example\\x", true},
      {L"https:\\\\groups.vek.example", true},
      {L"http://eu.groups.vek.example", true},  // containment, as the check has always been
      {L"ftp://groups.vek.example/", false},
      {L"groups.vek.example", false},
      {L"mailto:groups.vek.example", false},
      {L"http://other.example/groups.vek.example", false},
      {L"http://other.example/?u=http://groups.vek.example", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(params.IsServerUrl(c.url), c.server) << plat::WideToUtf8(c.url);
  EXPECT_FALSE(params.IsServerUrl(nullptr));

  // A blank address must match nothing.
  params.SetParam(L"ServerAddress", L" ");
  EXPECT_FALSE(params.IsServerUrl(L"http://groups.vek.example/"));
  // The "x" gives the empty value something to replace. Were the empty value ignored, "x" would
  // remain, be found in "example", and the check below would return true.
  params.SetParam(L"ServerAddress", L"x");
  params.SetParam(L"ServerAddress", L"");  // an empty value is still a value for the group set
  EXPECT_FALSE(params.IsServerUrl(L"http://groups.vek.example/"));
}

TEST(UrlLookupUniParams, KeysCompareExactly) {
  CUrlLookupUniParams lookup;
  CString out = L"untouched";
  EXPECT_FALSE(lookup.Lookup(L"help", out));
  lookup.SetParam(L"help", L"http://help.example/1");
  // A second value for the same key replaces the first, so the lookup at the end finds address 2.
  lookup.SetParam(L"help", L"http://help.example/2");
  lookup.SetParam(L"", L"http://empty.example/");
  lookup.SetParam(nullptr, L"http://null.example/");
  EXPECT_FALSE(lookup.Lookup(L"Help", out));
  EXPECT_FALSE(lookup.Lookup(L"", out));
  EXPECT_FALSE(lookup.Lookup(nullptr, out));
  // Failed lookups leave the caller's string as it was.
  EXPECT_EQ(out, L"untouched");
  ASSERT_TRUE(lookup.Lookup(L"help", out));
  EXPECT_EQ(out, L"http://help.example/2");
}

}  // namespace
