// The bytes of written packets, read back by a python3 struct reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "groups/group_pkts.h"
#include "tests/support/test_support.h"

namespace {

using namespace Vekra;

// Writes the header and payload back to back with no separator, so a reader finds the next packet
// only through the payload length in the header. ASSERT_TRUE returns from this function alone,
// which is why it must return void.
void Append(std::string& file, const CGroupPkt& packet) {
  std::unique_ptr<CGroupRawPkt> raw;
  ASSERT_TRUE(packet.Serialize(raw));
  std::uint8_t header[kGroupPktHeaderSize];
  raw->EncodeHeader(header);
  file.append(reinterpret_cast<const char*>(header), sizeof header);
  // A packet without a payload has a null pointer here and adds its header alone.
  if (raw->payload) file.append(reinterpret_cast<const char*>(raw->payload.get()), raw->payloadLength);
}

// Returns whatever the script prints. If the pipe can't be opened the result is empty, which then
// fails the caller's comparison.
std::string RunOracle(const std::filesystem::path& file) {
  const std::string command =
      "python3 '" + (vektest::SourceDir() / "tests/groups/group_pkts_oracle.py").string() + "' '" + file.string() + "'";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  // One read may return only part of the output, so the loop appends pieces until fread gives 0.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // A nonzero exit status fails the test and shows the output collected so far.
  EXPECT_EQ(pclose(pipe), 0) << output;
  return output;
}

TEST(GroupPktsOracle, APython3StructReaderReadsWhatWasWritten) {
  std::string file;

  CChatMsgPkt chat;
  chat.SetText(L"abc");
  chat.SetSenderId(42);
  // The target is held unsigned, so -6 is stored as 0xFFFFFFFA; the expected line shows it signed
  // again.
  chat.SetTargetId(static_cast<std::uint32_t>(kTargetAll));
  Append(file, chat);

  Append(file, CDisconnectPkt());

  CUserOnlinePkt online;
  online.m_clientVersion = 391100;
  online.SetValue(1001);
  // The accented letter takes two bytes in UTF-8, so the name needs 5 bytes, a NUL and a 2-byte
  // length. With two 4-byte numbers before it the payload is 16 bytes.
  online.SetText(L"R\u00e9mi");
  Append(file, online);

  CJoinGroupPkt join;
  join.m_groupId = 9;
  join.m_browserId = -2;
  join.SetMode(Mode_Leader);
  join.SetJoinFlag(kJoinFlagCreate, true);
  join.SetJoinFlag(kJoinFlagJoinHere, true);
  join.SetJoinFlag(kJoinFlagAdult, true);
  join.m_cityId = 3;
  join.m_villageUrl = L"http://v";
  join.SetText(L"party");
  join.m_email = L"a@b";
  // The fixed fields take 28 bytes. The texts take 11, 8, 6, 2 and 2 bytes with their lengths and
  // NULs, which makes the expected 57.
  Append(file, join);

  CGroupUserStatus status;
  status.posX = -1.5f;
  status.posY = 20.25f;
  status.lookAtX = 3.0f;
  status.lookAtY = -0.5f;
  status.cityId = 7;
  status.quadId = 12;
  status.view = kStatusViewDistrict;
  status.zoomIndex = 3;
  status.moving = true;
  status.adult = true;
  status.velocityX = -0.25f;
  status.velocityY = 1.0f;
  CStatusPkt statusPkt;
  statusPkt.SetFromStatus(status);
  // View 64 plus zoom 3 gives the expected view byte 67, and moving (4) plus adult (8) gives bits
  // 12.
  Append(file, statusPkt);

  CHLEventPkt bare{CHLEvent(HLE_StopTaxi)};
  Append(file, bare);
  CHLEventPkt event{CHLEvent(HLE_ChangeView)};
  event.SetOrigin(HLE_ORIGIN_GROUP);
  (void)event.AddParamString(L"WebViewUrl", L"ab");
  (void)event.AddParamInt(L"View", 2);
  (void)event.AddParamFloat(L"PosX", 1.5f);
  // The expected line lists the parameters by name, not in the order they were added. Each costs a
  // 2-byte name length, the name with its NUL, a type byte, a 2-byte value length and the value:
  // 14 + 14 + 22, plus 4 for the event itself, is 54.
  Append(file, event);

  vektest::TempDir dir;
  vektest::WriteFile(dir / "packets.bin", file);
  EXPECT_EQ(RunOracle(dir / "packets.bin"),
            "type=13 version=2 len=6 flags=1 sender=42 target=-6 text='abc'\n"
            "type=2 version=2 len=2 flags=1 sender=0 target=-1 text=''\n"
            "type=3 version=2 len=16 flags=1 sender=0 target=-4 client=391100 user=1001 nick='Rémi'\n"
            "type=0 version=2 len=57 flags=1 sender=0 target=-1 client=391100 group=9 browser=-2 mode=0 "
            "create=1 a=0 b=1 c=0 adult=1 city=3 target_user=0 texts=['http://v', 'party', 'a@b', '', '']\n"
            "type=11 version=2 len=34 flags=3 sender=0 target=-4 pos=(-1.5,20.25) look=(3.0,-0.5) city=7 "
            "quad=12 view=67 bits=12 vel=(-0.25,1.0)\n"
            "type=12 version=2 len=4 flags=0 sender=0 target=-4 event=8 origin=0 params=[]\n"
            "type=12 version=2 len=54 flags=0 sender=0 target=-4 event=1 origin=2 "
            "params=['PosX:3:4:1.5', 'View:1:4:2', \"WebViewUrl:0:6:'ab'\"]\n");
}

}  // namespace
