// The video graph player, its texture renderer and the music player on real FFmpeg streams of
// clips made by ffmpeg, with the recording Direct3D device holding the textures.
#include "city/media_players.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "city/world.h"
#include "engine/d3d_app.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "platform/thread/message_loop.h"
#include "tests/city/video_test_media.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/platform/media/media_test_support.h"

namespace {

using videotest::MakeClip;
using videotest::MakeTone;

class VideoPlayerTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    d3d8test::DeviceTest::SetUp();
    CVideoGraphPlayer::EnableVideo();
    world = C3DWorld::GetInstance();
    world->SetDevice(device);
    SetMaterialManagerMap(&world->GetMaterialManagers());
    world->GetMaterialManagers().AddManager(kScreenMaterialManagerId);
  }
  void TearDown() override {
    C3DWorld::DestroyInstance();
    d3d8test::DeviceTest::TearDown();
  }

  // The 16-bit texel at (x, row) of level 0.
  static WORD Texel(IDirect3DTexture8* texture, UINT x, UINT row) {
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    WORD value = 0;
    std::memcpy(&value, static_cast<const BYTE*>(locked.pBits) + row * locked.Pitch + x * 2, 2);
    texture->UnlockRect(0);
    return value;
  }

  // The clips are made once for the suite: each ffmpeg run costs more than most cases.
  static void SetUpTestSuite() { media = new vektest::TempDir("vek-video-"); }
  static void TearDownTestSuite() {
    delete media;
    media = nullptr;
  }

  C3DWorld* world = nullptr;
  static inline vektest::TempDir* media = nullptr;
  const vektest::TempDir& temp = *media;
};

TEST_F(VideoPlayerTest, MediaTypesAndTextureSizes) {
  CTextureRenderer renderer(device);
  using S = CVideoMediaType::Subtype;
  struct Check {
    CVideoMediaType type;
    HRESULT expected;
    int pixelFormat;
  };
  const Check checks[] = {
      {{false, true, S::kRGB565, 8, 8}, E_INVALIDARG, CTextureRenderer::kPixelNone},
      {{true, false, S::kRGB565, 8, 8}, E_FAIL, CTextureRenderer::kPixelNone},
      {{true, true, S::kOther, 8, 8}, E_FAIL, CTextureRenderer::kPixelNone},
      {{true, true, S::kRGB555, 8, 8}, S_OK, CTextureRenderer::kPixelRGB555},
      {{true, true, S::kYUY2, 8, 8}, S_OK, CTextureRenderer::kPixelYUY2},
      {{true, true, S::kRGB565, 8, 8}, S_OK, CTextureRenderer::kPixelRGB565},
  };
  for (const Check& c : checks) {
    CTextureRenderer fresh(device);
    EXPECT_EQ(fresh.CheckMediaType(c.type), c.expected);
    EXPECT_EQ(fresh.GetPixelFormat(), c.pixelFormat);
  }
  // Nothing accepted yet: no texture format to choose.
  EXPECT_EQ(renderer.SetMediaType({true, true, S::kRGB565, 320, 240}), E_FAIL);

  struct Size {
    LONG width, height;
    UINT textureWidth, textureHeight;
  };
  const Size sizes[] = {{320, 240, 512, 256}, {1, 1, 1, 1}, {1, -3, 1, 4}, {256, 256, 256, 256}};
  ASSERT_EQ(renderer.CheckMediaType({true, true, S::kRGB565, 0, 0}), S_OK);
  for (const Size& s : sizes) {
    ASSERT_EQ(renderer.SetMediaType({true, true, S::kRGB565, s.width, s.height}), S_OK);
    EXPECT_EQ(renderer.GetVideoHeight(), s.height < 0 ? -s.height : s.height);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(renderer.GetTexture()->GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, s.textureWidth);
    EXPECT_EQ(desc.Height, s.textureHeight);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    // The texture lives in manager 5 and a new type replaces the previous one there.
    EXPECT_TRUE(GetScreenMaterialManager()->Exists(renderer.GetTextureId()));
    EXPECT_EQ(GetScreenMaterialManager()->GetEntryCount(), 1u);
  }
}

TEST_F(VideoPlayerTest, ResultCodeTable) {
  const std::pair<std::uint32_t, int> table[] = {
      {0x80004004u, 0},  {0x80004005u, 1},  {0x00040257u, 1},  {0x80070057u, 2}, {0x8007000Eu, 3},
      {0x80004003u, 4},  {0x80040217u, 5},  {0x80040241u, 6},  {0x80040218u, 7}, {0x8004022Fu, 8},
      {0x80040216u, 9},  {0x80040240u, 10}, {0x80040265u, 11},
  };
  for (const auto& [hr, code] : table) EXPECT_EQ(VideoResultCode(static_cast<HRESULT>(hr)), code) << std::hex << hr;
}

