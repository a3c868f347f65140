// The list box owner built from a trigger link over live text and image items on the recording
// device: its parameters and their defaults, the six faces, and the rows of "entry" parameters
// with their sections.
#include <gtest/gtest.h>

#include <string>

#include "if3d/dialog.h"
#include "if3d/image.h"
#include "if3d/list_box.h"
#include "tests/if3d/item_dialog_fixture.h"

namespace {

// Builds IF3D::CListBox from a trigger link and checks both the owner and the C3DListBoxControl it
// creates. SetUp makes the text and image items, OwnerLink refers to them by id, and Build
// constructs the owner on the fixture's dialog under the same interface id, without which the ids
// would not lead to those items. Parameters and entries have to be on the link before Build, since
// the tests read the result straight after construction.
constexpr unsigned kOwnerInterface = 11;
constexpr std::int32_t kOwnerLinkId = 77;

IFD::CSubParam OwnerSub(const wchar_t* name, const wchar_t* string) {
  IFD::CSubParam sub;
  sub.Value = name;
  sub.ValueSet = true;
  sub.String = string;
  sub.StringSet = true;
  return sub;
}

class ListBoxOwnerTest : public if3dtest::ItemDialogTest {
protected:
  // Texts 1 and 2 and images 1 and 2 dress the rows; images 3 to 6 are the scroll parts; image 7
  // is a disabled up arrow of another size.
  void SetUp() override {
    MakeItems(kOwnerInterface, 400, 300, {1, 2},
              {{1, 64, 16}, {2, 64, 16}, {3, 16, 16}, {4, 16, 16}, {5, 16, 64}, {6, 16, 24}, {7, 32, 8}});
  }
  // Passing false for `thumb` leaves out the one scroll part, so that a test can go without it or
  // add its own. In each spec the second value is a text id and the third an image id.
  static boost::shared_ptr<IFD::CLink> OwnerLink(bool thumb = true) {
    auto link = if3dtest::MakeLink(L"group_chat_listview", {{L"default_text", 1},
                                                            {L"selected_text", 2},
                                                            {L"default_image", 0, 1},
                                                            {L"selected_image", 0, 2},
                                                            {L"scroll_up_image", 0, 3},
                                                            {L"scroll_down_image", 0, 4},
                                                            {L"scroll_track_image", 0, 5}});
    if (thumb) link->AddOwnedParam(if3dtest::MakeLinkParam({L"scroll_thumb_image", 0, 6}));
    return link;
  }
  // An entry of `text` with the given sub-parameters.
  static void AddEntry(IFD::CLink& link, const wchar_t* text,
                       std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> subs) {
    // The row text travels as the parameter's String, with both ids left unset; everything about
    // columns goes into the sub-parameters.
    auto entry = if3dtest::MakeLinkParam({L"entry", 0, 0, text});
    for (const auto& [name, value] : subs) entry->SubParams.push_back(OwnerSub(name, value));
    link.AddOwnedParam(std::move(entry));
  }
  std::unique_ptr<IF3D::CListBox> Build(const boost::shared_ptr<IFD::CLink>& link) {
    // The rectangle is x 10, y 20, width 216, height 100; the expected edges in the tests are
    // worked out from these numbers.
    return std::make_unique<IF3D::CListBox>(m_dialog.get(), kOwnerInterface, kOwnerLinkId, link, 10, 20, 216, 100);
  }
};

TEST_F(ListBoxOwnerTest, ParametersAndFaces) {
  auto owner = Build(OwnerLink());
  C3DListBoxControl* list = owner->GetControl();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->m_kind, 8);
  EXPECT_EQ(list->m_linkId, kOwnerLinkId);
  EXPECT_EQ(list->m_x, 10);
  EXPECT_EQ(list->m_width, 216);
  EXPECT_NE(owner->GetRenderItemId(), 0u);
  // Not every absent number ends up as 0: without "scroll_width" and "max_entries" the owner
  // reports 16 and 100.
  EXPECT_EQ(owner->GetScrollWidth(), 16);
  EXPECT_EQ(owner->GetMaxEntries(), 100);
  EXPECT_EQ(owner->GetMargin(), 0) << "absent numbers count as 0";
  EXPECT_EQ(owner->GetDefaultSectionWidth(), 0);
  ASSERT_NE(list->GetFace(0), nullptr);
  ASSERT_NE(list->GetFace(1), nullptr);
  EXPECT_FALSE(list->GetFace(0)->GetFont().expired());
  // With a control, -1 stands for no selection; an owner without a control answers 0 instead.
  EXPECT_EQ(owner->GetSelectedIndex(), -1);
  // The row area leaves the scroll width at the right.
  EXPECT_EQ(list->GetRowArea().right, 10 + 216 - 16);

