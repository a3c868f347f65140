/*
 * Checks how CVekIOStorageBox moves its cursor: appended elements come back in order through typed
 * readers, and Rewind starts the reading over. Several tests fill a box through Numbers and read
 * it through NextInt, which also expects the read to succeed. The rest pin what cloning, nested
 * boxes and the plain Read and Write calls do to the contents and the cursor.
 */
#include "events/storage_box.h"

#include <gtest/gtest.h>

using namespace Vekra;

namespace {

std::unique_ptr<CVekIOStorageBox> Numbers(std::initializer_list<std::int32_t> values) {
  auto box = std::make_unique<CVekIOStorageBox>();
  for (std::int32_t v : values) box->AppendInt(v);
  return box;
}

std::int32_t NextInt(CVekIOStorageBox& box) {
  // The -999 survives when ReadInt returns true without writing, as it does for an element of
  // another type, so the caller's comparison then fails.
  std::int32_t out = -999;
  EXPECT_TRUE(box.ReadInt(&out));
  return out;
}

TEST(StorageBox, ScalarReadsConsumeAMismatchedElement) {
  CVekIOStorageBox box;
  box.AppendFloat(2.5f);
  box.AppendInt(4);
  std::int32_t out = 7;
  EXPECT_TRUE(box.ReadInt(&out));
  EXPECT_EQ(out, 7);
  EXPECT_EQ(NextInt(box), 4);
}

TEST(StorageBox, EveryReaderFailsPastTheLastElement) {
  CVekIOStorageBox box;
  std::int32_t i = 0;
  std::int64_t l = 0;
  float f = 0;
  double d = 0;
  CString s;
  std::unique_ptr<CVekIOStorageBox> nested;
  EXPECT_FALSE(box.ReadInt(&i));
  EXPECT_FALSE(box.ReadInt64(&l));
  EXPECT_FALSE(box.ReadFloat(&f));
  EXPECT_FALSE(box.ReadDouble(&d));
  EXPECT_FALSE(box.ReadString(&s));
  EXPECT_FALSE(box.ReadBox(&nested));
}

TEST(StorageBox, EmptyStringsNeverReachABox) {
  CVekIOStorageBox box;
  EXPECT_FALSE(box.AppendString(L""));
  EXPECT_FALSE(box.AppendString(nullptr));
  EXPECT_EQ(box.Count(), 0u);
}

TEST(StorageBox, RewindRestoresTheAppendOrder) {
  auto box = Numbers({1, 2, 3});
  EXPECT_EQ(NextInt(*box), 1);
  EXPECT_EQ(NextInt(*box), 2);
  box->Rewind();
  EXPECT_EQ(NextInt(*box), 1);
  EXPECT_EQ(NextInt(*box), 2);
  EXPECT_EQ(NextInt(*box), 3);
}

TEST(StorageBox, CloneKeepsTheCursorAndIsDeep) {
  auto box = Numbers({1, 2, 3});
  box->AppendBox(Numbers({10}));
  EXPECT_EQ(NextInt(*box), 1);
  EXPECT_EQ(NextInt(*box), 2);

  auto clone = box->Clone();
  EXPECT_EQ(NextInt(*clone), 3);
  clone->Rewind();
  EXPECT_EQ(NextInt(*clone), 1);  // the read elements kept their order behind the cursor
  EXPECT_EQ(NextInt(*clone), 2);

  box->AppendInt(4);
  // Four is the three ints plus the nested box; the int just appended went to the original alone.
  EXPECT_EQ(clone->Count(), 4u);
}

TEST(StorageBox, ReadBoxHandsOutARewoundCopy) {
  auto nested = Numbers({5, 6});
  CVekIOStorageBox box;
  box.AppendBox(std::move(nested));
  box.AppendInt(7);

  std::unique_ptr<CVekIOStorageBox> first;
  ASSERT_TRUE(box.ReadBox(&first));
  EXPECT_EQ(NextInt(*first), 5);
  EXPECT_EQ(NextInt(*first), 6);

  // The first copy was read to its end, yet the second one starts at 5 again, so reading a copy
  // does not move the stored box's cursor.
  box.Rewind();
  std::unique_ptr<CVekIOStorageBox> again;
  ASSERT_TRUE(box.ReadBox(&again));
  EXPECT_EQ(NextInt(*again), 5);

  std::unique_ptr<CVekIOStorageBox> notABox;
  EXPECT_FALSE(box.ReadBox(&notABox));  // consumes the INT 7
  EXPECT_EQ(notABox, nullptr);
  EXPECT_TRUE(box.AtEnd());
  EXPECT_FALSE(box.AppendBox(nullptr));
}

TEST(StorageBox, PlainBoxReadEmptiesAndWriteRewinds) {
  auto box = Numbers({1, 2});
  // Moves the cursor off the start, so that reading 1 again after Write proves the rewind.
  NextInt(*box);
  EXPECT_TRUE(box->Write());
  EXPECT_EQ(NextInt(*box), 1);
  EXPECT_TRUE(box->Read());
  EXPECT_EQ(box->Count(), 0u);
}

}  // namespace
