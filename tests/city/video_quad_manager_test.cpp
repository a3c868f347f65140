// The video quad manager on a fake controller (tests/city/video_quad_fixture.h).
#include "city/video_quad_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "city/city.h"
#include "city/media_players.h"
#include "city/quad_area_db.h"
#include "city/video_codecs.h"
#include "city/video_play_thread.h"
#include "city/world.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "platform/registry/registry.h"
#include "tests/city/video_test_media.h"
#include "tests/city/video_quad_fixture.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

using videotest::g_lookups;
using videotest::kCityKey;
using videotest::kQuadId;
using videotest::RecordLookup;
using videotest::VideoQuadTest;

TEST_F(VideoQuadTest, PageRectanglesMapOntoTheQuad) {
  CVector3 bl, br, tl, tr;
  ASSERT_TRUE(video->MapRectToQuad(800, 512, quad.bottomRight, quad.bottomLeft, quad.topRight, quad.topLeft, &bl, &br,
                                   &tl, &tr));
  // Page column 0 is the quad's left edge, row 0 its top.
  EXPECT_NEAR(bl.x, 1.0f, 1e-4);
  EXPECT_NEAR(br.x, 1.8f, 1e-4);
  EXPECT_NEAR(bl.y, 5.12f - 2.5f, 1e-4);
  EXPECT_NEAR(tl.y, 5.12f - 2.0f, 1e-4);
  EXPECT_NEAR(tr.x, 1.8f, 1e-4);
  // Points beyond the page stay on its edge.
  const CVector3 far = CQuadArea::MapPagePoint(8, 5.12f, 800, 512, quad.bottomRight, quad.bottomLeft, 5000, 5000);
  EXPECT_NEAR(far.x, 8.0f, 1e-4);
  EXPECT_NEAR(far.y, 0.0f, 1e-4);
  CQuadArea noShape;
  EXPECT_FALSE(noShape.MapRectToQuad(800, 512, bl, br, tl, tr, &bl, &br, &tl, &tr));
}

// The idle picture keeps its own size (400 x 300 texels at 0.00125) centred on the 0.8 x 0.5
// rectangle, just in front of the page.
TEST_F(VideoQuadTest, IdlePictureIsDrawnAtItsOwnSizeCentred) {
  manager->SetCurrentQuad(&quad);
  EXPECT_EQ(manager->GetCurrentQuadId(), kQuadId);
  EXPECT_TRUE(manager->IsTracked(video));
  ASSERT_NE(video->GetPictureSlot().GetId(), 0u);
  EXPECT_EQ(video->GetPictureSlot().GetKey(), kCityKey);
  const auto object = ItemObject(video->GetPictureSlot().GetId());
  ASSERT_TRUE(object);
  const auto v = Vertices(*object);
  ASSERT_EQ(v.size(), 4u);
  // Strip order: the page's bottom left, top left, bottom right, top right. The page runs from
  // the quad's bottom-right corner (x 8) toward its bottom-left one (x 0), as the page texture
  // and the click mapping place it: the rectangle at page x 100 to 180 of 800 lies at x 7 to 6.2.
  EXPECT_NEAR(v[2].x - v[0].x, -0.5f, 1e-4);
  EXPECT_NEAR(v[1].y - v[0].y, 0.375f, 1e-4);
  EXPECT_NEAR((v[0].x + v[2].x) / 2, 8.0f - 1.4f, 1e-4);
  EXPECT_NEAR((v[0].y + v[1].y) / 2, 5.12f - 2.25f, 1e-4);
  EXPECT_NEAR(v[0].z, 0.004f, 1e-6);
  EXPECT_FLOAT_EQ(v[0].u, 0);
  EXPECT_FLOAT_EQ(v[0].v, 0);
  EXPECT_FLOAT_EQ(v[3].u, 1);
  EXPECT_FLOAT_EQ(v[3].v, 1);
  EXPECT_EQ(v[0].diffuse, 0xFFFFFFu);
  namespace F = C3DObjectRenderFlags;
  EXPECT_TRUE(object->m_renderFlags & F::kAlphaBlend);
  EXPECT_TRUE(object->m_renderFlags & F::kDepth);
  EXPECT_FALSE(object->m_renderFlags & (0x40u | 0x80u | F::kCullClockwise | F::kCullCounterClockwise));
  boost::shared_ptr<C3DMaterial> idle;
  ASSERT_TRUE(world->GetMaterialManagers().GetManager(0)->GetShared(38, &idle));
  EXPECT_EQ(object->GetStageMaterial(0), idle.get());

  // The failure picture is flipped; an entry going away takes its picture out of the list.
  video->SetState(kAreaStateFailed);
  manager->DrawEntryPicture(video);
  const auto failed = ItemObject(video->GetPictureSlot().GetId());
  ASSERT_TRUE(failed);
  EXPECT_FLOAT_EQ(Vertices(*failed)[0].v, 1);
  const std::uint32_t id = video->GetPictureSlot().GetId();
  areas->GetAreas().Clear();
  video.reset();
  EXPECT_FALSE(ItemObject(id));
}

