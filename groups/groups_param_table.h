// The 27 group settings with their built-in defaults. The group code asks the universe's group
// parameter set for a value by row (never by name, never cached), so a universe document that
// renames nothing can change any of them. Row numbers must not change.
#pragma once

#include "net/universe_params.h"

namespace Vekra {

enum EGroupsParam : int {
  GP_ServerAddress = 0,
  GP_ServerPort,
  GP_CreateConnectAttempts,
  GP_CreateReplyTimeout,       // ms
  GP_JoinReplyTimeout,         // ms
  GP_ConnectTimeout,           // ms
  GP_IdleWarning,              // ms; read by nothing
  GP_IdleRenouceLeadership,    // ms; read by nothing
  GP_UserPositionInterval,     // ms
  GP_MousePositionInterval,    // ms
  GP_StatusInterval,           // ms
  GP_WriteCongestionDetect,    // ms
  GP_LeaderNotRespondingTime,  // ms
  GP_LeaderOutOfFocusTime,     // ms
  GP_CongestedMovementDelay,   // ms; read by nothing
  GP_ChatMsgMaxLength,         // characters
  GP_Avatar_FadeInDistance,    // hundredths of a world unit
  GP_Avatar_FadeOutDistance,   // hundredths of a world unit
  GP_Avatar_EmoteRangeRadius,  // hundredths of a world unit
  GP_Avatar_FullFadeMsTime,    // ms
  GP_ListedGroupsUrl,
  GP_JoinRandomUrl,            // read by nothing
  GP_TimeMSAutoResetLocation,  // ms
  GP_RandomAddress,            // dotted IPv4 address
  GP_RandomPort,
  GP_RandomGroupId,
  GP_RandomName,
  GP_Count,
};

// Hands the table to the universe's group parameter set; the application calls it once at
// start-up, before the universe is first used.
void RegisterGroupsParamTable();

}  // namespace Vekra

extern const Vekra::CGroupsParamRow CGroupsParamTable[Vekra::GP_Count];
