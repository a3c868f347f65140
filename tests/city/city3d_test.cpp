// The city object's view values and page helpers: fog and distance from the description, the
// ground extent, focus and frame times, materials on the quads of a skin, the page generator's
// view of the page records, texture windows and the highlight frame.
#include <gtest/gtest.h>

#include <cstring>

#include <boost/make_shared.hpp>

#include "city/city3d.h"
#include "city/quad_area_db.h"
#include "city/quad_view.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "core/settings.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"

namespace {

// Reaches the description values the reader fills.
class TestCity : public C3DCity {
public:
  TestCity() : C3DCity(2, [](CSkinInfo&, int, int, BYTE) { return false; }) {}
  CCityData& Data() { return m_data; }
};

class City3DTest : public ::testing::Test {
protected:
  void TearDown() override {
    CSkinTable::GetInstance()->Clear();
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->Clear();
  }
};

TEST_F(City3DTest, DescriptionGlobalsTakeTheirDefaults) {
  TestCity city;
  EXPECT_TRUE(C3DCity::IsPresent());
  for (std::uint32_t id = 0; id <= 5; ++id) EXPECT_NE(C3DWorld::GetInstance()->GetMaterialManagers().GetManager(id), nullptr);
  CCityData& d = city.Data();
  d.distanceOffQuads = 0;
  d.fogDensity = 0;
  d.fogStartDistance = 0;
  d.fogEndDistance = 0;
  d.fogRgb = 0xFF102030;
  CCityViewGlobals g = city.ApplyDescriptionGlobals(0.1f);
  EXPECT_FLOAT_EQ(g.distanceOffQuads, 0.2f);
  EXPECT_FLOAT_EQ(g.fogDensity, 1.0f);
  EXPECT_FALSE(g.fogOn);
  EXPECT_FLOAT_EQ(g.fogEnd, 8.0f);
  EXPECT_EQ(g.fogColour, 0xFF102030u);
  // The distance stays just beyond the camera's minimum.
  EXPECT_FLOAT_EQ(city.ApplyDescriptionGlobals(0.5f).distanceOffQuads, 0.501f);

  d.distanceOffQuads = 0.7f;
  d.fogDensity = 0.25f;
  d.fogStartDistance = 3;
  d.fogEndDistance = 12;
  g = city.ApplyDescriptionGlobals(0.1f);
  EXPECT_FLOAT_EQ(g.distanceOffQuads, 0.7f);
  EXPECT_FLOAT_EQ(g.fogDensity, 0.25f);
  EXPECT_TRUE(g.fogOn);
  EXPECT_FLOAT_EQ(g.fogStart, 3);
  EXPECT_FLOAT_EQ(g.fogEnd, 12);
}

TEST(City3DGround, TheWiderBoxGivesEachAxis) {
  const std::array<float, 6> city = {0, 0, 0, 10, 5, 20};
  struct Case {
    std::array<float, 6> layout;
    float margin;
    CGroundExtent want;
  } cases[] = {
      {{-5, 0, 2, 15, 0, 12}, 2, {22, 20, -5 + 11, 0 + 10}},  // x from the layout plus the margin
      {{-5, 0, 2, 15, 0, 12}, -1, {20, 20, 5, 10}},           // a negative margin adds nothing
      {{2, 0, -10, 4, 0, 30}, 0, {10, 40, 5, 10}},            // z from the layout
      {{0, 0, 0, 10, 0, 20}, 3, {10, 20, 5, 10}},             // equal: the city's own
  };
  for (const Case& c : cases) {
    const CGroundExtent got = C3DCity::GroundExtentOf(city, c.layout, c.margin);
    EXPECT_FLOAT_EQ(got.width, c.want.width);
    EXPECT_FLOAT_EQ(got.depth, c.want.depth);
    EXPECT_FLOAT_EQ(got.centreX, c.want.centreX);
    EXPECT_FLOAT_EQ(got.centreZ, c.want.centreZ);
  }
}

TEST_F(City3DTest, FocusAndFrameTimesAddUp) {
  TestCity city;
  city.UpdateFocusTime(1.0f, 7, false);  // a new focus starts at 0
  EXPECT_FLOAT_EQ(city.focusTime(), 0);
  city.UpdateFocusTime(0.5f, 7, false);
  city.UpdateFocusTime(0.25f, 7, false);
  EXPECT_FLOAT_EQ(city.focusTime(), 0.75f);
  city.UpdateFocusTime(1.0f, 7, true);  // a live quad's time stands
  EXPECT_FLOAT_EQ(city.focusTime(), 0.75f);
  city.UpdateFocusTime(1.0f, 8, false);
  EXPECT_FLOAT_EQ(city.focusTime(), 0);
  city.UpdateFocusTime(1.0f, 0, false);
  EXPECT_FLOAT_EQ(city.focusTime(), 0);

  city.AccumulateFrameTimes({1, 2, 3, 4});
  city.AccumulateFrameTimes({0.5f, 0, 0, 1});
  EXPECT_EQ(city.frameTimes(), (std::array<float, 4>{1.5f, 2, 3, 5}));
}

TEST_F(City3DTest, MaterialReachesTheLiveObjectsOfTheSkinsQuads) {
  TestCity city;
  for (int id : {1, 2, 3}) {
    city.GetOrCreateQuad(id);
    city.FinishQuad();
  }
  city.SetQuadSkin(1, 9);
  city.SetQuadSkin(2, 9);
  city.SetQuadSkin(3, 4);
  auto first = boost::make_shared<C3DObject>();
  auto other = boost::make_shared<C3DObject>();
  city.SetQuadObject(1, first);
  city.SetQuadObject(3, other);
  {
    auto gone = boost::make_shared<C3DObject>();
    city.SetQuadObject(2, gone);  // the scene dropped it
  }
  first->m_renderFlags = 0x80;
  auto material = boost::make_shared<C3DMaterial>();  // no texture: not known to be opaque
  EXPECT_TRUE(city.SetQuadMaterial(9, material));
  EXPECT_EQ(first->m_stage0, material);
  EXPECT_EQ(first->m_renderFlags & 0x80, 0u);
  EXPECT_FALSE(other->m_stage0);
  EXPECT_FALSE(city.SetQuadMaterial(55, material));
}

TEST_F(City3DTest, PageRecordsAnswerThePageGenerator) {
  TestCity city;
  CSkinInfo& skin = CSkinTable::GetInstance()->Add(12);
  skin.jobId = 3;
  skin.width = 4;
  skin.height = 2;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadSlot& item = CGenerateQuadPool::GetInstance()->Insert(3);
    item.item = &skin;
    item.state = 0;
  }
  EXPECT_EQ(city.FindPageTextureKey(12), 3u);
  EXPECT_EQ(city.FindPageTextureKey(13), 0u);
  EXPECT_TRUE(city.IsStillWaiting(3, 12));
  EXPECT_FALSE(city.IsStillWaiting(3, 11));
  EXPECT_TRUE(city.IsSlotCancelled(1));  // free
  EXPECT_TRUE(city.IsSlotCancelled(3));  // beyond the table
  city.Slots().AssignRendererSlot(0, &skin, 0);
  EXPECT_FALSE(city.IsSlotCancelled(1));

