// The village file and the take-over of a parsed village: the writer against a golden file, the
// golden file read back by the village reader, and the copy a controller takes.
#include <gtest/gtest.h>

#include <string>

#include "city/city.h"
#include "city/city_xml_errors.h"
#include "city/quad_area_db.h"
#include "city/reply_documents.h"
#include "city/village.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "tests/city/city_document_test_support.h"
#include "tests/support/test_support.h"

namespace {

// Fill puts its areas into the process-wide CQuadAreaMgrDB and the village reader fills the
// CVillage singleton. Both outlive a test, so both are emptied before and after it; otherwise
// contents or managers left by one test could change the counts in the next.
class VillageFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    CVillage::GetInstance()->Clear();
    CQuadAreaMgrDB::GetInstance()->GetManagers().Clear();
  }
  void TearDown() override {
    CVillage::GetInstance()->Clear();
    CQuadAreaMgrDB::GetInstance()->GetManagers().Clear();
  }

  // A village with a bare content, a content with link, video, music and control areas, and texts
  // that need escapes.
  static void Fill(CVillage& village) {
    // The largest unsigned 32-bit value. A signed conversion while writing or reading would turn
    // it into -1, which the golden file and the read-back check would show.
    village.m_templateCityId = 4294967295u;
    village.m_languageId = 1033;
    village.m_defaultQuadId = 7;
    village.m_isAdult = 1;
    village.m_displayName = L"Tom's <Den> & \"Bar\"";
    village.m_refreshUrl = L"http://r.test/v?a=1&b=2";
    // With nothing but its url set, this content stands in the golden file with IsIndented 0 and
    // without the ContentWidth and DisplayName attributes.
    CVillageContent& bare = village.AddContent(3);
    bare.url = L"http://c.test/3";
    CVillageContent& full = village.AddContent(7);
    full.contentWidth = 800;
    full.contentHeight = 600;
    full.isIndented = 1;
    full.url = L"http://c.test/7";
    full.clickThroughUrl = L"http://c.test/go";
    full.displayName = L"Seven \u00e9";
    boost::shared_ptr<CQuadArea> area;
    // A failing ASSERT_TRUE returns from Fill alone, so the calling test goes on with a
    // half-filled village. The four calls pass the same areaManagerId, which puts the four areas
    // under one content.
    ASSERT_TRUE(AddQuadAreaToManager(full.areaManagerId, L"http://l.test/", L"a link", L"RECT", L"0,0,5,5",
                                     L"ClickThrough", 0, 0, area));
    // The blanks inside the coordinates are deliberate input: the golden file keeps them as given,
    // it does not tidy them.
    ASSERT_TRUE(AddQuadAreaToManager(full.areaManagerId, L"", L"clip", L"rect", L" 10 , 20 , 30 , 40 ", L"video", 1,
                                     1, area));
    // Orders 1 and 2 are written; 4 follows a gap and is not.
    ASSERT_TRUE(area->AddSource(2, L"http://m.test/b.flv"));
    // Order 2 went in before order 1, yet the golden file lists 1, 2, so the number decides the
    // sequence and not the order of the calls.
    ASSERT_TRUE(area->AddSource(1, L"http://m.test/a.flv"));
    ASSERT_TRUE(area->AddSource(4, L"http://m.test/d.flv"));
    // This is the control area. It gets a source like the others, but the golden file has three
    // areas under quad 7 and not this one.
    ASSERT_TRUE(AddQuadAreaToManager(full.areaManagerId, L"", L"", L"rect", L"1,1,2,2", L"Video_Play", 0, 0, area));
    ASSERT_TRUE(area->AddSource(1, L"http://m.test/control.png"));
    ASSERT_TRUE(AddQuadAreaToManager(full.areaManagerId, L"", L"tune", L"rect", L"50,50,60,60", L"Music", -1, 0, area));
    ASSERT_TRUE(area->AddSource(1, L"http://m.test/t.mp3"));
  }
};

TEST_F(VillageFileTest, WriterMatchesTheGoldenFile) {
  CVillage village;
  Fill(village);
  vektest::TempDir temp;
  const std::string path = (temp.path() / "saved.xml").string();
  // Widens the path one char at a time, which gives the right text for ASCII paths only.
  const std::wstring wide(path.begin(), path.end());
  ASSERT_TRUE(village.WriteVillageFile(wide.c_str()));
  // Compares raw bytes, so the leading byte, the CR LF ends, the attribute order and the escapes
  // all have to match.
  EXPECT_EQ(vektest::ReadFile(path), vektest::ReadFile(vektest::FixturePath("city/village_golden.xml")));

  // Bad targets: nothing written, no error escapes.
  EXPECT_FALSE(village.WriteVillageFile(nullptr));
  EXPECT_FALSE(village.WriteVillageFile(L"/nonexistent-folder/v.xml"));
}

TEST_F(VillageFileTest, AVillageWithoutContentsIsItsHeaderAndVillageElement) {
  CVillage village;
  vektest::TempDir temp;
  const std::string path = (temp.path() / "empty.xml").string();
  ASSERT_TRUE(village.WriteVillageFile(std::wstring(path.begin(), path.end()).c_str()));
  // The four numeric attributes are written even when 0, while the empty display name and refresh
  // URL leave no attribute. In the literal, the hex escape ends at '<' because that is no hex
  // digit, so it yields the single byte 2.
  EXPECT_EQ(vektest::ReadFile(path),
            "\x02<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE Village>\r\n"
            "<Village TemplateCityId=\"0\" LanguageId=\"0\" DefaultQuadId=\"0\" IsAdult=\"0\">\r\n</Village>\r\n");
}