TEST_F(VideoQuadTest, MissingTexturesOrPageSizeDrawNothing) {
  world->GetMaterialManagers().GetManager(0)->Remove(38);
  manager->SetCurrentQuad(&quad);
  EXPECT_EQ(video->GetPictureSlot().GetId(), 0u);
  AddTexture(38, 400, 300);
  CVideoQuadHooks hooks;
  hooks.findQuad = [this](std::uint32_t) -> const CCityQuad* { return &quad; };
  hooks.pageSize = [](const CCityQuad&, std::uint32_t*, std::uint32_t*) { return false; };
  hooks.focus = [] { return CVideoFocusState{}; };
  SetVideoQuadHooks(hooks);
  manager->DrawEntryPicture(video);
  EXPECT_EQ(video->GetPictureSlot().GetId(), 0u);
}

// A bottom at page row 500 with 24-pixel buttons: the row moves up to end at 512.
TEST_F(VideoQuadTest, ControlButtonsSitBelowTheVideoWithinThePage) {
  struct Case {
    const wchar_t* rect;
    std::int32_t state;
    std::int32_t first;
    std::uint32_t top;
  };
  const Case cases[] = {
      {L"100,200,180,250", kAreaStateIdle, 3, 250},
      {L"100,200,180,500", kAreaStatePlaying, 4, 488},
      {L"100,200,180,250", kAreaStatePaused, 3, 250},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(video->GetShape()->SetCoords(c.rect));
    video->SetState(c.state);
    manager->ShowControls(&quad, video);
    const auto controls = Controls();
    ASSERT_EQ(controls.size(), 4u) << c.top;
    const std::vector<std::uint32_t> first = {108, c.top, 140, c.top + 24};
    const std::vector<std::uint32_t> replay = {140, c.top, 172, c.top + 24};
    EXPECT_EQ(controls.find(c.first)->second, first);
    EXPECT_EQ(controls.find(5)->second, replay);
    std::vector<std::vector<std::uint32_t>> fillers;
    for (auto [it, end] = controls.equal_range(6); it != end; ++it) fillers.push_back(it->second);
    const std::vector<std::vector<std::uint32_t>> expected = {{100, c.top, 108, c.top + 24},
                                                              {172, c.top, 180, c.top + 24}};
    EXPECT_EQ(fillers, expected);
  }
  // Every control is linked to the video, drawn and tracked; a failed video gets none.
  boost::shared_ptr<CQuadArea> walk;
  for (bool more = areas->GetAreas().GetFirstShared(walk); more; more = areas->GetAreas().GetNextShared(walk)) {
    if (!walk->IsControl()) continue;
    EXPECT_EQ(walk->GetLink(), video);
    EXPECT_NE(walk->GetPictureSlot().GetId(), 0u);
    EXPECT_TRUE(manager->IsTracked(walk));
  }
  video->SetState(kAreaStateFailed);
  manager->ShowControls(nullptr, video);
  EXPECT_TRUE(Controls().empty());
}

