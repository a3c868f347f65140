/*
 * Runs the render queue without a device: each call passes null for it, and the entities only
 * write down or count what the queue does to them. The tests of layers share one journal between
 * their entities and compare whole call orders, while the pure list is checked through step counts
 * and the time to the next event. Each test makes its own queue, so ids start again at 1. The
 * journal must outlive the last call on its entities, as they hold a bare pointer to it.
 */
#include "engine/render_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>

namespace {

// An entity that writes what happens to it into a shared journal.
class Probe : public C3DVisibleEntity {
public:
  Probe(std::string name, std::vector<std::string>* journal, float distance = 0.0f)
      : m_name(std::move(name)), m_journal(journal), m_distance(distance) {}

  HRESULT Render(IDirect3DDevice8*) override {
    // Written before the result is chosen, so a failing draw still leaves its line and a test can
    // see where the walk stopped.
    m_journal->push_back("draw " + m_name);
    return m_failRender ? E_FAIL : S_OK;
  }
  HRESULT FrameMove(IDirect3DDevice8*, float) override {
    m_journal->push_back("move " + m_name);
    return S_OK;
  }
  void ResetStateCache() override { m_journal->push_back("reset " + m_name); }
  HRESULT Delete(IDirect3DDevice8*) override {
    m_journal->push_back("delete " + m_name);
    return S_OK;
  }
  HRESULT Invalidate(IDirect3DDevice8*) override {
    m_journal->push_back("invalidate " + m_name);
    return S_OK;
  }
  float GetSortDistance() override { return m_distance; }