  // Numbers without a String take the table's defaults; with one, its value.
  auto link = OwnerLink();
  // A number thus has three outcomes: "margin" gives 0 when absent, 2 when present without a
  // String, and otherwise the value of its String.
  link->AddOwnedParam(if3dtest::MakeLinkParam({L"margin"}));
  link->AddOwnedParam(if3dtest::MakeLinkParam({L"default_section_width"}));
  link->AddOwnedParam(if3dtest::MakeLinkParam({L"scroll_width", 0, 0, L"20"}));
  link->AddOwnedParam(if3dtest::MakeLinkParam({L"max_entries", 0, 0, L"3"}));
  link->AddOwnedParam(if3dtest::MakeLinkParam({L"border", 0, 0, L"4"}));
  link->AddOwnedParam(if3dtest::MakeLinkParam({L"auto_show_last_added"}));
  link->AddOwnedParam(if3dtest::MakeLinkParam({L"scroll_up_image_disable", 0, 7}));
  // The new owner is built before the old one is destroyed, so both exist on the dialog for a
  // moment. `list` still points to the old control until the next line replaces it.
  owner = Build(link);
  list = owner->GetControl();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(owner->GetMargin(), 2);
  EXPECT_EQ(owner->GetDefaultSectionWidth(), 60);
  EXPECT_EQ(list->GetSectionWidth(), 60) << "handed to the control";
  EXPECT_EQ(owner->GetDialog(), m_dialog.get());
  EXPECT_EQ(owner->GetScrollWidth(), 20);
  EXPECT_EQ(owner->GetBorder(), 4);
  EXPECT_TRUE(owner->GetAutoShowLastAdded());
  // The border insets the row area on both sides, to 14 on the left and 202 on the right, where
  // the scroll width of 20 comes off too. The margin moves only the text, to 16.
  EXPECT_EQ(list->GetRowArea().left, 10 + 4);
  EXPECT_EQ(list->GetTextRect().left, 10 + 4 + 2);
  EXPECT_EQ(list->GetRowArea().right, 10 + 216 - 20 - 4);
  // The disabled up arrow has its own source; the others keep the normal look's.
  const C3DInterfaceFace* up = list->GetScrollBar()->GetUpArrowFace();
  ASSERT_NE(up, nullptr);
  const RECT disabled = up->GetStateSourceRect(FaceState::Disabled);
  // Read from the live image 7 rather than written as numbers, so the check follows whatever
  // source rectangle that image has.
  const RECT expected =
      IF3D::CImageManager::GetInstance()->GetImage(kOwnerInterface, 7)->GetImageFace()->GetSourceRect();
  EXPECT_EQ(disabled.right - disabled.left, expected.right - expected.left);
  EXPECT_EQ(up->m_controlKind, 8);
  ASSERT_NE(list->GetScrollBar()->GetThumbFace(), nullptr);
  // "max_entries" 3 keeps two rows of five added.
  for (int i = 0; i < 5; ++i) owner->AddListText(CString(std::to_wstring(i).c_str()), false);
  EXPECT_EQ(list->GetRowCount(), 2);
}

