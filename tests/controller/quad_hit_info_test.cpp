// The page pixel and the area link under a point of a city quad, and the click position and link
// id the wall selection statistics take from it.
#include <gtest/gtest.h>

#include <cmath>

#include "city/city.h"
#include "city/city3d.h"
#include "city/city_description_reader.h"
#include "city/city_tour.h"
#include "city/reply_documents.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "engine/light.h"
#include "engine/managers.h"
#include "tests/support/test_support.h"
#include "tests/controller/quad_move_test_host.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "controller/main_controller.h"
#include "controller/picking.h"
#include "controller/quad_movement.h"
#include "core/settings.h"

namespace {

constexpr int kSkinId = 4711;
constexpr float kHitPi = 3.14159265358979f;

// A 4 × 3 wall in the plane z = 5, its page 400 × 300 pixels: page column 400 at the bottom-left
// corner, column 0 at the bottom-right one, row 0 at the top.
class QuadHitInfoTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetQuadMoveProcessState();
    sessionPrivate = CVekSettings::GetInstance()->GetValue(VS_SessionPrivate);
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
    controller = CMainController::GetInstance();
    quad.quadId = 31;
    quad.skinId = kSkinId;
    quad.bottomLeft = CVector3(2, 0, 5);
    quad.bottomRight = CVector3(-2, 0, 5);
    quad.topLeft = CVector3(2, 3, 5);
    quad.topRight = CVector3(-2, 3, 5);
    quad.normal = CVector3(0, 0, -1);
    std::uint32_t manager = 0;
    boost::shared_ptr<CQuadArea> made;
    ASSERT_TRUE(AddQuadAreaToManager(manager, L"http://127.0.0.1/a.html", L"Page A", L"rect", L"0,0,100,100", L"",
                                     0, 0, made));
    pageLink = made;
    ASSERT_TRUE(AddQuadAreaToManager(manager, L"clip.mpg", L"The clip", L"rect", L"200,150,399,299", L"Video", 1, 0,
                                     made));
    videoLink = made;
    // Overlaps the page link: the lower id wins.
    ASSERT_TRUE(AddQuadAreaToManager(manager, L"play", L"Play", L"rect", L"50,50,150,150", L"Video_Play", 0, 0, made));
    quad.quadAreaId = static_cast<int>(manager);
    SetPage(400, 300, 0, 0);
  }

  void TearDown() override {
    CSkinTable::GetInstance()->Remove(kSkinId);
    CQuadAreaMgrDB::GetInstance()->GetManagers().Clear();
    CMainController::DestroyInstance();
    ResetQuadMoveProcessState();
    vektest::TestQuadMoveHost().Reset();
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, sessionPrivate);
  }
  float sessionPrivate = 0;

  static void SetPage(int contentWidth, int contentHeight, float renderWidth, float renderHeight) {
    CSkinTable::GetInstance()->Add(kSkinId);
    CSkinTable::GetInstance()->Update(kSkinId, [&](CSkinInfo& skin) {
      skin.contentWidth = contentWidth;
      skin.contentHeight = contentHeight;
      skin.width = renderWidth;
      skin.height = renderHeight;
    });
  }

  // The wall point of page pixel (x, y).
  static CVector3 PagePoint(float x, float y) {
    return CVector3(2.0f - (1.0f - x / 400.0f) * 4.0f, (1.0f - y / 300.0f) * 3.0f, 5.0f);
  }

  CCityQuad* Record() { return &quad; }

  CMainController* controller = nullptr;
  CCityQuad quad;
  boost::shared_ptr<CQuadArea> pageLink;
  boost::shared_ptr<CQuadArea> videoLink;
};

TEST_F(QuadHitInfoTest, ThePixelUnderTheHitFindsTheFirstAreaHoldingIt) {
  struct Case {
    const char* what;
    float px, py;
    bool hit;
    int kind;
    const wchar_t* href;
    const wchar_t* alt;
  };
  const Case cases[] = {
      {"page link", 30.5f, 40.5f, true, 7, L"http://127.0.0.1/a.html", L"Page A"},
      {"overlap goes to the lower id", 80.5f, 80.5f, true, 7, L"http://127.0.0.1/a.html", L"Page A"},
      {"play control past the overlap", 140.5f, 140.5f, true, 3, L"play", L"Play"},
      {"video", 300.5f, 225.5f, true, 1, L"clip.mpg", L"The clip"},
      {"no area at the pixel", 300.5f, 20.5f, false, 0, L"", L""},
  };
  for (const Case& c : cases) {
    CQuadLinkHit info;
    EXPECT_EQ(controller->GetQuadHitInfo(Record(), PagePoint(c.px, c.py), &info, false), c.hit) << c.what;
    EXPECT_EQ(info.hit, c.hit) << c.what;
    EXPECT_EQ(info.kind, c.kind) << c.what;
    EXPECT_EQ(info.href, CString(c.href)) << c.what;
    EXPECT_EQ(info.alt, CString(c.alt)) << c.what;
    // The pixel is known even where no link lies.
    EXPECT_EQ(info.pixelX, static_cast<int>(c.px)) << c.what;
    EXPECT_EQ(info.pixelY, static_cast<int>(c.py)) << c.what;
  }
  EXPECT_EQ(ClickStats.linkId, 0) << "hovering records nothing";
  EXPECT_EQ(ClickStats.clickU, 0.0f);
}

