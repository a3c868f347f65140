// Renderer processes against a fixture renderer that speaks the segment protocol.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "webview/ipc_client.h"
#include "webview/thread_context.h"

namespace fs = std::filesystem;

namespace {

// Runs the IPC client against fake renderer processes and checks it from three sides: callbacks
// recorded by a monitor, the client's own state, and the logs the renderers write. The fixture
// gives each test its own directory, which also carries commands to a renderer through control
// files. Its start helper keeps a fixed order: server details, optional proxy setting, processes,
// readers, then the client itself. Callbacks store what they hear under one mutex and wake the
// waiting test.
class RecordingMonitor : public BitmapSourceMonitor, public ClientImagesUpdateListener {
public:
  void RendererStateChanged(int index, int state) override {
    std::scoped_lock lock(m_lock);
    changes.emplace_back(index, state);
    m_changed.notify_all();
  }
  void AllRenderersAlive(bool alive) override {
    std::scoped_lock lock(m_lock);
    // Storing how many state changes came earlier keeps the order between the two vectors: a value
    // of 2 means two changes were heard before this report.
    allAlive.push_back({alive, changes.size()});
    m_changed.notify_all();
  }
  void DoUpdateImages(const unsigned char* payload, std::size_t length) override {
    std::scoped_lock lock(m_lock);
    std::int32_t id = 0;
    // The id is copied out bytewise because the payload pointer carries no alignment guarantee for
    // a 32-bit read.
    std::memcpy(&id, payload + RenderedImageInfo::kImageId, 4);
    images.push_back({id, length});
    m_changed.notify_all();
  }
  // The predicate runs with m_lock held, so it may read the vectors directly but must not lock the
  // mutex again. The result is false if the predicate still fails when the limit passes.
  template <class F>
  bool Wait(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] { return done(); });
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::pair<int, int>> changes;
  struct AllAlive {
    bool alive;
    std::size_t changesBefore;
  };
  std::vector<AllAlive> allAlive;
  struct Image {
    std::int32_t id;
    std::size_t length;
  };
  std::vector<Image> images;
};

std::wstring Renderer() { return (vektest::BinaryDir() / "tests/webview/fake_renderer").wstring(); }

class Renderers : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep directories apart, so a log holds no lines from another test
    // and counts of "start " stay meaningful.
    m_root = fs::path(std::getenv("VEK_HOME")) / ("renderers-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_root);
    m_client.setStartDelay(0);
    m_client.setGrace([] { return 1; });
    m_client.setMonitor(&m_monitor);
    m_client.setImageListener(&m_monitor);
  }
  void TearDown() override { m_client.quit(); }

  void Start(int count, const ProxySettingMsg* proxy = nullptr) {
    ASSERT_TRUE(m_client.createServerDetails(count));
    if (proxy) m_client.setProxySetting(*proxy);
    ASSERT_TRUE(m_client.startServers(count, m_root.wstring(), Renderer(), false));
    ASSERT_TRUE(m_client.startReaders());
    ASSERT_EQ(m_client.Start(), PR_SUCCESS);
  }
  std::string Log(int n) { return vektest::ReadFile(m_root / ("renderer" + std::to_string(n) + ".log")); }
  void Control(int n, const std::string& word) {
    // The temporary stream closes at the end of the statement, which flushes the word to the file
    // before the test goes on to wait for its effect.
    std::ofstream(m_root / ("renderer" + std::to_string(n) + ".ctl")) << word << "\n";
  }

  fs::path m_root;
  ThreadContext m_context;
  RecordingMonitor m_monitor;
  // Declared last, so it is destroyed first, while the monitor and context it was given still
  // exist.
  LumoIPCClient m_client{m_context, nullptr};
};

TEST(RendererCounts, OutsideOneToTwentyAreRefused) {
  ThreadContext context;
  LumoIPCClient client(context, nullptr);
  for (int count : {0, -1, 21}) {
    EXPECT_FALSE(client.createServerDetails(count)) << count;
    EXPECT_FALSE(client.startServers(count, L"/tmp", Renderer(), false)) << count;
  }
  EXPECT_TRUE(client.createServerDetails(20));
}