TEST_F(VideoQuadTest, ClickZeroOnAControlDoesNothingAndAFailedVideoOpensTheHelpPage) {
  video->SetState(kAreaStatePlaying);
  manager->ShowControls(&quad, video);
  // The pause button: 108..140 x 250..274.
  manager->DoPlayQAVideo(kQuadId, 120, 260, 0, 0);
  EXPECT_EQ(video->GetState(), kAreaStatePlaying);
  manager->DoPlayQAVideo(kQuadId, 120, 260, 1, 0);
  EXPECT_EQ(video->GetState(), kAreaStatePaused);
  EXPECT_EQ(Controls().count(3), 1u);

  Vekra::CHLEventsMgr::GetInstance()->AddListener(&RecordLookup, Vekra::WebviewOpenFromLookup);
  video->SetState(kAreaStateFailed);
  manager->DoPlayQAVideo(kQuadId, 120, 220, 0, 0);
  EXPECT_TRUE(g_lookups.empty());
  EXPECT_EQ(video->GetState(), kAreaStateFailed);
  manager->DoPlayQAVideo(kQuadId, 120, 220, 1, 0);
  EXPECT_EQ(g_lookups, std::vector<CString>{L"VideoFAQ"});
  EXPECT_EQ(video->GetState(), kAreaStateIdle);
  EXPECT_NE(video->GetPictureSlot().GetId(), 0u);
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kIdle);
}

// "PlayQAVideo" through the event manager: a streamed video reaches the play thread five frames
// after the click, with the loading picture, animation and progress bar on the quad meanwhile.
TEST_F(VideoQuadTest, AStreamedVideoGoesToThePlayThreadFiveFramesAfterTheClick) {
  video->AddSource(1, L"http://127.0.0.1:9/clip.mp4");
  {
    // Without all five values the click is not acted on.
    Vekra::CHLPlayVideo partial;
    partial.SetQuadID(kQuadId);
    partial.SetPosX(0);
    partial.SetPosY(0);
    partial.SetPlayDefault(1);  // no Click
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&partial);
    EXPECT_EQ(manager->GetState(), CVideoQuadManager::kIdle);
  }
  Vekra::CHLPlayVideo click;
  click.SetQuadID(kQuadId);
  click.SetPosX(0);
  click.SetPosY(0);
  click.SetClick(0);
  click.SetPlayDefault(1);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&click);
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kLoading);
  EXPECT_EQ(video->GetState(), kAreaStateLoading);
  EXPECT_EQ(video->GetPictureSlot().GetId(), 0u);
  EXPECT_NE(manager->GetDisplayItemId(), 0u);
  ASSERT_TRUE(manager->GetLoadingAnimation());
  EXPECT_EQ(manager->GetLoadingAnimation()->GetFrameCount(), 3u);
  EXPECT_TRUE(manager->GetLoadingAnimation()->IsRegistered());
  EXPECT_NEAR(manager->GetProgressBar()->GetLength(), 0.8f - 0.01f, 1e-4);
  ASSERT_TRUE(manager->GetRequest()->IsPending());
  for (int frame = 1; frame <= 4; ++frame) {
    manager->FrameMove(nullptr, nullptr, 0.02f);
    EXPECT_TRUE(manager->GetRequest()->IsPending()) << frame;
  }
  manager->FrameMove(nullptr, nullptr, 0.02f);
  EXPECT_FALSE(manager->GetRequest()->IsPending());
  // The thread tries the URL (nothing listens there) and the entry fails.
  ASSERT_TRUE(vektest::WaitUntil([&] {
    manager->FrameMove(nullptr, nullptr, 0.02f);
    return video->GetState() == kAreaStateFailed;
  }));
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kIdle);
  EXPECT_EQ(manager->GetDisplayItemId(), 0u);
  EXPECT_FALSE(manager->GetLoadingAnimation()->IsRegistered());
  EXPECT_NE(video->GetPictureSlot().GetId(), 0u);
}

