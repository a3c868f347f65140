/*
 * Checks how the interface layer treats a file that may declare a user group or a URL command.
 * Open writes the bytes to a temporary directory and hands over the path. The scripted reader
 * records the text and mode, then sets the mode back to idle, which ends the layer's wait. The
 * tests judge the result by those records and by the join events left in the queue.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/interface_comm_layer.h"
#include "controller/room_loads.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"
#include "tests/controller/room_load_test_host.h"

namespace {

class GroupDocumentsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetRoomLoadState();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    // The scripted reader: it records what it was started on and in which mode, then finishes.
    vektest::TestRoomLoadHost().startReader = [this](const std::string& document) {
      documents.push_back(document);
      modes.push_back(RoomReaderMode);
      // Set even when the reader hangs, so that case shows the flag alone does not offer the
      // group.
      RoomLoadFlags.joinGroup = true;
      if (!hangs) RoomReaderMode = kRoomReaderIdle;
      return true;
    };
    // Only adds up the requested time, so a full timeout costs the test no real waiting.
    vektest::TestRoomLoadHost().sleep = [this](int ms) { slept += ms; };
  }
  void TearDown() override {
    ResetRoomLoadState();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  }
  bool Open(const std::string& name, const std::string& bytes) {
    vektest::WriteFile(dir / name, bytes);
    return g_interfaceCommunicationLayer->DoTryProcessFileAsUserGroupOrURLCommand(
        CString(plat::Utf8ToWide((dir / name).string()).c_str()));
  }
  static std::size_t JoinsQueued() {
    return Vekra::CHLEventsMgr::GetInstance()->QueuedCountOf(Vekra::HLE_Int_JoinGroupAvailable);
  }

  vektest::TempDir dir;
  std::vector<std::string> documents;
  std::vector<int> modes;
  bool hangs = false;
  int slept = 0;
};

TEST_F(GroupDocumentsTest, AUserGroupDocumentIsReadWholeAndOffersTheGroup) {
  // The 300 trailing spaces push the document past the 200 bytes searched for a declaration, so
  // passing on only that prefix would fail the comparison.
  const std::string group = "<?xml version=\"1.0\"?>\n<!DOCTYPE UserGroup>\n<UserGroup IP=\"127.0.0.1\" Port=\"7000\" GroupId=\"9\"/>" +
                            std::string(300, ' ');
  ASSERT_TRUE(Open("group.vkx", group));
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0], group);  // past the first 200 bytes too
  EXPECT_EQ(modes[0], kRoomReaderUserGroup);
  EXPECT_FALSE(RoomLoadFlags.joinGroup);
  EXPECT_EQ(JoinsQueued(), 1u);
}

TEST_F(GroupDocumentsTest, OnlyADeclarationInTheFirst200BytesCounts) {
  // The 200 spaces put the declaration at offset 200, the first byte outside the searched range.
  EXPECT_FALSE(Open("room.vkx", std::string(200, ' ') + "<!DOCTYPE UserGroup>"));
  EXPECT_FALSE(Open("plain.vkx", "<Village/>"));
  EXPECT_FALSE(Open("empty.vkx", ""));
  EXPECT_FALSE(g_interfaceCommunicationLayer->DoTryProcessFileAsUserGroupOrURLCommand(CString(L"/no/such/file")));
  EXPECT_TRUE(documents.empty());
  // Both declarations: a URL command, read in the command mode (no command found here).
  EXPECT_FALSE(Open("both.vkx", "<!DOCTYPE URLCommand><!DOCTYPE UserGroup><URLCommand/>"));
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0], kRoomReaderUrlCommand);
  EXPECT_EQ(JoinsQueued(), 0u);
}

TEST_F(GroupDocumentsTest, WithoutAReaderOrWhenItNeverFinishesNothingIsOffered) {
  hangs = true;
  EXPECT_FALSE(Open("group.vkx", "<!DOCTYPE UserGroup><UserGroup/>"));
  // The sleeps add up to exactly the limit, so the wait neither ends early nor overruns.
  EXPECT_EQ(slept, kCommandDocumentWaitMs);
  EXPECT_EQ(JoinsQueued(), 0u);
  vektest::TestRoomLoadHost().startReader = [](const std::string&) { return false; };  // no reader
  EXPECT_FALSE(Open("group2.vkx", "<!DOCTYPE UserGroup><UserGroup/>"));
}

}  // namespace
