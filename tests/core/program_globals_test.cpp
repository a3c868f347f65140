/*
 * Checks the global angle, heading and budget tables and two lookups from name to index, including
 * that they already work before main. A static object copies the values during start-up, and the
 * first test compares those copies once the tests run. The other tests go through the tables and
 * lookups entry by entry; a name that is not found gives the index just past the last entry, 6 for
 * parameter sets and 5 for search parameters.
 */
#include "core/program_globals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// What a static initialiser of another module sees: read while the test program is still
// starting, before main runs.
struct StartupView {
  float twoPi = 0, halfPi = 0, quarterPi = 0, heading3 = 0, heading7 = 0, fourHeading3 = 0, budget14 = 0;
  // Starts at -1 and not 0, because 0 is the index of a real entry.
  std::int32_t groups = -1, search = -1, isAdult = -1;
  bool read = false;

  StartupView() {
    twoPi = TWO_PI;
    halfPi = HALF_PI;
    quarterPi = QUARTER_PI;
    heading3 = EightHeadings[3];
    heading7 = EightHeadings[7];
    fourHeading3 = FourHeadings[3];
    budget14 = TextureBudgets[14];
    groups = FindParameterSetIndex(L"gRoUpS");
    search = FindParameterSetIndex(L"Search12");
    isAdult = FindSearchParameterIndex(L"isadult");
    read = true;
  }
};
const StartupView g_startup;

TEST(ProgramGlobals, ReadBeforeMainTheyHoldTheirValues) {
  ASSERT_TRUE(g_startup.read);
  EXPECT_EQ(g_startup.twoPi, 6.2831855f);
  EXPECT_EQ(g_startup.halfPi, 1.5707964f);
  EXPECT_EQ(g_startup.quarterPi, 0.7853982f);
  EXPECT_EQ(g_startup.heading3, 2.3561945f);
  EXPECT_EQ(g_startup.heading7, 5.4977875f);
  // 270 degrees is entry 3 in steps of 90 and entry 6 in steps of 45.
  EXPECT_EQ(g_startup.fourHeading3, EightHeadings[6]);
  EXPECT_EQ(g_startup.budget14, 8388608.0f);
  EXPECT_EQ(g_startup.groups, 0);
  EXPECT_EQ(g_startup.search, 1);
  EXPECT_EQ(g_startup.isAdult, 4);
}

TEST(ProgramGlobals, AnglesAndHeadings) {
  EXPECT_EQ(TWO_PI, 2.0f * PI_F);
  EXPECT_FLOAT_EQ(HALF_PI, static_cast<float>(M_PI / 2));
  EXPECT_FLOAT_EQ(QUARTER_PI, static_cast<float>(M_PI / 4));
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(EightHeadings[i], static_cast<float>(i * M_PI / 4)) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FourHeadings[i], EightHeadings[2 * i]) << i;
}

TEST(ProgramGlobals, ParameterSetNames) {
  // "Search" is found anywhere in the name but only in this case: "MySearch" and "GroupsSearch"
  // give 1, "search12" gives 6. "Groups" has to be the whole name in whatever case, so "Groupsx"
  // gives 6.
  const struct {
    const wchar_t* name;
    std::int32_t index;
  } cases[] = {
      {L"Groups", 0},      {L"groups", 0},       {L"GROUPS", 0},        {L"Search12", 1},   {L"MySearch", 1},
      {L"Search", 1},      {L"search12", 6},     {L"AvatarEmotes", 2},  {L"imageupload", 3}, {L"General", 4},
      {L"General ", 6},    {L"urllookup", 5},    {L"", 6},              {nullptr, 6},        {L"Groupsx", 6},
      {L"GroupsSearch", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindParameterSetIndex(c.name), c.index) << (c.name ? c.name : L"(null)");
}

TEST(ProgramGlobals, SearchParameterNames) {
  // Only whole names match, ignoring case: "Adult" is not found inside "IsAdult", and a trailing
  // blank spoils "Search ".
  const struct {
    const wchar_t* name;
    std::int32_t index;
  } cases[] = {
      {L"StandardMessage", 0}, {L"standardurl", 1}, {L"SEARCH", 2}, {L"Ignore", 3}, {L"isadult", 4},
      {L"IsAdult", 4},         {L"Adult", 5},       {L"", 5},       {nullptr, 5},   {L"Search ", 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindSearchParameterIndex(c.name), c.index) << (c.name ? c.name : L"(null)");
}

TEST(ProgramGlobals, TextureBudgets) {
  const double megabytes[16] = {1.2, 1.2, 1.2, 2, 2.25, 2.5, 2.75, 3, 3.25, 4, 4.5, 5, 6, 7, 8, 9};
  for (int level = 0; level < 16; ++level)
    EXPECT_FLOAT_EQ(TextureBudgets[level], static_cast<float>(megabytes[level] * 1048576)) << level;
  // 1.2 * 1048576 is 1258291.2; floats of this size lie 0.125 apart, and 1258291.25 is the
  // nearest.
  EXPECT_EQ(TextureBudgets[0], 1258291.25f);
  EXPECT_EQ(TextureBudgets[14], 8388608.0f);
}

}  // namespace