// Leaving a place resets the manager; the next place's video shows its loading picture,
// animation and progress bar again.
TEST_F(VideoQuadTest, AfterAResetTheNextVideoShowsItsLoadingAnimationAndBarAgain) {
  video->AddSource(1, L"http://127.0.0.1:9/clip.mp4");
  manager->PlayEntry(&quad, video, L"");
  ASSERT_TRUE(manager->GetLoadingAnimation()->IsRegistered());
  manager->SetProgress(0.25f);
  manager->Reset();
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kIdle);
  ASSERT_TRUE(manager->GetLoadingAnimation());
  EXPECT_FALSE(manager->GetLoadingAnimation()->IsRegistered());
  ASSERT_TRUE(manager->GetProgressBar());
  EXPECT_FALSE(manager->IsProgressPending());

  video->SetState(kAreaStateIdle);  // the next place's entry
  manager->PlayEntry(&quad, video, L"");
  ASSERT_EQ(manager->GetState(), CVideoQuadManager::kLoading);
  EXPECT_TRUE(manager->GetLoadingAnimation()->IsRegistered());
  EXPECT_EQ(manager->GetLoadingAnimation()->GetFrameCount(), 3u);
  ASSERT_TRUE(manager->GetProgressBar());
  EXPECT_NEAR(manager->GetProgressBar()->GetLength(), 0.8f - 0.01f, 1e-4);
  manager->SetProgress(0.5f);
  EXPECT_TRUE(manager->IsProgressPending());
  manager->Reset();
}

// A downloaded file goes to the thread in the first frame after its arrival; the clip opens, the
// video texture replaces the loading picture, and when it ends the entry is idle again with the
// play layout of the buttons.
TEST_F(VideoQuadTest, ADownloadedClipPlaysAndReturnsToIdleAtItsEnd) {
  const std::wstring clip = videotest::MakeClip(temp);
  ASSERT_FALSE(clip.empty());
  video->AddSource(1, L"http://127.0.0.1:9/clip.mp4");
  manager->SetCurrentQuad(&quad);
  manager->PlayEntry(&quad, video, L"");
  manager->ShowControls(&quad, video);
  ASSERT_EQ(video->GetState(), kAreaStateLoading);
  manager->OnVideoDownloaded(kQuadId, video, clip.c_str());
  manager->FrameMove(nullptr, nullptr, 0.02f);
  EXPECT_FALSE(manager->GetRequest()->IsPending());
  ASSERT_TRUE(vektest::WaitUntil([&] {
    manager->FrameMove(nullptr, nullptr, 0.02f);
    return manager->GetState() == CVideoQuadManager::kPlaying;
  })) << "entry state " << video->GetState();
  EXPECT_EQ(video->GetState(), kAreaStatePlaying);
  EXPECT_EQ(Controls().count(4), 1u);
  // The loading picture went with its bar; a late download report draws nothing over the video.
  EXPECT_FALSE(manager->GetLoadingAnimation()->IsRegistered());
  EXPECT_FALSE(manager->GetProgressBar());
  manager->SetProgress(0.5f);
  EXPECT_FALSE(manager->IsProgressPending());
  // Pause, then play: the paused player is not running, so play starts the clip again.
  CVideoGraphPlayer& player = world->GetVideoPlayer();
  manager->DoPlayQAVideo(kQuadId, 120, 260, 1, 0);
  EXPECT_TRUE(player.IsPaused());
  EXPECT_EQ(video->GetState(), kAreaStatePaused);
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kPlaying);
  manager->FrameMove(nullptr, nullptr, 0.02f);
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kPlaying);
  manager->DoPlayQAVideo(kQuadId, 120, 260, 1, 0);
  EXPECT_TRUE(player.IsRunning());
  EXPECT_EQ(video->GetState(), kAreaStatePlaying);
  EXPECT_EQ(Controls().count(4), 1u);
  const auto display = ItemObject(manager->GetDisplayItemId());
  ASSERT_TRUE(display);
  const auto renderer = world->GetVideoPlayer().GetRenderer();
  ASSERT_TRUE(renderer);
  EXPECT_EQ(display->GetStageMaterial(0), renderer->GetTexture().get());
  const auto v = Vertices(*display);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[3].u, 320.0f / 512.0f, 1e-5);
  EXPECT_NEAR(v[3].v, 240.0f / 256.0f, 1e-5);
  EXPECT_NEAR(v[2].x - v[0].x, -0.8f, 1e-4);  // page left to right runs toward x 0
  EXPECT_FALSE(display->m_renderFlags & C3DObjectRenderFlags::kAlphaBlend);
  // A downloaded clip never loops: it ends and the entry is idle with its picture and play button.
  ASSERT_TRUE(vektest::WaitUntil([&] {
    world->GetVideoPlayer().OnGraphNotify();
    manager->FrameMove(nullptr, nullptr, 0.02f);
    return manager->GetState() == CVideoQuadManager::kIdle;
  }));
  EXPECT_EQ(video->GetState(), kAreaStateIdle);
  EXPECT_NE(video->GetPictureSlot().GetId(), 0u);
  EXPECT_EQ(Controls().count(3), 1u);
  manager->StopVideo();
  EXPECT_EQ(manager->GetDisplayItemId(), 0u);
}

