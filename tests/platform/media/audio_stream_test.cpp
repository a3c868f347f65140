#include "platform/media/media.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/media/audio_output.h"
#include "tests/platform/media/media_test_support.h"

namespace {

using namespace mediatest;
using plat::AudioStream;
using Clock = std::chrono::steady_clock;

class AudioStreamTest : public testing::Test {
protected:
  void SetUp() override { UseSilentAudio(); }

  static double Seconds(LONGLONG units) { return static_cast<double>(units) / kSecond; }

  vektest::TempDir temp{"vek-media-"};
};

// The music player reads the duration right after starting a track and plays it that long.
TEST_F(AudioStreamTest, DurationIsKnownWhenPlayReturnsAndPlayingKeepsTheRealRate) {
  AudioStream music;
  ASSERT_EQ(music.Play(Fixture("tone.mp3")), S_OK);
  const auto start = Clock::now();
  EXPECT_NEAR(Seconds(music.Duration()), 2.0, 0.05);
  EXPECT_TRUE(music.IsPlaying());
  EXPECT_TRUE(plat::media_detail::AudioOutput::IsSilentSink());

  // The position advances about one second per second of wall time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = Clock::now();
  const double p0 = Seconds(music.Position());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_NEAR(Seconds(music.Position()) - p0, wall, 0.2 * wall);

  while (music.IsPlaying() && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double played = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_FALSE(music.IsPlaying());
  // Never shorter than the track; a loaded machine (or the sanitizers) may add to the end.
  EXPECT_GT(played, Seconds(music.Duration()) - 0.15);
  EXPECT_LT(played, Seconds(music.Duration()) + 1.0);
  EXPECT_NEAR(Seconds(music.Position()), Seconds(music.Duration()), 0.06);
}

TEST_F(AudioStreamTest, UnplayableFilesPlayNothingWithDurationZero) {
  std::mt19937 random(99);
  std::string noise(32 * 1024, '\0');
  for (auto& c : noise) c = static_cast<char>(random() & 0xFF);
  vektest::WriteFile(temp / "noise.mp3", noise);
  vektest::WriteFile(temp / "empty.mp3", "");

  struct Case {
    std::wstring name;
    HRESULT expected;
  };
  const Case cases[] = {
      {plat::Utf8ToWide((temp / "noise.mp3").string()), VFW_E_UNKNOWN_FILE_TYPE},
      {plat::Utf8ToWide((temp / "empty.mp3").string()), VFW_E_UNKNOWN_FILE_TYPE},
      {Fixture("missing.mp3"), VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {Fixture("clip_mute.mp4"), VFW_E_UNSUPPORTED_STREAM},  // a picture without sound
      // Music is played from downloaded files only.
      {L"http://127.0.0.1:1/tone.mp3", VFW_E_CANNOT_LOAD_SOURCE_FILTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.name));
    AudioStream music;
    EXPECT_EQ(music.Play(c.name), c.expected);
    EXPECT_EQ(music.Duration(), 0);
    EXPECT_EQ(music.Position(), 0);
    EXPECT_FALSE(music.IsPlaying());
  }
}

TEST_F(AudioStreamTest, StopEndsPlayingAndPlayStartsOver) {
  AudioStream music;
  ASSERT_EQ(music.Play(Fixture("tone.mp3")), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  music.Stop();
  EXPECT_FALSE(music.IsPlaying());
  EXPECT_EQ(music.Duration(), 0);

  ASSERT_EQ(music.Play(Fixture("tone.mp3")), S_OK);
  EXPECT_LT(Seconds(music.Position()), 0.1);
  // A failing file stops the one before it.
  EXPECT_EQ(music.Play(Fixture("missing.mp3")), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
  EXPECT_FALSE(music.IsPlaying());
}

// One output mixes the music and a video's sound track; each keeps its own pace.
TEST_F(AudioStreamTest, MusicAndAVideoSoundTrackShareTheOutput) {
  AudioStream music;
  plat::VideoStream video;
  ASSERT_EQ(music.Play(Fixture("tone.mp3")), S_OK);
  ASSERT_EQ(video.Open(Fixture("clip.mp4")), S_OK);
  ASSERT_EQ(video.Connect(plat::VideoPixelFormat::kRGB565, [](const plat::VideoFrame&) {}), S_OK);
  const auto start = Clock::now();
  ASSERT_EQ(video.Run(), S_OK);
  LONG code = 0;
  while (!video.GetEvent(&code) && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(code, EC_COMPLETE);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_NEAR(wall, 2.0, 0.4);
  EXPECT_GT(Seconds(music.Position()), 1.6);
}

}  // namespace
