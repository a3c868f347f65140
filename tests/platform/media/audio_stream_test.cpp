/*
 * Checks what AudioStream reports when a file cannot be played, and what Stop and a second Play do
 * to a track already running. The fixture picks the silent audio driver before each test, so the
 * cases run without a sound device, and its temporary folder holds the broken files a test writes.
 * Both tests call Play first, then read the state back through Duration, Position and IsPlaying.
 */
#include "platform/media/media.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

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

TEST_F(AudioStreamTest, UnplayableFilesPlayNothingWithDurationZero) {
  // The fixed seed makes the noise the same bytes on each run, so a failure can be repeated.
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
  // Stopped while it plays, not before its first sound.
  ASSERT_TRUE(vektest::WaitUntil([&] { return music.Position() > 0; }));
  music.Stop();
  EXPECT_FALSE(music.IsPlaying());
  EXPECT_EQ(music.Duration(), 0);

  ASSERT_EQ(music.Play(Fixture("tone.mp3")), S_OK);
  EXPECT_LT(Seconds(music.Position()), 0.1);
  // A failing file stops the one before it.
  EXPECT_EQ(music.Play(Fixture("missing.mp3")), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
  EXPECT_FALSE(music.IsPlaying());
}

}  // namespace
