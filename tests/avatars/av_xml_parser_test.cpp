/*
 * Feeds XML text to the avatar parser and checks the registry of avatars, palettes and emotes it
 * fills. The fixture's Parse hands the shared parser the test's own registry and collects the
 * error text, line and column. Emotes also land in the emote table of the universe, so the table
 * has to exist before a text is parsed. The last test goes around the parser and drives its
 * handler directly, to reach a closing tag with nothing open.
 */
#include "avatars/av_xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avatars/avatar_emotes_mgr.h"
#include "core/xml_utils.h"
#include "net/universe.h"
#include "tests/support/test_support.h"

namespace {

using boost::shared_ptr;

// Meshes, textures and emotes all pass as the limit manager taken here. The names keep the order
// in which the limits were added, so tests can compare whole lists.
std::vector<std::wstring> LimitNames(const AVD::CLimitManager& limits) {
  std::vector<std::wstring> names;
  for (const auto& limit : limits.limits) names.push_back(limit->Name);
  return names;
}

// The reader hands emotes to the universe's emote table; each test gets a fresh universe that
// has one.
class AvatarXmlReader : public testing::Test {
protected:
  void SetUp() override {
    // The factory is registered before the old universe is destroyed, so that the universe made
    // next is built with an emote table. GetUniverseEmotes would otherwise have none to return.
    Vekra::RegisterAvatarEmotesWithUniverse();
    CUniverse::DestroyInstance();
    m_emotes = Vekra::CAvatarEmotesMgr::GetUniverseEmotes();
    ASSERT_NE(m_emotes, nullptr);
  }
  void TearDown() override {
    // The factory is taken away first, so a universe made after this test does not get an emote
    // table by accident.
    CUniverse::SetAvatarEmotesFactory(nullptr);
    CUniverse::DestroyInstance();
  }

  bool Parse(const std::string& text) {
    return CAVXMLParser::GetInstance()->Parse(text, m_registry, &m_error, &m_line, &m_column);
  }

