// Parses never overlap: a file read on the user-interface thread while a reply is parsed on its
// thread waits for it, and each document is read whole with its own kind.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "city/city.h"
#include "city/city3d.h"
#include "city/reply_documents.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "tests/support/test_support.h"

namespace {

// The two totals differ, so a count taken from the wrong document cannot match by accident.
constexpr int kParseLockQuads = 300;
constexpr int kParseLockSelections = 400;

// Both documents pass through the one reader that GetCityDocumentReader returns, so overlapping
// parses would mix their elements; complete counts on both sides show that they did not.
TEST(CityParseLock, AFileParseWaitsForARunningReplyParseAndBothAreComplete) {
  RegisterCityXmlNameTables();
  vektest::TempDir dir;
  std::string cityText = "<?xml version=\"1.0\"?><City><QuadList>";
  for (int i = 1; i <= kParseLockQuads; ++i)
    cityText += "<QuadLocation QuadId=\"" + std::to_string(i) + "\" Type=\"1\"><WindowLanguageData URL=\"http://q.test/" +
                std::to_string(i) + "\"/></QuadLocation>";
  cityText += "</QuadList></City>";
  vektest::WriteFile(dir / "city.xml", cityText);
  const std::string cityPath = (dir / "city.xml").string();
  std::string command = "<?xml version=\"1.0\"?><URLCommand URL=\"http://u.test/\"><SelectQuadGroup SelectQuadGroupId=\"1\">";
  for (int i = 1; i <= kParseLockSelections; ++i)
    command += "<SelectQuad QuadId=\"" + std::to_string(i) + "\" SortOrder=\"" + std::to_string(i) + "\"/>";
  command += "</SelectQuadGroup></URLCommand>";

  // Whether the two parses meet depends on thread timing, so the race is run eight times with new
  // targets.
  for (int round = 0; round < 8; ++round) {
    CCity city;
    CReplyDocumentReader replies;
    CCityDocumentReader& reader = GetCityDocumentReader();
    reader.SetTargetObject(&city);
    reader.SetReplyTarget(&city, &replies);
    CVekXMLParser::SetDocumentReader(&reader);
    CXMLReplyParseOwner owner;
    // The kind is set before the reply parse starts, while the file below is parsed with
    // kXmlDocumentKindNone.
    SetXmlDocumentKind(kXmlDocumentKindUrlCommand);
    ASSERT_TRUE(StartXMLReplyParse(owner, command, nullptr));
    // Read at once, while the reply parse most likely runs.
    ASSERT_TRUE(CVekXMLParser::GetInstance()->ParseFile(CString(std::wstring(cityPath.begin(), cityPath.end()).c_str()),
                                                        kXmlDocumentKindNone));
    // The reply fills `replies` on its own thread, so its contents may be looked at only after
    // this wait.
    ASSERT_TRUE(owner.WaitForParseThread(std::chrono::seconds(20)));

    EXPECT_EQ(city.GetQuads().size(), static_cast<std::size_t>(kParseLockQuads)) << "round " << round;
    ASSERT_EQ(replies.urlCommand.groups.size(), 1u) << "round " << round;
    EXPECT_EQ(replies.urlCommand.groups[0].quads.size(), static_cast<std::size_t>(kParseLockSelections))
        << "round " << round;
    // The kind is global, and a value left over would apply to the next document.
    EXPECT_EQ(GetXmlDocumentKind(), kXmlDocumentKindNone);
    // The reader outlives the round; its pointers to the round's locals are taken back before
    // those are destroyed.
    CVekXMLParser::SetDocumentReader(nullptr);
    reader.SetReplyTarget(nullptr, nullptr);
    reader.SetTargetObject(nullptr);
  }
}

}  // namespace