TEST_F(Renderers, HeartbeatsMakeBothAliveAndTheMonitorHearsEachChange) {
  // A proxy setting given before the first answer goes to each renderer with it.
  ProxySettingMsg proxy;
  proxy.host[0] = u'h';
  proxy.port = 3128;
  proxy.notSet = 0;
  Start(2, &proxy);
  ASSERT_TRUE(m_monitor.Wait([&] { return !m_monitor.allAlive.empty(); }));
  {
    // Wait() has released the mutex by now, so it is taken again to read the vectors; the block
    // ends before the slower log checks.
    std::scoped_lock lock(m_monitor.m_lock);
    // Both went from started to answered before "all alive" was first said.
    ASSERT_GE(m_monitor.allAlive.front().changesBefore, 2u);
    EXPECT_TRUE(m_monitor.allAlive.front().alive);
    std::vector<int> seen;
    for (auto [index, state] : m_monitor.changes) {
      EXPECT_EQ(state, kAnswered);
      seen.push_back(index);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  }
  EXPECT_TRUE(m_client.ready());
  for (int n : {0, 1}) {
    const std::string log = Log(n);
    // Started by path with an argument vector and the marker in its environment.
    EXPECT_NE(log.find("CVekAPP=1 argv0=fake_renderer"), std::string::npos) << log;
    EXPECT_GE(vektest::CountOccurrences(log, "msg 8 4"), 1) << log;
    // 1028 is the size of the proxy message: 1024 bytes of host, 2 of port and 1 for each of the
    // two flags. The log is read afresh on each try because the message may arrive after the first
    // heartbeat.
    EXPECT_TRUE(vektest::WaitUntil([&] { return Log(n).find("msg 14 1028") != std::string::npos; })) << log;
  }
}

TEST_F(Renderers, ASilentRendererIsKilledAndRestartedThenAnswersAgain) {
  Start(1);
  // The renderer must have answered once before it is silenced; otherwise the test would exercise
  // a failed start instead of a lost heartbeat.
  ASSERT_TRUE(m_monitor.Wait([&] { return !m_monitor.allAlive.empty(); }));
  Control(0, "silent");
  ASSERT_TRUE(m_monitor.Wait([&] {
    for (auto [index, state] : m_monitor.changes)
      if (state == kNotAnswering) return true;
    return false;
  }));
  ASSERT_TRUE(vektest::WaitUntil([&] { return vektest::CountOccurrences(Log(0), "start ") >= 2; })) << Log(0);
  Control(0, "answer");
  // The three changes are answered, not answering, answered. The size check comes first, so back()
  // is not reached on an empty vector.
  ASSERT_TRUE(m_monitor.Wait([&] { return m_monitor.changes.size() >= 3 && m_monitor.changes.back().second == kAnswered; }));
  EXPECT_EQ(m_client.restartFailures(), 0);
}

TEST_F(Renderers, ARendererThatCannotBeStartedAgainIsTriedThreeTimes) {
  // The test deletes the executable to make restarts fail, so it works on a private copy and
  // leaves the shared fixture binary in place for other tests.
  const fs::path copy = m_root / "renderer_copy";
  fs::copy_file(fs::path(Renderer()), copy);
  ASSERT_TRUE(m_client.createServerDetails(1));
  ASSERT_TRUE(m_client.startServers(1, m_root.wstring(), copy.wstring(), false));
  ASSERT_TRUE(m_client.startReaders());
  ASSERT_EQ(m_client.Start(), PR_SUCCESS);
  ASSERT_TRUE(m_monitor.Wait([&] { return !m_monitor.allAlive.empty(); }));
  fs::remove(copy);
  Control(0, "silent");
  EXPECT_TRUE(vektest::WaitUntil([&] { return m_client.restartFailures() >= 3; }, std::chrono::seconds(30)));
  // A single start line shows that none of the restart attempts got a process running.
  EXPECT_EQ(vektest::CountOccurrences(Log(0), "start "), 1);
}

TEST_F(Renderers, ImagesReachTheListenerAndShortOnesAreDropped) {
  Start(1);
  ASSERT_TRUE(m_monitor.Wait([&] { return !m_monitor.allAlive.empty(); }));
  Control(0, "short");
  // Each control word is confirmed before the next one overwrites the same file, so no command is
  // lost.
  ASSERT_TRUE(vektest::WaitUntil([&] { return Log(0).find("sent short") != std::string::npos; }));
  // Image id 0: the renderer counts as delivering, the city gets nothing.
  Control(0, "image 0");
  ASSERT_TRUE(vektest::WaitUntil([&] { return m_client.record(0)->state == kDelivered; }));
  Control(0, "image 77");
  ASSERT_TRUE(m_monitor.Wait([&] { return !m_monitor.images.empty(); }));
  std::scoped_lock lock(m_monitor.m_lock);
  // Exactly one image means that neither the short message nor image 0 got through to the listener
  // ahead of image 77.
  ASSERT_EQ(m_monitor.images.size(), 1u);
  EXPECT_EQ(m_monitor.images[0].id, 77);
  // 0x100074 is 1048692, so the listener must be told 1048704 bytes.
  EXPECT_EQ(m_monitor.images[0].length, 0x100074u + 12);
}

TEST_F(Renderers, SendsCheckLengthAndTheWireLayoutIsLittleEndian) {
  Start(1);
  ASSERT_TRUE(m_monitor.Wait([&] { return !m_monitor.allAlive.empty(); }));
  // One byte over the limit, to test the boundary itself; the send of exactly kMaxPayload bytes
  // further down must succeed.
  std::vector<unsigned char> big(ShmemContents::kMaxPayload + 1);
  EXPECT_FALSE(m_client.sendIPCMessage(0, big.data(), 99, static_cast<std::int32_t>(big.size()), false));
  EXPECT_FALSE(m_client.sendIPCMessage(1, big.data(), 99, 4, false));  // no such renderer

  ProxySettingMsg proxy;
  const std::u16string host = u"1.2.3.4";
  std::copy(host.begin(), host.end(), proxy.host.begin());
  proxy.port = 8080;
  proxy.useProxy = 1;
  proxy.notSet = 0;
  const auto bytes = proxy.Bytes();
  ASSERT_EQ(bytes.size(), 1028u);
  ASSERT_TRUE(m_client.sendIPCMessage(0, bytes.data(), LumoMsg_ProxySetting, 1028, false));
  // The largest payload still fits.
  std::vector<unsigned char> most(ShmemContents::kMaxPayload, 1);
  EXPECT_TRUE(m_client.sendIPCMessage(0, most.data(), 99, static_cast<std::int32_t>(most.size()), false));
  ASSERT_TRUE(vektest::WaitUntil([&] { return Log(0).find("msg 14 1028") != std::string::npos; }));
  ASSERT_TRUE(vektest::WaitUntil([&] { return Log(0).find("msg 99 2047992") != std::string::npos; }));
  // Python decodes the dumped message independently of the C++ struct. The '<' formats fix
  // little-endian order without padding: type and length take 8 bytes, the host is UTF-16 cut at
  // its first NUL, and port and flags start at payload offset 1024.
  const std::string script =
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "t,n=struct.unpack_from('<ii',b,0)\n"
      "p=b[8:8+n]\n"
      "host=p[0:1024].decode('utf-16-le').split('\\x00')[0]\n"
      "port,use,notset=struct.unpack_from('<hBB',p,1024)\n"
      "print(t,n,len(b),host,port,use,notset)\n";
  const fs::path py = m_root / "check.py";
  std::ofstream(py) << script;
  const std::string command = "python3 " + py.string() + " " + (m_root / "renderer0.msg14").string();
  std::string out;
  // If the pipe cannot be opened, out stays empty and the comparison below fails.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  // The third number is the whole file: 8 header bytes plus 1028 of payload make 1036.
  EXPECT_EQ(out, "14 1028 1036 1.2.3.4 8080 1 0\n");
}

}  // namespace