  // The registry is new for each test but shared by the Parse calls within one test, so a second
  // text adds to what the first left.
  shared_ptr<AVD::CAvatarMgr> m_registry{new AVD::CAvatarMgr};
  Vekra::CAvatarEmotesMgr* m_emotes = nullptr;
  CString m_error;
  // Line and column start at -1, a value no real position has, so a failing parse must write them
  // to pass.
  int m_line = -1;
  int m_column = -1;
};

TEST_F(AvatarXmlReader, FixtureBuildsTheModel) {
  ASSERT_TRUE(Parse(vektest::ReadFile(vektest::FixturePath("avatars/avatar_data.xml")))) << CStringA(m_error).GetString();
  const AVD::CAvatarMgr& registry = *m_registry;
  EXPECT_EQ(registry.Version, 3);

  ASSERT_EQ(registry.palettes.size(), 1u);
  const AVD::CColorPalette& palette = *registry.palettes.at(4);
  ASSERT_EQ(palette.colors.size(), 2u);
  const AVD::CAVColor& blue = *palette.colors.at(1);
  EXPECT_EQ(blue.SortOrder, 10);
  EXPECT_EQ(blue.Red, 0);
  EXPECT_EQ(blue.Blue, 255);
  EXPECT_EQ(blue.Alpha, 128);
  EXPECT_EQ(palette.colors.at(2)->Alpha, 255);

  // The second Avatar of Id 1 is dropped; "avatar" is not "Avatar".
  ASSERT_EQ(registry.avatars.size(), 2u);
  const AVD::CAvatar& ann = *registry.avatars.at(1);
  EXPECT_EQ(ann.DisplayName, L"Ann");
  EXPECT_EQ(ann.ObjectId, 11);
  EXPECT_EQ(ann.SortOrder, 2);
  EXPECT_EQ(ann.CustomObject, 1);
  EXPECT_EQ(ann.AnimationSet, 3);
  EXPECT_EQ(ann.BaseTextureResourceId, 500);
  EXPECT_TRUE(registry.avatars.at(2)->baseMeshes.empty());

  ASSERT_EQ(ann.baseMeshes.size(), 1u);
  const AVD::CBaseMesh& body = *ann.baseMeshes[0];
  EXPECT_EQ(body.Id, 7);
  EXPECT_EQ(body.ResourceId, 700);
  EXPECT_EQ(body.BaseTextureResourceId, 701);
  EXPECT_EQ(body.DisplayName, L"Body");
  // "IuUm" shares the hash of "Item" and "item" differs in case: neither is an item.
  ASSERT_EQ(body.items.size(), 2u);
  EXPECT_EQ(body.items[0]->DisplayName, L"Hair");
  EXPECT_EQ(body.items[1]->SortOrder, 2);

  const AVD::CAVItem& hair = *body.items[0];
  ASSERT_EQ(hair.meshes.size(), 2u);
  const AVD::CMesh& shortHair = *hair.meshes[0];
  EXPECT_EQ(shortHair.ResourceId, 801);
  EXPECT_EQ(shortHair.AnimationSet, 5);
  EXPECT_EQ(shortHair.Layer, 2);
  // ParentBone is not given for this mesh, so the reader still holds the text read before it,
  // "Short".
  EXPECT_EQ(shortHair.ParentBone, L"Short");  // absent: repeats the element's previous text
  EXPECT_EQ(hair.meshes[1]->ParentBone, L"Head");
  // A limit is taken whole; the one inside "Animation" joins the current mesh.
  EXPECT_EQ(LimitNames(shortHair), (std::vector<std::wstring>{L"vip gold", L"from animation"}));

  // Without an Id a texture is stored under its SortOrder, without either under 0.
  ASSERT_EQ(shortHair.textures.size(), 3u);
  const AVD::CTexture& dark = *shortHair.textures.at(3);
  EXPECT_EQ(dark.ResourceId, 901);
  EXPECT_EQ(dark.PaletteId, 4);
  EXPECT_EQ(dark.DefaultColor, 10);
  EXPECT_EQ(dark.Private, 1);
  EXPECT_EQ(dark.OffsetY, 2);
  EXPECT_EQ(dark.BaseOffsetX, 3);
  EXPECT_EQ(dark.SizeX, 64);
  EXPECT_EQ(dark.DisplayName, L"Dark");
  EXPECT_EQ(shortHair.textures.at(0)->ResourceId, 902);
  EXPECT_EQ(LimitNames(*shortHair.textures.at(5)), std::vector<std::wstring>{L"gold"});
  ASSERT_EQ(shortHair.joins.size(), 1u);
  EXPECT_EQ(shortHair.joins.at(1)->Type, 2);

  // The emote of Version 2 is skipped with its limit.
  ASSERT_EQ(ann.emotes.size(), 2u);
  const AVD::CEmote& wave = *ann.emotes[0];
  EXPECT_EQ(wave.AnimationName, L"wave");
  EXPECT_EQ(wave.AnimationExportName, L"wave_all");
  EXPECT_EQ(wave.MessageSelf, L"You wave");
  EXPECT_EQ(wave.MessageOthers, L"%1 waves");
  EXPECT_FALSE(wave.Attitude);
  EXPECT_EQ(LimitNames(wave), std::vector<std::wstring>{L"vip"});
  const AVD::CEmote& sit = *ann.emotes[1];
  EXPECT_TRUE(sit.Attitude);
  EXPECT_EQ(sit.MessageOthers, L"sit");

  // The dropped avatar's emote still reached the emote table.
  std::vector<std::wstring> names;
  for (const auto& [name, emote] : m_emotes->GetEmotes()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"dance", L"sit", L"wave"}));
  shared_ptr<AVD::CEmote> dance;
  // Both definitions checked here are stored under 1, the Id that Ann and the dropped Avatar have
  // in common.
  ASSERT_TRUE(m_emotes->GetEmotes().at(L"dance")->GetDefinition(1, dance));
  EXPECT_EQ(dance->MessageSelf, L"You dance");
  // The addresses are compared, not the contents: the table and the registry must share one emote
  // object.
  EXPECT_EQ(m_emotes->GetEmotes().at(L"wave")->GetDefinitions().at(1).get(), &wave);
}

