/*
 * Parses small interface documents and one fixture, then checks the objects they build, the error
 * text and position, and the way back from objects to XML. ParseInto hands a text to the shared
 * parser, which fills the manager created by the test, and Document wraps a body in the Interface
 * element. The tests then read the manager's maps and lists directly. The manager's type has to
 * agree with the document's Type, or the parse fails.
 */
#include "ifd/ifd_xml_parser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/xml_utils.h"
#include "tests/support/test_support.h"

namespace {

// The error, line and column outputs may stay null when a test cares about success alone. What the
// parse builds goes into target, which stays with the caller.
bool ParseInto(IFD::CInterfaceMgr& target, const std::string& text, CString* error = nullptr, int* line = nullptr,
               int* column = nullptr) {
  return CIFDXMLParser::GetInstance()->Parse(text, &target, error, line, column);
}

// An empty type leaves the Type attribute out altogether instead of writing an empty one. Body and
// type go in unescaped, so a caller that needs a special character in a value has to write its
// entity.
std::string Document(const std::string& body, const std::string& type = "") {
  return "<Interface" + (type.empty() ? std::string() : " Type=\"" + type + "\"") + ">" + body + "</Interface>";
}

}  // namespace

TEST(IFDXMLParserTest, ElementNamesHashApartAndCollisionsAreIgnored) {
  // The value so far is multiplied by 16 and the next letter added: T gives 0x54, e makes 0x5a5, x
  // makes 0x5ac8 and t makes 0x5acf4.
  EXPECT_EQ(CXMLUtils::HashXMLName("Text"), 0x5acf4u);
  const IFDElementIndex& index = CIFDXMLParser::GetInstance()->GetElementIndex();
  // A set drops repeats, so its size equals the element count just when no two known names share a
  // hash. A new element name that collides with another makes this fail.
  std::set<std::uint32_t> hashes;
  for (const auto& [token, hash] : index) hashes.insert(hash);
  EXPECT_EQ(hashes.size(), static_cast<std::size_t>(kIFDElementCount));

  // "ImahU" = "Image" with 16 moved from the last letter to the one before: the same hash.
  ASSERT_EQ(CXMLUtils::HashXMLName("ImahU"), CXMLUtils::HashXMLName("Image"));
  IFD::CInterfaceMgr target(1, IFD::IFGeneric);
  CIFDXMLHandler handler(&target, index);
  EXPECT_EQ(handler.LookupToken("Image"), IFDImage);
  // Equal hashes are not enough for a match: the spelling counts too, including its case. The hash
  // cannot tell the two names apart, as h is one above g, worth 16 in that place, and U is 16
  // below e.
  EXPECT_EQ(handler.LookupToken("ImahU"), IFDUnknown);
  EXPECT_EQ(handler.LookupToken("image"), IFDUnknown);
  // An unknown element does not fail the parse; it is skipped along with the Position inside it.
  ASSERT_TRUE(ParseInto(target, Document("<ImageResource ResourceId=\"1\"><ImahU Id=\"3\"><Position X=\"1\"/></ImahU>"
                                         "</ImageResource>")));
  EXPECT_TRUE(target.Images.empty());
}