TEST_F(QuadHitInfoTest, WithoutAreasOrAPageSizeThereIsNoLink) {
  CQuadLinkHit info;
  EXPECT_FALSE(controller->GetQuadHitInfo(nullptr, PagePoint(30, 40), &info, true));

  // The rendered size stands in for a page laid out without a content size.
  SetPage(0, 0, 800.0f, 600.0f);
  ASSERT_TRUE(controller->GetQuadHitInfo(Record(), PagePoint(30.25f, 40.25f), &info, false));
  EXPECT_EQ(info.pixelX, 60);
  EXPECT_EQ(info.pixelY, 80);
  SetPage(400, 0, 0.0f, 0.0f);
  info = CQuadLinkHit();
  EXPECT_FALSE(controller->GetQuadHitInfo(Record(), PagePoint(30.5f, 40.5f), &info, false)) << "no height";
  EXPECT_EQ(info.pixelX, 0) << "and no pixel";

  // A quad whose page is not loaded, and one without an area manager.
  SetPage(400, 300, 0, 0);
  quad.skinId = kSkinId + 1;
  EXPECT_FALSE(controller->GetQuadHitInfo(Record(), PagePoint(30.5f, 40.5f), &info, false));
  quad.skinId = kSkinId;
  const int areas = quad.quadAreaId;
  quad.quadAreaId = 0;
  EXPECT_FALSE(controller->GetQuadHitInfo(Record(), PagePoint(30.5f, 40.5f), &info, false));
  quad.quadAreaId = areas + 100;
  EXPECT_FALSE(controller->GetQuadHitInfo(Record(), PagePoint(30.5f, 40.5f), &info, false));
  quad.quadAreaId = areas;

  // A wall of no width is read at its left page edge instead of dividing by zero.
  quad.bottomRight = quad.bottomLeft;
  quad.topRight = quad.topLeft;
  ASSERT_TRUE(controller->GetQuadHitInfo(Record(), CVector3(2, 2.5f, 5), &info, false));
  EXPECT_EQ(info.pixelX, 0);
  EXPECT_EQ(info.href, CString(L"http://127.0.0.1/a.html"));
}

TEST_F(QuadHitInfoTest, ASelectionRecordsTheClickPositionAndLinkUnlessTheSessionIsPrivate) {
  CQuadLinkHit info;
  ASSERT_TRUE(controller->GetQuadHitInfo(Record(), PagePoint(300.5f, 225.5f), &info, true));
  EXPECT_NEAR(ClickStats.clickU, 300.5f / 400.0f, 1e-4);
  EXPECT_NEAR(ClickStats.clickV, 1.0f - 225.5f / 300.0f, 1e-4);
  EXPECT_EQ(ClickStats.linkId, static_cast<std::int32_t>(videoLink->GetId()));

  // A selection where no link lies keeps its position and clears the previous link.
  EXPECT_FALSE(controller->GetQuadHitInfo(Record(), PagePoint(300.5f, 20.5f), &info, true));
  EXPECT_NEAR(ClickStats.clickV, 1.0f - 20.5f / 300.0f, 1e-4);
  EXPECT_EQ(ClickStats.linkId, 0);
  // Even a quad without areas gives the statistics its position.
  ClickStats = CClickStatsValues();
  const int areas = quad.quadAreaId;
  quad.quadAreaId = 0;
  EXPECT_FALSE(controller->GetQuadHitInfo(Record(), PagePoint(100, 150), &info, true));
  EXPECT_NEAR(ClickStats.clickU, 0.25f, 1e-4);
  quad.quadAreaId = areas;

  ClickStats = CClickStatsValues();
  ClickStats.linkId = 9;
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1);
  info = CQuadLinkHit();
  EXPECT_TRUE(controller->GetQuadHitInfo(Record(), PagePoint(30.5f, 40.5f), &info, true)) << "the link is still found";
  EXPECT_EQ(ClickStats.clickU, 0.0f) << "a private session records nothing";
  EXPECT_EQ(ClickStats.linkId, 9);
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
}

