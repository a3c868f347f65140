// Trigger areas, triggers and the trigger manager over a live dialog on the recording device.
// Every action n of the fixture counts on image 10 + n: a start adds 1 to its x, a stop 100, so
// the x of an action's image tells how often it was started and stopped.
#include "if3d/trigger.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "if3d/action_manager.h"
#include "if3d/edit_box.h"
#include "if3d/image.h"
#include "if3d/list_box.h"
#include "if3d/trigger_manager.h"
#include "ifd/timed_items.h"
#include "platform/input/input.h"
#include "tests/if3d/item_dialog_fixture.h"

namespace {

using IF3D::CTriggerManager;

constexpr unsigned kTrigInterface = 12;
constexpr unsigned kTrigActions = 9;

// Builds the item that does the counting: an effect that adds to x, applied to the image of the
// action. Because it adds instead of setting, repeated runs pile up: two starts and one stop give
// 1 + 1 + 100 = 102. The count stays readable as long as an action is started fewer than 100
// times.
std::unique_ptr<IFD::CItem> TrigCount(unsigned actionId, float by) {
  auto effect = std::make_unique<IFD::CEffect>();
  effect->Operation = IFD::EffectAdd;
  effect->Position.X = by;
  effect->Position.XSet = true;
  auto change = std::make_unique<IFD::CImageChange>();
  change->Id = 10 + actionId;
  auto visual = std::make_unique<IFD::CVisualChange>();
  visual->AddEffect(std::move(effect));
  visual->AddItem(std::move(change));
  return visual;
}

struct TrigSpec {
  IFD::TriggerType type;
  // 0 stands for a trigger without an action of its own, as in the edit box, list view and check
  // button tests.
  int actionId;
  std::vector<boost::shared_ptr<IFD::CLink>> links;
};

class TriggerTest : public if3dtest::ItemDialogTest {
protected:
  void SetUp() override {
    // Input state and focus are shared by the whole process, so leftovers of an earlier test are
    // cleared before the dialog is built.
    plat::input::ResetInputState();
    C3DInterfaceDialog::KillFocus();
    // Images 1 to 6 serve as looks for the edit box and list box. The counting images are numbered
    // 11 to 19 and cannot collide with them.
    std::vector<if3dtest::ImageSpec> images{{1, 64, 16}, {2, 64, 16}, {3, 16, 16},
                                            {4, 16, 16}, {5, 16, 64}, {6, 16, 24}};
    for (unsigned action = 1; action <= kTrigActions; ++action) images.push_back({10 + action, 8, 8});
    MakeItems(kTrigInterface, 600, 400, {1, 2}, images);
    for (unsigned id = 1; id <= kTrigActions; ++id) {
      auto action = std::make_unique<IFD::CAction>();
      action->Id = id;
      action->AddStartItem(TrigCount(id, 1));
      action->AddStopItem(TrigCount(id, 100));
      m_definition->AddAction(std::move(action));
    }
    // Comes after the loop because the live actions are created from those in the definition.
    IF3D::CActionManager::GetInstance()->CreateActions(m_definition.get());
    m_dialog->SetCallback(
        [this](std::int32_t event, void* data, std::int32_t, C3DInterfaceControl*, std::uint32_t) {
          // The data pointer is read as the address of a shared link pointer. A null address or an
          // empty link is recorded with an empty name, so the event itself is still seen.
          const auto* link = static_cast<boost::shared_ptr<IFD::CLink>*>(data);
          m_fired.emplace_back(event, link != nullptr && *link ? (*link)->Name : L"");
          return 0;
        },
        0);
  }
  void TearDown() override {
    // Triggers go before the actions they start, and both before the base fixture is torn down.
    CTriggerManager::DestroyInstance();
    IF3D::CActionManager::DestroyInstance();
    C3DWorld::GetInstance()->GetRenderQueue().ClearPureList();
    C3DInterfaceDialog::KillFocus();
    ItemDialogTest::TearDown();
  }

