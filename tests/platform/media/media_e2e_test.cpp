// The media streams against outside references: clips served over http by the test service, frame
// counts and durations from ffprobe, and an MP3 duration from a reader of the frame headers.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/media/media.h"
#include "tests/platform/media/media_test_support.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

// POSIX leaves this declaration to the program; RunProgram passes it on so that the child gets the
// test's own environment.
extern char** environ;

namespace {

using namespace mediatest;
using plat::VideoPixelFormat;
using plat::VideoStream;
using Clock = std::chrono::steady_clock;

// Runs a program with an argument vector and returns its standard output; empty when it could
// not start or failed.
std::optional<std::string> RunProgram(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the pipe's write end becomes standard output, and the read end, which only the
  // parent uses, is closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  // The argument vector wants char* entries and a closing null. The pointers refer into args,
  // which outlives the spawn call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end before reading: read returns 0 only when no write end is
  // left open, so the loop below would otherwise hang after the child exits.
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // Waiting comes after the pipe is drained, since a child with more output than the pipe holds
  // would block in write and not exit. A signal or a nonzero exit code discards the text already
  // read.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// "key=value" lines of ffprobe's default writer.
std::string ProbeValue(const std::string& text, const std::string& key) {
  // rfind with position 0 matches only at the start of a line, so "nb_read_frames=20" gives "20"
  // for the key nb_read_frames. A key that is not there gives an empty string, on which the
  // callers' stoi or stod throws and fails the test.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

class MediaE2E : public testing::Test {
protected:
  void SetUp() override { UseSilentAudio(); }

  // Polls every 10 ms and returns 0 if no event came within the limit. Inside the fixture's tests
  // this member hides the function of the same name in mediatest, so the 30 s default applies.
  static LONG WaitForEvent(VideoStream& stream, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    LONG code = 0;
    while (!stream.GetEvent(&code)) {
      if (Clock::now() > deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code;
  }

  static std::wstring Url(const vektest::TestService& service, const std::string& path) {
    return plat::Utf8ToWide(service.Url(path));
  }

  const std::string m_clip = vektest::ReadFile(vektest::FixturePath("media/clip.mp4"));
};

TEST_F(MediaE2E, ClipServedOverHttpPlaysTheSame) {
  vektest::TestService service;
  service.RouteFixed("/media/clip.mp4", m_clip, "video/mp4");
  plat::MessageLoop loop;
  NotifyWindow window;
  VideoStream stream;
  ASSERT_EQ(stream.Open(Url(service, "/media/clip.mp4")), S_OK);
  EXPECT_EQ(stream.Width(), 320);
  EXPECT_EQ(stream.Height(), 240);
  stream.SetNotifyWindow(window.hwnd());
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565, log.Sink()), S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  // The notification is a window message, so the count rises only while this thread pumps its
  // loop.
  ASSERT_TRUE(PumpUntil(loop, [&] { return window.notifications >= 1; }, std::chrono::seconds(30)));
  LONG code = 0;
  ASSERT_TRUE(stream.GetEvent(&code));
  EXPECT_EQ(code, EC_COMPLETE);
  const auto frames = log.Frames();
  ASSERT_EQ(frames.size(), 20u);
  const auto pixels = log.First();
  // The samples sit mid-width, at the middle of the upper and lower halves of the 240 buffer rows,
  // far from the colour border. First() holds the pixels of the first frame, so they are read with
  // the pitch and format of frames[0].
  EXPECT_TRUE(Near(BufferColor(pixels, frames[0], 160, 60), kBlue));
  EXPECT_TRUE(Near(BufferColor(pixels, frames[0], 160, 180), kRed));
  // A reader may fetch the clip in several requests, so only a lower bound and the first path are
  // checked.
  EXPECT_GE(service.Requests().size(), 1u);
  EXPECT_EQ(service.Requests().front().path, "/media/clip.mp4");
}

// Outside documents name the URLs: nothing but http and https is ever opened.
TEST_F(MediaE2E, OtherSchemesAreRefusedBeforeAnyRequest) {
  vektest::TestService service;
  service.RouteFixed("/media/clip.mp4", m_clip, "video/mp4");
  const std::string http = service.Url("/media/clip.mp4");
  // Host and port of the running service are reused under the other schemes, so a connection made
  // in spite of the refusal would show up in its request list. The file: entry names a clip that
  // exists, so a missing file cannot explain its failure.
  const std::string hostPort = http.substr(std::string("http://").size());
  const std::string path = vektest::FixturePath("media/clip.mp4").string();
  const std::string urls[] = {
      "ftp://" + hostPort,
      "concat:" + http + "|" + http,
      "file:" + path,
      "tcp://" + hostPort,
      "gopher://" + hostPort,
      "HTTP:" + hostPort,  // no "//": not an http URL
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    VideoStream stream;
    EXPECT_EQ(stream.Open(plat::Utf8ToWide(url)), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
  }
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(MediaE2E, UnreachableUrlsCannotLoadTheSource) {
  vektest::TestService service;
  service.RouteStatus("/media/gone.mp4", 404);
  service.RouteStatus("/media/broken.mp4", 500);
  service.RouteFixed("/media/noise.mp4", std::string(4096, 'x'));
  // The inner service is destroyed when the lambda returns, which leaves a port number that was
  // just in use and has lost its listener.
  const std::uint16_t closedPort = [] {
    vektest::TestService other;
    return other.Port();
  }();
  struct Case {
    std::wstring url;
    HRESULT expected;
  };
  // The expected codes separate a source that could not be fetched from one that arrived but is no
  // known media: noise.mp4 is delivered, and only its content is wrong.
  const Case cases[] = {
      {Url(service, "/media/gone.mp4"), VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {Url(service, "/media/broken.mp4"), VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {plat::Utf8ToWide("http://127.0.0.1:" + std::to_string(closedPort) + "/clip.mp4"),
       VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {Url(service, "/media/noise.mp4"), VFW_E_UNKNOWN_FILE_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.url));
    VideoStream stream;
    EXPECT_EQ(stream.Open(c.url), c.expected);
  }
}

// A stream whose server stops sending: Close still returns at once.
TEST_F(MediaE2E, CloseReturnsWhileTheServerStalls) {
  vektest::TestService service;
  // The last 1024 bytes of the clip stay behind the gate until gate->Open().
  const std::size_t held = 1024;
  auto gate = service.RouteSlow("/media/slow.mp4", m_clip.substr(0, m_clip.size() - held),
                                m_clip.substr(m_clip.size() - held));
  VideoStream stream;
  ASSERT_EQ(stream.Open(Url(service, "/media/slow.mp4")), S_OK);
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565, log.Sink()), S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  // The decoder keeps no frame back (one thread, no reordering): once every frame whose bytes
  // came before the held tail is shown, the next read waits for the server.
  const auto packets = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "packet=pos,size", "-of", "csv=p=0",
                                   vektest::FixturePath("media/clip.mp4").string()});
  ASSERT_TRUE(packets.has_value()) << "ffprobe did not run";
  std::size_t sent = 0;
  std::istringstream rows(*packets);
  // Each row is "pos,size", and the sum is where the packet ends in the file. With a 5000-byte
  // clip the held tail would start at 3976: a packet "3000,500" ends at 3500 and counts, while
  // "3800,500" ends at 4300 and does not.
  for (std::string row; std::getline(rows, row);) {
    const auto comma = row.find(',');
    if (comma != std::string::npos && std::stoul(row.substr(0, comma)) + std::stoul(row.substr(comma + 1)) <=
                                          m_clip.size() - held)
      ++sent;
  }
  // With a count of 0 the wait below would succeed at once, before playback had reached the stall.
  ASSERT_GT(sent, 5u);
  ASSERT_TRUE(log.WaitFor(sent)) << log.Count() << " of " << sent;
  LONG code = 0;
  // No event yet means the stream has neither completed nor aborted, so Close meets it in the
  // middle of its wait.
  EXPECT_FALSE(stream.GetEvent(&code));
  const auto start = Clock::now();
  EXPECT_EQ(stream.Close(), S_OK);
  // Not held by the stalled read, which would give up only after its 10 s.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
  // Opened only after Close has been timed, so that late bytes cannot be what released the read.
  gate->Open();
}

// Every frame ffprobe counts reaches the sink, and the durations agree.
TEST_F(MediaE2E, FramesAndDurationMatchFfprobe) {
  const std::string path = vektest::FixturePath("media/clip.mp4").string();
  const auto probe = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames:format=duration", "-of", "default=noprint_wrappers=1", path});
  ASSERT_TRUE(probe.has_value()) << "ffprobe did not run";
  const int probedFrames = std::stoi(ProbeValue(*probe, "nb_read_frames"));
  const double probedSeconds = std::stod(ProbeValue(*probe, "duration"));

  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
  // The tolerance is one millisecond, far less than the tenth of a second that one frame of this
  // clip lasts.
  EXPECT_NEAR(static_cast<double>(stream.Duration()) / kSecond, probedSeconds, 0.001);
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kYUY2, log.Sink()), S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  // The counts are compared only after the completion event; before it, frames could still be on
  // their way to the sink.
  EXPECT_EQ(WaitForEvent(stream), EC_COMPLETE);
  EXPECT_EQ(static_cast<int>(log.Count()), probedFrames);
  EXPECT_EQ(stream.FramesDrawn(), probedFrames);
}

// The MP3's duration against a reader of its frame headers (tests/platform/media/mp3_duration.py).
TEST_F(MediaE2E, Mp3DurationMatchesItsFrameHeaders) {
  const std::string path = vektest::FixturePath("media/tone.mp3").string();
  const auto counted = RunProgram({"python3", (vektest::SourceDir() / "tests/platform/media/mp3_duration.py").string(), path});
  ASSERT_TRUE(counted.has_value()) << "python3 did not run";
  const double fromHeaders = std::stod(*counted);
  // Pins the reference itself to two seconds, so that a misreading script and a wrong Duration
  // cannot pass by agreeing with each other.
  EXPECT_NEAR(fromHeaders, 2.0, 0.05);

  plat::AudioStream music;
  ASSERT_EQ(music.Play(plat::Utf8ToWide(path)), S_OK);
  EXPECT_NEAR(static_cast<double>(music.Duration()) / kSecond, fromHeaders, 0.05);
  // The same length in raw units: 20,000,000 is 2 s and 500,000 is 0.05 s. A wrong kSecond could
  // distort the line above, but not this one.
  EXPECT_NEAR(static_cast<double>(music.Duration()), 20'000'000.0, 500'000.0);
}

}  // namespace
