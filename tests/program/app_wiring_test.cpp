// The program's wiring of the main view's 2D side: the place a history or My Places command leads
// to, the invitation picture's path, and the city as the map and the search read it through the
// installed services.
#include <gtest/gtest.h>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/city_search.h"
#include "app/cursors.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_pick.h"
#include "app/map_services.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/map_transform.h"
#include "app/map_screen.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "city/city3d.h"
#include "controller/quad_movement.h"
#include "controller/toolbar_commands.h"
#include "controller/vek_toolbars.h"
#include "core/settings.h"
#include "dialogs/map_legend.h"
#include "dialogs/my_places.h"
#include "dialogs/other_dialogs.h"
#include "dialogs/toolbar_2d.h"
#include "events/hl_event.h"
#include "net/universe.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"
#include "program/app_map_wiring.h"
#include "program/shell_services.h"
#include "tests/support/test_support.h"
#include "program/app_places_wiring.h"
#include "program/city_map_view.h"
#include "program/click_services.h"

namespace {

TEST(AppPlacesWiring, MenuCommandsLeadToTheirPlace) {
  CMyPlace room;
  room.address = L"http://r.example/room";
  room.cityId = 7;
  room.id = 31;
  room.flags = kMyPlaceSavedRoom | kMyPlaceAdult;
  AppPlaceTarget target = PlaceTargetOfMyPlace(room);
  EXPECT_EQ(target.cityId, 0) << "a saved room goes by its address, not its city";
  EXPECT_EQ(target.roomUrl, CString(L"http://r.example/room"));
  EXPECT_EQ(target.taxiTarget, 31);
  EXPECT_TRUE(target.roomMarker);

  CMyPlace city;
  city.address = L"ignored";
  city.cityId = 12;
  city.id = 4;
  target = PlaceTargetOfMyPlace(city);
  EXPECT_EQ(target.cityId, 12);
  EXPECT_TRUE(target.roomUrl.IsEmpty());
  EXPECT_EQ(target.taxiTarget, 0);
  EXPECT_FALSE(target.roomMarker);

  // History: a city entry by id with its place as taxi target; a room entry by its address.
  target = PlaceTargetOfHistory(12, L"", 905, false);
  EXPECT_EQ(target.cityId, 12);
  EXPECT_EQ(target.taxiTarget, 905);
  EXPECT_TRUE(target.roomUrl.IsEmpty());
  target = PlaceTargetOfHistory(0, L"http://v.example/", 0, true);
  EXPECT_EQ(target.cityId, 0);
  EXPECT_EQ(target.roomUrl, CString(L"http://v.example/"));
  EXPECT_TRUE(target.roomMarker);
}

TEST(AppPlacesWiring, TheInvitePictureLiesBesideTheProgram) {
  EXPECT_EQ(InvitePicturePath(L"/opt/vek/"), CString(L"/opt/vek/interface\\invite-a-friend.png"));
  EXPECT_EQ(InvitePicturePath(L""), CString(L"interface\\invite-a-friend.png"));
}

// A current city of three walls of building 5 (a page, a gateway, a raised sign; the page third in
// the building's order), scenery and a wall of no building whose page has an image-map area.
class AppMapWiring : public ::testing::Test {
protected:
  void SetUp() override {
    AddQuad(30, kQuadKindWindow, 5, 3, L"Bakery", L"http://bakery.example/", 0.0f, {2, 0});
    AddQuad(10, kQuadKindGateway, 5, 1, L"Gate", L"", 0.0f, {});
    AddQuad(20, kQuadKindSignage, 5, 2, L"Sign", L"", 3.0f, {});
    AddQuad(40, kQuadKindScenery, 0, 0, L"Bakery wall", L"http://bakery.example/", 0.0f, {2, 0});
    AddQuad(50, kQuadKindWindow, 0, 1, L"Library", L"http://books.example/", 0.0f, {3, 2});
    city.FindQuad(50)->quadAreaId = 7;
    CWindowCategory food;
    food.id = 2;
    food.displayName = L"Food";
    food.rgb = 0x00FF8800;
    city.SetWindowCategory(food);
    InstallAppMapServices();
  }
  void TearDown() override {
    SearchHits.clear();
    SearchMarks.clear();
    CategoryMarks.clear();
    CategoryMarksShown = false;
  }
  void AddQuad(int id, int kind, int building, int sequence, const wchar_t* name, const wchar_t* url, float foot,
               std::array<BYTE, 2> categories) {
    CCityQuad* quad = city.GetOrCreateQuad(id);
    quad->kind = kind;
    quad->buildingId = building;
    quad->buildingSequence = sequence;
    quad->displayName = name;
    quad->url = url;
    quad->bottomLeft = CVector3(static_cast<float>(id), foot, 1.0f);
    quad->bottomRight = CVector3(static_cast<float>(id) + 4.0f, foot, 1.0f);
    quad->topLeft = CVector3(static_cast<float>(id), foot + 3.0f, 1.0f);
    quad->topRight = CVector3(static_cast<float>(id) + 4.0f, foot + 3.0f, 1.0f);
    quad->categories[0] = categories[0];
    quad->categories[1] = categories[1];
  }

