/*
 * Pins the table of event types: names to ids and back, two flags per id, and the counters of
 * queued events. Row HLE_MAX, 193, closes the table; it has a name, flags and a counter, but name
 * lookup and counter reset stop before it. The counters are global state, so the test that uses
 * them resets them first and cleans up after itself.
 */
#include "events/hl_event_types.h"

#include <gtest/gtest.h>

#include <set>

using namespace Vekra;

namespace {

TEST(HLEventTypes, NamesAndLookUp) {
  const std::pair<const wchar_t*, std::int32_t> cases[] = {
      {L"HLE_RequestCity", 10},
      {L"hle_requestcity", HLE_MAX},  // case counts
      {L"HLE_MAX", HLE_MAX},          // the end row lies outside the search
      {L"HLE_EXTMAX", 34},
      {L"PlayQAVideo", 33},
      {L"HLE_Int_PostScreenShot_ResponceTimer", 157},
      {L"HideMainOptionsWnd", 162},
      {L"GroupUIDAvailable", 192},
      {L"", HLE_MAX},
      {nullptr, HLE_MAX},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(FindHLEventIdByName(name), id) << (name ? name : L"(null)");

  EXPECT_EQ(GetHLEventName(193), L"HLE_MAX");
  EXPECT_EQ(GetHLEventName(34), L"HLE_EXTMAX");
  EXPECT_EQ(GetHLEventName(1), L"HLE_ChangeView");
  EXPECT_EQ(GetHLEventName(194), L"");
  EXPECT_EQ(GetHLEventName(-1), L"");

  std::set<CString> seen;
  // Walks ids 0 to 192 and requires distinct names. Loading an event picks its id by name, so a
  // duplicate would make two types collapse into one.
  for (std::int32_t id = 0; id < HLE_MAX; ++id) {
    EXPECT_TRUE(seen.insert(GetHLEventName(id)).second) << id;
    EXPECT_EQ(FindHLEventIdByName(GetHLEventName(id)), id);
  }
}

// The flag ranges at their edges.
TEST(HLEventTypes, Flags) {
  // The two flags are independent: 12 has both, 11 only the first, 3 only the second and 0
  // neither. The ids sit on both sides of each change, such as 100, 101, 102 and 103.
  struct Case {
    std::int32_t id;
    bool passesWhileFollowing;
    bool needsCityView;
  } cases[] = {
      {0, false, false},  {2, false, false}, {3, false, true},   {5, false, false}, {8, false, true},
      {9, false, false},  {10, false, false}, {11, true, false}, {12, true, true},  {13, false, true},
      {17, false, true},  {20, false, true},  {21, true, false}, {24, true, true},  {25, true, true},
      {26, false, true},  {28, false, false}, {29, false, true}, {33, true, true},  {34, false, true},
      {35, true, false},  {36, false, false}, {40, false, true}, {46, false, true}, {47, false, true},
      {48, false, false}, {50, false, false}, {51, true, false}, {56, true, false}, {57, false, false},
      {58, true, false},  {64, true, false},  {100, true, false}, {101, false, false}, {102, false, false},
      {103, true, false}, {192, true, false}, {193, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HLEventPassesWhileFollowing(c.id), c.passesWhileFollowing) << c.id;
    EXPECT_EQ(HLEventNeedsCityView(c.id), c.needsCityView) << c.id;
  }
}

TEST(HLEventTypes, QueuedCounts) {
  // Counts left by earlier tests in the same process would break the zero check below.
  ResetHLEventQueuedCounts();
  for (std::int32_t id = 0; id <= HLE_MAX; ++id) EXPECT_EQ(GetHLEventQueuedCount(id), 0) << id;

  IncHLEventQueuedCount(62);
  IncHLEventQueuedCount(62);
  DecHLEventQueuedCount(62);
  EXPECT_EQ(GetHLEventQueuedCount(62), 1);
  DecHLEventQueuedCount(62);
  // One decrement more than there were increments; a count of -1 would swallow the next increment.
  DecHLEventQueuedCount(62);
  EXPECT_EQ(GetHLEventQueuedCount(62), 0);  // never below zero

  IncHLEventQueuedCount(5);
  IncHLEventQueuedCount(HLE_MAX);
  ResetHLEventQueuedCounts();
  EXPECT_EQ(GetHLEventQueuedCount(5), 0);
  EXPECT_EQ(GetHLEventQueuedCount(HLE_MAX), 1);  // the end row is outside the reset
  // Taken back by hand because the reset does not reach this row; otherwise the 1 would remain for
  // the rest of the process.
  DecHLEventQueuedCount(HLE_MAX);

  IncHLEventQueuedCount(500);  // outside the table: ignored
  EXPECT_EQ(GetHLEventQueuedCount(500), 0);
}

}  // namespace
