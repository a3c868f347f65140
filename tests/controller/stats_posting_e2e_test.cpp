/*
 * Follows one city's statistics through the real request layer to a loopback service and back. A
 * city request is completed first, then timer ticks build a block and send it, the watch notices
 * the end of the post, and later ticks settle it and send the next one. The order matters: a post
 * has to end and be checked before the following ticks can replace it. The sent bytes are also
 * decoded by a separate python3 process, so the format is not judged by the program's own reader.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "app/main_view_state.h"
#include "controller/main_controller.h"
#include "controller/request_hooks.h"
#include "controller/stats_posting.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/stats_posting_test_host.h"
#include "tests/net/res_man_test_util.h"
#include "tests/service/pump.h"
#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

// Runs a shell command and returns its standard output. If the pipe cannot be opened the result is
// empty, the same as for a command that prints nothing; the exit status is dropped, so the caller
// judges by the text.
std::string StatsRunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  pclose(pipe);
  return output;
}

// The city's statistics travel to the loopback service on the city's request; the frame's watch
// sees each post end, so the next tick's statistics follow.
TEST(StatsPostingE2E, TheSecondTickPostsTheCitysStatisticsToTheService) {
  plat::MessageLoop loop;
  vektest::TestService service;
  auto setup = std::make_shared<vektest::ResourceServerSetup>();
  vektest::TempDir cache;
  CMainController* controller = CMainController::GetInstance();  // opens the request layer
  InstallRequestLayerHooks();
  setup->privateKey = vektest::FixturePath("keys/test_private.pem");
  setup->resources = {{1, 7, 0, 100, "city data"}};
  vektest::AddResourceServer(service, "/res", setup);
  GetRequestResMan()->SetCacheFolder(plat::Utf8ToWide(cache.str()));
  CStatsManager::GetInstance()->SetDataFolder(plat::Utf8ToWide(cache.str()));

  LONG id = 0;
  ASSERT_TRUE(controller->SendCityRequest(plat::Utf8ToWide(service.Url("/res")), restest::TestKeyText(), 4, 1, 0, 0,
                                          false, &id));
  CRequestRecord* city = FindRequestRecord(controller->CityHandle());
  // Without an open city request a statistics post fails at once, so the city's answer is awaited
  // before the first tick.
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return city->IsDone(); }));

  CStatsPosting& posting = GetStatsPosting();
  posting.Reset();
  vektest::TestControllerHost().currentCityId = [] { return 12; };
  // The timer does nothing while this is false, so it has to be set before the first tick.
  InCity = true;
  posting.DoStatsTimer();
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  posting.DoStatsTimer();
  ASSERT_NE(posting.StatsBlock(), nullptr);
  // The number matches the post's place among the service's requests: the city's request is the
  // first, so this post is 2 and the later one 3.
  EXPECT_EQ(posting.StatsSequence(), 2);
  CRequestRecord* post = FindRequestRecord(controller->DataHandle());
  ASSERT_NE(post, nullptr);
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return post->IsDone(); }));
  EXPECT_EQ(post->GetStatus(), 0);
  {
    std::lock_guard lock(setup->mutex);
    ASSERT_EQ(setup->requests.size(), 2u);
    EXPECT_EQ(setup->requests[1]->sequence, 2);
  }
  // python3 reads the post's request value as sent: base64url up to its '*' end mark, its header,
  // then zlib.
  const auto sent = service.Requests();
  ASSERT_EQ(sent.size(), 2u);
  vektest::TempDir scratch;
  // The query reaches the script through a file, so the shell cannot alter its characters.
  vektest::WriteFile(scratch.path() / "query.txt", sent[1].query);
  // A length of 1 modulo 4 is impossible in base64, so the script drops one character then, and
  // pads with '=' otherwise: 41 characters become 40, 42 get two pads. The decoded header holds
  // two little-endian 32-bit sizes, the unpacked one at offset 3 and the packed one at offset 8;
  // the packed data starts at offset 12.
  vektest::WriteFile(scratch.path() / "read.py",
                     "import sys,base64,struct,zlib,urllib.parse\n"
                     "q=urllib.parse.parse_qs(open(sys.argv[1]).read())['req'][0].split('*')[0]\n"
                     "q=q[:len(q)-len(q)%4] if len(q)%4==1 else q\n"
                     "d=base64.urlsafe_b64decode(q+'='*(-len(q)%4))\n"
                     "orig,=struct.unpack_from('<i',d,3);n,=struct.unpack_from('<i',d,8)\n"
                     "p=zlib.decompress(d[12:12+n])\n"
                     "print(d[:2].hex(),chr(d[7]),len(p)==orig,n==len(d)-12)\n");
  EXPECT_EQ(StatsRunCommand("python3 " + (scratch.path() / "read.py").string() + " " +
                            (scratch.path() / "query.txt").string()),
            "4038 z True True\n");
  // The post is watched from its sending; the frame's check reports its end once, and the next
  // tick settles it, so a later post can follow.
  CStatsPostWatch& watch = controller->GetStatsPostWatch();
  EXPECT_EQ(watch.GetRequest(), post);
  // Still waiting although the post is done: pumping the loop advances the request, but the watch
  // moves on only in Check.
  EXPECT_EQ(watch.GetState(), CStatsPostWatch::kWaiting);
  watch.Check();
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  EXPECT_TRUE(events->FindEvent(Vekra::PostStatsCompleted, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  EXPECT_EQ(watch.GetState(), CStatsPostWatch::kIdle);
  // ProcessEvents is not called here, yet the completion is gone afterwards, so the ticks
  // themselves take it from the queue. Two ticks are needed again because the tick that posted
  // also cleared the arming flag.
  posting.DoStatsTimer();
  posting.DoStatsTimer();
  EXPECT_FALSE(events->FindEvent(Vekra::PostStatsCompleted, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
  ASSERT_NE(posting.StatsBlock(), nullptr);
  EXPECT_EQ(posting.StatsSequence(), 3);
  CRequestRecord* next = FindRequestRecord(controller->DataHandle());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(watch.GetRequest(), next);
  EXPECT_EQ(watch.GetState(), CStatsPostWatch::kWaiting);
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return next->IsDone(); }));
  {
    std::lock_guard lock(setup->mutex);
    ASSERT_EQ(setup->requests.size(), 3u);
    EXPECT_EQ(setup->requests[2]->sequence, 3);
  }
  // Settles the second post directly, without Check or an event: the block is dropped, the data
  // handle goes to 0 and the watch lets go of the record.
  posting.DoPostStatsCompleted();
  EXPECT_EQ(posting.StatsBlock(), nullptr);
  EXPECT_EQ(controller->DataHandle(), 0);
  EXPECT_EQ(watch.GetRequest(), nullptr);

  // The city flag, the posting, the hooks and the event manager outlive this test, so they are put
  // back for whatever runs next in the process.
  InCity = false;
  posting.Reset();
  SetRequestLayerHooks({});
  Vekra::CVekEventMgr::DestroyInstance();
}

}  // namespace
