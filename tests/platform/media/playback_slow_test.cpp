// Playback at the real rate: each case plays the two-second fixture clips through to their end,
// so they take real time and run in the slow label. Their bounds on real time are ten times the
// clip's length: a loaded machine may starve the decoding threads but never makes a clip shorter.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "platform/media/audio_output.h"
#include "platform/media/media.h"
#include "tests/platform/media/media_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace mediatest;
using plat::AudioStream;
using plat::VideoPixelFormat;
using plat::VideoStream;
using Clock = std::chrono::steady_clock;

class VideoPlaybackSlow : public testing::Test {
protected:
  void SetUp() override { UseSilentAudio(); }
};

class AudioPlaybackSlow : public testing::Test {
protected:
  void SetUp() override { UseSilentAudio(); }

  static double Seconds(LONGLONG units) { return static_cast<double>(units) / kSecond; }
};

// 20 frames at 10 fps, paced to the clock, then one notification and the completion event; a
// seek to 0 plays the clip again.
TEST_F(VideoPlaybackSlow, RunsToTheEndThenPlaysAgainAfterSeekToStart) {
  plat::MessageLoop loop;
  NotifyWindow window;
  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
  EXPECT_TRUE(stream.HasAudio());
  stream.SetNotifyWindow(window.hwnd());
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565, log.Sink()), S_OK);

  const auto start = Clock::now();
  ASSERT_EQ(stream.Run(), S_OK);
  ASSERT_TRUE(PumpUntil(loop, [&] { return window.notifications >= 1; }));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(seconds, 1.85);
  EXPECT_LT(seconds, 20.0);

  auto frames = log.Frames();
  ASSERT_EQ(frames.size(), 20u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].time, static_cast<LONGLONG>(i) * kSecond / 10);
  LONG code = 0;
  LONG_PTR param = -1;
  ASSERT_TRUE(stream.GetEvent(&code, &param));
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_FALSE(stream.GetEvent(&code));
  EXPECT_EQ(stream.FramesDrawn(), 20);
  EXPECT_EQ(stream.Position(), stream.Duration());
  // A stream paced to the clock stays below ten times the player's stall threshold of 50 ms even
  // on a busy machine; frames handed over unpaced would be late or early by up to the clip.
  EXPECT_LT(stream.Jitter(), 500);
  EXPECT_LT(stream.AverageSyncOffset(), 500);
  EXPECT_GE(stream.AverageSyncOffset(), 0);

  // Nothing more arrives after the end.
  PumpUntil(loop, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(window.notifications, 1);
  EXPECT_EQ(log.Count(), 20u);

  ASSERT_EQ(stream.SeekTo(0), S_OK);
  ASSERT_TRUE(PumpUntil(loop, [&] { return window.notifications >= 2; }));
  ASSERT_TRUE(stream.GetEvent(&code));
  EXPECT_EQ(code, EC_COMPLETE);
  frames = log.Frames();
  ASSERT_EQ(frames.size(), 40u);
  EXPECT_EQ(frames[20].time, 0);
  EXPECT_EQ(frames[39].time, 19 * kSecond / 10);
  EXPECT_EQ(stream.FramesDrawn(), 40);
}

TEST_F(VideoPlaybackSlow, PauseHoldsFramesAndKeepsCounters) {
  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565, log.Sink()), S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  ASSERT_TRUE(log.WaitFor(5));
  ASSERT_EQ(stream.Pause(), S_OK);
  EXPECT_FALSE(stream.IsRunning());
  // A frame already being handed over when the pause came may still land.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::size_t held = log.Count();
  const LONGLONG position = stream.Position();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(log.Count(), held);
  EXPECT_EQ(stream.FramesDrawn(), static_cast<LONG>(held));
  EXPECT_EQ(stream.Position(), position);

  ASSERT_EQ(stream.Run(), S_OK);
  EXPECT_EQ(WaitForEvent(stream), EC_COMPLETE);
  // No frame lost or shown twice across the pause, and the gap (over 1.5 s) is not counted as
  // jitter.
  const auto frames = log.Frames();
  ASSERT_EQ(frames.size(), 20u);
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].time, frames[i - 1].time);
  EXPECT_LT(stream.Jitter(), 500);
}

