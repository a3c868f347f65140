/*
 * Checks the interface items without the parser: looking up type names, adding and finding
 * triggers and links, copying, writing XML, and the ownership of action items. Link and Trigger
 * build the small objects that the trigger tests put together. The writers append to a string the
 * test supplies, so a test clears it between two checks. Several expectations compare whole texts,
 * so attribute order, indent and line ends count as well.
 */
#include "ifd/items.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ifd/timed_items.h"

namespace {

boost::shared_ptr<IFD::CLink> Link(const wchar_t* name) {
  boost::shared_ptr<IFD::CLink> link(new IFD::CLink());
  link->SetName(name);
  return link;
}

// A null linkName gives a trigger with no links.
std::unique_ptr<IFD::CTrigger> Trigger(IFD::TriggerType type, const wchar_t* linkName) {
  auto trigger = std::make_unique<IFD::CTrigger>();
  trigger->Type = type;
  if (linkName) trigger->Links.push_back(Link(linkName));
  return trigger;
}

}  // namespace

TEST(ItemsTest, TypeNamesIgnoreCase) {
  EXPECT_EQ(IFD::GetTriggerTypeByName(L"mouseover"), IFD::TriggerMouseOver);
  EXPECT_EQ(IFD::GetTriggerTypeByName(L"LeftMouseClick_PopupMenu_PullRight"), IFD::TriggerLeftMouseClickPopupMenuPullRight);
  EXPECT_EQ(IFD::GetTriggerTypeByName(L"COLORSLIDER"), IFD::TriggerColorSlider);
  // The whole name has to match, so the beginning of Slider is not enough. An unknown trigger name
  // gives TriggerNone, which an area refuses, while the other lookups fall back to an Other value.
  EXPECT_EQ(IFD::GetTriggerTypeByName(L"Slide"), IFD::TriggerNone);
  EXPECT_EQ(IFD::GetTriggerTypeByName(nullptr), IFD::TriggerNone);
  EXPECT_EQ(IFD::GetImageResourceTypeByName(L"thumbnail"), IFD::ImageResourceThumbnail);
  EXPECT_EQ(IFD::GetImageResourceTypeByName(L"Big"), IFD::ImageResourceOther);
  EXPECT_EQ(IFD::ParseSubActionType(L"waitforstart"), IFD::SubActionWaitForStart);
  EXPECT_EQ(IFD::ParseSubActionType(L"Pause"), IFD::SubActionOther);
  EXPECT_EQ(IFD::ParseEffectOperation(L"ADD"), IFD::EffectAdd);
  EXPECT_EQ(IFD::ParseEffectOperation(L"Mul"), IFD::EffectOther);
}

TEST(ItemsTest, TriggerAreaKeepsTheFirstTriggerOfEachTypeAndSearchesInTypeOrder) {
  IFD::CTriggerArea area;
  auto first = Trigger(IFD::TriggerMouseOver, L"a");
  auto second = Trigger(IFD::TriggerMouseOver, L"b");
  auto none = Trigger(IFD::TriggerNone, nullptr);
  // AddTrigger takes the unique_ptr by reference: it is emptied when the trigger is accepted and
  // left alone when it is refused, so the caller can tell who owns the trigger.
  EXPECT_TRUE(area.AddTrigger(first));
  EXPECT_FALSE(area.AddTrigger(second));
  ASSERT_NE(second, nullptr);  // handed back to the caller
  EXPECT_FALSE(area.AddTrigger(none));
  std::unique_ptr<IFD::CTrigger> null;
  EXPECT_FALSE(area.AddTrigger(null));

  auto enter = Trigger(IFD::TriggerMouseEnter, L"ok");
  auto click = Trigger(IFD::TriggerLeftMouseClick, L"ok");
  // Kept because click no longer points to the trigger once the area has taken it.
  IFD::CTrigger* clickRaw = click.get();
  ASSERT_TRUE(area.AddTrigger(enter));
  ASSERT_TRUE(area.AddTrigger(click));

  boost::shared_ptr<IFD::CLink> found;
  // Both triggers have a link called ok, and MouseEnter was added first. The search goes by type,
  // where LeftMouseClick comes before MouseEnter, so the click's link is found.
  ASSERT_TRUE(area.FindLink(L"OK", found));
  EXPECT_EQ(found, clickRaw->Links[0]);
  std::vector<IFD::CTrigger*> triggers;
  area.GetTriggers(triggers);
  ASSERT_EQ(triggers.size(), 3u);
  EXPECT_EQ(triggers[0]->Type, IFD::TriggerMouseOver);
  EXPECT_EQ(triggers[1]->Type, IFD::TriggerLeftMouseClick);
  EXPECT_EQ(triggers[2]->Type, IFD::TriggerMouseEnter);
  EXPECT_FALSE(area.FindLink(L"missing", found));
}