TEST_F(VillageFileTest, TheGoldenFileReadsBackIntoTheVillage) {
  CCity city;
  CReplyDocumentReader replies;
  const std::string text = vektest::ReadFile(vektest::FixturePath("city/village_golden.xml"));
  // The parser gets the text from the XML declaration on, because the byte 2 in front of it is not
  // allowed in XML.
  ASSERT_TRUE(vektest::ParseCityDocument(kXmlDocumentKindVillage, text.substr(text.find("<?xml")), city, replies));

  CVillage expected;
  // Fill adds four areas to the shared registry too, but under another manager id, so the count of
  // three below concerns the parsed content alone.
  Fill(expected);
  const CVillage& read = *CVillage::GetInstance();
  EXPECT_EQ(read.m_templateCityId, expected.m_templateCityId);
  EXPECT_EQ(read.m_isAdult, 1);
  EXPECT_EQ(read.m_displayName, expected.m_displayName);
  EXPECT_EQ(read.m_refreshUrl, expected.m_refreshUrl);
  ASSERT_EQ(read.GetContents().size(), 2u);
  const CVillageContent& seven = *read.GetContents().at(7);
  EXPECT_EQ(seven.displayName, CString(L"Seven \u00e9"));
  EXPECT_EQ(seven.contentHeight, 600u);
  boost::shared_ptr<CQuadAreaMgr> manager;
  ASSERT_TRUE(CQuadAreaMgrDB::GetInstance()->GetManagers().GetShared(seven.areaManagerId, manager));
  EXPECT_EQ(manager->GetAreas().GetCount(), 3u) << "the control area was left out";
}

// TakeOverParsedVillage copies the singleton into its argument and then clears the singleton, so
// the test refills it before each further case. The same controller is used throughout, which also
// shows that a later take-over replaces what an earlier one left.
TEST_F(VillageFileTest, TakeOverNeedsATemplateCityOrARefreshUrlAndEmptiesTheParsedVillage) {
  CVillage& parsed = *CVillage::GetInstance();
  Fill(parsed);
  CObject3DInfo room;
  room.objectKeyId = 4;
  parsed.AddRoomObject(room);
  CVillage controller;
  TakeOverParsedVillage(controller);
  EXPECT_EQ(controller.m_templateCityId, 4294967295u);
  EXPECT_EQ(controller.m_displayName, CString(L"Tom's <Den> & \"Bar\""));
  ASSERT_EQ(controller.GetContents().size(), 2u);
  EXPECT_EQ(controller.GetContents().at(7)->clickThroughUrl, CString(L"http://c.test/go"));
  ASSERT_EQ(controller.RoomCount(), 1u) << "the rooms go with the village";
  EXPECT_EQ(controller.GetFirstRoomKey(), 4);
  EXPECT_TRUE(parsed.GetContents().empty());
  EXPECT_EQ(parsed.m_templateCityId, 0u);
  EXPECT_EQ(parsed.RoomCount(), 0u);

  // A room without a refresh URL (as a room file may be) is taken over by its template city.
  Fill(parsed);
  parsed.m_refreshUrl.Empty();
  parsed.AddRoomObject(room);
  TakeOverParsedVillage(controller);
  EXPECT_EQ(controller.m_templateCityId, 4294967295u);
  EXPECT_EQ(controller.m_displayName, CString(L"Tom's <Den> & \"Bar\""));
  EXPECT_EQ(controller.GetContents().size(), 2u);
  EXPECT_EQ(controller.RoomCount(), 1u);
  EXPECT_TRUE(parsed.GetContents().empty());

  // Neither a template city nor a refresh URL: the controller's village ends empty; the parsed
  // one is cleared still.
  Fill(parsed);
  parsed.m_refreshUrl.Empty();
  parsed.m_templateCityId = 0;
  parsed.AddRoomObject(room);
  // The controller still holds the village of the second case here. The empty results below
  // therefore show that a refused take-over clears the target and does not leave the old village
  // in place.
  TakeOverParsedVillage(controller);
  EXPECT_TRUE(controller.GetContents().empty());
  EXPECT_EQ(controller.RoomCount(), 0u);
  EXPECT_EQ(parsed.RoomCount(), 0u);
  EXPECT_EQ(controller.m_templateCityId, 0u);
  EXPECT_TRUE(controller.m_displayName.IsEmpty());
  EXPECT_TRUE(parsed.GetContents().empty());
  EXPECT_TRUE(parsed.m_displayName.IsEmpty());

  // Without the refresh requirement (and from no village) a plain copy.
  Fill(parsed);
  parsed.m_refreshUrl.Empty();
  EXPECT_TRUE(controller.CopyFrom(&parsed, false));
  EXPECT_EQ(controller.m_defaultQuadId, 7u);
  // A null source fails without touching the target: the quad id 7 from the copy above is still
  // there.
  EXPECT_FALSE(controller.CopyFrom(nullptr, false));
  EXPECT_EQ(controller.m_defaultQuadId, 7u);
}

}  // namespace
