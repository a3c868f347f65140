// A video whose entry asks for its file first, end to end: the program's file downloader fetches
// it from the loopback test service into the file cache, and the clip plays from the cached file.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "net/file_cache.h"
#include "platform/thread/message_loop.h"
#include "tests/city/video_download_fixture.h"

namespace {

class VideoDownloadE2E : public videotest::VideoDownloadTest {
protected:
  // A download-first video entry on the fixture's quad, its file at `path` on the service.
  boost::shared_ptr<CQuadArea> DownloadFirstEntry(const std::string& path) {
    std::uint32_t managerId = static_cast<std::uint32_t>(quad.quadAreaId);
    boost::shared_ptr<CQuadArea> entry;
    EXPECT_TRUE(AddQuadAreaToManager(managerId, L"", L"", L"rect", L"300,200,380,250", L"Video", 0, 1, entry));
    if (entry) entry->AddSource(1, CString(service.Url(path).c_str()));
    return entry;
  }
};

TEST_F(VideoDownloadE2E, TheFileIsFetchedIntoTheCacheFirstThenPlayedFromThere) {
  plat::MessageLoop loop;  // the downloads' reports come back through this thread's queue
  const std::wstring clip = videotest::MakeClip(temp);
  ASSERT_FALSE(clip.empty());
  service.RouteFixed("/video/clip.mp4", vektest::ReadFile(temp / "clip.mp4"), "video/mp4");
  const boost::shared_ptr<CQuadArea> entry = DownloadFirstEntry("/video/clip.mp4");
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->GetDownloadFirst(), 1);

  manager->PlayEntry(&quad, entry, L"");
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kLoading);
  EXPECT_FALSE(manager->GetRequest()->IsPending()) << "nothing goes to the play thread before the file is here";
  ASSERT_TRUE(vektest::WaitUntil([&] {
    loop.PumpPending();
    manager->FrameMove(nullptr, nullptr, 0.02f);
    return manager->GetState() == CVideoQuadManager::kPlaying;
  })) << "entry state " << entry->GetState();
  EXPECT_EQ(entry->GetState(), kAreaStatePlaying);

  // Fetched once, kept in the file cache, and the player runs that file rather than the URL.
  std::size_t fetched = 0;
  for (const auto& request : service.Requests()) fetched += request.path == "/video/clip.mp4" ? 1 : 0;
  EXPECT_EQ(fetched, 1u);
  Vekra::CFileCacheInfo cached;
  ASSERT_TRUE(Vekra::CFileCacheMgr::GetInstance()->Lookup(CString(service.Url("/video/clip.mp4").c_str()), cached));
  EXPECT_EQ(world->GetVideoPlayer().GetFile(), std::wstring(cached.path.GetString()));
  const auto renderer = world->GetVideoPlayer().GetRenderer();
  ASSERT_TRUE(renderer);
  EXPECT_TRUE(renderer->GetTexture());
}

TEST_F(VideoDownloadE2E, AFileTheServiceRefusesLeavesTheEntryFailedAndNothingPlays) {
  plat::MessageLoop loop;
  service.RouteStatus("/video/gone.mp4", 404);
  const boost::shared_ptr<CQuadArea> entry = DownloadFirstEntry("/video/gone.mp4");
  ASSERT_TRUE(entry);
  manager->PlayEntry(&quad, entry, L"");
  ASSERT_TRUE(vektest::WaitUntil([&] {
    loop.PumpPending();
    manager->FrameMove(nullptr, nullptr, 0.02f);
    return entry->GetState() == kAreaStateFailed;
  }));
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kIdle);
  EXPECT_FALSE(manager->GetRequest()->IsPending());
  EXPECT_TRUE(world->GetVideoPlayer().GetFile().empty());
}

}  // namespace