// The clip's frames reach the texture: the picture's top (red) is in the upper rows of the
// texture's picture, as the quad's texture coordinates expect of a bottom-up picture.
TEST_F(VideoPlayerTest, DecodedFramesReachTheTexture) {
  const std::wstring clip = MakeClip(temp);
  ASSERT_FALSE(clip.empty());
  CVideoGraphPlayer& player = world->GetVideoPlayer();
  int code = -1;
  ASSERT_TRUE(player.Open(nullptr, clip, false, &code));
  EXPECT_TRUE(player.IsRunning());
  EXPECT_EQ(player.GetFile(), clip);
  const auto renderer = player.GetRenderer();
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->GetVideoWidth(), 320);
  EXPECT_EQ(renderer->GetVideoHeight(), 240);
  IDirect3DTexture8* texture = renderer->GetTexture()->GetTexture();
  ASSERT_NE(texture, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 256u);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
  ASSERT_TRUE(vektest::WaitUntil([&] { return Texel(texture, 10, 200) != 0; }, std::chrono::seconds(10)));
  const auto near = [](WORD value, int r, int g, int b) {
    const mediatest::Rgb c = mediatest::FromRgb565(value);
    return std::abs(c.r - r) <= 40 && std::abs(c.g - g) <= 40 && std::abs(c.b - b) <= 40;
  };
  EXPECT_TRUE(near(Texel(texture, 10, 200), 255, 0, 0)) << std::hex << Texel(texture, 10, 200) << " vs 0xF800";
  EXPECT_TRUE(near(Texel(texture, 10, 40), 0, 0, 255)) << std::hex << Texel(texture, 10, 40);
  // Each frame keeps the scene at full rate.
  EXPECT_GE(CFrameRate::GetInstance()->GetActiveTime(), 0.5f);
  EXPECT_EQ(player.Stop(), S_OK);
  EXPECT_EQ(player.GetState(), CVideoGraphPlayer::kStopped);
  EXPECT_TRUE(player.GetFile().empty());
}

// The copy rules put a YUY2 picture and an RGB565 picture the same way up.
TEST_F(VideoPlayerTest, Yuy2AndRgb565CopyTheSameWayUp) {
  const std::wstring clip = MakeClip(temp);
  ASSERT_FALSE(clip.empty());
  struct Copy {
    plat::VideoPixelFormat format;
    int pixelFormat;
    std::vector<BYTE> texture;
    bool done = false;
  };
  Copy copies[] = {{plat::VideoPixelFormat::kRGB565, CTextureRenderer::kPixelRGB565, {}},
                   {plat::VideoPixelFormat::kYUY2, CTextureRenderer::kPixelYUY2, {}}};
  constexpr INT kPitch = 512 * 2;
  for (Copy& c : copies) {
    c.texture.assign(static_cast<std::size_t>(kPitch) * 256, 0);
    plat::VideoStream stream;
    ASSERT_TRUE(SUCCEEDED(stream.Open(clip)));
    std::mutex lock;
    ASSERT_EQ(stream.Connect(c.format,
                             [&](const plat::VideoFrame& frame) {
                               std::scoped_lock guard(lock);
                               if (!c.done)
                                 c.done = CTextureRenderer::CopyFrame(frame, 320, 240, c.pixelFormat,
                                                                      c.texture.data(), kPitch);
                             }),
              S_OK);
    ASSERT_EQ(stream.Run(), S_OK);
    ASSERT_TRUE(vektest::WaitUntil([&] {
      std::scoped_lock guard(lock);
      return c.done;
    }));
    stream.Close();
  }
  const auto colour = [&](const Copy& c, int row) {
    mediatest::SeenFrame f{320, 240, kPitch, c.format, false, 0};
    return mediatest::BufferColor(c.texture, f, 10, row);
  };
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.pixelFormat);
    EXPECT_TRUE(mediatest::Near(colour(c, 200), mediatest::kRed)) << colour(c, 200);
    EXPECT_TRUE(mediatest::Near(colour(c, 40), mediatest::kBlue)) << colour(c, 40);
  }
  // A frame of another size, format or a short row is not copied.
  std::vector<BYTE> pixels(640 * 240, 0);
  std::vector<BYTE> dest(static_cast<std::size_t>(kPitch) * 256, 0);
  plat::VideoFrame frame{pixels.data(), 320, 240, 640, plat::VideoPixelFormat::kRGB565, true, 0};
  EXPECT_TRUE(CTextureRenderer::CopyFrame(frame, 320, 240, CTextureRenderer::kPixelRGB565, dest.data(), kPitch));
  EXPECT_FALSE(CTextureRenderer::CopyFrame(frame, 320, 200, CTextureRenderer::kPixelRGB565, dest.data(), kPitch));
  EXPECT_FALSE(CTextureRenderer::CopyFrame(frame, 320, 240, CTextureRenderer::kPixelYUY2, dest.data(), kPitch));
  frame.pitch = 600;
  EXPECT_FALSE(CTextureRenderer::CopyFrame(frame, 320, 240, CTextureRenderer::kPixelRGB565, dest.data(), kPitch));
}

