// Running actions, the action manager and on-load events, driven through the world's pure-list
// update with chosen frame times. Plays are counted on an image: each counted play adds 1 to its x.
#include "if3d/action_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "engine/material.h"
#include "if3d/default_dialog.h"
#include "if3d/image_manager.h"
#include "if3d/manager.h"
#include "if3d/onload_events.h"
#include "if3d/text_manager.h"
#include "if3d/texture_manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/timed_items.h"

namespace {

using IF3D::CActionManager;

// Interface and image numbers shared by the helpers; the definitions built by NewDefinition hold
// this one image until a test adds another.
constexpr unsigned kInterface = 5;
constexpr unsigned kImage = 1;

// ---- building definitions ----

std::unique_ptr<IFD::CItem> Sub(unsigned target, IFD::SubActionType type, unsigned image = 0) {
  auto sub = std::make_unique<IFD::CSubAction>();
  sub->ActionId = target;
  sub->Type = type;
  sub->ActionImage = image;
  return sub;
}

std::unique_ptr<IFD::CEffect> Effect(IFD::EffectOperation operation, float x) {
  auto effect = std::make_unique<IFD::CEffect>();
  effect->Operation = operation;
  effect->Position.X = x;
  // X alone is marked as set, so the effect is given one coordinate and the image's x is enough to
  // read the result.
  effect->Position.XSet = true;
  return effect;
}

std::unique_ptr<IFD::CItem> Change(unsigned image = kImage) {
  auto change = std::make_unique<IFD::CImageChange>();
  change->Id = image;
  return change;
}

// One counted play: the image's x goes up by `by`.
std::unique_ptr<IFD::CItem> Count(float by = 1, std::unique_ptr<IFD::CItem> inner = Change()) {
  // The inner change picks the image and the effect says how far it moves. Lists that use
  // different steps, such as 1, 10, 100 and 1000, can be told apart from the digits of a single x.
  auto visual = std::make_unique<IFD::CVisualChange>();
  visual->AddEffect(Effect(IFD::EffectAdd, by));
  visual->AddItem(std::move(inner));
  return visual;
}

std::unique_ptr<IFD::CFrame> MakeFrame(unsigned timeMS, unsigned count, bool loop) {
  auto frame = std::make_unique<IFD::CFrame>();
  frame->TimeMS = timeMS;
  frame->Count = count;
  frame->Loop = loop ? 1 : 0;
  return frame;
}

// Braces would not do here: an initializer list copies its elements and unique_ptr cannot be
// copied. The fold moves the arguments in one by one, from left to right, so the list plays in the
// order written.
template <class... Items>
std::vector<std::unique_ptr<IFD::CItem>> List(Items... items) {
  std::vector<std::unique_ptr<IFD::CItem>> list;
  (list.push_back(std::move(items)), ...);
  return list;
}

// Tells its owner when a started action reached its point.
class Listener : public IF3D::CActionCreator {
public:
  // Keeps the kinds in the order they arrive, so a test can check both that it was told and how
  // often.
  void Notify(float*, std::uint32_t kind) override { kinds.push_back(kind); }
  std::vector<std::uint32_t> kinds;
};

// A test first fills m_definition through AddAction, then Build turns it into action templates and
// a movable image, Start runs a copy of a template, and Frame lets time pass. Actions added after
// Build stay unknown to the manager until UpdateActions or CreateActions reads the definition
// again.
class ActionTest : public testing::Test {
protected:
  void SetUp() override {
    m_dialog = boost::make_shared<IF3D::CDefaultDialog>();
    m_dialog->Create(nullptr, 3000, RECT{0, 0, 100, 100}, RECT{0, 0, 0, 0}, 0, 0, 0, 0);
    m_definition = NewDefinition(kInterface);
  }
  void TearDown() override {
    // The managers go first and the dialog last, because the images were created on that dialog.
    // The pure list is emptied in between so that a later test's frames do not reach actions of
    // this one.
    IF3D::CManager::DestroyInstance();
    IF3D::COnLoadEventManager::DestroyInstance();
    CActionManager::DestroyInstance();
    IF3D::CImageManager::DestroyInstance();
    IF3D::CTextManager::DestroyInstance();
    C3DWorld::GetInstance()->GetRenderQueue().ClearPureList();
    m_dialog->Destroy();
  }