  // An area definition at (x, y), 100 × 40, with the triggers in the given order.
  void AddArea(unsigned id, int x, int y, std::vector<TrigSpec> triggers, int type = 1) {
    // Changes the definition only; the live area appears with the next Build or DoUpdateTriggers.
    // The order given here need not be the order in which the triggers end up.
    auto area = std::make_unique<IFD::CTriggerArea>();
    area->Id = id;
    area->Type = type;
    area->PosX = x;
    area->PosY = y;
    area->Width = 100;
    area->Height = 40;
    for (TrigSpec& spec : triggers) {
      auto trigger = std::make_unique<IFD::CTrigger>();
      trigger->Type = spec.type;
      trigger->ActionId = spec.actionId;
      trigger->Links = spec.links;
      area->AddTrigger(trigger);
    }
    m_definition->AddTriggerArea(std::move(area));
  }
  void Build() { CTriggerManager::GetInstance()->DoCreateTriggers(m_definition.get(), m_dialog.get()); }
  IF3D::CTriggerArea* Area(unsigned id) { return CTriggerManager::GetInstance()->GetTriggerArea(kTrigInterface, id); }
  // Works for actions 1 to 9 only, since others have no image and the result of GetImage is used
  // unchecked. The images start at x 0, so an action that was never run counts 0.
  int Count(unsigned actionId) {
    return IF3D::CImageManager::GetInstance()->GetImage(kTrigInterface, 10 + actionId)->m_x;
  }
  // Trigger ids start at 1 and follow the sorted order, not the order passed to AddArea. The area
  // must exist; the pointer starts as null so that a test can notice a missing trigger.
  IF3D::CTrigger* TriggerOf(unsigned areaId, unsigned triggerId) {
    IF3D::CTrigger* trigger = nullptr;
    Area(areaId)->GetTriggers().Get(triggerId, trigger);
    return trigger;
  }
  // Goes straight to the area and not through the dialog. Coordinates are those of the dialog, not
  // relative to the area: an area at y 100 is hit with y 105. The result tells whether the area
  // handled the message.
  bool Press(unsigned areaId, int x, int y) { return Area(areaId)->OnMouse(WM_LBUTTONDOWN, x, y, 0, 0); }
  bool Release(unsigned areaId, int x, int y) { return Area(areaId)->OnMouse(WM_LBUTTONUP, x, y, 0, 0); }
  static boost::shared_ptr<IFD::CLink> Link(const wchar_t* name) { return if3dtest::MakeLink(name); }

