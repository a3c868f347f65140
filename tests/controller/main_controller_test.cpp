/*
 * These tests check how a screenshot extension becomes a file path and how the controller's
 * request slots behave. A send fills its slot, closes the handle the slot held before and, for
 * village and city requests, hands the new record to a load sink. The request layer is shared by
 * the whole process, so the slot tests shut it down first and build their controller afterwards.
 * The city test also runs on a manual clock, which makes the recorded request time an exact
 * number.
 */
#include "controller/main_controller.h"

#include <gtest/gtest.h>

#include "platform/time/time.h"

TEST(MainControllerTest, ScreenshotExtensionIsReducedToAPlainName) {
  struct Case {
    const wchar_t* extension;
    const wchar_t* path;
  };
  const Case cases[] = {
      {L"jpg", L"/c/post_screenshot.jpg"},   {L".Png2", L"/c/post_screenshot.Png2"},
      {L"j p*g", L"/c/post_screenshot.jpg"}, {L"../x", L""},
      {L"a/b", L""},                          {L"a\\b", L""},
      {L"", L""},                             {L"..", L""},
      {L"é", L""},
  };
  // A leading dot is dropped, and so are a space or a star inside the name, but a separator or a
  // second dot empties the whole path. The é row ends empty too, since no usable character
  // remains.
  for (const Case& c : cases) EXPECT_EQ(CMainController::ScreenshotPath(L"/c", c.extension), c.path) << c.extension;
  EXPECT_EQ(CMainController::ScreenshotPath(L"/c/", L"bmp"), L"/c/post_screenshot.bmp");
  EXPECT_EQ(CMainController::ScreenshotPath(L"", L"bmp"), L"");
}

TEST(MainControllerTest, SlotsCloseTheirPreviousHandleAndTheLoaderHears) {
  // Handles count from 1 on a fresh layer, whatever earlier tests left open.
  ShutdownRequestLayer();
  CMainController controller;
  struct Loader final : CLoadRequestSink {
    int attached = 0, resets = 0;
    void AttachLoadRequest(CRequestRecord* record) override { attached += record != nullptr; }
    void ResetLoadRequest() override { ++resets; }
  } loader;
  controller.SetLoadRequestSink(&loader);
  int& attached = loader.attached;
  int& resets = loader.resets;
  ASSERT_TRUE(controller.SendVillageRequest(L"http://127.0.0.1:1/v"));
  const LONG first = controller.VillageHandle();
  EXPECT_EQ(first, 1);
  controller.SendVillageRequest(L"http://127.0.0.1:1/v");
  // The second send closed handle 1 itself, so its record can no longer be found.
  EXPECT_EQ(FindRequestRecord(first), nullptr);
  EXPECT_NE(FindRequestRecord(controller.VillageHandle()), nullptr);
  EXPECT_EQ(attached, 2);

  controller.CloseVillageRequest();
  EXPECT_EQ(controller.VillageHandle(), 0);
  // One reset in all: the explicit close tells the loader, while the earlier replacement of handle
  // 1 did not.
  EXPECT_EQ(resets, 1);
  controller.SendTestPageRequest(L"http://127.0.0.1:1/t");
  controller.CloseTestPageRequest();  // does not touch the loader
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(controller.SendScreenshotUpload(L"http://127.0.0.1:1/s", L"../../etc"), -1);
}

// A city's and a template city's request both take the city slot and reach the loader with their
// own kind; only the city's starts the statistics' wait.
TEST(MainControllerTest, CityAndTemplateCityRequestsShareTheCitySlot) {
  ShutdownRequestLayer();
  plat::ManualClock clock;
  plat::ScopedClock scoped{clock};
  // Moving the clock to 5000 gives the stamp a value the template city case can be seen not to
  // have.
  clock.AdvanceMs(5000);
  struct Loader final : CLoadRequestSink {
    int attached = 0;
    void AttachLoadRequest(CRequestRecord* record) override { attached += record != nullptr; }
    void ResetLoadRequest() override {}
  };
  const struct {
    bool templateCity;
    RequestKind kind;
    bool stampsTheWait;
  } cases[] = {{false, RK_City, true}, {true, RK_TemplateCity, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A new controller for each case keeps the city's stamp out of the template city's check.
    CMainController controller;
    Loader loader;
    controller.SetLoadRequestSink(&loader);
    LONG requestId = -1;
    const std::wstring address = L"http://127.0.0.1:1/city";
    if (c.templateCity)
      (void)controller.SendTemplateCityRequest(address, L"key", 1, 2, 0, 0, false, &requestId);
    else
      (void)controller.SendCityRequest(address, L"key", 1, 2, 0, 0, false, &requestId);
    const CRequestRecord* record = FindRequestRecord(controller.CityHandle());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Kind(), c.kind);
    EXPECT_EQ(requestId, record->RequestId());
    EXPECT_EQ(loader.attached, 1);
    // Both sides are booleans, so the template city row fails if its request stamps 5000.
    EXPECT_EQ(controller.LastCityRequestTime() == 5000, c.stampsTheWait);
    controller.CloseCityRequest();
  }
}