  static std::unique_ptr<IFD::CInterfaceMgr> NewDefinition(unsigned id) {
    auto d = std::make_unique<IFD::CInterfaceMgr>(id, IFD::IFGeneric);
    auto image = std::make_unique<IFD::CImage>();
    image->Id = kImage;
    d->AddImage(std::move(image));
    return d;
  }

  // Without `into` the action goes to the fixture's own definition. The item lists are taken by
  // value and their items moved out, so the definition ends up owning them.
  void AddAction(unsigned id, std::vector<std::unique_ptr<IFD::CItem>> start,
                 std::vector<std::unique_ptr<IFD::CItem>> stop = {}, IFD::CInterfaceMgr* into = nullptr) {
    auto action = std::make_unique<IFD::CAction>();
    action->Id = id;
    for (auto& item : start) action->AddStartItem(std::move(item));
    for (auto& item : stop) action->AddStopItem(std::move(item));
    (into ? into : m_definition.get())->AddAction(std::move(action));
  }
  // Gives up ownership through release; FrameOf, its caller, puts the pointer straight back into a
  // unique_ptr of the base item type.
  static IFD::CFrame* AsFrame(std::unique_ptr<IFD::CFrame> frame, std::vector<std::unique_ptr<IFD::CItem>> items) {
    for (auto& item : items) frame->AddItem(std::move(item));
    return frame.release();
  }
  // Runs until stopped; its item changes an image that does not exist.
  static std::unique_ptr<IFD::CItem> LoopFrame() { return FrameOf(0, 1, true, List(Change(99))); }
  // With no items the frame is a plain pause of timeMS.
  static std::unique_ptr<IFD::CItem> FrameOf(unsigned timeMS, unsigned count, bool loop,
                                             std::vector<std::unique_ptr<IFD::CItem>> items = {}) {
    return std::unique_ptr<IFD::CItem>(AsFrame(MakeFrame(timeMS, count, loop), std::move(items)));
  }

  // Builds the actions and a textured-less image to count on.
  void Build(IFD::CInterfaceMgr* definition = nullptr) {
    // The definition must already hold its actions and image 1 at this point, since both are read
    // from it here.
    IFD::CInterfaceMgr* d = definition ? definition : m_definition.get();
    CActionManager::GetInstance()->CreateActions(d);
    IF3D::CImageManager* images = IF3D::CImageManager::GetInstance();
    images->SetFallbackEnabled(false);
    images->DoCreateImages(d, m_dialog.get(), 3000);
    // The registry made the image without a texture; give it a face to move.
    images->GetImage(d->GetId(), kImage)->Create(m_dialog.get(), d->GetImage(kImage), 3000,
                                                 boost::make_shared<C3DMaterial>());
  }
  int X(unsigned interfaceId = kInterface) {
    return IF3D::CImageManager::GetInstance()->GetImage(interfaceId, kImage)->m_x;
  }
  // Mode 0 plays the Start list and, when that has ended, the Stop list. The elapsed time is
  // passed by address, and its value after the call is kept in m_left. The returned pointer keeps
  // the copy readable even after the manager has dropped it.
  boost::shared_ptr<IF3D::CAction> Start(unsigned actionId, std::uint32_t mode = 0, float elapsed = 0,
                                         const boost::shared_ptr<IF3D::CActionCreator>& creator = {},
                                         std::uint32_t kind = 0) {
    boost::shared_ptr<IF3D::CAction> action;
    CActionManager::GetInstance()->StartAction(&elapsed, kInterface, actionId, mode, kind, 0, 0, action, creator);
    m_left = elapsed;
    return action;
  }
  // One frame of the world's pure list; the next-update value it reports.
  float Frame(float elapsed) {
    // Time advances first and the queue is asked afterwards, so the value describes the wait left
    // after this frame. With nothing due before 1e9 the result is -1.
    C3DWorld::GetInstance()->GetRenderQueue().FrameMove(nullptr, elapsed);
    float next = 0;
    return C3DWorld::GetInstance()->GetRenderQueue().NextPureEventBefore(1e9f, &next) ? next : -1;
  }

