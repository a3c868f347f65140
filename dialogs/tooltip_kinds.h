// The tooltip kinds and the four bubble layouts.
#pragma once

#include <cstdint>

namespace Vekra {

// Kinds 0 to 20; 21 is the count and stands for no kind.
inline constexpr int kTooltipKindCount = 21;

// A row's position is its kind number: CTooltipData indexes the table with the kind to get the
// layout, and the manager multiplies seconds by 1000 for the hide delay.
struct GroupTooltipKindRow {
  const wchar_t* name;
  int seconds;  // 0: stays until hidden
  int layout;
};

// Rows must keep their order, since the manager addresses kinds by literal number, such as 7 for
// LeadershipLost and 12 for UserLocation. Inserting a row would shift the later ones.
inline constexpr GroupTooltipKindRow kGroupTooltipKinds[kTooltipKindCount] = {
    {L"None", 0, 0},
    {L"GroupJoining", 0, 0},
    {L"GroupCreating", 0, 0},
    {L"WaitingForLoadingLeader", 0, 0},
    {L"WaitingForLeaderinWebView", 0, 0},
    {L"IdleWarning", 0, 0},
    {L"LeaderNotResponding", 0, 0},
    {L"LeadershipLost", 15, 0},
    {L"FollowerInactiveInterface", 7, 0},
    {L"LeaderOutOfFocus", 0, 0},
    {L"NobodyIsFollowing", 15, 0},
    {L"DisconnectedOnVillageFile", 15, 0},
    {L"UserLocation", 5, 1},
    {L"DetachedInfo", 15, 0},
    {L"CatchupCancelUserInNonCityState", 15, 0},
    {L"NewLeader", 15, 0},
    {L"NonWindowQuad", 5, 2},
    {L"UpDownKeyInGroupEdit", 5, 0},
    {L"QuadMouseOver", 0, 3},
    {L"UrlCmdMessage", 5, 0},
    {L"CannotLoadWebPage", 5, 0},
};

// Measured bubbles count each margin twice, once per side, and lineGap once between neighbouring
// lines, so three lines take two gaps.
struct TooltipLayoutType {
  const wchar_t* name;
  std::uint32_t fill, border, text;  // ARGB
  const wchar_t* fontFamily;
  int fontSize;  // pixels
  int alignment;  // 1: each line centred
  int topMargin, leftMargin, lineGap;
};

inline constexpr int kTooltipLayoutCount = 4;
inline constexpr TooltipLayoutType kTooltipLayouts[kTooltipLayoutCount] = {
    {L"TooltipLayoutType_Groups", 0xFFFFFFC4u, 0xFF404040u, 0xFF000000u, L"Microsoft Sans Serif", 16, 1, 2, 2, 1},
    {L"TooltipLayoutType_LocationBox", 0xFFFFFFC4u, 0xFF404040u, 0xFF000000u, L"Microsoft Sans Serif", 12, 0, 2, 2,
     2},
    {L"TooltipLayoutType_Quads", 0xFFFFFFC4u, 0xFF404040u, 0xFFFF0000u, L"Microsoft Sans Serif", 12, 0, 2, 2, 2},
    {L"TooltipLayoutType_3DInfo", 0xFFFFFFC4u, 0xFF404040u, 0xFF000000u, L"Microsoft Sans Serif", 12, 0, 1, 1, 1},
};

// An index outside 0 to 3 falls back to layout 0; both -1 and 4 give the Groups look.
inline const TooltipLayoutType& TooltipLayout(int layout) {
  return kTooltipLayouts[layout >= 0 && layout < kTooltipLayoutCount ? layout : 0];
}

}  // namespace Vekra
