/*
 * These tests drive a screenshot upload through its start, cancel, timer and reply calls without
 * waiting for a transfer. A start first checks the address and the picture's path; a refusal
 * leaves the upload slot at 0 and queues a failure event, while an accepted start fills the slot
 * and queues a response timer. The event queue, controller and settings are process-wide
 * singletons, so the fixture puts them into a known state before each test and cleans them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "controller/main_controller.h"
#include "controller/picture_upload.h"
#include "core/settings.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "net/request_layer.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Vekra::CHLEventsMgr;

std::size_t UploadTestQueued(std::int32_t id) { return CHLEventsMgr::GetInstance()->QueuedCountOf(id); }

TEST(PictureUploadTest, CredentialsTravelOnlyOverHttpsOrToALoopbackLiteral) {
  const struct {
    const wchar_t* address;
    bool safe;
  } cases[] = {
      {L"https://upload.example.com/post?email=a", true},  {L"HTTPS://x/", true},
      {L"http://127.0.0.1:8080/up?pass=x", true},          {L"http://127.9.9.9/", true},
      {L"http://[::1]:81/up", true},                       {L"http://example.com/up", false},
      {L"http://localhost/up", false},                     {L"http://127.0.0.1.evil.com/", false},
      {L"http://127.0.0.1@evil.com/", false},              {L"http://[::2]/", false},
      {L"ftp://127.0.0.1/", false},                        {L"https://", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeUploadAddress(CString(c.address)), c.safe) << plat::WideToUtf8(c.address);
}

class PictureUploadFlowTest : public ::testing::Test {
protected:
  void SetUp() override {
    CHLEventsMgr::GetInstance()->ClearQueue();
    (void)CMainController::GetInstance();
    // Another controller an earlier test made and destroyed took the request layer with it.
    if (GetConnectionListener() == nullptr) InitRequestLayer();
    // The test's own directory becomes the cache path, so the file written next is the one picture
    // an upload accepts.
    CVekSettings::GetInstance()->SetText(VS_CachePath, CString(plat::Utf8ToWide(dir.str())));
    vektest::WriteFile(dir / "post_screenshot.jpg", "picture");
  }
  void TearDown() override {
    // The controller outlives the test, so a request left in its slot would carry over into the
    // next one.
    CMainController::GetInstance()->CloseUploadRequest();
    CHLEventsMgr::GetInstance()->ClearQueue();
    CVekSettings::GetInstance()->ClearText(VS_CachePath);
  }
  CString Picture() const { return CString(plat::Utf8ToWide((dir / "post_screenshot.jpg").string())); }

  vektest::TempDir dir;
};

TEST_F(PictureUploadFlowTest, ARemoteHttpAddressOrAForeignFileIsRefusedBeforeAnyTransfer) {
  EXPECT_LE(DoPostScreenshot(CString(L"http://example.com/up?email=a;pass=b"), Picture(), 5000), 0);
  EXPECT_EQ(CMainController::GetInstance()->UploadHandle(), 0);
  // The queue is not cleared within this test, so failures add up: 1 after the refused address and
  // 2 after the refused file.
  EXPECT_EQ(UploadTestQueued(Vekra::HLE_Int_PostScreenShot_Failed), 1u);
  EXPECT_EQ(UploadTestQueued(Vekra::HLE_Int_PostScreenShot_ResponceTimer), 0u);

  vektest::WriteFile(dir / "other.jpg", "x");
  // This address is a loopback literal and passes the address check, so the refusal comes from the
  // file, which sits in the right directory but has another name.
  EXPECT_LE(DoPostScreenshot(CString(L"http://127.0.0.1:9/up"),
                             CString(plat::Utf8ToWide((dir / "other.jpg").string())), 5000),
            0);
  EXPECT_EQ(CMainController::GetInstance()->UploadHandle(), 0);
  EXPECT_EQ(UploadTestQueued(Vekra::HLE_Int_PostScreenShot_Failed), 2u);
}

TEST_F(PictureUploadFlowTest, ALateReplyIsIgnoredAndACancelClosesTheRequestOnce) {
  const LONG handle = DoPostScreenshot(CString(L"http://127.0.0.1:9/up"), Picture(), 5000);
  ASSERT_GT(handle, 0);
  // The slot's handle is kept aside because the cancel sets the controller's copy to 0, and the
  // record has to be looked up afterwards.
  const LONG slot = CMainController::GetInstance()->UploadHandle();
  ASSERT_NE(FindRequestRecord(slot), nullptr);
  EXPECT_EQ(UploadTestQueued(Vekra::HLE_Int_PostScreenShot_ResponceTimer), 1u);

  // The user cancels while the timer is queued: the request closes and the timer goes.
  DoPostScreenshotCancel();
  EXPECT_EQ(CMainController::GetInstance()->UploadHandle(), 0);
  EXPECT_EQ(FindRequestRecord(slot), nullptr);
  EXPECT_EQ(UploadTestQueued(Vekra::HLE_Int_PostScreenShot_ResponceTimer), 0u);
  DoPostScreenshotCancel();  // nothing more

  // The timer fired (no longer queued): a reply that comes now changes nothing.
  const LONG second = DoPostScreenshot(CString(L"http://127.0.0.1:9/up"), Picture(), 5000);
  ASSERT_GT(second, 0);
  const LONG secondSlot = CMainController::GetInstance()->UploadHandle();
  // Taking the timer out of the queue and calling its handler directly stands for the timer having
  // fired, without waiting 5000.
  CHLEventsMgr::GetInstance()->CancelEvents(Vekra::HLE_Int_PostScreenShot_ResponceTimer);
  DoPostScreenshotTimer();
  EXPECT_EQ(UploadTestQueued(Vekra::HLE_Int_PostScreenShot_Failed), 1u);
  DoPostScreenshotResponce();
  // With no timer queued the reply handler returns without closing the slot or adding a second
  // failure.
  EXPECT_EQ(CMainController::GetInstance()->UploadHandle(), secondSlot);
  EXPECT_EQ(UploadTestQueued(Vekra::HLE_Int_PostScreenShot_Failed), 1u);

  // A responding reply keeps the timer from failing the upload.
  CHLEventsMgr::GetInstance()->ClearQueue();
  (void)CHLEventsMgr::GetInstance()->PostEvent(
      std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_PostScreenShot_Responding), 100000);
  // The Responding event was posted with a long delay, so it is still queued when the timer
  // handler looks for it.
  DoPostScreenshotTimer();
  EXPECT_EQ(UploadTestQueued(Vekra::HLE_Int_PostScreenShot_Failed), 0u);
}

}  // namespace
