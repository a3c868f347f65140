// The recent whisper partners: five at most, the least used (then the lowest id) leaving first.
#include <gtest/gtest.h>

#include "city/group_object_map.h"

namespace {

// Each test starts with an empty map and drives it through Add, which both enters a partner and
// counts a repeated use, then reads the records back by id or by position.
class GroupObjectMapTest : public ::testing::Test {
protected:
  CGroupObjectMap partners;
};

TEST_F(GroupObjectMapTest, SixNewPartnersLeaveFiveWithoutTheLowestOtherId) {
  for (int id : {30, 10, 20, 50, 40}) partners.Add(id, L"p");
  // All five have equal use counts, so the lowest id, 10, makes room.
  partners.Add(60, L"sixth");
  EXPECT_EQ(partners.GetCount(), 5u);
  CNamedPtrRecord* record = nullptr;
  EXPECT_FALSE(partners.Get(10, record));
  ASSERT_TRUE(partners.Get(60, record));
  EXPECT_EQ(record->name, CString(L"sixth"));

  // The newcomer with the lowest id of all stays; the least used of the others goes.
  partners.Add(20, L"again");
  partners.Add(30, L"again");
  partners.Add(40, L"again");
  partners.Add(60, L"again");
  // By now 50 alone has a count of 0. The newcomer also has 0 and a lower id, but it is left out
  // of the choice, so 50 goes.
  partners.Add(5, L"lowest");
  EXPECT_EQ(partners.GetCount(), 5u);
  EXPECT_TRUE(partners.Get(5, record));
  EXPECT_FALSE(partners.Get(50, record)) << "50 was the only other partner never used again";
  ASSERT_TRUE(partners.Get(20, record));
  // The first Add leaves the count at 0 and a repeat makes it 1, also replacing the name.
  EXPECT_EQ(record->useCount, 1u);
  EXPECT_EQ(record->name, CString(L"again"));
}

TEST_F(GroupObjectMapTest, UseCountsStopAtTenThousandAndNthWalksById) {
  partners.Add(7, L"seven");
  for (int i = 0; i < 10001; ++i) partners.Add(7, L"seven");
  CNamedPtrRecord* record = nullptr;
  ASSERT_TRUE(partners.Get(7, record));
  // 10001 repeats would give 10001 without the cap.
  EXPECT_EQ(record->useCount, 10000u);

  partners.Add(3, L"three");
  CNamedPtrRecord* nth = nullptr;
  // Positions start at 1 and follow the ids, so 3 comes before 7 although it was added later.
  partners.GetNth(1, nth);
  ASSERT_NE(nth, nullptr);
  EXPECT_EQ(nth->userId, 3);
  partners.GetNth(2, nth);
  ASSERT_NE(nth, nullptr);
  EXPECT_EQ(nth->userId, 7);
  CNamedPtrRecord* kept = nth;
  partners.GetNth(0, nth);
  EXPECT_EQ(nth, kept) << "0 leaves the pointer";
  partners.GetNth(3, nth);
  EXPECT_EQ(nth, nullptr) << "past the count";
}

}  // namespace
