// Helpers of the packet tests: raw packets from bytes, payload bytes of a packet, and a packet of
// any type with every field set.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "groups/group_pkts.h"

namespace grouptest {

using namespace Vekra;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes, so the result outlives the raw packet. A null payload gives an empty vector,
// the same as a payload of no bytes.
inline Bytes PayloadOf(const CGroupRawPkt& raw) {
  return raw.payload ? Bytes(raw.payload.get(), raw.payload.get() + raw.payloadLength) : Bytes();
}

// Serializes first and then uses the overload above. A failed Serialize is reported by
// EXPECT_TRUE, and the null check lets the calling test go on with an empty result.
inline Bytes PayloadOf(const CGroupPkt& packet) {
  std::unique_ptr<CGroupRawPkt> raw;
  EXPECT_TRUE(packet.Serialize(raw));
  return raw ? PayloadOf(*raw) : Bytes();
}

// Builds a packet as if it had been received, without going through any packet class, so tests can
// pass malformed payloads. The type must fit 8 bits and the size 16 bits, because both are
// narrowed by casts. Sender, target and version keep the defaults of CGroupRawPkt.
inline std::unique_ptr<CGroupRawPkt> Raw(std::int32_t type, const Bytes& payload, std::uint32_t flags = 1) {
  auto raw = std::make_unique<CGroupRawPkt>();
  raw->type = static_cast<std::uint8_t>(type);
  raw->flags = flags;
  raw->payloadLength = static_cast<std::uint16_t>(payload.size());
  if (!payload.empty()) {
    raw->payload = std::make_unique<std::uint8_t[]>(payload.size());
    std::memcpy(raw->payload.get(), payload.data(), payload.size());
  }
  return raw;
}

// Sets every payload field of the type to something other than its default.
inline void FillEveryField(CGroupPkt& packet) {
  const CString text = L"Gr\u00fc\u00dfe \u4e16";  // two- and three-byte UTF-8
  // The type decides each static_cast below, so a case must name the class that CreateGroupPacket
  // makes for that type.
  switch (packet.GetType()) {
    case MSGT_JoinGroup: {
      auto& p = static_cast<CJoinGroupPkt&>(packet);
      p.m_clientVersion = 1;
      p.m_groupId = 77;
      p.m_browserId = 0x1122334455667788LL;
      // The value sets the lowest and the highest bit of the word as well as some between, so a
      // read that drops either end changes the bytes written again.
      p.m_joinFlags = 0x800002C1;
      p.m_cityId = 5;
      p.m_targetUserId = 1001;
      p.m_villageUrl = L"http://v/1";
      p.SetText(text);
      p.m_email = L"a@b.c";
      p.m_password = L"pw";
      p.m_lastText = L"last";
      break;
    }
    case MSGT_JoinGroupResponse: {
      auto& p = static_cast<CJoinGroupResponsePkt&>(packet);
      p.m_valueA = 1;
      p.m_groupId = 2;
      p.m_groupFlags = 0x080000A0;
      p.m_ownUserId = 3;
      p.m_leaderId = 4;
      // The first octet sits in the low byte, so this is the IPv4 loopback address.
      p.m_serverAddress = 0x0100007F;
      p.m_serverPort = 8192;
      p.m_valueB = 9;
      p.m_homeText = L"home";
      p.m_groupName = text;
      p.m_invitationLink = L"http://i";
      p.m_appearanceText = L"a=1";
      p.m_limitsText = L"x y";
      break;
    }
    // Sets only the field this type has beyond the others, then falls through to the value and
    // text it shares with them.
    case MSGT_UserOnline:
      static_cast<CUserOnlinePkt&>(packet).m_clientVersion = 391100;
      [[fallthrough]];
    case MSGT_UserOffline:
    case MSGT_ChangeOfLeader:
    case MSGT_NewLeader:
      // The top bit is set and all four bytes are nonzero, so a value cut to fewer bytes would be
      // noticed.
      static_cast<CGroupIntTextPkt&>(packet).SetValue(0xFFFFFFFA);
      static_cast<CGroupIntTextPkt&>(packet).SetText(text);
      break;
    case MSGT_ChatServer: {
      auto& p = static_cast<CChatServerPkt&>(packet);
      p.SetValue(3);
      p.SetText(L"name");
      p.m_chatLine = text;
      break;
    }
    case MSGT_ErrorResponse: {
      auto& p = static_cast<CErrorResponsePkt&>(packet);
      p.SetText(text);
      p.m_errorCode = 404;
      p.m_msgType = MSGT_JoinGroup;
      break;
    }
    // These types carry one text and nothing else, so the cast to their common base is enough.
    case MSGT_Disconnect:
    case MSGT_LoginFailed:
    case MSGT_LeaderRequest:
    case MSGT_RejectLeaderRequest:
    case MSGT_ChatMsg:
    case MSGT_WebViewUrl:
      static_cast<CGroupTextPkt&>(packet).SetText(text);
      break;
    case MSGT_Status: {
      auto& p = static_cast<CStatusPkt&>(packet);
      // The fractions are whole thousandths, the unit on the wire, so they survive the round trip
      // without rounding.
      p.m_posX = -1.5f;
      p.m_posY = 2.25f;
      p.m_lookAtX = 3.125f;
      p.m_lookAtY = -4.5f;
      p.m_cityId = 7;
      p.m_quadId = 8;
      p.m_viewByte = 67;
      p.m_statusFlags = 0x1F;
      p.m_velocityX = 0.5f;
      p.m_velocityY = -0.25f;
      break;
    }
    case MSGT_HLEvent: {
      auto& p = static_cast<CHLEventPkt&>(packet);
      // The parameters below cover each kind of value the event offers here: integers of both
      // sizes, both floating types, a string, raw bytes and an empty one.
      p.SetId(HLE_ChangeView);
      p.SetOrigin(HLE_ORIGIN_GROUP);
      (void)p.AddParamInt(L"View", 2);
      (void)p.AddParamString(L"WebViewUrl", L"http://w/\u00e9");
      (void)p.AddParamInt64(L"Big", -5);
      (void)p.AddParamFloat(L"PosX", 1.5f);
      (void)p.AddParamDouble(L"ETA", 2.5);
      const std::uint8_t bin[] = {1, 2, 3};
      CDataDesc blob;
      (void)blob.SetBin(bin, 3);
      (void)p.AddParam(L"Blob", &blob);
      // A descriptor that was never given a value tests a parameter that has a name but no data.
      CDataDesc none;
      (void)p.AddParam(L"Empty", &none);
      break;
    }
    case MSGT_UserData: {
      auto& p = static_cast<CUserDataPkt&>(packet);
      p.SetLocation(12, L"http://village", true);
      p.SetRoomName(L"room");
      p.SetWebViewUrl(L"http://page");
      p.SetAppearance(L"look", true);
      p.SetMode(Mode_Catchup, true);
      p.SetAdultFlag(true);
      // The mark is added by OR so that the mode and flags set just before stay in the word.
      p.m_memberWord |= kMemberWordServerMark;
      break;
    }
    // A list entry is also a list update, so after its own two fields it falls through to fill the
    // inherited ones.
    case MSGT_ListEntry:
      static_cast<CListEntryPkt&>(packet).m_nickName = text;
      static_cast<CListEntryPkt&>(packet).m_lastLoginTime = 1700000000;
      [[fallthrough]];
    case MSGT_ListUpdate:
      static_cast<CListUpdatePkt&>(packet).m_userId = 1002;
      static_cast<CListUpdatePkt&>(packet).m_buddyFlags = 0x0C;
      break;
    case MSGT_ListState: {
      auto& p = static_cast<CListStatePkt&>(packet);
      p.m_userId = 1003;
      p.m_lastLoginTime = 1700000001;
      p.m_buddyFlags = 0x08;
      break;
    }
    case MSGT_Catchup:
      static_cast<CCatchupPkt&>(packet).m_userId = 1004;
      break;
    case MSGT_Object: {
      auto& p = static_cast<CObjectPkt&>(packet);
      p.m_roomId = 1;
      p.m_objectId = 2;
      p.m_ownerId = 3;
      // Positions become -1, -2, -3 and rotations 0.5, 1, 1.5, so swapped axes show. The scale is
      // 2 because 1 is its default and would prove nothing.
      for (int i = 0; i < 3; ++i) {
        p.m_pos[i] = -1.0f - static_cast<float>(i);
        p.m_rot[i] = 0.5f * static_cast<float>(i + 1);
        p.m_scale[i] = 2.0f;
      }
      p.m_description = text;
      break;
    }
    default:
      break;  // the header-only types
  }
}

}  // namespace grouptest
