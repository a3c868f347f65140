// The open-dialog notice repeats every 5 s while nothing else is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "events/hl_events_mgr.h"
#include "groups/group_packets_mgr.h"
#include "groups/group_pkts.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "tests/service/group_server.h"

namespace {

using namespace Vekra;
using Clock = std::chrono::steady_clock;

// Runs on the real clock against a loopback server: connect, join, send the notice, time its
// second copy, then send a chat and watch for a third.
TEST(GroupConnectionSlow, TheModalDialogNoticeRepeatsUntilAnythingElseIsSent) {
  RegisterGroupsParamTable();
  CUniverse::GetInstance()->GetGroupsParams().SetDefaults();
  (void)CHLEventsMgr::GetInstance();
  vektest::GroupServer server;
  {
    // The inner scope destroys the manager before the server stops and the singletons go away.
    CGroupPacketsMgr mgr;
    const std::uint32_t loopback = GroupAddressFromBytes(127, 0, 0, 1);
    ASSERT_TRUE(mgr.Connect(loopback, server.Port(), false));
    // CheckConnection is polled until the connect settles, at most 500 times 10 ms, or about 5 s.
    for (int i = 0; i < 500 && mgr.IsConnecting(); ++i) {
      mgr.CheckConnection();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(mgr.CompleteConnect(loopback, server.Port()));
    ASSERT_TRUE(mgr.QueuePacket(std::make_unique<CJoinGroupPkt>()));
    // The join must reach the server first, since a packet sent after the notice would end its
    // repetition.
    ASSERT_TRUE(server.WaitFor([](const auto& all) { return !all.empty(); }, 5000));

    auto notices = [&] {
      std::size_t n = 0;
      for (const auto& r : server.ReceivedPackets()) n += r.packet.type == MSGT_InModalDlg;
      return n;
    };
    auto waitNotices = [&](std::size_t count, int ms) {
      return server.WaitFor(
          [&](const std::vector<vektest::GroupServer::Received>& all) {
            std::size_t n = 0;
            for (const auto& r : all) n += r.packet.type == MSGT_InModalDlg;
            return n >= count;
          },
          ms);
    };

    mgr.SendInModalDlg();
    ASSERT_TRUE(waitNotices(1, 2000));
    const auto first = Clock::now();
    ASSERT_TRUE(waitNotices(2, 8000));
    const auto gap = Clock::now() - first;
    // The clock starts only when the test has seen the first notice, so the measured gap can fall
    // a little short of 5 s.
    EXPECT_GT(gap, std::chrono::milliseconds(4500));
    EXPECT_LT(gap, std::chrono::milliseconds(7000));

    // Anything else replaces it.
    auto chat = std::make_unique<CChatMsgPkt>();
    chat->SetText(L"back");
    ASSERT_TRUE(mgr.QueuePacket(std::move(chat)));
    // Six seconds is longer than one period, so a notice that was still repeating would raise the
    // count to 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    EXPECT_EQ(notices(), 2u);
    mgr.Disconnect();
  }
  server.Stop();
  CHLEventsMgr::DestroyInstance();
  CUniverse::DestroyInstance();
  CGroupsParams::SetParamTable(nullptr, 0);
}

}  // namespace