  // No picture: the record goes back to idle and the skin counts as failed. The states are read and
  // set under the records' lock, as the page generator does: the city's workers take a stored
  // record (state 6) as soon as they see it.
  CSingleLock records(&ItemLock(), TRUE);
  city.SetPageTextureState(3, CGeneratorManager::kBeingFilled);
  EXPECT_EQ(city.PageTextureState(3), 5);
  PageResult empty;
  EXPECT_FALSE(city.ApplyPageResult(3, empty));
  EXPECT_EQ(CGenerateQuadPool::GetInstance()->FailedQuads().count(12), 1u);
  city.SetPageTextureState(3, 0);
  EXPECT_EQ(city.PageTextureState(3), 0);
  city.SetPageTextureState(3, CGeneratorManager::kDone);
  EXPECT_EQ(city.PageTextureState(3), 6);
  EXPECT_EQ(CGenerateQuadPool::GetInstance()->TakeWakes(), WakeBit(kJobBuild));
  records.Unlock();

  // An answer for another quad than the slot's leaves the slot to its request. The renderer's
  // answer for the slot's page frees the slot for the next page and marks the page reported,
  // whatever became of it.
  city.PageRequestEnded(1, 11);
  EXPECT_FALSE(city.IsSlotCancelled(1));
  EXPECT_FALSE(skin.flags & kSkinFlagRendererHeld);
  city.PageRequestEnded(1, 12);
  EXPECT_TRUE(city.IsSlotCancelled(1));
  EXPECT_EQ(city.Slots().slot(0).rendererBusy, 0);
  EXPECT_TRUE(skin.flags & kSkinFlagRendererHeld);
}

