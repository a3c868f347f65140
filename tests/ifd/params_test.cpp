/*
 * Exercises how the parameter types copy, search and edit their contents. Text and number fields
 * travel with flags that tell whether they were given, and the checks pin down what copying does
 * to those flags, which sub-parameter a search by name picks, and how a link finds and removes
 * whole parameters. The values are built in memory by Sub and the setters, so no document has to
 * be read first.
 */
#include "ifd/params.h"

#include <gtest/gtest.h>

#include "ifd/items.h"

namespace {

// The fields are assigned directly, which leaves the flags alone, so both are raised by hand.
// Without ValueSet the name searches below would pass over the entry.
IFD::CSubParam Sub(const wchar_t* value, const wchar_t* string) {
  IFD::CSubParam sub;
  sub.Value = value;
  sub.ValueSet = true;
  sub.String = string;
  sub.StringSet = true;
  return sub;
}

}  // namespace

TEST(ParamsTest, CopiesMarkEveryFieldGiven) {
  IFD::Param only;
  only.SetValue(L"player_id");
  ASSERT_TRUE(only.ValueSet);
  EXPECT_FALSE(only.StringSet || only.ImageIdSet || only.TextIdSet || only.ActionIdSet);

  IFD::CParamData target;
  target.Assign(only);
  // The source had just Value given, yet the copy has all five flags up. After a copy a flag no
  // longer tells what was given; the fields that were missing arrive as 0 or empty text.
  EXPECT_TRUE(target.ValueSet && target.StringSet && target.ImageIdSet && target.TextIdSet && target.ActionIdSet);
  EXPECT_EQ(target.Value, L"player_id");
  EXPECT_EQ(target.ImageId, 0);
  EXPECT_TRUE(target.String.empty());

  // Building a sub-parameter from a parameter raises the flags in the same way as Assign.
  const IFD::CSubParam copied(only);
  EXPECT_TRUE(copied.StringSet && copied.ActionIdSet);

  // A null text changes nothing.
  only.SetValue(nullptr);
  only.SetString(nullptr);
  EXPECT_EQ(only.Value, L"player_id");
  EXPECT_FALSE(only.StringSet);
}

TEST(ParamsTest, SubParameterLookupsTakeTheFirstGivenExactName) {
  IFD::Param param;
  param.SubParams.push_back(Sub(L"text", L"hidden"));
  param.SubParams.push_back(Sub(L"text", L"first"));
  param.SubParams.push_back(Sub(L"text", L"second"));
  // Never found by name. Cleared last: every stored copy, a vector's included, has it set.
  param.SubParams[0].ValueSet = false;

  IFD::CParamData out;
  // Entry 0 has the right name but its flag is down, so it is skipped; of the two left, the one at
  // index 1 wins because it comes earlier.
  ASSERT_TRUE(param.FindSubParam(L"text", out));
  EXPECT_EQ(out.String, L"first");
  // The comparison is exact, case included, and an empty or null name finds nothing.
  EXPECT_FALSE(param.FindSubParam(L"Text", out));
  EXPECT_FALSE(param.FindSubParam(L"", out));
  EXPECT_FALSE(param.FindSubParam(nullptr, out));

  // Replaces in place the entry a lookup would have found, index 1, so the count stays 3 and the
  // later namesake keeps its text.
  param.SetSubParam(L"text", Sub(L"text", L"replaced"));
  ASSERT_EQ(param.SubParams.size(), 3u);
  EXPECT_EQ(param.SubParams[1].String, L"replaced");
  EXPECT_EQ(param.SubParams[2].String, L"second");
  // With no entry of that name the sub-parameter is appended, making 4. A null name matches
  // nothing and is appended too, making 5.
  param.SetSubParam(L"image", Sub(L"image", L"7"));
  param.SetSubParam(nullptr, Sub(L"x", L"y"));
  EXPECT_EQ(param.SubParams.size(), 5u);
}

TEST(ParamsTest, AssignWithSubParamsAppendsAndAssignmentReplaces) {
  IFD::Param source;
  source.SetValue(L"list");
  source.SubParams.push_back(Sub(L"text", L"a"));
  source.SubParams.push_back(Sub(L"image", L"b"));

  IFD::Param target;
  target.AssignWithSubParams(source);
  // The second call adds behind the first: 2 + 2 = 4, and index 2 is again the first entry of the
  // source.
  target.AssignWithSubParams(source);
  ASSERT_EQ(target.SubParams.size(), 4u);
  EXPECT_EQ(target.SubParams[2].Value, L"text");

  target.GetSecondComment().SetComment(L"old");
  IFD::Param empty;
  empty.SetValue(L"plain");
  // Plain assignment clears what the target held, the four sub-parameters and the second comment
  // included, rather than merging.
  target = empty;
  EXPECT_TRUE(target.SubParams.empty());
  EXPECT_EQ(target.Value, L"plain");
  EXPECT_TRUE(target.GetSecondComment().GetComment().empty());
}

TEST(ParamsTest, LinkParameterLookupsAndRemovals) {
  IFD::CLink link;
  IFD::Param close;
  close.SetValue(L"close");
  link.AddParam(close);
  IFD::Param list;
  list.SetValue(L"list");
  list.SubParams.push_back(Sub(L"row", L"1"));
  link.AddParam(list);
  IFD::Param list2;
  list2.SetValue(L"list2");
  list2.SubParams.push_back(Sub(L"row", L"2"));
  link.AddParam(list2);

  IFD::Param out;
  EXPECT_FALSE(link.FindParam(L"Close", out));  // case matters for parameter names
  ASSERT_TRUE(link.FindParam(L"close", out));
  // Both list parameters carry a "row"; the one added earlier is returned.
  EXPECT_TRUE(link.FindParamBySubParamName(L"row", out));
  EXPECT_EQ(out.Value, L"list");
  EXPECT_FALSE(link.GetParam(3, out));
  // Lands in "close", which explains the single sub-parameter found there at the end. Index 9 is
  // past the three parameters and is refused.
  EXPECT_TRUE(link.AddSubParam(0, Sub(L"extra", L"")));
  EXPECT_FALSE(link.AddSubParam(9, Sub(L"extra", L"")));

  // A null value is no wildcard: nothing is removed, just as with a value that no "row" has.
  EXPECT_FALSE(link.RemoveParamBySubParam(L"row", nullptr));
  EXPECT_FALSE(link.RemoveParamBySubParam(L"row", L"3"));
  // The value selects the later parameter although an earlier one has the same sub-parameter name.
  // The removal by name then takes the remaining one, leaving "close".
  EXPECT_TRUE(link.RemoveParamBySubParam(L"row", L"2"));
  EXPECT_TRUE(link.RemoveParamBySubParamName(L"row"));
  ASSERT_EQ(link.GetParamCount(), 1u);
  EXPECT_TRUE(link.GetParam(0, out));
  EXPECT_EQ(out.Value, L"close");
  EXPECT_EQ(out.SubParams.size(), 1u);
  EXPECT_FALSE(link.RemoveParamAt(1));
}
