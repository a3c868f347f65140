// Network reads of a stream time out after 10 s, so a stalled server ends the stream with an
// error abort instead of holding its thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/media/media.h"
#include "tests/platform/media/media_test_support.h"
#include "tests/service/test_service.h"

namespace {

using namespace mediatest;
using Clock = std::chrono::steady_clock;

TEST(MediaSlow, StalledServerEndsTheStreamWithAnErrorAbort) {
  UseSilentAudio();
  const std::string clip = vektest::ReadFile(vektest::FixturePath("media/clip.mp4"));
  vektest::TestService service;
  const std::size_t held = 1024;
  // All but the last 1024 bytes are sent; the gate stays shut until the checks are done, so only
  // the timeout can end the wait.
  auto gate = service.RouteSlow("/media/slow.mp4", clip.substr(0, clip.size() - held), clip.substr(clip.size() - held));
  plat::VideoStream stream;
  ASSERT_EQ(stream.Open(plat::Utf8ToWide(service.Url("/media/slow.mp4"))), S_OK);
  FrameLog log;
  ASSERT_EQ(stream.Connect(plat::VideoPixelFormat::kRGB565, log.Sink()), S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  // Timing starts once a frame has been shown, which leaves connecting and opening out of the
  // measurement.
  ASSERT_TRUE(log.WaitFor(1));
  const auto start = Clock::now();
  LONG code = 0;
  LONG_PTR reason = 0;
  // The 30 s limit keeps a stream that reports nothing from hanging the test; code then stays 0
  // and the check for EC_ERRORABORT fails.
  while (!stream.GetEvent(&code, &reason) && Clock::now() - start < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(reason)));
  // The lower bound is under 10 s because the stalled read may have begun before timing started.
  EXPECT_GT(waited, 8.0);
  EXPECT_LT(waited, 20.0);
  EXPECT_LT(log.Count(), 20u);
  gate->Open();
}

}  // namespace
