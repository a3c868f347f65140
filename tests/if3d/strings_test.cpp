// The link and parameter name tables and the link-parameter helpers that read through them.
#include "if3d/strings.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "if3d/util_functions.h"
#include "ifd/items.h"

namespace {

using IF3D::CStrings;

// Converts by length, not up to the first null, and lets failed comparisons print readable text.
std::wstring W(const CString& s) { return std::wstring(static_cast<const wchar_t*>(s), s.GetLength()); }

// The scan goes from id 0 upwards, compares exactly and gives 99 when nothing matches. The empty
// name therefore ends at id 0, while a null pointer counts as not found.
TEST(StringsTest, LinkIdsByName) {
  const struct {
    const wchar_t* name;
    unsigned id;
  } cases[] = {
      {L"group_become_leader", 11},  // 17 has the same name; the scan finds 11 first
      {L"group_close", 13},
      {L"Group_close", 99},  // case matters
      {L"none", 99},         // id 0 reads as empty
      {L"", 0},
      {L"loading_progress", 98},
      {L"group_chat_edit", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CStrings::GetInstance()->GetLinkId(c.name), c.id) << W(CString(c.name));
  EXPECT_EQ(CStrings::GetInstance()->GetLinkId(nullptr), 99u);
}

TEST(StringsTest, NamesById) {
  CStrings* s = CStrings::GetInstance();
  EXPECT_EQ(W(s->GetLinkString(17)), L"group_become_leader");
  EXPECT_EQ(W(s->GetLinkString(0)), L"");
  EXPECT_EQ(W(s->GetLinkString(99)), L"");
  EXPECT_EQ(W(s->GetLinkString(96)), L"popup_next");
  // Parameters 8 and 87 differ only in the case of one letter, so a lookup that ignored case would
  // confuse them.
  EXPECT_EQ(W(s->GetParamString(8)), L"Layer");
  EXPECT_EQ(W(s->GetParamString(87)), L"layer");
  EXPECT_EQ(W(s->GetParamString(100)), L"group_player_non_template_item");
  EXPECT_EQ(W(s->GetParamString(0)), L"");
  // One past the last parameter name: ids out of range yield an empty string, as id 0 does.
  EXPECT_EQ(W(s->GetParamString(101)), L"");
  EXPECT_EQ(s->GetParamWString(1), L"player_id");
  EXPECT_EQ(s->GetParamWString(101), L"");
  CString* name = nullptr;
  EXPECT_FALSE(s->GetLinkName(0, name));
  // The pointer is passed by reference and was null, so the test must stop here on failure before
  // it is dereferenced.
  ASSERT_TRUE(s->GetParamName(48, name));
  EXPECT_EQ(W(*name), L"menu_index");
}

// Fields set directly: a copy of a parameter marks every field as given.
void Add(IFD::CLink& link, const wchar_t* name, int textId, bool textSet, int imageId, bool imageSet) {
  // Built on the heap and handed over by move, which keeps the flags exactly as set here.
  auto p = std::make_unique<IFD::Param>();
  p->Value = name;
  p->ValueSet = true;
  p->TextId = textId;
  p->TextIdSet = textSet;
  p->ImageId = imageId;
  p->ImageIdSet = imageSet;
  link.AddOwnedParam(std::move(p));
}

// The numeric id is first turned into a name, then the link is searched for a parameter with that
// name, and the field counts only if its set flag is on.
TEST(UtilFunctionsTest, LinkParameterIds) {
  using IF3D::CUtilFunctions;
  auto link = boost::make_shared<IFD::CLink>();
  Add(*link, L"image", 7, true, 70, true);
  Add(*link, L"image", 8, true, 80, true);
  Add(*link, L"text", 0, false, 5, true);

  // The odd start value tells three outcomes apart: a found number, a 0 written on failure, and an
  // output that was never touched.
  std::uint32_t out = 1234;
  EXPECT_TRUE(CUtilFunctions::GetLinkParamTextId(58, link, out)) << "58 is \"image\"";
  EXPECT_EQ(out, 7u) << "the first of two parameters with one name";
  EXPECT_TRUE(CUtilFunctions::GetLinkParamImageId(58, link, out));
  EXPECT_EQ(out, 70u);

  out = 1234;
  EXPECT_FALSE(CUtilFunctions::GetLinkParamTextId(54, link, out)) << "TextId unset, ImageId set";
  EXPECT_EQ(out, 0u);
  EXPECT_TRUE(CUtilFunctions::GetLinkParamImageId(54, link, out));
  EXPECT_EQ(out, 5u);

  out = 1234;
  EXPECT_FALSE(CUtilFunctions::GetLinkParamTextId(101, link, out)) << "no name above 100";
  EXPECT_EQ(out, 0u);
  // Id 101 resolves to an empty name, which matched nothing a moment ago. Once a parameter has its
  // name set to empty, the same call succeeds.
  Add(*link, L"", 9, true, 0, false);
  EXPECT_TRUE(CUtilFunctions::GetLinkParamTextId(101, link, out)) << "a set empty name matches the empty name";
  EXPECT_EQ(out, 9u);

  out = 1234;
  // Here a failure does not write 0, so callers must check the return value before using the
  // output.
  EXPECT_FALSE(CUtilFunctions::GetLinkParamTextId(58, boost::shared_ptr<IFD::CLink>(), out));
  EXPECT_FALSE(CUtilFunctions::GetLinkParamImageId(58, boost::shared_ptr<IFD::CLink>(), out));
  EXPECT_EQ(out, 1234u) << "an empty link leaves the output alone";
}

}  // namespace