TEST_F(VideoPlayerTest, OpeningFailuresGiveTheirCodes) {
  std::mt19937 random(77);
  std::string noise(32 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  struct Case {
    std::wstring file;
    int code;
  };
  const Case cases[] = {
      {plat::Utf8ToWide((temp / "missing.mp4").string()), 6},
      {videotest::WriteBytes(temp, "noise.mp4", noise), 10},
      {MakeTone(temp), 1},  // no picture
      {L"ftp://127.0.0.1/clip.mp4", 6},
  };
  CVideoGraphPlayer& player = world->GetVideoPlayer();
  for (const Case& c : cases) {
    int code = -1;
    EXPECT_FALSE(player.Open(nullptr, c.file, false, &code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(player.GetState(), CVideoGraphPlayer::kStopped);
  }
}

// End of stream: a looping clip seeks to 0 and runs again, another stops.
TEST_F(VideoPlayerTest, EndOfStreamLoopsOrStops) {
  // Played at its own pace, three times: two frames are enough.
  const std::wstring clip = MakeClip(temp, 0.2);
  ASSERT_FALSE(clip.empty());
  plat::MessageLoop loop;
  mediatest::NotifyWindow window;
  for (const bool looping : {true, false}) {
    SCOPED_TRACE(looping);
    CVideoGraphPlayer& player = world->GetVideoPlayer();
    window.notifications = 0;
    ASSERT_TRUE(player.Open(window.hwnd(), clip, looping, nullptr));
    ASSERT_TRUE(mediatest::PumpUntil(loop, [&] { return window.notifications > 0; }));
    player.OnGraphNotify();
    if (looping) {
      EXPECT_TRUE(player.IsRunning());
      // It plays again from the start: the stream completes a second time.
      window.notifications = 0;
      ASSERT_TRUE(mediatest::PumpUntil(loop, [&] { return window.notifications > 0; }));
      player.OnGraphNotify();
      EXPECT_TRUE(player.IsRunning());
    } else {
      EXPECT_EQ(player.GetState(), CVideoGraphPlayer::kStopped);
    }
    player.ReleaseGraph();
  }
}

// A player whose pauses and resumptions only count, so the stall rule runs on a fake counter.
class CountingPlayer : public CVideoGraphPlayer {
public:
  CountingPlayer() { SetState(kRunning); }
  HRESULT PauseForBuffering() override { return ++pauses, S_OK; }
  HRESULT ResumeAfterBuffering() override { return ++resumes, S_OK; }
  int pauses = 0;
  int resumes = 0;
};

// Runs `player` with a frame count that never moves and collects the pauses it takes.
std::vector<float> StallPauses(CountingPlayer& player, int count, LONG jitter = 0) {
  std::vector<float> pauses;
  for (int frame = 0; frame < 100000 && static_cast<int>(pauses.size()) < count; ++frame) {
    const float pause = player.WatchFrames(7, jitter, 0.25f);
    if (pause >= 0) pauses.push_back(pause);
  }
  return pauses;
}

TEST(VideoBufferingTest, StallsPauseForGrowingTimes) {
  {
    CountingPlayer player;
    EXPECT_EQ(StallPauses(player, 3), (std::vector<float>{7.5f, 22.5f, 30.0f}));
    EXPECT_EQ(player.pauses, 3);
    EXPECT_EQ(player.resumes, 2);
  }
  {
    CountingPlayer player;
    player.SetBufferingTimes(5, 40, 2);
    EXPECT_EQ(StallPauses(player, 6), (std::vector<float>{5, 15, 25, 35, 40, 40}));
  }
  {
    // Moving frames never stall; a jitter above 50 pauses at once, 50 does not.
    CountingPlayer player;
    for (LONG f = 1; f < 100; ++f) EXPECT_LT(player.WatchFrames(f, 50, 0.25f), 0);
    EXPECT_EQ(player.WatchFrames(100, 51, 0.01f), 7.5f);
    EXPECT_TRUE(player.IsPaused());
  }
  {
    // The stall time counts at most 0.1 s a frame: one long frame is no stall.
    CountingPlayer player;
    EXPECT_LT(player.WatchFrames(3, 0, 5.0f), 0);
    EXPECT_LT(player.WatchFrames(3, 0, 5.0f), 0);
    EXPECT_TRUE(player.IsRunning());
  }
}

TEST_F(VideoPlayerTest, MusicFileDurationAndPlaying) {
  const std::wstring tone = MakeTone(temp);
  ASSERT_FALSE(tone.empty());
  // Not enabled: no graph, nothing plays. Sound stays enabled for the rest of a process once a
  // case enabled it, so this part runs in a fresh copy of the program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CAudioGraphPlayer silent;
        silent.ResetGraph();
        const bool played = silent.HasGraph() || silent.Play(tone);
        _exit(played ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  CAudioGraphPlayer player;
  CAudioGraphPlayer::EnableAudio();
  ASSERT_TRUE(player.Play(tone));
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_NEAR(player.GetDuration(), 2.0f, 0.05f);
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_TRUE(player.GetFile().empty());
  EXPECT_FALSE(player.Play(plat::Utf8ToWide((temp / "missing.mp3").string())));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(player.GetDuration(), 0.0f);
  player.ReleaseAll();
  EXPECT_FALSE(player.HasGraph());
}

}  // namespace