// A seek lands on the frame at the target, even between key frames (one every 10 frames).
TEST_F(VideoPlaybackSlow, SeekShowsTheFrameAtTheTarget) {
  struct Case {
    LONGLONG target;
    LONGLONG first;
    std::size_t count;
  };
  const Case cases[] = {
      {kSecond, kSecond, 10},
      {kSecond * 55 / 100, kSecond * 6 / 10, 14},
      {0, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    VideoStream stream;
    ASSERT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
    FrameLog log;
    ASSERT_EQ(stream.Connect(VideoPixelFormat::kYUY2, log.Sink()), S_OK);
    ASSERT_EQ(stream.Pause(), S_OK);
    ASSERT_EQ(stream.SeekTo(c.target), S_OK);
    EXPECT_EQ(stream.Position(), c.target);
    ASSERT_EQ(stream.Run(), S_OK);
    EXPECT_EQ(WaitForEvent(stream), EC_COMPLETE);
    const auto frames = log.Frames();
    ASSERT_EQ(frames.size(), c.count);
    EXPECT_EQ(frames.front().time, c.first);
  }
}

// The sound alone runs when there is no picture, and completes like a video.
TEST_F(VideoPlaybackSlow, SoundOnlyFileRunsWithoutASink) {
  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("tone.mp3")), VFW_S_VIDEO_NOT_RENDERED);
  EXPECT_FALSE(stream.HasVideo());
  EXPECT_TRUE(stream.HasAudio());
  EXPECT_TRUE(stream.OutputFormats().empty());
  EXPECT_EQ(stream.Connect(VideoPixelFormat::kRGB565, [](const plat::VideoFrame&) {}), VFW_E_NOT_CONNECTED);
  const auto start = Clock::now();
  ASSERT_EQ(stream.Run(), S_OK);
  EXPECT_EQ(WaitForEvent(stream), EC_COMPLETE);
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 1.8);
}

// The music player reads the duration right after starting a track and plays it that long.
TEST_F(AudioPlaybackSlow, DurationIsKnownWhenPlayReturnsAndPlayingKeepsTheRealRate) {
  AudioStream music;
  ASSERT_EQ(music.Play(Fixture("tone.mp3")), S_OK);
  const auto start = Clock::now();
  EXPECT_NEAR(Seconds(music.Duration()), 2.0, 0.05);
  EXPECT_TRUE(music.IsPlaying());
  EXPECT_TRUE(plat::media_detail::AudioOutput::IsSilentSink());

  // The position advances one second per second of wall time at most: a starved output may
  // fall behind, never run ahead.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = Clock::now();
  const double p0 = Seconds(music.Position());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_LE(Seconds(music.Position()) - p0, 1.2 * wall);
  EXPECT_GT(Seconds(music.Position()) - p0, 0.1 * wall);

  while (music.IsPlaying() && Clock::now() - start < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double played = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_FALSE(music.IsPlaying());
  // Never shorter than the track; a loaded machine (or the sanitizers) may add to the end.
  EXPECT_GT(played, Seconds(music.Duration()) - 0.15);
  EXPECT_LT(played, 10 * Seconds(music.Duration()));
  EXPECT_NEAR(Seconds(music.Position()), Seconds(music.Duration()), 0.06);
}

// One output mixes the music and a video's sound track; each keeps its own pace.
TEST_F(AudioPlaybackSlow, MusicAndAVideoSoundTrackShareTheOutput) {
  AudioStream music;
  plat::VideoStream video;
  ASSERT_EQ(music.Play(Fixture("tone.mp3")), S_OK);
  ASSERT_EQ(video.Open(Fixture("clip.mp4")), S_OK);
  ASSERT_EQ(video.Connect(plat::VideoPixelFormat::kRGB565, [](const plat::VideoFrame&) {}), S_OK);
  const auto start = Clock::now();
  ASSERT_EQ(video.Run(), S_OK);
  EXPECT_EQ(WaitForEvent(video), EC_COMPLETE);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(wall, 1.6);
  EXPECT_LT(wall, 20.0);
  EXPECT_GT(Seconds(music.Position()), 1.6);
}

// With SDL's file driver named, the file receives what was played: the tone's two seconds of sound,
// in real time, beside silence before and after it.
TEST_F(AudioPlaybackSlow, TheFileDriverReceivesWhatWasPlayed) {
  vektest::TempDir dir;
  const std::string path = (dir / "out.f32").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  {
    AudioStream music;
    ASSERT_EQ(music.Play(Fixture("tone.mp3")), S_OK);
    EXPECT_TRUE(vektest::WaitUntil([&] { return !music.IsPlaying(); }, std::chrono::seconds(30)));
  }
  UseSilentAudio();
  unsetenv("SDL_DISKAUDIOFILE");
  const std::string bytes = vektest::ReadFile(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  std::size_t sounding = 0;
  for (std::size_t frame = 0; frame + 1 < samples.size(); frame += plat::media_detail::kOutputChannels)
    sounding += std::fabs(samples[frame]) > 0.01f || std::fabs(samples[frame + 1]) > 0.01f;
  const double seconds = static_cast<double>(sounding) / plat::media_detail::kOutputRate;
  // A sine crosses zero: a few of its frames sit under the threshold.
  EXPECT_GT(seconds, 1.8);
  EXPECT_LT(seconds, 2.1);
}

}  // namespace