TEST(PagePicture, ReadsTheTopLeftOfThePictureBottomUp) {
  // A 3 x 2 picture into a 2 x 3 page: the third column is cut, the missing row stays black.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 3;
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(picture, nullptr);
  const WORD rows[2][4] = {{0x7C00, 0x03E0, 0x001F, 0}, {0x7FFF, 0x4210, 0x7C00, 0}};  // stride 8 bytes
  std::memcpy(bits, rows, sizeof rows);
  std::vector<BYTE> page;
  ASSERT_TRUE(ReadPagePicture(picture, 2, 3, page));
  ASSERT_EQ(page.size(), 12u);
  std::vector<WORD> words(6);
  std::memcpy(words.data(), page.data(), 12);
  EXPECT_EQ(words, (std::vector<WORD>{0, 0, 0x7FFF, 0x4210, 0x7C00, 0x03E0}));
  EXPECT_FALSE(ReadPagePicture(picture, 2000, 2000, page));
  EXPECT_FALSE(ReadPagePicture(nullptr, 2, 3, page));
  DeleteObject(picture);
}

TEST(PagePicture, ReadStraightIntoThePageAsThroughACopy) {
  // Each picture word tells its row and column; the page is checked against the rule: page row r
  // is picture row height - 1 - r, its first columns the picture's, the rest black.
  struct Case {
    int pictureWidth, pictureHeight, width, height;
  };
  for (const Case c : {Case{4, 6, 4, 4}, Case{4, 4, 4, 4}, Case{4, 3, 4, 4}, Case{6, 4, 4, 4}, Case{3, 4, 3, 4},
                       Case{2, 5, 4, 3}}) {
    SCOPED_TRACE(testing::Message() << c.pictureWidth << "x" << c.pictureHeight << " into " << c.width << "x"
                                    << c.height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = c.pictureWidth;
    info.bmiHeader.biHeight = -c.pictureHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(picture, nullptr);
    const std::size_t stride = (static_cast<std::size_t>(c.pictureWidth) * 2 + 3) & ~std::size_t{3};
    const auto word = [](int row, int column) { return static_cast<WORD>(((row + 1) << 10) | ((column + 1) << 5)); };
    for (int y = 0; y < c.pictureHeight; ++y)
      for (int x = 0; x < c.pictureWidth; ++x) {
        const WORD value = word(y, x);
        std::memcpy(static_cast<BYTE*>(bits) + stride * static_cast<std::size_t>(y) + x * 2, &value, 2);
      }
    std::vector<WORD> expected(static_cast<std::size_t>(c.width * c.height), 0);
    for (int r = 0; r < c.height; ++r)
      for (int x = 0; x < std::min(c.width, c.pictureWidth); ++x)
        if (c.height - 1 - r < c.pictureHeight) expected[static_cast<std::size_t>(r * c.width + x)] = word(c.height - 1 - r, x);
    // Whatever the page held before is replaced.
    std::vector<WORD> page(expected.size(), 0xFFFF);
    ASSERT_TRUE(ReadPagePictureInto(picture, c.width, c.height, reinterpret_cast<BYTE*>(page.data()), page.size() * 2));
    EXPECT_EQ(page, expected);
    EXPECT_FALSE(ReadPagePictureInto(picture, c.width, c.height, reinterpret_cast<BYTE*>(page.data()), page.size() * 2 - 1));
    DeleteObject(picture);
  }
}

TEST(QuadView, TextureWindows) {
  CVekSettings::GetInstance()->SetValue(VS_LoadAMapFile, 0);
  CQuadTexSource page;
  page.pageWidth = 256;
  page.pageHeight = 128;
  page.stored = {0.1f, 0.2f, 0.3f, 0.4f};
  CQuadTexWindow w = QuadTextureCoordinates(page, false);
  EXPECT_FLOAT_EQ(w.u0, 0.375f);
  EXPECT_FLOAT_EQ(w.u1, 0.625f);
  EXPECT_FLOAT_EQ(w.v0, 0.375f);
  EXPECT_FLOAT_EQ(w.v1, 0.625f);
  w = QuadTextureCoordinates(page, true);
  EXPECT_FLOAT_EQ(w.v0, 0);
  EXPECT_FLOAT_EQ(w.v1, 0.25f);

  CQuadTexSource own = page;
  own.kind = 2;
  own.ownContent = true;
  EXPECT_FLOAT_EQ(QuadTextureCoordinates(own, false).u1, 0.3f);

  // A map file keeps the stored windows, unless none are stored.
  CVekSettings::GetInstance()->SetValue(VS_LoadAMapFile, 1);
  EXPECT_FLOAT_EQ(QuadTextureCoordinates(page, false).v0, 0.2f);
  CQuadTexSource none = page;
  none.stored = {0, 0, 0, 0};
  EXPECT_FLOAT_EQ(QuadTextureCoordinates(none, false).v1, 0.25f);
  CVekSettings::GetInstance()->SetValue(VS_LoadAMapFile, 0);

  const auto corners = QuadCornerCoordinates(page, false);
  EXPECT_FLOAT_EQ(corners[1][0], 0.625f);
  EXPECT_FLOAT_EQ(corners[1][1], 0.375f);
  EXPECT_FLOAT_EQ(corners[2][0], 0.375f);
  EXPECT_FLOAT_EQ(corners[2][1], 0.625f);

  CQuadTexWindow rect;
  EXPECT_FALSE(PageRectAround(page, false, 1024, 512, rect));
  page.kind = 1;
  ASSERT_TRUE(PageRectAround(page, false, 1024, 512, rect));
  EXPECT_FLOAT_EQ(rect.u0, 0.0f);
  EXPECT_FLOAT_EQ(rect.u1, 1.0f);
  ASSERT_TRUE(PageRectAround(page, false, 2048, 1024, rect));
  EXPECT_FLOAT_EQ(rect.u0, 0.25f);
  EXPECT_FLOAT_EQ(rect.v1, 0.75f);
}

TEST(QuadView, HighlightFrameAndEvent) {
  const CVector3 a(0, 0, 0), b(4, 2, 0);
  const CVector3 centre = QuadHighlightCentre(a, b);
  EXPECT_FLOAT_EQ(centre.x, 2);
  EXPECT_FLOAT_EQ(centre.y, 1);
  EXPECT_FLOAT_EQ(QuadHighlightCentre(b, b).x, 4);

  std::array<CVector3, 4> corners = {CVector3(2, 4, 0), CVector3(5, 1, 0), centre, CVector3(2, 1, -3)};
  OffsetHighlightCorners(corners, centre, 0.5f);
  EXPECT_FLOAT_EQ(corners[0].y, 4.5f);
  EXPECT_FLOAT_EQ(corners[1].x, 5.5f);
  EXPECT_FLOAT_EQ(corners[2].x, 2);  // on the centre: stays
  EXPECT_FLOAT_EQ(corners[3].z, -3.5f);

  struct Seen {
    int count = 0;
    std::int32_t quad = -1, state = -1;
  };
  static Seen seen;  // the listener is a plain function
  seen = Seen{};
  Vekra::CHLEventsMgr& events = *Vekra::CHLEventsMgr::GetInstance();
  auto listener = [](Vekra::CHLEvent* event) {
    ++seen.count;
    event->GetParamInt(L"QuadId", &seen.quad);
    event->GetParamInt(L"UIState", &seen.state);
  };
  events.AddListener(listener, Vekra::HLE_HighlightQuad);
  DoHLSignalHighlightOnQuad(41, 1);
  events.ProcessDueEventsOfId(Vekra::HLE_FILTER_NORMAL, true, Vekra::HLE_HighlightQuad);
  events.RemoveListener(listener);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.quad, 41);
  EXPECT_EQ(seen.state, 1);
}

}  // namespace