// The areas a city description gives a quad are the ones a hit finds.
TEST_F(QuadHitInfoTest, AQuadOfAParsedCityFindsTheAreasOfItsDescription) {
  CQuadAreaMgrDB::GetInstance()->GetManagers().Clear();
  CCity parsed;
  CReplyDocumentReader replies;
  RegisterCityXmlNameTables();
  CCityDocumentReader& reader = GetCityDocumentReader();
  reader.SetTargetObject(&parsed);
  reader.SetReplyTarget(&parsed, &replies);
  CVekXMLParser::SetDocumentReader(&reader);
  const std::string path = vektest::FixturePath("city/description_full.xml").string();
  const bool ok = CVekXMLParser::GetInstance()->ParseFile(CString(std::wstring(path.begin(), path.end()).c_str()));
  CVekXMLParser::SetDocumentReader(nullptr);
  reader.SetTargetObject(nullptr);
  reader.SetReplyTarget(nullptr, nullptr);
  ASSERT_TRUE(ok);
  CCityQuad* wall = parsed.FindQuad(101);
  ASSERT_NE(wall, nullptr);
  ASSERT_NE(wall->quadAreaId, 0);
  // Placed as the fixture's wall, its page laid out 400 × 300.
  wall->bottomLeft = quad.bottomLeft;
  wall->bottomRight = quad.bottomRight;
  wall->topLeft = quad.topLeft;
  wall->topRight = quad.topRight;
  wall->skinId = kSkinId;
  CCityQuad* record = wall;

  CQuadLinkHit info;
  ASSERT_TRUE(controller->GetQuadHitInfo(record, PagePoint(20.5f, 30.5f), &info, false));
  EXPECT_EQ(info.kind, 1) << "the video area";
  EXPECT_EQ(info.href, CString(L"http://a.test/1"));
  EXPECT_EQ(info.alt, CString(L"first"));
  info = CQuadLinkHit();
  ASSERT_TRUE(controller->GetQuadHitInfo(record, PagePoint(2.5f, 2.5f), &info, false));
  EXPECT_EQ(info.href, CString(L"http://a.test/2"));
  // Beside both rectangles (the circle and the area without coordinates were never added).
  EXPECT_FALSE(controller->GetQuadHitInfo(record, PagePoint(1.5f, 21.5f), &info, false));
  // What the description left in the process's tables.
  CSkinTable::GetInstance()->Clear();
  GetCityTour().Clear();
  C3DLightManager::GetInstance()->ClearLocked();
  CCityDescriptionReader::CityGlobalLight().reset();
}

// The installed link: a view point becomes the camera's ray, the ray meets the wall.
TEST_F(QuadHitInfoTest, AViewPointReachesTheLinkThroughTheCamerasRay) {
  D3DXMATRIX view, projection;
  // In front of the video's pixel (300, 225): x = 1, y = 0.75.
  const D3DXVECTOR3 eye(1.0f, 0.75f, 0.0f), at(1.0f, 0.75f, 1.0f), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, kHitPi / 2, 800.0f / 600.0f, 0.1f, 100.0f);
  vektest::TestQuadMoveHost().pickRay = [&](int x, int y, CVector3* origin, CVector3* direction) {
    return ComputePickRay(x, y, 800, 600, projection, view, direction, origin);
  };
  CQuadLinkHit info;
  ASSERT_TRUE(QuadHitInfoAtPoint(Record(), false, 400, 300, &info));
  EXPECT_EQ(info.kind, 1);
  EXPECT_NEAR(info.pixelX, 300, 1);
  EXPECT_NEAR(info.pixelY, 225, 1);
  // Left across the view is toward the wall's bottom-right corner: lower page columns.
  info = CQuadLinkHit();
  EXPECT_FALSE(QuadHitInfoAtPoint(Record(), false, 200, 300, &info));
  EXPECT_LT(info.pixelX, 300);
  // A point with no ray, and a wall behind the eye.
  EXPECT_FALSE(QuadHitInfoAtPoint(Record(), false, 0, 300, &info));
  quad.bottomLeft.z = quad.bottomRight.z = quad.topLeft.z = quad.topRight.z = -5.0f;
  EXPECT_FALSE(QuadHitInfoAtPoint(Record(), false, 400, 300, &info));
}

TEST(QuadHitPlaneTest, TheRayMeetsTheWallsPlane) {
  const CVector3 corners[4] = {{0, 3, 5}, {4, 3, 5}, {0, 0, 5}, {4, 0, 5}};
  CVector3 hit;
  ASSERT_TRUE(RayQuadPlaneHit(corners, CVector3(1, 1, 0), CVector3(0.5f, 0.25f, 1), &hit));
  EXPECT_NEAR(hit.x, 3.5f, 1e-5);
  EXPECT_NEAR(hit.y, 2.25f, 1e-5);
  EXPECT_NEAR(hit.z, 5.0f, 1e-5);
  EXPECT_FALSE(RayQuadPlaneHit(corners, CVector3(1, 1, 0), CVector3(1, 0, 0), &hit)) << "parallel";
  EXPECT_FALSE(RayQuadPlaneHit(corners, CVector3(1, 1, 0), CVector3(0, 0, -1), &hit)) << "behind";
  const CVector3 flat[4] = {{0, 0, 5}, {4, 0, 5}, {0, 0, 5}, {4, 0, 5}};
  EXPECT_FALSE(RayQuadPlaneHit(flat, CVector3(1, 1, 0), CVector3(0, 0, 1), &hit)) << "no plane";
}

}  // namespace