  boost::shared_ptr<IF3D::CDefaultDialog> m_dialog;
  std::unique_ptr<IFD::CInterfaceMgr> m_definition;
  float m_left = 0;
};

TEST_F(ActionTest, FrameTiming) {
  // A pause of 500 ms, then a counted play.
  AddAction(1, List(FrameOf(500, 1, false), Count()));
  // Three passes without time, one per update.
  AddAction(2, List(FrameOf(0, 3, false, List(Count()))));
  // Two passes of a second.
  AddAction(3, List(FrameOf(1000, 2, false, List(Count()))));
  // Neither time nor passes are asked for, the lower edge of both values.
  AddAction(4, List(FrameOf(0, 0, false, List(Count()))));
  Build();

  // The start already uses its own 0.2 s: 0.5 - 0.2 leaves 0.3, the next update leaves 0.1, and
  // the one after that ends the pause and reaches the count.
  auto pause = Start(1, 0, 0.2f);
  EXPECT_EQ(X(), 0);
  EXPECT_FLOAT_EQ(pause->GetFrameWait(), 0.3f);
  Frame(0.2f);
  EXPECT_EQ(X(), 0);
  Frame(0.2f);
  EXPECT_EQ(X(), 1) << "the third 0.2 s ends the pause";
  EXPECT_EQ(pause->GetPhase(), IF3D::CAction::PhaseIdle);

  // The image is not reset between the parts of this test, so x goes on from 1: one pass at the
  // start makes 2, and two updates make 3 and 4.
  auto passes = Start(2);
  EXPECT_EQ(X(), 2) << "the first pass at the start";
  Frame(0.01f);
  EXPECT_EQ(X(), 3);
  Frame(0.01f);
  EXPECT_EQ(X(), 4);
  EXPECT_EQ(passes->GetPhase(), IF3D::CAction::PhaseIdle);
  Frame(0.01f);
  EXPECT_EQ(X(), 4) << "three passes, no more";

  auto seconds = Start(3);
  EXPECT_EQ(X(), 5);
  // Half of the first pass's second is used up, so 1.0 - 0.5 = 0.5 is what the queue reports.
  EXPECT_FLOAT_EQ(Frame(0.5f), 0.5f) << "the next update is the frame's wait";
  EXPECT_EQ(X(), 5);
  Frame(0.5f);
  EXPECT_EQ(X(), 6) << "the second pass after one second";
  // The second pass also lasts its full second. After 1.5 s the action is still running, and at
  // 2.0 s it ends without a third play.
  Frame(0.5f);
  EXPECT_NE(seconds->GetPhase(), IF3D::CAction::PhaseIdle);
  Frame(0.5f);
  EXPECT_EQ(seconds->GetPhase(), IF3D::CAction::PhaseIdle) << "ends after two seconds";
  EXPECT_EQ(X(), 6);

  auto once = Start(4);
  EXPECT_EQ(X(), 7);
  Frame(0.01f);
  EXPECT_EQ(once->GetPhase(), IF3D::CAction::PhaseIdle) << "Count 0 plays one pass";
  EXPECT_EQ(X(), 7);
}

TEST_F(ActionTest, PauseLeavesTheRestOfTheUpdate) {
  // Pause 500 ms, then a frame of 200 ms with a play: entered with 0.2, updated with 0.2 each.
  AddAction(1, List(FrameOf(500, 1, false), FrameOf(200, 1, false)));
  // The first frame needs 0.5 s and gets 0.2 three times. After two helpings 0.1 is missing; the
  // third fills it and has 0.1 left, which the 0.2 s frame takes, leaving a wait of 0.2 - 0.1 =
  // 0.1.
  Build();
  auto action = Start(1, 0, 0.2f);
  Frame(0.2f);
  Frame(0.2f);
  EXPECT_NEAR(action->GetFrameWait(), 0.1f, 1e-5f) << "0.1 s of the third update went to the next frame";
}

TEST_F(ActionTest, LoopingFrameRunsUntilStopped) {
  AddAction(1, List(FrameOf(0, 1, true, List(Count()))), List(Count(100)));
  Build();
  auto action = Start(1);
  // One pass at the start and one in each of the five updates make 6. The frame's Count of 1 does
  // not end it, because it loops.
  for (int i = 0; i < 5; ++i) Frame(0.01f);
  EXPECT_EQ(X(), 6);
  EXPECT_EQ(action->GetPhase(), IF3D::CAction::PhaseStart);
  // A second pointer is passed in, so `action` still names the same copy afterwards, whatever the
  // call does with its argument.
  boost::shared_ptr<IF3D::CAction> same = action;
  float none = 0;
  // Mode 2 goes to the Stop list, which adds 100 to the 6. That list needs no time, so the action
  // is idle and off the pure list when the call returns.
  CActionManager::GetInstance()->RunActionObject(&none, 2, 0, same, {});
  EXPECT_EQ(X(), 106) << "the Stop list played";
  EXPECT_EQ(action->GetPhase(), IF3D::CAction::PhaseIdle);
  EXPECT_EQ(action->GetRenderId(), 0u);
}

TEST_F(ActionTest, SubActions) {
  // 2 waits for 3, whose Stop list pauses half a second, then counts.
  AddAction(3, List(Count()), List(FrameOf(500, 1, false)));
  AddAction(2, List(Sub(3, IFD::SubActionWaitForEnd), Count(10)));
  // 4 stops 5 by a new copy; 6 is of an unmatched type.
  AddAction(5, List(LoopFrame()), List(Count(100)));
  AddAction(4, List(Sub(5, IFD::SubActionStop), Sub(5, IFD::SubActionOther), Count(1000)));
  Build();

  // Action 3's Start list counts 1 at once, but its Stop list still has the pause to run. Action 2
  // therefore stays at its first item and its 10 is held back.
  auto waiting = Start(2);
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(waiting->GetWaitState(), IF3D::CAction::Waiting);
  Frame(0.3f);
  EXPECT_EQ(X(), 1);
  // 0.3 + 0.3 passes the 0.5 s pause, so the target ends in this update and the waiting action
  // adds its 10 in the same one.
  Frame(0.3f);
  EXPECT_EQ(X(), 11) << "goes on in the update in which the target's Stop list ended";
  EXPECT_EQ(waiting->GetPhase(), IF3D::CAction::PhaseIdle);

  auto running = Start(5);
  // From 11, the stopped copy of action 5 adds 100 and action 4's own count adds 1000, which gives
  // 1111. Had the unmatched type halted the list, the 1000 would be absent.
  Start(4);
  EXPECT_EQ(X(), 1111) << "a new copy's Stop list played, and the unmatched type let the list go on";
  EXPECT_EQ(running->GetPhase(), IF3D::CAction::PhaseStart) << "the running copy is left alone";
}

TEST_F(ActionTest, ChangesOnlyPlayInsideTheStart) {
  AddAction(1, List(Count()), List(Count(10)));
  Build();
  auto listener = boost::make_shared<Listener>();
  // Neither list contains a frame, so both run before the start returns: 1 + 10 = 11. The listener
  // registers for NotifyStopEnd and so hears one kind, the 2, and nothing for the end of the Start
  // list.
  auto action = Start(1, 0, 0, listener, IF3D::NotifyStopEnd);
  EXPECT_EQ(X(), 11);
  EXPECT_EQ(listener->kinds, std::vector<std::uint32_t>{2}) << "told inside the call";
  EXPECT_EQ(action->GetPhase(), IF3D::CAction::PhaseIdle);
  EXPECT_TRUE(listener->m_dependants.empty()) << "a finished action leaves its creator's dependants";
  EXPECT_EQ(CActionManager::GetInstance()->GetActiveCount(kInterface), 0u);
}

TEST_F(ActionTest, StopKeepsOrReplacesTheDefaults) {
  // The Stop list moves the action's default image, whichever it is.
  auto second = std::make_unique<IFD::CImage>();
  second->Id = 2;
  m_definition->AddImage(std::move(second));
  // The looping frame keeps the action in its Start list until it is stopped. A change with image
  // 0 moves the action's default image, so the image that moves shows which default was in force.
  AddAction(1, List(LoopFrame()), List(Count(1, Change(0))));
  Build();
  // Build gives a face to image 1 alone, so image 2 is created by hand before a Stop list moves
  // it.
  IF3D::CImage* two = IF3D::CImageManager::GetInstance()->GetImage(kInterface, 2);
  two->Create(m_dialog.get(), m_definition->GetImage(2), 3000, boost::make_shared<C3DMaterial>());

  boost::shared_ptr<IF3D::CAction> action;
  float none = 0;
  CActionManager::GetInstance()->StartAction(&none, kInterface, 1, 0, 0, kImage, 0, action, {});
  // The same action object is handed back in with mode 2, so it is this running copy that is
  // stopped.
  CActionManager::GetInstance()->StartAction(&none, kInterface, 1, 2, 0, 0, 0, action, {});
  EXPECT_EQ(X(), 1) << "image and text 0 keep the defaults";
  // Clearing the pointer lets the second round begin as the first did, with no action passed in.
  action.reset();
  CActionManager::GetInstance()->StartAction(&none, kInterface, 1, 0, 0, kImage, 0, action, {});
  CActionManager::GetInstance()->StartAction(&none, kInterface, 1, 2, 0, 2, 0, action, {});
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(two->m_x, 1) << "a non-zero image replaces the default before the Stop list";
}

TEST_F(ActionTest, EffectsApplyInPushOrderAndEndWithTheirChange) {
  // The order shows in the numbers. From 0, set 5 then add 10 gives 15; from 15, add 10 then set 5
  // gives 5. Applied the other way round, the first would end at 5 and the second at 15.
  auto setThenAdd = std::make_unique<IFD::CVisualChange>();
  setThenAdd->AddEffect(Effect(IFD::EffectSet, 5));
  setThenAdd->AddEffect(Effect(IFD::EffectAdd, 10));
  setThenAdd->AddItem(Change());
  auto addThenSet = std::make_unique<IFD::CVisualChange>();
  addThenSet->AddEffect(Effect(IFD::EffectAdd, 10));
  addThenSet->AddEffect(Effect(IFD::EffectSet, 5));
  addThenSet->AddItem(Change());
  AddAction(1, List(std::unique_ptr<IFD::CItem>(std::move(setThenAdd))));
  // The bare change at the end has no effect around it. If the earlier effects were still active
  // they would be applied to it as well.
  AddAction(2, List(std::unique_ptr<IFD::CItem>(std::move(addThenSet)), Change()));
  Build();
  Start(1);
  EXPECT_EQ(X(), 15);
  auto action = Start(2);
  EXPECT_EQ(X(), 5) << "the later change after the visual change saw no effect";
  EXPECT_TRUE(action->GetEffects().IsEmpty());
}

TEST_F(ActionTest, AWaitInsideAVisualChangeResumesAtItself) {
  AddAction(3, List(FrameOf(300, 1, false)));
  auto visual = std::make_unique<IFD::CVisualChange>();
  visual->AddEffect(Effect(IFD::EffectAdd, 1));
  visual->AddItem(Sub(3, IFD::SubActionWaitForStartEnd));
  visual->AddItem(Change());
  // The change after the visual change must not see the effect, or x would end at 2 instead of 1.
  AddAction(2, List(std::unique_ptr<IFD::CItem>(std::move(visual)), Change()));
  Build();
  auto action = Start(2);
  EXPECT_EQ(action->GetEffects().GetCount(), 1u) << "pushed once";
  // 0.2 of the 0.3 s has passed, so the action is still at the wait. Had the update begun the
  // visual change anew, the effect would have been pushed a second time and the count would be 2.
  Frame(0.2f);
  EXPECT_EQ(action->GetEffects().GetCount(), 1u);
  EXPECT_EQ(X(), 0);
  Frame(0.2f);
  EXPECT_EQ(X(), 1) << "the change after the wait got the effect once";
  EXPECT_TRUE(action->GetEffects().IsEmpty()) << "popped at the end of the change";
  EXPECT_EQ(action->GetPhase(), IF3D::CAction::PhaseIdle);
}

TEST_F(ActionTest, ManagerTables) {
  AddAction(1, List(LoopFrame()));
  AddAction(2, List(LoopFrame()));
  Build();
  CActionManager* actions = CActionManager::GetInstance();
  // Copies are numbered in the order they start, separately from action ids: three copies of
  // action 1 get 1, 2 and 3.
  EXPECT_EQ(Start(1)->m_registrationId, 1u);
  EXPECT_EQ(Start(1)->m_registrationId, 2u);
  EXPECT_EQ(Start(1)->m_registrationId, 3u);
  EXPECT_EQ(actions->GetActiveCount(kInterface), 3u);

  // Removing action 2 ends its own copies, not the copy registered under number 2.
  auto other = Start(2);
  auto other2 = Start(2);
  // Five copies are running, three of action 1 and two of action 2. Removal goes by action id, so
  // three remain, and looking up registration number 2 still finds the second copy of action 1.
  EXPECT_TRUE(actions->RemoveAction(kInterface, 2));
  EXPECT_EQ(actions->GetTemplate(kInterface, 2), nullptr);
  EXPECT_EQ(actions->GetActiveCount(kInterface), 3u);
  EXPECT_NE(actions->GetActive(kInterface, 2), nullptr);
  EXPECT_EQ(other->GetRenderId(), 0u);
  EXPECT_EQ(other2->GetRenderId(), 0u);
  EXPECT_FALSE(actions->RemoveAction(kInterface, 2));
  // Interface 0 matches nothing here, although action 1 exists in interface 5. RemoveActions below
  // treats 0 differently and empties everything.
  EXPECT_FALSE(actions->RemoveAction(0, 1));

  // An update makes only the new template; a rebuild replaces templates and copies.
  IF3D::CAction* kept = actions->GetTemplate(kInterface, 1);
  AddAction(7, List(Change()));
  // The pointer comparison is the point: an update must leave the existing template object in
  // place, as a new one with the same content would have another address.
  actions->UpdateActions(m_definition.get());
  EXPECT_EQ(actions->GetTemplate(kInterface, 1), kept);
  EXPECT_NE(actions->GetTemplate(kInterface, 7), nullptr);
  // A rebuild also ends the three copies that were still running, hence the active count of 0.
  actions->CreateActions(m_definition.get());
  EXPECT_NE(actions->GetTemplate(kInterface, 7), nullptr);
  EXPECT_EQ(actions->GetActiveCount(kInterface), 0u);

  Start(1);
  actions->RemoveActions(0);
  EXPECT_EQ(actions->GetInterfaceCount(), 0u) << "both tables empty";
  EXPECT_FALSE(Start(1)) << "no template any more";
}

TEST_F(ActionTest, RunawayStartsAreBounded) {
  // 1 starts itself; 2 and 3 start each other.
  AddAction(1, List(Sub(1, IFD::SubActionStart)));
  AddAction(2, List(Sub(3, IFD::SubActionStart)));
  AddAction(3, List(Sub(2, IFD::SubActionStart)));
  Build();
  // Taken after Build, so the three templates are already part of this count; that explains the
  // `before - 3` at the end.
  const std::int64_t before = IF3D::CAction::GetLiveCount();
  Start(1);
  Start(2);
  CActionManager* actions = CActionManager::GetInstance();
  // Two starts were made, and each may nest up to the depth limit with a margin of 2, which gives
  // the factor in front.
  EXPECT_LE(actions->GetActiveCount(kInterface), 2u * (CActionManager::kMaxStartDepth + 2));
  // Copies stopped by the depth limit can start more in later updates, so a hundred frames test
  // the second limit, the one on running copies per interface.
  for (int i = 0; i < 100; ++i) Frame(0.01f);
  EXPECT_LE(actions->GetActiveCount(kInterface), CActionManager::kMaxRunningPerInterface);
  EXPECT_EQ(IF3D::CAction::GetUpdateDepth(), 0);
  actions->RemoveActions(kInterface);
  // The list is cleared before the count is taken, so that no entry in it can still hold a copy.
  C3DWorld::GetInstance()->GetRenderQueue().ClearPureList();
  EXPECT_EQ(IF3D::CAction::GetLiveCount(), before - 3) << "every copy is gone, and the three templates";
}

TEST_F(ActionTest, OnLoadEvents) {
  // Set is used instead of add because the last play then wins: x tells which of two actions ran
  // later, which a sum could not.
  auto setX = [](float x) {
    auto visual = std::make_unique<IFD::CVisualChange>();
    visual->AddEffect(Effect(IFD::EffectSet, x));
    visual->AddItem(Change());
    return std::unique_ptr<IFD::CItem>(std::move(visual));
  };
  AddAction(1, List(setX(5)));
  AddAction(2, List(setX(2)));
  AddAction(3, List(LoopFrame()), List(Count(100)));
  // Event 5 is added before event 2 on purpose. Run has to go by event id: in the order added, x
  // would end at 2 and not 5.
  for (auto [id, action] : {std::pair{5u, 1}, std::pair{2u, 2}}) {
    auto event = std::make_unique<IFD::CLoadEvent>();
    event->Id = id;
    event->ActionId = action;
    m_definition->AddLoadEvent(std::move(event));
  }
  auto looping = std::make_unique<IFD::CLoadEvent>();
  looping->Id = 9;
  looping->ActionId = 3;
  m_definition->AddLoadEvent(std::move(looping));
  Build();

  // Another interface's events stay, in their order.
  auto other = NewDefinition(6);
  AddAction(1, List(LoopFrame()), {}, other.get());
  auto otherEvent = std::make_unique<IFD::CLoadEvent>();
  otherEvent->Id = 1;
  otherEvent->ActionId = 1;
  other->AddLoadEvent(std::move(otherEvent));
  // This interface gets its actions but no image. Its looping action changes an image that does
  // not exist, so none is needed.
  CActionManager::GetInstance()->CreateActions(other.get());

  IF3D::COnLoadEventManager* events = IF3D::COnLoadEventManager::GetInstance();
  events->Run(other.get());
  events->Run(m_definition.get());
  EXPECT_EQ(X(), 5) << "event 2's action first, then event 5's; both played inside Run";
  ASSERT_EQ(events->GetEvents().size(), 4u);
  // The other interface ran first and holds place 0, followed by events 2, 5 and 9, so index 3 is
  // the looping one. The pointer is copied because the entry is removed below.
  const boost::shared_ptr<IF3D::CAction> loop = events->GetEvents()[3]->m_action;
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->GetPhase(), IF3D::CAction::PhaseStart);

  // Stopping the loop plays action 3's Stop list, 5 + 100 = 105, while the other interface's
  // action goes on running.
  events->RemoveForInterface(kInterface);
  EXPECT_EQ(X(), 105) << "the Stop list played as far as it needs no time";
  EXPECT_EQ(loop->GetRenderId(), 0u) << "deleted: the pure list no longer calls it";
  ASSERT_EQ(events->GetEvents().size(), 1u);
  EXPECT_EQ(events->GetEvents()[0]->m_interfaceId, 6u);
  EXPECT_NE(events->GetEvents()[0]->m_action->GetRenderId(), 0u);
}

}  // namespace