TEST(IFDXMLParserTest, FixtureBuildsWhatTheSkipRulesLeave) {
  IFD::CInterfaceMgr target(1, IFD::IFGeneric);
  CString error;
  ASSERT_TRUE(ParseInto(target, vektest::ReadFile(vektest::FixturePath("ifd/generic.xml")), &error))
      << error.GetString();

  EXPECT_EQ(target.Version, 3);
  EXPECT_EQ(target.IFEVersion, 2);
  EXPECT_EQ(target.Width, 640);
  EXPECT_EQ(target.DragWidth, 50);
  EXPECT_EQ(target.Layer, 4);
  EXPECT_TRUE(target.Name.empty());
  EXPECT_EQ(target.GetComment(), L"main");

  // Images: 5 and the thumbnail 6; 9 stood directly under Interface, the second 5 was a
  // duplicate, and the empty and non-numeric ids are 0.
  ASSERT_EQ(target.Images.size(), 2u);
  const IFD::CImage& image = *target.Images.at(5);
  EXPECT_EQ(image.Show, 0);
  EXPECT_EQ(image.ImgResource.ResourceId, 7u);
  EXPECT_EQ(image.ImgResource.ResourceType, 20004u);
  EXPECT_EQ(image.ImgResource.Width, 64);
  EXPECT_FLOAT_EQ(image.Position.X, 2.5f);
  EXPECT_TRUE(image.Position.XSet);
  // The flags, not the values, tell what the document gave: an absent Y still reads 0 and an
  // absent Layer reads 1.
  EXPECT_FALSE(image.Position.YSet || image.Position.ZSet || image.Position.LayerSet);
  EXPECT_EQ(image.Position.Y, 0.0f);
  EXPECT_EQ(image.Position.Layer, 1);
  EXPECT_EQ(image.Color.Red, 10);
  EXPECT_EQ(image.Color.Green, 255);
  EXPECT_TRUE(image.Color.RedSet && image.Color.GreenSet && image.Color.BlueSet && image.Color.AlphaSet);
  EXPECT_EQ(image.BaseCrop.X, 1);
  EXPECT_EQ(image.Crop.Width, 8);
  EXPECT_FALSE(image.Crop.XSet);
  EXPECT_EQ(target.Images.at(6)->ImgResource.Type, IFD::ImageResourceThumbnail);
  // One entry for each of the images 5 and 6; the skipped ones left none behind.
  EXPECT_EQ(target.ResourceIndex.size(), 2u);
  EXPECT_TRUE(target.IsResourceReferenced(20004, 7));

  // Texts: the one inside the unknown Tooltip element is ignored, and so is the Position there.
  ASSERT_EQ(target.Texts.size(), 2u);
  const IFD::CText& text = *target.Texts.at(1);
  EXPECT_EQ(text.String, L"Hello & bye");
  EXPECT_EQ(text.Font.Name, L"Arial");
  EXPECT_EQ(text.Font.Bold, 1);  // the low 8 bits of 257
  EXPECT_TRUE(text.Font.SizeSet && text.Font.ItalicSet);
  EXPECT_FALSE(text.Position.XSet);

  // One area with Slider and LeftMouseClick: "slider" repeats a type and "Unknown" has none.
  ASSERT_EQ(target.TriggerAreas.size(), 1u);
  const IFD::CTriggerArea& area = *target.TriggerAreas.at(1);
  EXPECT_EQ(area.Type, 1);
  EXPECT_EQ(area.PosX, 5);
  ASSERT_EQ(area.Triggers.size(), 2u);
  const IFD::CTrigger& slider = *area.Triggers.at(IFD::TriggerSlider);
  EXPECT_EQ(slider.ActionId, 2);
  EXPECT_EQ(slider.Color.Green, 0);
  ASSERT_EQ(slider.Links.size(), 1u);
  boost::shared_ptr<IFD::CLink> lost;
  EXPECT_FALSE(area.FindLink(L"lost", lost));
  const IFD::CLink& link = *slider.Links[0];
  ASSERT_EQ(link.Params.size(), 2u);
  const IFD::Param& player = *link.Params[0];
  EXPECT_TRUE(player.ValueSet && player.StringSet);
  EXPECT_FALSE(player.ImageIdSet || player.TextIdSet || player.ActionIdSet);
  ASSERT_EQ(link.Params[1]->SubParams.size(), 1u);
  const IFD::CSubParam& sub = link.Params[1]->SubParams[0];
  EXPECT_TRUE(sub.ValueSet && sub.StringSet && sub.ImageIdSet && sub.TextIdSet && sub.ActionIdSet);
  // StringSet is true above although the string is empty, so an empty value must not be taken for
  // an absent attribute.
  EXPECT_TRUE(sub.String.empty());

  // The action: a frame and a text change start it (the TemplateRule needs a Templates interface).
  ASSERT_EQ(target.Actions.size(), 1u);
  const IFD::CAction& action = *target.Actions.at(2);
  EXPECT_EQ(action.Name, L"fade");
  ASSERT_EQ(action.StartItems.size(), 2u);
  // The items are held as their base type and static_cast checks nothing, so the kind is asserted
  // first; reading another item as a frame would be undefined behaviour.
  ASSERT_EQ(action.StartItems[0]->GetKind(), IFD::ItemKindFrame);
  const auto& frame = static_cast<const IFD::CFrame&>(*action.StartItems[0]);
  EXPECT_EQ(frame.Count, 3u);
  EXPECT_EQ(frame.TimeMS, 100u);
  EXPECT_EQ(frame.Loop, 1);
  ASSERT_EQ(frame.Items.size(), 2u);
  const auto& visual = static_cast<const IFD::CVisualChange&>(*frame.Items[0]);
  ASSERT_EQ(visual.Effects.size(), 1u);
  EXPECT_EQ(visual.GetEffect(0)->Operation, IFD::EffectAdd);
  EXPECT_EQ(visual.GetEffect(0)->Color.Alpha, 0);
  ASSERT_EQ(visual.Items.size(), 1u);
  EXPECT_TRUE(static_cast<const IFD::CImageChange&>(*visual.Items[0]).ShowSet);
  EXPECT_EQ(static_cast<const IFD::CSubAction&>(*frame.Items[1]).Type, IFD::SubActionWaitForEnd);
  EXPECT_EQ(action.StartItems[1]->GetKind(), IFD::ItemKindTextChange);
  ASSERT_EQ(action.StopItems.size(), 1u);
  EXPECT_EQ(static_cast<const IFD::CSubAction&>(*action.StopItems[0]).Type, IFD::SubActionStop);
  EXPECT_EQ(target.LoadEvents.size(), 1u);
}

