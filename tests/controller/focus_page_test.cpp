// The focus quad's page: whether it has one, opening it, and the current page the web view and a
// ride's arrival remember.
#include <gtest/gtest.h>

#include <map>

#include "app/main_view_state.h"
#include "city/city.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/ride_legs.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "net/universe.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/ride_leg_test_host.h"
#include "tests/controller/quad_move_test_host.h"

namespace focus_page_test {

class FocusPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    ResetCommandUrlState();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    CUniverse::GetInstance()->Clear();
    CVekSettings::GetInstance()->Reset();
    CMainController::DestroyInstance();
    vektest::TestQuadMoveHost().quadInfo = [this](CCityQuad* quad, CMoveQuadInfo& info) {
      const auto found = infos.find(quad);
      if (found == infos.end()) return false;
      info = found->second;
      return true;
    };
    vektest::TestControllerHost().setStatusMessage = [this](int message) { statusMessages.push_back(message); };
    vektest::TestRideLegHost().addToHistory = [this](CCityQuad* quad) { history.push_back(quad); };
  }
  void TearDown() override {
    CMainController::DestroyInstance();
    ResetCommandUrlState();
    ResetControllerProcessState();
    ResetQuadMoveProcessState();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  }
  CCityQuad* AddQuad(CCityQuad& record, std::int32_t id, int kind, const wchar_t* url, BYTE flags = 0) {
    auto* quad = &record;
    CMoveQuadInfo info;
    info.id = id;
    info.kind = kind;
    info.url = url;
    info.hasUrl = !info.url.IsEmpty();
    info.flags = flags;
    infos[quad] = info;
    return quad;
  }
  std::map<CCityQuad*, CMoveQuadInfo> infos;
  std::vector<int> statusMessages;
  std::vector<CCityQuad*> history;
};

// Only a page quad with an address and without the unusable mark has a page; the others open
// nothing, answer 3 and show message 27.
TEST_F(FocusPageTest, AQuadWithoutAUsablePageOpensNothing) {
  CCityQuad records[4];
  const struct {
    int kind;
    const wchar_t* url;
    BYTE flags;
  } cases[] = {{1, L"http://a/", 0}, {0, L"", 0}, {0, L"http://a/", 0x80}, {3, L"http://a/", 0}};
  CMainController* controller = CMainController::GetInstance();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    FocusQuad = AddQuad(records[i], 40 + static_cast<int>(i), cases[i].kind, cases[i].url, cases[i].flags);
    EXPECT_FALSE(controller->HasFocusQuadUrl()) << i;
    CString document;
    EXPECT_EQ(controller->DoOpenFocusQuadPage(&document), 3) << i;
  }
  FocusQuad = nullptr;
  EXPECT_FALSE(controller->HasFocusQuadUrl());
  EXPECT_EQ(controller->DoOpenFocusQuadPage(nullptr), 3);
  EXPECT_EQ(statusMessages, std::vector<int>(5, 27));
  EXPECT_TRUE(history.empty());
  EXPECT_FALSE(WebViewOpenPending);
  EXPECT_EQ(WebVisitCount, 0);
  EXPECT_EQ(controller->GetCurrentPage().quadId, 0);
}

TEST_F(FocusPageTest, TheFocusQuadsPageOpensAndBecomesTheCurrentPage) {
  CCityQuad record;
  FocusQuad = AddQuad(record, 17, 0, L"http://pages/seventeen.html");
  CMainController* controller = CMainController::GetInstance();
  ASSERT_TRUE(controller->HasFocusQuadUrl());
  CString document;
  EXPECT_EQ(controller->DoOpenFocusQuadPage(&document), 0);
  EXPECT_TRUE(WebViewOpenPending);
  EXPECT_EQ(WebViewTargetUrl, CString(L"http://pages/seventeen.html"));
  EXPECT_EQ(WebViewQuadId, 17);
  EXPECT_EQ(history, std::vector<CCityQuad*>{FocusQuad});
  EXPECT_EQ(controller->GetCurrentPage().url, CString(L"http://pages/seventeen.html"));
  EXPECT_EQ(controller->GetCurrentPage().quadId, 17);
  EXPECT_TRUE(statusMessages.empty());

  // A room document on the wall is handed back, not opened.
  CCityQuad room;
  FocusQuad = AddQuad(room, 18, 0, L"http://host/r.vkx");
  EXPECT_EQ(OpenAddressForView(1, CString(), false, document), 2);
  EXPECT_EQ(document, CString(L"http://host/r.vkx"));
  EXPECT_EQ(controller->GetCurrentPage().quadId, 18);
}

// The image area's address opens for the focus quad; without a focus quad nothing opens.
TEST_F(FocusPageTest, AnImageAreaAddressNeedsAFocusQuad) {
  CString document;
  EXPECT_EQ(OpenAddressForView(2, CString(L"http://pages/area.html"), false, document), 3);
  EXPECT_FALSE(WebViewOpenPending);
  CCityQuad record;
  FocusQuad = AddQuad(record, 21, 0, L"http://pages/wall.html");
  EXPECT_EQ(OpenAddressForView(2, CString(L"http://pages/area.html"), false, document), 0);
  EXPECT_EQ(WebViewTargetUrl, CString(L"http://pages/area.html"));
  const CMainController::CCurrentPage& page = CMainController::GetInstance()->GetCurrentPage();
  EXPECT_EQ(page.url, CString(L"http://pages/area.html"));
  EXPECT_EQ(page.quadId, 21);
  // A typed address opens as it stands; forced, a room document opens as a page.
  EXPECT_EQ(OpenAddressForView(0, CString(L"http://host/r.vkx"), true, document), 0);
  EXPECT_EQ(WebViewTargetUrl, CString(L"http://host/r.vkx"));
}

// The current page of a quad: its address and id; an unknown quad leaves it as it was.
TEST_F(FocusPageTest, RememberingAQuadsPageKeepsItsAddress) {
  CCityQuad record;
  CCityQuad* quad = AddQuad(record, 33, 0, L"http://pages/thirty-three.html");
  CMainController::GetInstance()->RememberCurrentPage(quad);
  EXPECT_EQ(CMainController::GetInstance()->GetCurrentPage().url, CString(L"http://pages/thirty-three.html"));
  EXPECT_EQ(CMainController::GetInstance()->GetCurrentPage().quadId, 33);
  CMainController::GetInstance()->RememberCurrentPage(nullptr);
  EXPECT_EQ(CMainController::GetInstance()->GetCurrentPage().quadId, 33);
}

}  // namespace focus_page_test