TEST_F(ListBoxOwnerTest, AMissingScrollImageOrItemLeavesNoControl) {
  // Compared against later instead of assuming 0, so the check holds whatever the dialog already
  // contains.
  const std::uint32_t before = m_dialog->GetControls().GetCount();
  // The first pass has no thumb parameter at all; the second names image 99, which SetUp never
  // makes. Both must end the same way.
  for (bool missingItem : {false, true}) {
    auto link = OwnerLink(false);
    if (missingItem) link->AddOwnedParam(if3dtest::MakeLinkParam({L"scroll_thumb_image", 0, 99}));
    auto owner = Build(link);
    EXPECT_EQ(owner->GetControl(), nullptr);
    EXPECT_EQ(owner->GetSelectedIndex(), 0) << "0 without a control";
    // Both calls have to do nothing when there is no control, instead of reaching through a null
    // pointer.
    owner->ClearListBox();
    owner->AddListText(CString(L"nothing to hold it"), false);
    EXPECT_EQ(m_dialog->GetControls().GetCount(), before);
  }
}

TEST_F(ListBoxOwnerTest, EntriesGiveRowsAndSections) {
  auto link = OwnerLink();
  AddEntry(*link, L"plain", {});
  // Column names are numbered from 1 and sections from 0, so "width_2" and "ChildTriggerArea_2"
  // end up in sections[1].
  AddEntry(*link, L"two columns",
           {{L"count", L"2"}, {L"width_1", L"60"}, {L"width_2", L"80"}, {L"ChildTriggerArea_2", L"7"}});
  AddEntry(*link, L"many", {{L"count", L"1000"}});
  AddEntry(*link, L"none", {{L"count", L"0"}});
  AddEntry(*link, L"negative", {{L"count", L"-3"}});
  // With no "count" the entry still gets one section, and the name without a number serves that
  // single column.
  AddEntry(*link, L"one column", {{L"ChildTriggerArea", L"5"}});
  auto owner = Build(link);
  C3DListBoxControl* list = owner->GetControl();
  ASSERT_NE(list, nullptr);
  // Six entries go in and two are dropped, so the later ones move up: "many" is row 2 and "one
  // column" is row 3.
  ASSERT_EQ(list->GetRowCount(), 4) << "count 0 and below add nothing";

  boost::shared_ptr<CListBoxRow> row;
  ASSERT_TRUE(list->GetRow(0, row));
  EXPECT_FALSE(row->hasSections);
  // A row without sections still keeps its text in sections[0], so that element can be read either
  // way.
  EXPECT_EQ(std::wstring(row->sections[0].text.GetString()), L"plain");

  ASSERT_TRUE(list->GetRow(1, row));
  EXPECT_TRUE(row->hasSections);
  ASSERT_EQ(row->sections.size(), 2u);
  EXPECT_EQ(std::wstring(row->sections[0].text.GetString()), L"two columns");
  EXPECT_EQ(row->sections[0].x, 0);
  EXPECT_EQ(row->sections[0].width, 60);
  EXPECT_EQ(row->sections[0].childAreaId, 0u);
  // A section starts where the widths before it end: 0 for the first, 0 + 60 for the second.
  EXPECT_EQ(row->sections[1].x, 60);
  EXPECT_EQ(row->sections[1].width, 80);
  EXPECT_EQ(row->sections[1].childAreaId, 7u);
  for (const CListBoxSection& section : row->sections) {
    // The entry names no text or image of its own, yet each section must have both faces before
    // they are looked into.
    ASSERT_TRUE(section.normalFace && section.selectedFace);
    EXPECT_FALSE(section.normalFace->GetFont().expired()) << "the list's normal text by default";
    EXPECT_FALSE(section.normalFace->GetTexture().expired()) << "the list's normal image by default";
  }

  ASSERT_TRUE(list->GetRow(2, row));
  EXPECT_EQ(row->sections.size(), static_cast<std::size_t>(IF3D::CListBox::kMaxColumns)) << "1000 is cut to 64";

  ASSERT_TRUE(list->GetRow(3, row));
  ASSERT_EQ(row->sections.size(), 1u);
  EXPECT_EQ(row->sections[0].childAreaId, 5u);
  EXPECT_EQ(row->sections[0].width, 0) << "no width_1: the whole text width";

  // Two of the three parameters are named "count" and "width" is passed over, so the result is 2
  // and repeated names each count.
  EXPECT_EQ(IF3D::CListBox::CountListParams(82, if3dtest::MakeLink(L"x", {{L"count"}, {L"width"}, {L"count"}})), 2);
}

}  // namespace