TEST(IFDXMLParserTest, TemplateRulesOnlyInTemplateInterfaces) {
  // Parsed twice below. A Templates interface keeps both rules: the named one with its SubAction
  // as the first start item, the other inside the Frame. In a SplashPage both are dropped, which
  // leaves an empty Frame.
  const std::string body =
      "<Action Id=\"1\"><Start><TemplateRule Name=\"a&lt;b\"><SubAction ActionId=\"4\"/></TemplateRule>"
      "<Frame><TemplateRule/></Frame></Start></Action>";
  IFD::CTemplateMgr templates(1);
  ASSERT_TRUE(ParseInto(templates, Document(body, "Templates")));
  const IFD::CAction& action = *templates.Actions.at(1);
  ASSERT_EQ(action.StartItems.size(), 2u);
  const auto& rule = static_cast<const IFD::CTemplateRule&>(*action.StartItems[0]);
  EXPECT_EQ(rule.Name, L"a<b");
  EXPECT_EQ(rule.Items.size(), 1u);
  EXPECT_EQ(static_cast<const IFD::CFrame&>(*action.StartItems[1]).Items.size(), 1u);

  IFD::CSplashMgr splash(2);
  ASSERT_TRUE(ParseInto(splash, Document(body, "SplashPage")));
  // The one item left is the Frame: the SubAction inside the dropped rule goes with it and is not
  // moved up into Start.
  ASSERT_EQ(splash.Actions.at(1)->StartItems.size(), 1u);
  EXPECT_TRUE(static_cast<const IFD::CFrame&>(*splash.Actions.at(1)->StartItems[0]).Items.empty());
}

TEST(IFDXMLParserTest, InterfaceTypeMustMatchTheTarget) {
  IFD::CInterfaceMgr generic(1, IFD::IFGeneric);
  CString error;
  EXPECT_FALSE(ParseInto(generic, Document("", "AvatarCreate"), &error));
  EXPECT_EQ(error, L"Memory - AvatarCreate Interface token arrived but interface object is of different type!");

  IFD::CAvatarCreateMgr create(2);
  // A missing Type counts as Generic, so it is refused here as well. The type name is matched
  // without regard to case, but Name keeps the document's own spelling.
  EXPECT_FALSE(ParseInto(create, Document(""), &error));
  EXPECT_EQ(error, L"Memory - Generic Interface token arrived but interface object is of different type!");
  EXPECT_TRUE(ParseInto(create, Document("", "avatarcreate")));
  EXPECT_EQ(create.Name, L"avatarcreate");

  IFD::CSplashMgr splash(3);
  ASSERT_TRUE(ParseInto(splash, "<Interface Type=\"SplashPage\" InitialDisplayPoint=\"4\"/>"));
  EXPECT_EQ(splash.InitialDisplayPoint, 4u);
  std::string extra;
  splash.WriteExtraAttributes(extra);
  EXPECT_EQ(extra, " InitialDisplayPoint=\"4\"");

  generic.Name = L"old";
  EXPECT_TRUE(ParseInto(generic, Document("")));
  EXPECT_TRUE(generic.Name.empty());
  EXPECT_TRUE(ParseInto(generic, ""));  // an empty text builds nothing and succeeds
  EXPECT_TRUE(generic.Images.empty());
}