TEST_F(VideoQuadTest, AFailedDownloadMarksTheEntryFailed) {
  video->AddSource(1, L"http://127.0.0.1:9/clip.mp4");
  manager->PlayEntry(&quad, video, L"some.mp4");
  ASSERT_EQ(manager->GetState(), CVideoQuadManager::kLoading);
  manager->OnDownloadFailed(video);
  EXPECT_EQ(video->GetState(), kAreaStateFailed);
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kIdle);
  EXPECT_EQ(manager->GetDisplayItemId(), 0u);
  // Without source 1 nothing starts.
  manager->Reset();
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kIdle);
  auto none = boost::shared_ptr<CQuadArea>(new CQuadArea());
  manager->PlayEntry(&quad, none, L"");
  EXPECT_EQ(manager->GetState(), CVideoQuadManager::kIdle);
}

TEST_F(VideoQuadTest, TrackedEntriesByKindAndOtherActiveOnes) {
  manager->SetCurrentQuad(&quad);
  ASSERT_TRUE(manager->IsTracked(video));
  // An active entry keeps being tracked by a removal without `all`, but loses its picture.
  video->SetState(kAreaStatePlaying);
  manager->StopVideosByKey(1, false);
  EXPECT_TRUE(manager->IsTracked(video));
  EXPECT_EQ(video->GetPictureSlot().GetId(), 0u);
  manager->StopVideosByKey(1, true);
  EXPECT_FALSE(manager->IsTracked(video));

  boost::shared_ptr<CQuadArea> second;
  std::uint32_t managerId = static_cast<std::uint32_t>(quad.quadAreaId);
  ASSERT_TRUE(AddQuadAreaToManager(managerId, L"", L"", L"rect", L"300,200,380,250", L"Video", 0, 1, second));
  manager->SetCurrentQuad(nullptr);
  video->SetState(kAreaStateIdle);
  manager->SetCurrentQuad(&quad);
  second->SetState(kAreaStatePaused);
  manager->ResetOtherActiveEntries(video);
  EXPECT_EQ(second->GetState(), kAreaStateIdle);
  EXPECT_FALSE(manager->IsTracked(second));
  EXPECT_TRUE(manager->IsTracked(video));
  // A gone entry is dropped on the way.
  areas->GetAreas().Clear();
  video.reset();
  second.reset();
  EXPECT_TRUE(manager->GetTrackedEntries().empty());
}

// The controller's focus settles on the quad while the user stands (modes 5 and 6 only).
TEST_F(VideoQuadTest, TheSettledFocusQuadBecomesCurrent) {
  focus = {&quad, false, 4};
  manager->FrameMove(nullptr, &quad, 0.02f);
  EXPECT_EQ(manager->GetCurrentQuadId(), 0u);
  focus = {&quad, true, 6};
  manager->FrameMove(nullptr, &quad, 0.02f);
  EXPECT_EQ(manager->GetCurrentQuadId(), 0u);
  focus = {&quad, false, 6};
  manager->FrameMove(nullptr, &quad, 0.02f);
  EXPECT_EQ(manager->GetCurrentQuadId(), kQuadId);
  EXPECT_NE(video->GetPictureSlot().GetId(), 0u);
}