TEST(ItemsTest, CopiesAreDeepAndMarkColourAndFontSet) {
  IFD::CTrigger trigger;
  trigger.Type = IFD::TriggerLeftMouseClick;
  auto link = Link(L"close");
  IFD::Param param;
  param.SetValue(L"player_id");
  link->AddParam(param);
  trigger.Links.push_back(link);
  trigger.Links.push_back(Link(L"open"));

  IFD::CTriggerArea area;
  area.Id = 4;
  std::unique_ptr<IFD::CTrigger> stored = std::make_unique<IFD::CTrigger>(trigger);
  ASSERT_TRUE(area.AddTrigger(stored));
  const IFD::CTriggerArea areaCopy(area);
  ASSERT_EQ(areaCopy.Triggers.size(), 1u);

  const IFD::CTrigger copy(trigger);
  ASSERT_EQ(copy.Links.size(), 2u);
  // A member-wise copy of the shared pointers would give the same link in both triggers. Different
  // addresses here and for the parameter show that the copy has objects of its own, so changing
  // one trigger leaves the other as it was.
  EXPECT_NE(copy.Links[0].get(), link.get());
  EXPECT_EQ(copy.Links[0]->Name, L"close");
  ASSERT_EQ(copy.Links[0]->Params.size(), 1u);
  EXPECT_NE(copy.Links[0]->Params[0].get(), link->Params[0].get());
  EXPECT_EQ(copy.Links[0]->Params[0]->Value, L"player_id");
  // No colour or font was set on the original; the flags come on all the same.
  EXPECT_TRUE(copy.GetColor().RedSet && copy.GetFont().UnderlineSet);

  boost::shared_ptr<IFD::CLink> out;
  EXPECT_TRUE(copy.FindLink(L"CLOSE", out));
  EXPECT_TRUE(copy.GetLinkAt(1, out));
  // There are two links, so 1 is the last valid index, and 2 gives false instead of reading past
  // the end.
  EXPECT_FALSE(copy.GetLinkAt(2, out));

  IFD::CImage image;
  IFD::CColor red;
  red.Red = 10;
  red.RedSet = true;
  // SetColor turns this flag on again, so an image no longer knows which components were given.
  // Green keeps its default of 255.
  red.GreenSet = false;
  image.SetColor(red);
  const IFD::CColor got = image.GetColor();
  EXPECT_EQ(got.Red, 10);
  EXPECT_EQ(got.Green, 255);
  EXPECT_TRUE(got.RedSet && got.GreenSet && got.BlueSet && got.AlphaSet);
}

TEST(ItemsTest, ValueWritersWriteOnlyWhatIsSet) {
  IFD::CPosition position;
  position.X = 1.5f;
  position.XSet = true;
  position.Layer = 3;
  position.LayerSet = true;
  std::string out;
  position.WriteXml(out, 0);
  // Y and Z have no flag and are left out; a float is written with two decimals, so 1.5 becomes
  // 1.50.
  EXPECT_EQ(out, "<Position X=\"1.50\" Layer=\"3\"/>\n");

  IFD::CImageChange change;
  change.Id = 7;
  out.clear();
  change.WriteXml(out, 2);
  // The Id needs no flag to be written, unlike Show, which appears below even as 0 because ShowSet
  // is on.
  EXPECT_EQ(out, "  <ImageChange Id=\"7\"/>\n");
  change.ShowSet = true;
  change.Show = 0;
  change.SetComment(L"a b");
  out.clear();
  change.WriteXml(out, 0);
  EXPECT_EQ(out, "<ImageChange Id=\"7\" Show=\"0\" Comment=\"a b\"/>\n");

  IFD::CColor color;
  color.SetComment(L"a\"b<c");
  color.AlphaSet = true;
  out.clear();
  color.WriteXml(out, 0);
  // Alpha was flagged but never assigned, so its default of 255 is written.
  EXPECT_EQ(out, "<Color Alpha=\"255\" Comment=\"a&quot;b&lt;c\"/>\n");
}

