// The video quad fixture with a file cache of its own and the loopback test service, for the
// videos fetched by the program's file downloader.
#pragma once

#include "net/file_cache.h"
#include "net/file_downloader.h"
#include "tests/city/video_quad_fixture.h"
#include "tests/service/test_service.h"

namespace videotest {

class VideoDownloadTest : public VideoQuadTest {
protected:
  void SetUp() override {
    VideoQuadTest::SetUp();
    Vekra::CFileCacheMgr::GetInstance()->SetRoot(CString(cache.str().c_str()));
  }
  void TearDown() override {
    manager->StopVideo();
    EXPECT_TRUE(vektest::WaitUntil([] { return Vekra::CFileDownloaderThread::RunningThreads() == 0; }));
    VideoQuadTest::TearDown();
  }

  vektest::TempDir cache{"vek-video-cache-"};
  vektest::TestService service;
};

}  // namespace videotest
