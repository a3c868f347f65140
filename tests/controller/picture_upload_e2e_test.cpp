// A screenshot upload reaches the loopback test service: the picture file as the request's body,
// with the query the shell built.
#include <gtest/gtest.h>

#include <string>

#include "controller/main_controller.h"
#include "controller/picture_upload.h"
#include "controller/request_hooks.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

TEST(PictureUploadE2E, TheLoopbackServiceReceivesThePicture) {
  plat::MessageLoop loop;
  vektest::TestService service;
  service.RouteFixed("/upload", "<html>thanks</html>", "text/html");
  vektest::TempDir cache;
  CVekSettings* settings = CVekSettings::GetInstance();
  // The cache path must be set before the upload, since the picture has to be the screenshot file
  // inside that directory.
  settings->SetText(VS_CachePath, plat::Utf8ToWide(cache.str()).c_str());
  const std::wstring picture = CMainController::ScreenshotPath(plat::Utf8ToWide(cache.str()), L"jpg");
  vektest::WriteFile(plat::WideToUtf8(picture), "JPEG picture bytes");
  CMainController* controller = CMainController::GetInstance();  // opens the request layer
  InstallRequestLayerHooks();
  // An empty queue at the start lets the zero count of failure events below speak for this upload
  // alone.
  Vekra::CHLEventsMgr::GetInstance()->ClearQueue();

  // The query goes over plain http, which the upload accepts here because the service's address is
  // a loopback literal.
  const std::wstring address = plat::Utf8ToWide(service.Url("/upload") + "?email=a%40b.example&pass=s3cret");
  const LONG handle = DoPostScreenshot(CString(address.c_str()), CString(picture.c_str()), 30000);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCountOf(Vekra::HLE_Int_PostScreenShot_Failed), 0);
  CRequestRecord* record = FindRequestRecord(controller->UploadHandle());
  ASSERT_NE(record, nullptr);
  // The transfer completes while the loop is pumped. The record must stay open until then, because
  // closing the request removes it from the layer and the pointer would dangle.
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return record->IsDone(); }));
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/upload");
  // The %40 arrives still escaped, so the query was neither decoded nor escaped a second time on
  // its way.
  EXPECT_EQ(requests[0].query, "email=a%40b.example&pass=s3cret");
  // The service expects the picture followed by one zero byte.
  EXPECT_EQ(requests[0].body, std::string("JPEG picture bytes") + '\0');

  // The request is closed while its controller still exists; the singletons and the setting go
  // afterwards so later tests start without them.
  controller->CloseUploadRequest();
  Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  SetRequestLayerHooks({});
  Vekra::CVekEventMgr::DestroyInstance();
  CMainController::DestroyInstance();
  settings->ClearText(VS_CachePath);
}

}  // namespace