TEST_F(AvatarXmlReader, EmptyTextSucceedsWithAnEmptyRegistry) {
  EXPECT_TRUE(Parse(""));
  EXPECT_TRUE(m_registry->avatars.empty());
  EXPECT_TRUE(m_registry->palettes.empty());
  // This text goes into the same registry, which was still empty, so exactly one avatar is
  // expected.
  EXPECT_TRUE(Parse("<AvatarData><Avatar Id=\"1\"/></AvatarData>"));
  ASSERT_EQ(m_registry->avatars.size(), 1u);
  EXPECT_TRUE(m_registry->avatars.at(1)->emotes.empty());
}

TEST_F(AvatarXmlReader, TextNotWellFormedFailsAndKeepsWhatWasLinked) {
  // The third line closes Avatar while BaseMesh is still open. Avatar 1 was complete by then and
  // stays in the registry; avatar 2 never reached its end and is not linked.
  const std::string text =
      "<AvatarData>\n"
      "<Avatar Id=\"1\"/>\n"
      "<Avatar Id=\"2\"><BaseMesh Id=\"1\"></Avatar>\n"
      "</AvatarData>\n";
  EXPECT_FALSE(Parse(text));
  // The library's message, then where it stopped.
  const std::string error = CStringA(m_error).GetString();
  EXPECT_EQ(m_line, 3);
  EXPECT_GT(m_column, 0);
  // The column is taken from the parser's own output, so the test does not depend on the exact
  // place where the library stops.
  const std::string where = " Line 3 Col " + std::to_string(m_column);
  // The size is checked before the subtraction below. A shorter error would wrap the unsigned
  // difference and make substr throw. Being strictly longer also proves that a message stands
  // before the position.
  ASSERT_GT(error.size(), where.size()) << error;
  EXPECT_EQ(error.substr(error.size() - where.size()), where);
  ASSERT_EQ(m_registry->avatars.size(), 1u);
  EXPECT_EQ(m_registry->avatars.count(1), 1u);

  // Only the outputs that are given are filled.
  EXPECT_FALSE(CAVXMLParser::GetInstance()->Parse("<AvatarData>", m_registry, nullptr, nullptr, nullptr));
}

TEST_F(AvatarXmlReader, ClosingTagsThatDoNotFitTheStack) {
  const CAVXMLParser& parser = *CAVXMLParser::GetInstance();
  // The equal hashes are the premise of the next check: LookupCode must compare the name itself as
  // well, or "IuUm" would be taken for "Item".
  EXPECT_EQ(CXMLUtils::HashXMLName("IuUm"), CXMLUtils::HashXMLName("Item"));
  CAVXMLHandler handler(parser.GetElementLookup(), m_registry, nullptr, true);
  EXPECT_EQ(handler.LookupCode("IuUm"), AVDUnknown);
  EXPECT_EQ(handler.LookupCode("Animation"), AVDUnknown);
  EXPECT_EQ(handler.LookupCode("Limit"), AVDLimit);
  try {
    // No element was started, so the handler's stack is empty. The error arrives as a thrown
    // CString, and ADD_FAILURE catches the case in which nothing is thrown.
    handler.endElement(nullptr, nullptr, u"Avatar");
    ADD_FAILURE() << "no error";
  } catch (const CString& error) {
    EXPECT_EQ(error, L"Syntax - Closing token [Avatar] arrived but stack was already empty!");
  }
}

}  // namespace