TEST(IFDXMLParserTest, SyntaxErrorKeepsWhatWasReadAndReportsWhere) {
  IFD::CInterfaceMgr target(1, IFD::IFGeneric);
  CString error;
  int line = 0, column = 0;
  const std::string text = "<Interface>\n<Text Id=\"1\"/>\n<Text Id=\"2\">\n</Interface>";
  EXPECT_FALSE(ParseInto(target, text, &error, &line, &column));
  EXPECT_EQ(line, 4);
  EXPECT_GT(column, 0);
  EXPECT_NE(error.str().find(L" Line 4 Col "), std::wstring::npos) << error.GetString();
  EXPECT_EQ(target.Texts.size(), 2u);

  // A document that ends before the Interface element is closed.
  IFD::CInterfaceMgr open(2, IFD::IFGeneric);
  // No wrong tag here, just the end of the input; this too has to fail and give a position.
  EXPECT_FALSE(ParseInto(open, "<Interface><Text Id=\"1\"/>", &error, &line, &column));
  EXPECT_NE(error.str().find(L" Line 1 Col "), std::wstring::npos) << error.GetString();
}

TEST(IFDXMLParserTest, WrittenItemsReadBackEqual) {
  auto effect = std::make_unique<IFD::CEffect>();
  effect->Operation = IFD::EffectOther;
  effect->SetComment(L"a\"b<c");
  // Each crop has a single field flagged, and a different one, so swapping the two crops or
  // writing unflagged fields would show after reading back.
  IFD::CCrop2D base;
  base.X = 1;
  base.XSet = true;
  IFD::CCrop2D crop;
  crop.Height = 7;
  crop.HeightSet = true;
  effect->SetBaseCrop(base);
  effect->SetCrop(crop);
  auto visual = std::make_unique<IFD::CVisualChange>();
  visual->AddEffect(std::move(effect));
  auto sub = std::make_unique<IFD::CSubAction>();
  sub->ActionId = 8;
  sub->Type = IFD::SubActionOther;
  sub->ActionText = 2;
  visual->AddItem(std::move(sub));
  auto text = std::make_unique<IFD::CTextChange>();
  text->String = L"x & 'y'";
  text->StringSet = true;
  // Zero is a real value here: with ShowSet on it has to be written, where a test for non-zero
  // would lose it.
  text->Show = 0;
  text->ShowSet = true;
  std::string written;
  // Both writers append to the same string, so the two items end up side by side as children of
  // Start. The 6 is the indent in spaces.
  visual->WriteXml(written, 6);
  text->WriteXml(written, 6);

  IFD::CInterfaceMgr target(1, IFD::IFGeneric);
  CString error;
  ASSERT_TRUE(ParseInto(target, Document("<Action Id=\"1\"><Start>" + written + "</Start></Action>"), &error))
      << error.GetString() << "\n" << written;
  const IFD::CAction& action = *target.Actions.at(1);
  ASSERT_EQ(action.StartItems.size(), 2u);
  const auto& readVisual = static_cast<const IFD::CVisualChange&>(*action.StartItems[0]);
  const IFD::CEffect& readEffect = *readVisual.GetEffect(0);
  EXPECT_EQ(readEffect.Operation, IFD::EffectOther);
  EXPECT_EQ(readEffect.GetComment(), L"a\"b<c");
  EXPECT_TRUE(readEffect.BaseCrop.XSet);
  EXPECT_EQ(readEffect.BaseCrop.X, 1);
  EXPECT_FALSE(readEffect.BaseCrop.HeightSet);
  EXPECT_EQ(readEffect.Crop.Height, 7);
  EXPECT_FALSE(readEffect.Crop.XSet);
  const auto& readSub = static_cast<const IFD::CSubAction&>(*readVisual.GetItem(0));
  EXPECT_EQ(readSub.Type, IFD::SubActionOther);
  EXPECT_EQ(readSub.ActionId, 8u);
  EXPECT_EQ(readSub.ActionText, 2u);
  const auto& readText = static_cast<const IFD::CTextChange&>(*action.StartItems[1]);
  EXPECT_EQ(readText.String, L"x & 'y'");
  EXPECT_EQ(readText.Show, 0);

  // Written again, the text is the same.
  std::string again;
  // Comparing the texts also covers fields not checked one by one above. The indent has to be 6
  // again, or the leading spaces alone would differ.
  readVisual.WriteXml(again, 6);
  readText.WriteXml(again, 6);
  EXPECT_EQ(again, written);
}
