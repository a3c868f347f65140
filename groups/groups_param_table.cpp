/*
 * Gives the group settings their built-in defaults as one constant array and hands it, with its
 * length, to the group parameter set. The array is indexed by the row enum, so its order has to
 * match that enum line for line.
 */
#include "groups/groups_param_table.h"

// The group service's hosts are deployment settings; the universe document overrides them. The
// random group's server defaults to this machine, so an unconfigured client reaches no stranger.
#define VEK_GROUPS_HOST L"groups.vek.example"

// Two swapped rows still compile and give each setting the other's default. An extra row fails to
// compile, but a missing one only leaves an empty row at the end. The flag is true on rows whose
// default is a whole number, which is still written as text.
const Vekra::CGroupsParamRow CGroupsParamTable[Vekra::GP_Count] = {
    {L"ServerAddress", false, VEK_GROUPS_HOST},
    {L"ServerPort", true, L"8192"},
    {L"CreateConnectAttempts", true, L"5"},
    {L"CreateReplyTimeout", true, L"30000"},
    {L"JoinReplyTimeout", true, L"30000"},
    {L"ConnectTimeout", true, L"30000"},
    {L"IdleWarning", true, L"30000"},
    {L"IdleRenouceLeadership", true, L"60000"},
    {L"UserPositionInterval", true, L"250"},
    {L"MousePositionInterval", true, L"250"},
    {L"StatusInterval", true, L"3000"},
    {L"WriteCongestionDetect", true, L"500"},
    {L"LeaderNotRespondingTime", true, L"20000"},
    {L"LeaderOutOfFocusTime", true, L"5000"},
    {L"CongestedMovementDelay", true, L"500"},
    {L"ChatMsgMaxLength", true, L"100"},
    {L"Avatar_FadeInDistance", true, L"40"},
    {L"Avatar_FadeOutDistance", true, L"20"},
    {L"Avatar_EmoteRangeRadius", true, L"200"},
    {L"Avatar_FullFadeMsTime", true, L"500"},
    {L"ListedGroupsUrl", false, L"http://" VEK_GROUPS_HOST L"/listing.html"},
    {L"JoinRandomUrl", false, L"http://" VEK_GROUPS_HOST L"/random"},
    {L"TimeMSAutoResetLocation", true, L"400"},
    {L"RandomAddress", false, L"127.0.0.1"},
    {L"RandomPort", true, L"8192"},
    {L"RandomGroupId", true, L"0"},
    {L"RandomName", false, L"random"},
};

namespace Vekra {

void RegisterGroupsParamTable() { CGroupsParams::SetParamTable(CGroupsParamTable, GP_Count); }

}  // namespace Vekra