  std::vector<std::pair<std::int32_t, std::wstring>> m_fired;
};

// For the ellipse at (100, 100) with radii 100 and 40, the point (20, 100) gives 0.8² = 0.64,
// below 1 and so inside. (190, 135) gives 0.9² + 0.875², about 1.58, and is outside.
TEST_F(TriggerTest, HitShapeByAreaType) {
  AddArea(1, 100, 100, {{IFD::TriggerLeftMouseClick, 1, {}}}, 2);
  AddArea(2, 100, 200, {{IFD::TriggerLeftMouseClick, 1, {}}}, 1);
  AddArea(3, 100, 300, {{IFD::TriggerLeftMouseClick, 1, {}}}, 7);
  Build();
  // The ellipse is centred on the position with radii width and height.
  EXPECT_TRUE(Area(1)->HitTest(100, 100));
  EXPECT_TRUE(Area(1)->HitTest(20, 100)) << "inside the ellipse, left of the rectangle";
  EXPECT_FALSE(Area(1)->HitTest(190, 135)) << "inside the rectangle, outside the ellipse";
  // Type 7 behaves like type 1, as a rectangle from the position to the right and down. x 99 lies
  // one pixel left of its edge at 100.
  for (unsigned id : {2u, 3u}) {
    const int top = Area(id)->m_y;
    EXPECT_TRUE(Area(id)->HitTest(190, top + 35)) << id;
    EXPECT_FALSE(Area(id)->HitTest(99, top)) << id;
    EXPECT_FALSE(Area(id)->HitTest(20, top)) << id;
  }
}

TEST_F(TriggerTest, TriggersFollowTheTypeOrderAndAClickStopsThenStarts) {
  AddArea(
      1, 0, 0,
      {{IFD::TriggerMouseOver, 2, {Link(L"group_create")}}, {IFD::TriggerLeftMouseClick, 1, {Link(L"group_leave")}}});
  Build();
  // The mouse-over trigger was added first, yet the click trigger holds id 1: sorting by type
  // happens before the ids are used.
  ASSERT_NE(TriggerOf(1, 1), nullptr);
  EXPECT_EQ(TriggerOf(1, 1)->GetType(), IFD::TriggerLeftMouseClick);
  EXPECT_EQ(TriggerOf(1, 2)->GetType(), IFD::TriggerMouseOver);
  EXPECT_EQ(Area(1)->GetDefinitionId(), 1u);

  EXPECT_TRUE(Press(1, 10, 10));
  EXPECT_EQ(Count(1), 1) << "the press starts the click action";
  EXPECT_TRUE(Area(1)->m_itemFlag);
  EXPECT_TRUE(Area(1)->m_mouseCapture);
  // A press marks all triggers of the area, including the mouse-over one that does not act on it.
  EXPECT_TRUE(TriggerOf(1, 1)->IsPressed() && TriggerOf(1, 2)->IsPressed());
  // The release point differs from the press point; being inside the area is enough for a click.
  // Action 1 goes from 1 to 101 by its stop.
  EXPECT_TRUE(Release(1, 20, 20));
  EXPECT_EQ(Count(1), 101) << "the click stops the running action";
  EXPECT_EQ(Count(2), 1) << "the mouse-over action starts afresh";
  EXPECT_FALSE(Area(1)->m_itemFlag);
  EXPECT_FALSE(Area(1)->m_mouseCapture);
  ASSERT_EQ(m_fired.size(), 1u) << "only the click trigger fires";
  EXPECT_EQ(m_fired[0].first, 9);
  EXPECT_EQ(m_fired[0].second, L"group_leave");
}

TEST_F(TriggerTest, EveryTriggerTakingAPressClicks) {
  AddArea(1, 0, 0,
          {{IFD::TriggerLeftMouseClick, 1, {Link(L"group_leave")}},
           {IFD::TriggerLeftMouseClickPopupMenu, 3, {Link(L"group_hide"), Link(L"no_such_link")}}});
  Build();
  EXPECT_TRUE(Press(1, 5, 5));
  EXPECT_EQ(Count(1), 1);
  EXPECT_EQ(Count(3), 1);
  EXPECT_TRUE(Release(1, 5, 5));
  EXPECT_EQ(Count(1), 101);
  EXPECT_EQ(Count(3), 101);
  // The event number depends on the name of the link. A trigger fires all its links in order, and
  // a name that is not known is still reported, as event 99.
  const std::vector<std::pair<std::int32_t, std::wstring>> expected{
      {9, L"group_leave"}, {10, L"group_hide"}, {99, L"no_such_link"}};
  EXPECT_EQ(m_fired, expected);
}

TEST_F(TriggerTest, PressCycleEdges) {
  AddArea(1, 0, 0, {{IFD::TriggerLeftMouseClick, 1, {Link(L"group_leave")}}});
  Build();
  // A release over an area that was never pressed is not its business.
  EXPECT_FALSE(Release(1, 5, 5));
  EXPECT_TRUE(m_fired.empty());

  // Pressed inside, released outside: no click, but the release is handled.
  EXPECT_TRUE(Press(1, 5, 5));
  // The area has to take this release, because otherwise its triggers would stay pressed. Since it
  // is no click, the action is not stopped and its count stays at 1 instead of going to 101.
  EXPECT_TRUE(Release(1, 300, 300));
  EXPECT_FALSE(TriggerOf(1, 1)->IsPressed());
  EXPECT_FALSE(Area(1)->m_itemFlag);
  EXPECT_TRUE(m_fired.empty());
  EXPECT_EQ(Count(1), 1) << "started by the press, never stopped";

  // A press outside the hit shape is not taken.
  EXPECT_FALSE(Press(1, 300, 300));

  // Each pass switches off one of the two properties and then restores both, so that enabled and
  // visible are tested apart. Either one alone is enough to refuse the press.
  for (bool hide : {false, true}) {
    if (hide)
      Area(1)->SetVisible(false);
    else
      Area(1)->SetEnabled(false);
    EXPECT_FALSE(Press(1, 5, 5)) << hide;
    EXPECT_FALSE(TriggerOf(1, 1)->IsPressed());
    Area(1)->SetVisible(true);
    Area(1)->SetEnabled(true);
  }
  EXPECT_EQ(Count(1), 1);
}

TEST_F(TriggerTest, HoverAndLeaveAll) {
  AddArea(1, 0, 0,
          {{IFD::TriggerMouseOver, 1, {Link(L"group_create")}}, {IFD::TriggerMouseLeave, 2, {Link(L"join_random")}}});
  AddArea(2, 0, 100, {{IFD::TriggerLeftMouseClick, 3, {}}});
  Build();
  // Entered with the button held (pressed inside first): nothing starts, nothing fires.
  EXPECT_TRUE(Press(1, 5, 5));
  Area(1)->OnMouseEnter();
  EXPECT_EQ(Count(1), 0);
  EXPECT_TRUE(m_fired.empty());
  EXPECT_TRUE(Release(1, 5, 5));
  EXPECT_EQ(Count(1), 1) << "the click starts the mouse-over action";
  m_fired.clear();

  // A plain hover starts and fires; leaving stops and fires both.
  Area(1)->OnMouseEnter();
  EXPECT_EQ(Count(1), 2);
  Area(1)->OnMouseLeave();
  EXPECT_EQ(Count(1), 102);
  EXPECT_EQ(Count(2), 100) << "the mouse-leave trigger stops a fresh copy";
  // The mouse-over link is reported twice with the same event, once on entering and once on
  // leaving; the mouse-leave link follows it.
  const std::vector<std::pair<std::int32_t, std::wstring>> expected{
      {5, L"group_create"}, {5, L"group_create"}, {6, L"join_random"}};
  EXPECT_EQ(m_fired, expected);
  m_fired.clear();

  // The dialog's leave-all reaches areas that were not hovered: only a pressed click trigger acts.
  EXPECT_TRUE(Press(2, 5, 105));
  EXPECT_EQ(Count(3), 1);
  // Area 1 is no longer hovered, so its counts stay at 102 and 100. In area 2 the pressed click
  // action is stopped, 1 + 100 = 101, but no link fires since this is not a click.
  m_dialog->OnMouseLeftDialog();
  EXPECT_EQ(Count(1), 102);
  EXPECT_EQ(Count(2), 100);
  EXPECT_EQ(Count(3), 101);
  EXPECT_TRUE(m_fired.empty());
}

TEST_F(TriggerTest, ControlLinksBuildChildControls) {
  // The two links carry different maximum lengths, 7 and 9, so the length of the finished box
  // tells which of them it was built from.
  auto send = if3dtest::MakeLink(L"group_chat_send", {{L"default_text", 1},
                                                      {L"selected_text", 2},
                                                      {L"default_image", 0, 1},
                                                      {L"selected_image", 0, 2},
                                                      {L"max_length", 0, 0, L"7"}});
  auto edit = if3dtest::MakeLink(L"group_chat_edit", {{L"max_length", 0, 0, L"9"}});
  auto list = if3dtest::MakeLink(L"group_chat_listview", {{L"default_text", 1},
                                                          {L"selected_text", 2},
                                                          {L"default_image", 0, 1},
                                                          {L"selected_image", 0, 2},
                                                          {L"scroll_up_image", 0, 3},
                                                          {L"scroll_down_image", 0, 4},
                                                          {L"scroll_track_image", 0, 5},
                                                          {L"scroll_thumb_image", 0, 6}});
  // Rows bound to area 3 (live), 9 (missing) and none.
  for (const wchar_t* child : {L"3", L"9"}) {
    // Each row names its child area by id, written as a string in a sub-parameter. The entry is
    // handed over to the link, which owns it from then on.
    auto entry = if3dtest::MakeLinkParam({L"entry", 0, 0, L"row"});
    IFD::CSubParam sub;
    sub.Value = L"ChildTriggerArea";
    sub.ValueSet = true;
    sub.String = child;
    sub.StringSet = true;
    entry->SubParams.push_back(sub);
    list->AddOwnedParam(std::move(entry));
  }
  AddArea(1, 0, 0, {{IFD::TriggerEditBox, 0, {send, edit}}});
  // The list is defined before area 3, which its first row refers to. Rows can therefore be bound
  // only once all areas have been created.
  AddArea(2, 0, 100, {{IFD::TriggerListView, 0, {list}}});
  AddArea(3, 0, 200, {{IFD::TriggerLeftMouseClick, 1, {}}});
  AddArea(4, 0, 300, {{IFD::TriggerEditBox, 0, {if3dtest::MakeLink(L"_edit_only")}}});
  Build();

  boost::shared_ptr<IF3D::CEditBox> box = TriggerOf(1, 1)->GetEditBox();
  ASSERT_TRUE(box);
  ASSERT_NE(box->GetControl(), nullptr);
  EXPECT_EQ(box->GetMaxLength(), 7) << "built from the first link not beginning with _edit";
  EXPECT_FALSE(TriggerOf(4, 1)->GetEditBox()) << "every link begins with the suffix";

  boost::shared_ptr<IF3D::CListBox> listBox = TriggerOf(2, 1)->GetListBox();
  ASSERT_TRUE(listBox);
  C3DListBoxControl* control = listBox->GetControl();
  ASSERT_NE(control, nullptr);
  // The list control takes over the link id of its area and is placed at the area's position, here
  // y 100.
  EXPECT_EQ(control->m_linkId, Area(2)->m_linkId);
  EXPECT_EQ(control->m_y, 100) << "over the area's rectangle";
  boost::shared_ptr<CListBoxRow> row;
  // The row holds its child weakly, so the area is not kept alive by it. Binding moves the area
  // from its defined y of 200 to the top of the row.
  ASSERT_TRUE(control->GetRow(0, row));
  EXPECT_EQ(row->sections[0].child.lock().get(), Area(3)) << "bound after every area existed";
  EXPECT_TRUE(Area(3)->IsEnabled());
  EXPECT_EQ(Area(3)->m_y, control->GetRowArea().top) << "placed on its row";
  // Area 9 does not exist. The row is built all the same and just has no child.
  ASSERT_TRUE(control->GetRow(1, row));
  EXPECT_TRUE(row->sections[0].child.expired()) << "a missing area of a known interface";
  EXPECT_EQ(TriggerOf(2, 1)->GetEditBox(), nullptr);
}

TEST_F(TriggerTest, CheckButton) {
  // The digit in a name is the state the entry applies to, 0 unchecked and 1 checked; change
  // entries name the old and the new state. The last number is the action to start.
  auto check = if3dtest::MakeLink(L"group_follow", {{L"mouse_over_0", 0, 0, nullptr, 1},
                                                    {L"mouse_over_1", 0, 0, nullptr, 2},
                                                    {L"mouse_click_0", 0, 0, nullptr, 3},
                                                    {L"mouse_click_1", 0, 0, nullptr, 4},
                                                    {L"change_0_1", 0, 0, nullptr, 5},
                                                    {L"change_1_0", 0, 0, nullptr, 6}});
  AddArea(1, 0, 0, {{IFD::TriggerCheckButton, 0, {check}}});
  AddArea(2, 0, 100,
          {{IFD::TriggerCheckButton, 0, {if3dtest::MakeLink(L"group_close", {{L"mouse_click_0", 0, 0, nullptr, 7}})}}});
  Build();
  IF3D::CTrigger* button = TriggerOf(1, 1);
  ASSERT_NE(button->GetCheckButton(), nullptr);
  EXPECT_FALSE(button->GetCheckButton()->checked);

  EXPECT_TRUE(Press(1, 5, 5));
  // The press runs the click action of the unchecked state, but neither fires the link nor changes
  // the state. All of that waits for the release.
  EXPECT_EQ(Count(3), 1) << "mouse_click_0";
  EXPECT_TRUE(m_fired.empty());
  EXPECT_TRUE(Release(1, 5, 5));
  ASSERT_EQ(m_fired.size(), 1u);
  EXPECT_EQ(m_fired[0].second, L"group_follow");
  EXPECT_EQ(Count(5), 1) << "change_0_1";
  EXPECT_TRUE(button->GetCheckButton()->checked);
  // Shows that the state is looked up at the time of the hover: now checked, the button starts
  // action 2 and leaves action 1 alone.
  Area(1)->OnMouseEnter();
  EXPECT_EQ(Count(2), 1) << "mouse_over_1 once checked";
  EXPECT_EQ(Count(1), 0);

  // True means that the trigger has a check state, not that anything changed. Nothing is started
  // by setting the state it already has.
  EXPECT_TRUE(button->SetChecked(true));
  EXPECT_EQ(Count(6), 0) << "already checked: nothing starts";

  // Missing ids start nothing; the given one still runs.
  EXPECT_TRUE(Press(2, 5, 105));
  EXPECT_EQ(Count(7), 1);
  // The state flips even though no change action was given. Action 7 stays at 1 through release,
  // enter and leave: unlike a plain click trigger, the button does not stop its click action.
  EXPECT_TRUE(Release(2, 5, 105));
  EXPECT_TRUE(TriggerOf(2, 1)->GetCheckButton()->checked);
  Area(2)->OnMouseEnter();
  Area(2)->OnMouseLeave();
  EXPECT_EQ(Count(7), 1);

  // A check-button trigger without a control link has no state.
  AddArea(3, 0, 200, {{IFD::TriggerCheckButton, 0, {if3dtest::MakeLink(L"_checkbutton_x")}}});
  // An update and not a Build, so that only area 3 is created and the two existing buttons are
  // left as they are.
  CTriggerManager::GetInstance()->DoUpdateTriggers(m_definition.get(), m_dialog.get());
  EXPECT_EQ(TriggerOf(3, 1)->GetCheckButton(), nullptr);
  EXPECT_FALSE(TriggerOf(3, 1)->SetChecked(true));
}

TEST_F(TriggerTest, ManagerBuildsUpdatesAndLooksUp) {
  auto check = if3dtest::MakeLink(L"group_follow", {{L"change_0_1", 0, 0, nullptr, 5}});
  AddArea(2, 0, 0, {{IFD::TriggerCheckButton, 0, {check}}});
  AddArea(5, 0, 100, {{IFD::TriggerLeftMouseClick, 1, {Link(L"group_leave")}}});
  AddArea(7, 0, 200, {{IFD::TriggerLeftMouseClick, 2, {Link(L"group_leave")}}});
  CTriggerManager* manager = CTriggerManager::GetInstance();
  Build();
  // Keeps the first area 5 alive across the second build. Its address cannot be reused then, so
  // the pointer comparison below proves that a new area was made.
  boost::shared_ptr<IF3D::CTriggerArea> first;
  ASSERT_TRUE(manager->GetTriggerAreaShared(kTrigInterface, 5, first));
  ASSERT_TRUE(first);
  const std::uint32_t controls = m_dialog->GetControls().GetCount();

  // A second build keeps only the new areas.
  Build();
  EXPECT_NE(Area(5), first.get());
  // The manager forgets the three old areas but does not take them out of the dialog, so the count
  // rises by the three new ones.
  EXPECT_EQ(m_dialog->GetControls().GetCount(), controls + 3) << "the old areas stay controls of the dialog";

  // The lower area id carries the found trigger.
  IF3D::CTrigger* found = nullptr;
  // Areas 5 and 7 both carry a link of this name. The lookup returns the first match in id order,
  // and the name must match exactly.
  ASSERT_TRUE(manager->FindTriggerByLinkName(kTrigInterface, L"group_leave", found));
  EXPECT_EQ(found, TriggerOf(5, 1));
  EXPECT_FALSE(manager->FindTriggerByLinkName(kTrigInterface, L"GROUP_LEAVE", found)) << "case-sensitive";
  IFD::Param param;
  IF3D::CTriggerArea* carrier = nullptr;
  // Gives back both the parameter and the area whose trigger carries the link.
  ASSERT_TRUE(manager->FindLinkParam(kTrigInterface, L"group_follow", L"change_0_1", param, &carrier));
  EXPECT_EQ(param.ActionId, 5);
  EXPECT_EQ(carrier, Area(2));

  // Known interface, unknown area: true, the output untouched; unknown interface: false.
  boost::shared_ptr<IF3D::CTriggerArea> out = first;
  // True says only that the interface is known. A caller has to look at the pointer itself, and
  // one that was already filled stays as it was.
  EXPECT_TRUE(manager->GetTriggerAreaShared(kTrigInterface, 99, out));
  EXPECT_EQ(out, first);
  EXPECT_FALSE(manager->GetTriggerAreaShared(kTrigInterface + 1, 5, out));

  // An update adds only the new area; a checked button stays checked; an area whose definition
  // went keeps working.
  EXPECT_TRUE(TriggerOf(2, 1)->SetChecked(true));
  IF3D::CTriggerArea* kept = Area(5);
  AddArea(9, 0, 300, {{IFD::TriggerLeftMouseClick, 3, {}}});
  ASSERT_TRUE(m_definition->RemoveTriggerArea(5));
  // An update never takes away a live area: 5 has lost its definition but stays the same object,
  // keeps its id, and still counts and fires on a click, 1 + 100 = 101.
  manager->DoUpdateTriggers(m_definition.get(), m_dialog.get());
  EXPECT_EQ(Area(5), kept);
  EXPECT_EQ(kept->GetDefinitionId(), 5u);
  ASSERT_NE(Area(9), nullptr);
  EXPECT_TRUE(TriggerOf(2, 1)->GetCheckButton()->checked);
  EXPECT_TRUE(Press(5, 5, 105));
  EXPECT_TRUE(Release(5, 5, 105));
  EXPECT_EQ(Count(1), 101);
  ASSERT_FALSE(m_fired.empty());
  EXPECT_EQ(m_fired.back().second, L"group_leave");

  // Removing one area detaches it from the dialog; id 0 is refused.
  const std::uint32_t before = m_dialog->GetControls().GetCount();
  // 0 means every interface only in RemoveTriggerAreas; when removing a single area it is no valid
  // interface.
  EXPECT_FALSE(manager->RemoveTriggerArea(0, 9));
  EXPECT_TRUE(manager->RemoveTriggerArea(kTrigInterface, 9));
  EXPECT_EQ(m_dialog->GetControls().GetCount(), before - 1);
  EXPECT_EQ(Area(9), nullptr);
  // A second removal reports false because the area is already gone.
  EXPECT_FALSE(manager->RemoveTriggerArea(kTrigInterface, 9));

  // 0 removes every interface.
  auto other = std::make_unique<IFD::CInterfaceMgr>(kTrigInterface + 1, IFD::IFGeneric);
  // This definition has no areas at all, yet the update makes interface 13 known, so the lookup of
  // a missing area there returns true.
  manager->DoUpdateTriggers(other.get(), m_dialog.get());
  EXPECT_TRUE(manager->GetTriggerAreaShared(kTrigInterface + 1, 1, out)) << "an update creates the inner map";
  manager->RemoveTriggerAreas(0);
  EXPECT_EQ(manager->GetAreas().GetCount(), 0u);
  EXPECT_FALSE(manager->GetTriggerAreaShared(kTrigInterface, 2, out));
  // A null definition is ignored and leaves no empty entry behind.
  manager->DoCreateTriggers(nullptr, m_dialog.get());
  EXPECT_EQ(manager->GetAreas().GetCount(), 0u);
}

}  // namespace
