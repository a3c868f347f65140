/*
 * Checks a pool that lends numeric ids through shared pointers. An id returns to the end of the
 * free list when its last pointer goes, and an empty pool answers with id 0.
 */
#include "core/reuse_id.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Held = std::vector<boost::shared_ptr<CReuseID>>;

std::vector<std::uint32_t> Ids(const Held& held) {
  std::vector<std::uint32_t> ids;
  for (const auto& h : held) ids.push_back(h->GetID());
  return ids;
}

TEST(ReuseId, MenuCommandPoolHandsOutInOrderUntilEmpty) {
  CReuseIDManager pool(54020, 10980);
  Held held;
  for (int i = 0; i < 10980; ++i) held.push_back(pool.AcquireID());
  for (std::uint32_t i = 0; i < 10980; ++i) ASSERT_EQ(held[i]->GetID(), 54020 + i);
  EXPECT_EQ(held.back()->GetID(), 64999u);
  EXPECT_EQ(pool.AcquireID()->GetID(), 0u);  // exhausted: no id

  CReuseIDManager none(1, 0);
  EXPECT_EQ(none.AcquireID()->GetID(), 0u);
}

TEST(ReuseId, ReturnedIdsComeBackInReturnOrder) {
  CReuseIDManager pool(1, 5);
  Held held;
  for (int i = 0; i < 5; ++i) held.push_back(pool.AcquireID());
  EXPECT_EQ(Ids(held), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  held[4].reset();  // 5
  held[2].reset();  // 3
  // The list is 5, 3. Each temporary dies at the end of its statement and returns its id: taking 5
  // leaves 3, 5, then taking 3 leaves 5, 3, so 5 comes next.
  EXPECT_EQ(pool.AcquireID()->GetID(), 5u);  // and back again at the end of the list
  EXPECT_EQ(pool.AcquireID()->GetID(), 3u);
  EXPECT_EQ(pool.AcquireID()->GetID(), 5u);
}

TEST(ReuseId, NoIdGoesBackLikeAnyOther) {
  CReuseIDManager pool(7, 1);
  auto seven = pool.AcquireID();
  auto none = pool.AcquireID();
  EXPECT_EQ(none->GetID(), 0u);
  none.reset();  // 0 joins the free list
  seven.reset();
  // The list is 0, 7, so 0 comes out although 7 is free; a 0 alone does not prove the pool empty.
  EXPECT_EQ(pool.AcquireID()->GetID(), 0u);
  EXPECT_EQ(pool.AcquireID()->GetID(), 7u);
}

TEST(ReuseId, IdOutlivingItsPoolIsDropped) {
  auto pool = std::make_unique<CReuseIDManager>(1, 2);
  auto id = pool->AcquireID();
  pool.reset();
  EXPECT_EQ(id->GetID(), 1u);
  id.reset();  // nothing to give it back to; must not touch the dead pool
}

}  // namespace
