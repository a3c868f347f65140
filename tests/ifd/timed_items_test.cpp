// The action definition elements: their exact XML form, the enumeration parsers, the action-id
// operations and the effect's colour getter.
#include "ifd/timed_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

// Writes at indentation 0, so the expected texts below start at the left margin.
std::string Xml(const IFD::CItem& item) {
  std::string out;
  item.WriteXml(out, 0);
  return out;
}

// Sets nothing but the target; Type keeps its default, which is written as "Start".
std::unique_ptr<IFD::CSubAction> Sub(std::uint32_t target) {
  auto sub = std::make_unique<IFD::CSubAction>();
  sub->ActionId = target;
  return sub;
}

TEST(TimedItemsTest, WriterTable) {
  IFD::CSubAction sub;
  sub.ActionId = 4;
  sub.Type = IFD::SubActionWaitForEnd;
  EXPECT_EQ(Xml(sub), "<SubAction ActionId=\"4\" Type=\"WaitForEnd\"/>\n") << "ActionImage 0 is left out";
  sub.ActionImage = 2;
  sub.ActionText = 3;
  // Once they are not 0, both attributes appear, behind Type.
  EXPECT_EQ(Xml(sub), "<SubAction ActionId=\"4\" Type=\"WaitForEnd\" ActionImage=\"2\" ActionText=\"3\"/>\n");

  IFD::CTextChange text;
  text.Id = 6;
  EXPECT_EQ(Xml(text), "<TextChange Id=\"6\"/>\n") << "read without Show: no Show, although it is 1";
  // The flag decides, not the value: with ShowSet raised even a 0 is written.
  text.ShowSet = true;
  text.Show = 0;
  EXPECT_EQ(Xml(text), "<TextChange Id=\"6\" Show=\"0\"/>\n");

  IFD::CEffect effect;
  effect.Size.Percentage = 50;
  effect.Size.PercentageSet = true;
  EXPECT_EQ(Xml(effect), "<Effect Operation=\"Set\">\n</Effect>\n") << "a Percentage alone writes no Size2D";

  IFD::CTemplateRule rule;
  rule.Name = L"<&\"";
  // Children are written two spaces deeper than their parent, and having one gives the rule a
  // separate end tag instead of the short form.
  rule.AddItem(Sub(1));
  EXPECT_EQ(Xml(rule),
            "<TemplateRule Name=\"&lt;&amp;&quot;\">\n"
            "  <SubAction ActionId=\"1\" Type=\"Start\"/>\n"
            "</TemplateRule>\n");

  IFD::CImageChange image;
  image.Id = 3;
  image.SetComment(L"a\"b<c");
  EXPECT_EQ(Xml(image), "<ImageChange Id=\"3\" Comment=\"a&quot;b&lt;c\"/>\n") << "comments are escaped too";

  IFD::CFrame frame;
  frame.AddItem(std::make_unique<IFD::CImageChange>());
  std::string indented;
  // The number is a count of spaces: 4 for the frame itself, 4 + 2 = 6 for the image change inside
  // it.
  frame.WriteXml(indented, 4);
  EXPECT_EQ(indented, "    <Frame Loop=\"0\">\n      <ImageChange Id=\"0\"/>\n    </Frame>\n");
}

TEST(TimedItemsTest, ParsersIgnoreCase) {
  // Upper and lower case may be mixed freely. An unknown word is no error but yields a code of its
  // own, 6 for sub-action types and 2 for effect operations.
  EXPECT_EQ(IFD::ParseSubActionType(L"wAiTfOrEnd"), 4);
  EXPECT_EQ(IFD::ParseSubActionType(L"bogus"), 6);
  EXPECT_EQ(IFD::ParseEffectOperation(L"ADD"), 1);
  EXPECT_EQ(IFD::ParseEffectOperation(L"x"), 2);
}

TEST(TimedItemsTest, ActionIdsReachSubActionsButNotEffects) {
  IFD::CFrame frame;
  auto visual = std::make_unique<IFD::CVisualChange>();
  visual->AddItem(Sub(2));
  // An effect is no sub-action holder: an item list hidden in the effects is never visited.
  auto rule = std::make_unique<IFD::CTemplateRule>();
  rule->AddItem(Sub(3));
  // Sub-actions 1, 2 and 3 sit at different depths: directly in the frame, in a visual change and
  // in a template rule. Finding all three takes a walk through nested items.
  frame.AddItem(Sub(1));
  frame.AddItem(std::move(visual));
  frame.AddItem(std::move(rule));
  auto stray = std::make_unique<IFD::CTemplateRule>();
  stray->AddItem(Sub(9));
  auto carrier = std::make_unique<IFD::CVisualChange>();
  // Pushes into the effect list directly to place a rule, with its sub-action 9, where the walk
  // doesn't go.
  carrier->Effects.push_back(std::move(stray));
  frame.AddItem(std::move(carrier));

  std::set<int> ids;
  frame.CollectActionIds(ids);
  EXPECT_EQ(ids, (std::set<int>{1, 2, 3}));
  EXPECT_TRUE(frame.RefersToActionIds({3}));
  EXPECT_FALSE(frame.RefersToActionIds({9}));
  // Replacing follows the same walk as collecting: 3 is reached and becomes 8, while 9 lies among
  // the effects, so asking for 7 in its place adds no 7 to the result.
  frame.ReplaceActionId(3, 8);
  frame.ReplaceActionId(9, 7);
  // Emptied first, so that ids from the earlier collection can't hide a failed replacement.
  ids.clear();
  frame.CollectActionIds(ids);
  EXPECT_EQ(ids, (std::set<int>{1, 2, 8}));
}

// GetColor returns a filled-in copy: Red stays 12, the three components not given become 255 and
// their flags are raised. The effect's own colour is left as it was, so what was really given can
// still be told from what was filled in.
TEST(TimedItemsTest, EffectColourComesOutWhole) {
  IFD::CEffect effect;
  effect.Color.Red = 12;
  effect.Color.RedSet = true;
  const IFD::CColor colour = effect.GetColor();
  EXPECT_EQ(colour.Red, 12);
  EXPECT_EQ(colour.Green, 255);
  EXPECT_EQ(colour.Blue, 255);
  EXPECT_EQ(colour.Alpha, 255);
  EXPECT_TRUE(colour.GreenSet && colour.BlueSet && colour.AlphaSet);
  EXPECT_FALSE(effect.Color.GreenSet) << "the stored value keeps its flags";
}

}  // namespace