namespace {

TEST_F(City3DTest, ClearingAQuadsMarksTakesOnlyTheVideoButtonsOff) {
  TestCity city;
  CCityQuad* quad = city.GetOrCreateQuad(1);
  boost::shared_ptr<CQuadArea> area;
  for (const wchar_t* type : {L"Video", L"Video_Play", L"Video_Pause", L"video_restart", L"Video_Spacer", L"ClickThrough"})
    ASSERT_TRUE(city.AddAreaToCurrentQuad(L"http://a.test/", L"", L"rect", L"0,0,10,10", type, 0, 0, area)) << type;
  city.FinishQuad();
  CQuadAreaMgr* manager = nullptr;
  ASSERT_TRUE(CQuadAreaMgrDB::GetInstance()->GetManagers().Get(static_cast<unsigned>(quad->quadAreaId), manager));
  city.ClearQuadAreaMarks(quad);
  std::vector<std::int32_t> kinds;
  boost::shared_ptr<CQuadArea> walk;
  for (bool more = manager->GetAreas().GetFirstShared(walk); more; more = manager->GetAreas().GetNextShared(walk))
    kinds.push_back(walk->GetActionKind());
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{1, 0}));
  city.ClearQuadAreaMarks(nullptr);
  CCityQuad plain;
  plain.quadAreaId = 0;
  city.ClearQuadAreaMarks(&plain);  // no manager: nothing
}

}  // namespace