TEST_F(VideoQuadTest, TheProgressBarIsRedrawnAtMostOnceASecond) {
  manager->ShowProgressBar(&quad, video);
  const auto bar = manager->GetProgressBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->GetItemId(), 0u);
  manager->SetProgress(0.5f);
  manager->FrameMove(nullptr, nullptr, 0.6f);
  EXPECT_EQ(bar->GetItemId(), 0u);
  manager->FrameMove(nullptr, nullptr, 0.6f);
  ASSERT_NE(bar->GetItemId(), 0u);
  EXPECT_EQ(bar->GetOwnerKey(), kCityKey);
  const auto object = bar->GetObject();
  ASSERT_TRUE(object);
  const auto v = Vertices(*object);
  ASSERT_EQ(v.size(), 4u);
  // Half of the bar's length from its start, 0.02 high, in front of the page.
  EXPECT_NEAR(v[1].x - v[3].x, bar->GetLength() * 0.5f, 1e-4);  // the page's left to right: toward x 0
  EXPECT_NEAR(v[0].y - v[1].y, -0.02f, 1e-4);
  EXPECT_NEAR(v[0].z, 0.008f, 1e-6);
  // The same fraction again draws nothing new; another one after a second keeps the city's key.
  const std::uint32_t first = bar->GetItemId();
  bar->SetProgress(0.5f);
  EXPECT_EQ(bar->GetItemId(), first);
  manager->SetProgress(0.75f);
  manager->FrameMove(nullptr, nullptr, 1.1f);
  EXPECT_EQ(bar->GetProgress(), 0.75f);
  EXPECT_NE(bar->GetItemId(), 0u);
  EXPECT_EQ(bar->GetOwnerKey(), kCityKey);
  EXPECT_EQ(world->GetRenderQueue().GetLayerItemCount(kCityKey), 1u);
}

TEST(VideoLoadingAnimationTest, FramesAdvanceAndTellTheNextChange) {
  auto animation = boost::make_shared<CVideoLoadingAnimation>();
  std::vector<boost::shared_ptr<C3DMaterial>> frames;
  for (int i = 0; i < 3; ++i) {
    frames.push_back(boost::make_shared<C3DMaterial>());
    animation->AddFrame(frames.back());
  }
  float next = 100;
  animation->Update(1.0f, &next);  // not attached: total time 0
  EXPECT_EQ(next, 100);
  boost::shared_ptr<C3DObject> object(new C3DObject());
  C3DWorld::GetInstance();
  animation->Attach(object, 3, 0.2f);
  EXPECT_NEAR(animation->GetTotalTime(), 0.6f, 1e-6);
  animation->Update(0.25f, &next);
  EXPECT_EQ(animation->GetFrameIndex(), 1);
  EXPECT_NEAR(next, 0.15f, 1e-5);
  EXPECT_EQ(object->GetStageMaterial(0), frames[1].get());
  animation->Update(0.4f, &next);  // two more changes: wraps to 0
  EXPECT_EQ(animation->GetFrameIndex(), 0);
  EXPECT_EQ(object->GetStageMaterial(0), frames[0].get());
  next = 100;
  animation->Update(-1.0f, &next);
  EXPECT_EQ(next, 100);
  animation->Detach();
  EXPECT_FALSE(animation->IsRegistered());
  EXPECT_EQ(animation->GetItemId(), 0u);
  C3DWorld::DestroyInstance();
}

}  // namespace