  C3DCity city{1, [](CSkinInfo&, int, int, BYTE) { return false; }};
};

TEST_F(AppMapWiring, TheMapReadsTheCurrentCitysQuadsAndAreas) {
  const MapQuad* bakery = app::FindMapQuad(30);
  ASSERT_NE(bakery, nullptr);
  EXPECT_EQ(bakery->kind, 1);
  EXPECT_EQ(bakery->areaId, 5);
  EXPECT_EQ(bakery->position, 3u) << "its building sequence";
  EXPECT_FLOAT_EQ(bakery->x1, 30.0f);
  EXPECT_FLOAT_EQ(bakery->x2, 34.0f);
  EXPECT_FLOAT_EQ(bakery->z1, 1.0f);
  EXPECT_EQ(bakery->name, CString(L"Bakery"));
  EXPECT_FALSE(bakery->link);
  EXPECT_TRUE(app::FindMapQuad(10)->link) << "a gateway links";
  EXPECT_GT(app::FindMapQuad(20)->height, 0.0f) << "a sign whose foot is off the ground is raised";
  EXPECT_EQ(app::FindMapQuad(40)->kind, 2) << "scenery is never on the map";
  EXPECT_EQ(app::FindMapQuad(99), nullptr);

  const auto& areas = app::MapAreas();
  ASSERT_EQ(areas.size(), 1u) << "walls of no building form none; an image map makes no block";
  EXPECT_EQ(app::FindMapQuad(50)->areaId, 0);
  EXPECT_EQ(app::FindMapQuad(50)->position, 0u) << "a sequence outside a building places nothing";
  EXPECT_EQ(areas.at(5), (std::vector<int>{10, 20, 30}));

  // A quad arriving later is seen at the next read.
  AddQuad(60, kQuadKindWindow, 5, 4, L"Late", L"", 0.0f, {});
  ASSERT_NE(app::FindMapQuad(60), nullptr);
  EXPECT_EQ(app::MapAreas().at(5).size(), 4u);

  EXPECT_TRUE(app::MapRoute().empty()) << "no controller, no ride to draw";
}

// The city's street labels (map labels of object type 2) are written on the district map at their
// point, black on the map.
TEST_F(AppMapWiring, TheDistrictMapWritesTheCitysStreetLabels) {
  ResetMapScreenState();
  ReleaseAllSkinImages();
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->ResetSettingsToDefaults(0xFF);
  settings->SetText(VS_ProgramFolder, CString(((vektest::SourceDir() / "data").wstring() + L"\\").c_str()));
  LoadSkinImage(kSkinAllInterface);
  InCity = true;
  CurrentView = 2;
  PreviousView = 0;
  DistrictMapShown = true;
  UserPosition = CVector3(30, 0, 1);
  UserDirection = CVector3(0, 0, 1);
  CMapScreen& screen = CMapScreen::Get();
  const auto repaint = [&screen] {
    MapDirty = DistrictBaseStale = true;
    return screen.RepaintMapScreen() == CMapScreen::Result::Show;
  };
  // The label goes a little left of the district's centre, where the map shows white.
  ASSERT_TRUE(repaint());
  const float x = MapCentrePxX / MapScale - 2.0f, z = MapCentrePxY / MapScale + 2.0f;
  const auto darkAtLabel = [&] {
    const int px = static_cast<int>(MapOriginX + MapScale * x - MapCentrePxX);
    const int py = static_cast<int>(MapOriginY - MapScale * z + MapCentrePxY);
    int dark = 0;
    for (int row = py; row < py + 14; ++row)
      for (int column = px; column < px + 80; ++column) {
        Gdiplus::Color c;
        screen.ScreenImage()->GetPixel(MapLeft + column, MapTop + row, &c);
        dark += c.GetR() < 80 && c.GetG() < 80 && c.GetB() < 80 ? 1 : 0;
      }
    return dark;
  };
  const int without = darkAtLabel();
  CCityMapLabel street;
  street.objectType = 2;
  street.centrePosX = x;
  street.centrePosY = z;
  street.displayName = L"MAIN STREET";
  city.AddMapLabel(1, street);
  ASSERT_TRUE(repaint());
  EXPECT_GT(darkAtLabel(), without + 20) << "the label's text is drawn";
  CurrentView = 0;
  DistrictMapShown = false;
  InCity = false;
  ResetMapScreenState();
  ReleaseAllSkinImages();
}

// The subway stations are the city's tube gateways: their area is one on the map, and the nearest
// is the taxi's target; the city's labels are the map's items.
TEST_F(AppMapWiring, TheCitysTubeGatewaysAreItsSubwayStations) {
  InstallShellServices();
  app::MapHost& map = app::TheMapHost();
  EXPECT_FALSE(map.IsSubwayStationArea(5)) << "a gateway that is no tube";
  city.GetOrCreateQuad(10)->gateway.isTube = 1;
  EXPECT_TRUE(map.IsSubwayStationArea(5));
  EXPECT_FALSE(map.IsSubwayStationArea(0));
  EXPECT_EQ(app::TheControllerHost().NearestSubwayQuadId(CVector3(100.0f, 0.0f, 0.0f)), 10);
  ASSERT_NE(map.Items(), nullptr);
  EXPECT_TRUE(map.Items()->empty()) << "a city without labels";
}

// The hand shows over the map toolbar's buttons that take a click: each button's window knows the
// pointer is on it.
// Undoes what the test installs and changes, also when an ASSERT ends it early.
class AppCursorWiring : public ::testing::Test {
protected:
  void TearDown() override {
    ToolbarCommandLinks = savedLinks;
    MousePos = savedMouse;
    VekMapView().ReleaseAll();
    if (view.GetSafeHwnd()) view.DestroyWindow();
    SetAppClickServices({});
    SetClickRouter(nullptr);
    SetAppCursorServices({});
  }
  CWnd view;
  const CToolbarCommandLinks savedLinks = ToolbarCommandLinks;
  const POINT savedMouse = MousePos;
};

TEST_F(AppCursorWiring, ThePointerOnAMapToolbarButtonIsOverAMapControl) {
  ASSERT_TRUE(view.CreateEx(0, nullptr, L"View", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 700), nullptr, 0));
  ASSERT_TRUE(VekMapView().DoCreateButtons(&view));
  InstallClickServices();
  // In the city's map view between the zoom's ends: both zoom buttons take clicks.
  ToolbarCommandLinks.fill = [](CToolbarContext& c) {
    c.applicationState = 26;
    c.viewType = 2;
    c.mapZoomLevel = 3;
  };
  bool shown = false, redrawn = false;
  VekMapView().SetRefreshPending();
  ASSERT_TRUE(VekMapView().DoUpdate(&shown, &redrawn));  // the buttons take their looks and tips
  const auto overMapControl = [] {
    CursorSituation situation;
    app::DescribeCursorSituation(situation);
    return situation.overMapControl;
  };
  MousePos = {10, 10};
  EXPECT_FALSE(overMapControl());
  int hands = 0;
  for (int row = 0; row < CVekMapView::kRowCount; ++row) {
    SCOPED_TRACE(row);
    auto* button = dynamic_cast<CButton2D*>(VekMapView().FindChild(VekMapView().Row(row).buttonId));
    ASSERT_NE(button, nullptr);
    MousePos = {VekMapView().Row(row).x + 3, VekMapView().Row(row).y + 3};
    ::SendMessageW(button->GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    // A pressed-in or disabled button (the zoom at its end) is no control to click.
    const bool clickable = !button->IsChecked() && !button->IsDisabled();
    hands += clickable;
    EXPECT_EQ(overMapControl(), clickable);
    ::SendMessageW(button->GetSafeHwnd(), WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(overMapControl());
  }
  EXPECT_EQ(hands, CVekMapView::kRowCount);
  // At the widest zoom, zooming out is no control to click.
  ToolbarCommandLinks.fill = [](CToolbarContext& c) {
    c.applicationState = 26;
    c.viewType = 2;
    c.mapZoomLevel = 0;
  };
  VekMapView().SetRefreshPending();
  ASSERT_TRUE(VekMapView().DoUpdate(&shown, &redrawn));
  auto* zoomOut = dynamic_cast<CButton2D*>(VekMapView().FindChild(VekMapView().Row(1).buttonId));
  ASSERT_NE(zoomOut, nullptr);
  ::SendMessageW(zoomOut->GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  EXPECT_FALSE(overMapControl());
  ::SendMessageW(zoomOut->GetSafeHwnd(), WM_MOUSELEAVE, 0, 0);
}

TEST_F(AppMapWiring, TheSearchFindsTheCitysPagesAndCategories) {
  EXPECT_EQ(CAppForm::SearchCityQuads(L"bakery"), 1) << "the scenery wall with the same name is not searched";
  EXPECT_EQ(SearchHits.count(30), 1u);
  EXPECT_EQ(CAppForm::SearchCityQuads(L"http://www.books.example"), 1);
  EXPECT_EQ(SearchHits.count(50), 1u);
  EXPECT_EQ(CAppForm::SearchCityQuads(L"nothing here"), 0);
  EXPECT_TRUE(SearchHits.empty());

  // The legend's marking of a category uses the same quads.
  const Gdiplus::ARGB colour = 0xFF112233;
  CAppForm::MarkCategoryQuads(CategoryMarks, 3, true, true, &colour, false);
  ASSERT_EQ(CategoryMarks.size(), 1u);
  EXPECT_EQ(CategoryMarks.begin()->second.quadId, 50);
}

// No result: the universe's redirect rule is offered in dialog 21, whose check box turns the
// adult rules off.
TEST_F(AppMapWiring, ASearchWithoutResultOffersTheRedirectRuleInItsDialog) {
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answerer};
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_SessionPrivate, 1.0f);
  settings->SetValue(VS_DisableAdultSearchPopup, 0.0f);
  CSearchChecker& checker = CUniverse::GetInstance()->GetSearchChecker();
  ASSERT_TRUE(checker.BeginRule(9001, L"zebras"));
  checker.SetStandardMessage(L"Zebras live elsewhere");
  checker.SetStandardURL(L"https://zebras.example/");
  checker.AddSearchPhrases(L"zebra");
  checker.SetIsAdult(true);
  checker.EndRule();
  answerer->QueueDialogAnswer(IDCANCEL, plat::DialogValues{{}, {{L"1302", 1}}});
  CAppForm view;
  SearchedText = L"zebra";
  view.DoStartSearch();
  EXPECT_EQ(StatusLineState, 8);
  const auto dialogs = answerer->Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].dialog.templateId, CSearchRedirectDlg::kTemplateId);
  EXPECT_EQ(dialogs[0].dialog.shown.texts.at(L"1301"), CString(L"Zebras live elsewhere\n"));
  EXPECT_EQ(settings->GetValue(VS_DisableAdultSearchPopup), 1.0f);
  // The adult rule is now skipped: no dialog.
  view.DoStartSearch();
  EXPECT_EQ(answerer->Dialogs().size(), 1u);
  EXPECT_EQ(StatusLineState, 8);
  settings->SetValue(VS_DisableAdultSearchPopup, 0.0f);
  settings->SetValue(VS_SessionPrivate, 0.0f);
  SearchedText.Empty();
}