TEST(ItemsTest, TimedItemWriters) {
  struct Case {
    std::uint32_t count, timeMS;
    // With no time, counts of 0 and 1 both write a bare frame, so the text does not tell them
    // apart. Loop is written even when it is 0.
    std::string expected;
  } cases[] = {
      {1, 0, "<Frame Loop=\"0\">\n</Frame>\n"},
      {0, 0, "<Frame Loop=\"0\">\n</Frame>\n"},
      {2, 40, "<Frame TimeMS=\"40\" Count=\"2\" Loop=\"0\">\n</Frame>\n"},
  };
  for (const Case& c : cases) {
    IFD::CFrame frame;
    frame.Count = c.count;
    frame.TimeMS = c.timeMS;
    std::string out;
    frame.WriteXml(out, 0);
    EXPECT_EQ(out, c.expected) << c.count;
  }

  IFD::CFrame frame;
  frame.Loop = 1;
  auto visual = std::make_unique<IFD::CVisualChange>();
  auto sub = std::make_unique<IFD::CSubAction>();
  sub->ActionId = 3;
  sub->Type = IFD::SubActionOther;
  // Added before the effect, yet written after it: a visual change writes its effects first and
  // then its items.
  visual->AddItem(std::move(sub));
  auto effect = std::make_unique<IFD::CEffect>();
  effect->Operation = IFD::EffectAdd;
  effect->Size.PercentageSet = true;  // the percentage alone writes no size
  effect->Crop.Width = 5;
  effect->Crop.WidthSet = true;
  visual->AddEffect(std::move(effect));
  frame.AddItem(std::move(visual));
  auto text = std::make_unique<IFD::CTextChange>();
  text->Id = 2;
  text->String = L"<b>";
  text->StringSet = true;
  frame.AddItem(std::move(text));
  std::string out;
  frame.WriteXml(out, 0);
  EXPECT_EQ(out,
            "<Frame Loop=\"1\">\n"
            "  <VisualChange>\n"
            "    <Effect Operation=\"Add\">\n"
            "      <Crop2D Width=\"5\"/>\n"
            "    </Effect>\n"
            "    <SubAction ActionId=\"3\" Type=\"Other\"/>\n"
            "  </VisualChange>\n"
            "  <TextChange Id=\"2\" String=\"&lt;b&gt;\"/>\n"
            "</Frame>\n");

  std::set<int> ids;
  // The frame has no action id itself; the 3 comes from the SubAction inside its VisualChange.
  // Replacing and testing ids reach just as deep, so renumbering an action needs one call on the
  // outer item.
  frame.CollectActionIds(ids);
  EXPECT_EQ(ids, (std::set<int>{3}));
  frame.ReplaceActionId(3, 9);
  EXPECT_TRUE(frame.RefersToActionIds({9}));
  EXPECT_FALSE(frame.RefersToActionIds({3}));
}

TEST(ItemsTest, ActionOwnsItsItems) {
  IFD::CAction action;
  action.AddStartItem(std::make_unique<IFD::CImageChange>());
  // A null item is dropped and takes no place in the list. Asking for index 1 afterwards is out of
  // range and gives null.
  action.AddStartItem(nullptr);
  action.AddStopItem(std::make_unique<IFD::CSubAction>());
  EXPECT_NE(action.GetStartItem(0), nullptr);
  EXPECT_EQ(action.GetStartItem(1), nullptr);
  ASSERT_NE(action.GetStopItem(0), nullptr);
  EXPECT_EQ(action.GetStopItem(0)->GetKind(), IFD::ItemKindSubAction);
  EXPECT_TRUE(action.GetStopItem(0)->IsAlive());
}