namespace {

TEST(RegisterVideoCodecsTest, HidesTheCodecTrayIcons) {
  RegisterVideoCodecs(L"/opt/vek/");
  for (const wchar_t* path : {L"Software\\GNU\\ffdshow", L"Software\\GNU\\ffdshow_audio"}) {
    plat::RegKey key;
    ASSERT_EQ(key.Open(plat::Hive::CurrentUser, path), ERROR_SUCCESS);
    DWORD value = 7;
    ASSERT_EQ(key.QueryDword(L"trayIcon", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0u);
  }
  // Run again (every start-up does), the values stay.
  RegisterVideoCodecs(L"/opt/vek/");
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::CurrentUser, L"Software\\GNU\\ffdshow"), ERROR_SUCCESS);
  std::vector<plat::RegValueInfo> values;
  ASSERT_EQ(key.EnumValues(values), ERROR_SUCCESS);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].type, static_cast<DWORD>(REG_DWORD));
}

}  // namespace

namespace {

TEST(VideoEntryFieldsTest, KindsSourcesAndCopies) {
  struct Kind {
    const wchar_t* type;
    bool playable, control, music;
  };
  const Kind kinds[] = {
      {L"ClickThrough", false, false, false}, {L"Video", true, false, false},       {L"Music", false, false, true},
      {L"Video_Play", true, true, false},     {L"Video_Pause", true, true, false},  {L"Video_Restart", true, true, false},
      {L"Video_Spacer", true, true, false},   {L"Nothing", false, false, false},
  };
  for (const Kind& k : kinds) {
    CQuadArea area;
    area.SetAction(k.type);
    EXPECT_EQ(area.IsPlayable(), k.playable) << k.type;
    EXPECT_EQ(area.IsControl(), k.control) << k.type;
    EXPECT_EQ(area.IsMusic(), k.music) << k.type;
  }
  CQuadAreaMgr manager;
  boost::shared_ptr<CQuadArea> video;
  ASSERT_TRUE(manager.AddArea(L"", L"", L"rect", L"1,2,3,4", L"Video", 1, 1, video));
  EXPECT_EQ(video->GetLoop(), 1);
  EXPECT_EQ(video->GetDownloadFirst(), 1);
  CQuadAreaSource source;
  EXPECT_FALSE(video->GetSource(1, &source));
  video->AddSource(1, L"http://v.test/a.mp4");
  ASSERT_TRUE(video->GetSource(1, &source));
  EXPECT_EQ(source.url, CString(L"http://v.test/a.mp4"));
  // States 1 to 3 are active; a copy keeps state and quad but not the link.
  for (std::int32_t state = 0; state <= 4; ++state) {
    video->SetState(state);
    EXPECT_EQ(video->IsActive(), state >= 1 && state <= 3) << state;
  }
  video->SetState(kAreaStatePaused);
  video->SetQuadId(12);
  video->SetLink(video);
  const CQuadArea copy(*video);
  EXPECT_EQ(copy.GetState(), kAreaStatePaused);
  EXPECT_EQ(copy.GetQuadId(), 12u);
  EXPECT_FALSE(copy.GetLink());
  video->SetLink(nullptr);
  EXPECT_EQ(manager.RemoveAreasOfKind(1), 1);
  EXPECT_EQ(manager.RemoveAreasOfKind(1), 0);
}

// The controller's questions before it posts a video's play event: is there a video area, and
// is one loading, playing or paused. A control area in those states does not count.
TEST(VideoAreaRecordTest, VideoAreaQueries) {
  CQuadAreaMgr manager;
  EXPECT_FALSE(manager.HasVideoArea());
  EXPECT_FALSE(manager.HasActiveVideoArea());
  boost::shared_ptr<CQuadArea> control;
  ASSERT_TRUE(manager.AddArea(L"", L"", L"rect", L"0,0,8,8", L"Video_Pause", 0, 0, control));
  control->SetState(kAreaStatePlaying);
  EXPECT_FALSE(manager.HasVideoArea());
  EXPECT_FALSE(manager.HasActiveVideoArea());
  boost::shared_ptr<CQuadArea> video;
  ASSERT_TRUE(manager.AddArea(L"", L"", L"rect", L"1,2,3,4", L"Video", 0, 0, video));
  EXPECT_TRUE(manager.HasVideoArea());
  for (std::int32_t state = 0; state <= 4; ++state) {
    video->SetState(state);
    EXPECT_EQ(manager.HasActiveVideoArea(), state >= 1 && state <= 3) << state;
  }
}

}  // namespace