// The legend lists the city's categories and, chosen, marks their quads on the map in the
// category's colour.
TEST_F(AppMapWiring, TheLegendMarksTheQuadsOfTheChosenCategory) {
  CMapLegend* legend = CMapLegend::GetInstance();
  legend->RebuildCategories();
  ASSERT_EQ(legend->Model().EntryCount(), 1u);
  Vekra::CHLEvent select(Vekra::HLE_SelectCategory);
  (void)select.AddParamInt(L"LineType", 4);
  (void)select.AddParamInt(L"CategoryId", 2);
  MapPointerState = 7;
  CMapLegend::OnHLEvent(&select);
  EXPECT_TRUE(CategoryMarksShown);
  // The choice reaches the map's own state: pointer reset, category mode on the chosen entry.
  EXPECT_EQ(MapPointerState, 0);
  EXPECT_EQ(MapMode, 10);
  EXPECT_EQ(MapCurrentCategory, 2);
  ASSERT_EQ(CategoryMarks.size(), 2u) << "a coloured mark counts a quad's first category only";
  for (int quadId : {30, 40}) {
    ASSERT_EQ(CategoryMarks.count(quadId), 1u) << quadId;
    EXPECT_TRUE(CategoryMarks.at(quadId).ownColour);
    EXPECT_EQ(CategoryMarks.at(quadId).colour, 0xFFFF8800u) << "the city's colour made opaque";
  }
  // A blocked legend is not drawn on the map.
  const int view = CurrentView;
  CurrentView = 2;
  Gdiplus::Bitmap canvas(200, 300, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  LegendBlocked = true;
  EXPECT_FALSE(legend->DoDrawCategories(&graphics, true));
  LegendBlocked = false;
  EXPECT_TRUE(legend->DoDrawCategories(&graphics, true));
  CurrentView = view;
}

// The map writes its category labels while the legend's show-labels line is the selection.
TEST_F(AppMapWiring, TheMapShowsCategoryLabelsWhileTheLegendSelectsShowLabels) {
  CMapLegend::DestroyInstance();  // no selection left by another case
  CMapLegend* legend = CMapLegend::GetInstance();
  legend->RebuildCategories();
  app::MapHost& map = app::TheMapHost();
  EXPECT_FALSE(map.LegendShowsCategories());
  const auto choose = [](int lineType, int categoryId) {
    Vekra::CHLEvent select(Vekra::HLE_SelectCategory);
    (void)select.AddParamInt(L"LineType", lineType);
    (void)select.AddParamInt(L"CategoryId", categoryId);
    CMapLegend::OnHLEvent(&select);
  };
  choose(3, 0);
  EXPECT_TRUE(map.LegendShowsCategories());
  choose(4, 2);
  EXPECT_FALSE(map.LegendShowsCategories()) << "a category chosen instead";
  CMapLegend::DestroyInstance();
}

}  // namespace