  std::string m_name;
  std::vector<std::string>* m_journal;
  float m_distance;
  bool m_failRender = false;
};

// A pure entity with a timer; it may leave the pure list from inside its own step.
class Timer : public C3DVisibleEntity {
public:
  Timer(float remaining, CRenderQueue* queue = nullptr) : m_remaining(remaining), m_queue(queue) {}
  HRESULT PureFrameMove(float* elapsed, float* nextEvent) override {
    ++m_steps;
    m_remaining -= *elapsed;
    // Only a timer with time left may lower the shared minimum, so after the walk it holds the
    // nearest event to come; a timer that is due leaves it alone.
    if (m_remaining > 0.0f && m_remaining < *nextEvent) *nextEvent = m_remaining;
    // The entity is taken off the list while its own method is still running; the pointer held by
    // the test keeps it alive until the return. m_pureId must be filled in after AddPureItem,
    // which hands out the id.
    if (m_queue != nullptr && m_remaining <= 0.0f) m_queue->RemovePureItem(m_pureId);
    return S_OK;
  }
  float m_remaining;
  CRenderQueue* m_queue;
  std::uint32_t m_pureId = 0;
  int m_steps = 0;
};

// Keeps the names behind the five characters of "draw " and drops resets, moves and deletes, so
// that a test can compare the drawing order alone.
std::vector<std::string> QueuedDraws(const std::vector<std::string>& journal) {
  std::vector<std::string> draws;
  for (const auto& line : journal)
    if (line.rfind("draw ", 0) == 0) draws.push_back(line.substr(5));
  return draws;
}

TEST(RenderQueueTest, LayersDrawInKeyOrder) {
  std::vector<std::string> journal;
  CRenderQueue queue;
  const auto seven = boost::make_shared<Probe>("a7", &journal);
  EXPECT_EQ(queue.AddItem(seven, 7), 1u);
  queue.AddItem(boost::make_shared<Probe>("a3", &journal), 3);
  queue.AddItem(boost::make_shared<Probe>("a5", &journal), 5);
  // Ids count within a layer: b3 is the fourth entity added, but the second in layer 3, after a3.
  const std::uint32_t id = queue.AddItem(boost::make_shared<Probe>("b3", &journal), 3);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(queue.GetLayerCount(), 3u) << "the fourth entity joins layer 3";
  EXPECT_EQ(queue.GetItemCount(), 4u);
  EXPECT_EQ(seven->GetQueueId(), 1u);
  EXPECT_EQ(seven->GetQueueKey(), 7u);

  ASSERT_EQ(queue.Render(nullptr), S_OK);
  // A layer is reset once, through its first entity and before its first draw, so b3 has no reset
  // line.
  EXPECT_EQ(journal, (std::vector<std::string>{"reset a3", "draw a3", "draw b3", "reset a5", "draw a5", "reset a7",
                                               "draw a7"}));

  C3DVisibleEntity* found = nullptr;
  EXPECT_TRUE(queue.GetItem(1, 7, &found));
  EXPECT_EQ(found, seven.get());
  // A failed lookup also clears the result, which still pointed to a7 from the call before.
  EXPECT_FALSE(queue.GetItem(9, 7, &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(queue.RemoveItem(9, 3)) << "an absent id changes nothing";
  EXPECT_FALSE(queue.RemoveItem(1, 4));
  EXPECT_EQ(queue.GetItemCount(), 4u);
  EXPECT_TRUE(queue.RemoveItem(1, 7));
  EXPECT_EQ(queue.GetItemCount(), 3u);
  EXPECT_FALSE(queue.SetLayerVisible(42, false));
}

TEST(RenderQueueTest, OrderedLayerDrawsFarFirstAndKeepsTies) {
  std::vector<std::string> journal;
  CRenderQueue queue;
  queue.AddItem(boost::make_shared<Probe>("d10", &journal, 10.0f), 1);
  queue.AddItem(boost::make_shared<Probe>("d30", &journal, 30.0f), 1);
  // Ordering is switched on with two entities already in place, so both these and the later ones
  // must end up sorted.
  queue.SetLayerOrdered(1, true);
  queue.AddItem(boost::make_shared<Probe>("d20", &journal, 20.0f), 1);  // appended to the draw order
  queue.AddItem(boost::make_shared<Probe>("e20", &journal, 20.0f), 1);
  ASSERT_EQ(queue.Render(nullptr), S_OK);
  EXPECT_EQ(QueuedDraws(journal), (std::vector<std::string>{"d30", "d20", "e20", "d10"}));

  journal.clear();
  // Id 3 is d20, the third entity of layer 1; its tie e20 must keep its place between 30 and 10.
  EXPECT_TRUE(queue.RemoveItem(3, 1));
  ASSERT_EQ(queue.Render(nullptr), S_OK);
  EXPECT_EQ(QueuedDraws(journal), (std::vector<std::string>{"d30", "e20", "d10"}));
}

TEST(RenderQueueTest, HiddenLayerStillMovesAndFailuresStopTheWalk) {
  std::vector<std::string> journal;
  CRenderQueue queue;
  queue.AddItem(boost::make_shared<Probe>("h", &journal), 2);
  queue.AddItem(boost::make_shared<Probe>("v", &journal), 1);
  EXPECT_TRUE(queue.SetLayerVisible(2, false));
  EXPECT_TRUE(queue.SetLayerFrameMove(2, true));
  ASSERT_EQ(queue.FrameMove(nullptr, 0.1f), S_OK);
  ASSERT_EQ(queue.Render(nullptr), S_OK);
  // Drawing and stepping have separate switches: h is stepped though hidden, while v writes no
  // move line because stepping was not switched on for layer 1.
  EXPECT_EQ(journal, (std::vector<std::string>{"move h", "reset v", "draw v"}));

  journal.clear();
  const auto failing = boost::make_shared<Probe>("f", &journal);
  failing->m_failRender = true;
  // Key 0 sorts before the other layers, so the failure comes before v has its turn.
  queue.AddItem(failing, 0);
  EXPECT_EQ(queue.Render(nullptr), E_FAIL);
  EXPECT_EQ(QueuedDraws(journal), std::vector<std::string>{"f"}) << "later layers are not drawn that frame";

  journal.clear();
  const std::uint32_t one = 1;
  // A pointer to a key picks one layer, here leaving 0 and 2; the null passed to RemoveLayers
  // below takes them all.
  ASSERT_EQ(queue.DeleteLayers(nullptr, &one), S_OK);
  EXPECT_EQ(journal, std::vector<std::string>{"delete v"});
  EXPECT_EQ(queue.GetLayerCount(), 2u);
  queue.RemoveLayers(nullptr);
  EXPECT_EQ(queue.GetLayerCount(), 0u);
  EXPECT_EQ(queue.GetItemCount(), 0u);
}

TEST(RenderQueueTest, ReleasingOneLayerResetsEveryLayerFirst) {
  std::vector<std::string> journal;
  CRenderQueue queue;
  queue.AddItem(boost::make_shared<Probe>("a", &journal), 1);
  queue.AddItem(boost::make_shared<Probe>("b", &journal), 2);
  queue.AddItem(boost::make_shared<Probe>("c", &journal), 2);
  const std::uint32_t two = 2;
  ASSERT_EQ(queue.ReleaseLayers(nullptr, &two), S_OK);
  // Both entities of layer 2 are invalidated before either is deleted, and layer 1 is reset
  // although it stays in the queue.
  EXPECT_EQ(journal, (std::vector<std::string>{"reset a", "reset b", "invalidate b", "invalidate c", "delete b",
                                               "delete c"}));
  EXPECT_EQ(queue.GetLayerCount(), 1u);
  EXPECT_EQ(queue.GetItemCount(), 1u);
  boost::shared_ptr<C3DVisibleEntity> gone;
  EXPECT_FALSE(queue.GetSharedItem(1, 2, &gone));
  EXPECT_TRUE(queue.GetSharedItem(1, 1, &gone));
}

TEST(RenderQueueTest, PureListAndNextEvent) {
  CRenderQueue queue;
  float seconds = 0.0f;
  EXPECT_FALSE(queue.NextPureEventBefore(1000000.0f, &seconds)) << "no pure entities";
  EXPECT_EQ(seconds, 1000000.0f);
  EXPECT_FALSE(queue.RemovePureItem(1));

  const auto near = boost::make_shared<Timer>(2.6f);
  const auto far = boost::make_shared<Timer>(7.0f);
  queue.AddPureItem(far);
  queue.AddPureItem(near);
  ASSERT_EQ(queue.FrameMove(nullptr, 0.1f), S_OK);
  // After one step the timers have 6.9 and 2.5 s left; the nearest lies within a limit of 3 but
  // not within one of 2.
  EXPECT_TRUE(queue.NextPureEventBefore(3.0f, &seconds));
  EXPECT_NEAR(seconds, 2.5f, 1e-5f);
  EXPECT_FALSE(queue.NextPureEventBefore(2.0f, &seconds));

  // An entity leaves the list during its own step; the walk goes on to the next one.
  const auto leaving = boost::make_shared<Timer>(0.05f, &queue);
  leaving->m_pureId = queue.AddPureItem(leaving);
  const auto after = boost::make_shared<Timer>(9.0f);
  queue.AddPureItem(after);
  ASSERT_EQ(queue.FrameMove(nullptr, 0.1f), S_OK);
  EXPECT_EQ(leaving->m_steps, 1);
  EXPECT_EQ(after->m_steps, 1);
  EXPECT_EQ(queue.GetPureList()->m_items.GetCount(), 3u);
  ASSERT_EQ(queue.FrameMove(nullptr, 0.1f), S_OK);
  EXPECT_EQ(leaving->m_steps, 1);

  // Without the clearing, near would have about 2.2 s left after the fourth step, within the limit
  // of 3, so a false answer shows that no old event time is kept.
  queue.ClearPureList();
  ASSERT_EQ(queue.FrameMove(nullptr, 0.1f), S_OK);
  EXPECT_FALSE(queue.NextPureEventBefore(3.0f, &seconds));
}

}  // namespace
