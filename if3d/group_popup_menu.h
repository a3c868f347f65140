// CGroupPopupMenu: prepares the in-scene popup menu of the group window for the state of the
// user and of the player it was opened on: items that make no sense are removed or disabled.
#pragma once

#include <cstdint>

#include "if3d/util_functions.h"
#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}  // namespace Vekra

namespace IF3D {
class CPopupMenu;
}  // namespace IF3D

class CGroupPopupMenu : public IF3D::CUtilFunctions {
public:
  // What becomes of one item.
  enum class ItemRule { Keep, Remove, Disable, FillEmotesAndStop, FillChatTargetsAndStop, HideMenuAndStop };

  // The user's side of the decision.
  struct State {
    bool inGroup = false;
    bool ownLeader = false;
    bool avatarWindowOpen = false;
    bool leadingFollowingOrCatchingUp = false;  // leader, follower or catch-up mode
    bool detached = false;
    bool inOwnVillage = false;
    int ownAlpha = 255;
    int othersAlpha = 255;
    std::int32_t ownId = 0;
  };
  // The player's side; asked only for the player items.
  struct Player {
    bool buddy = false;
    bool shownMember = false;
    int ignored = -1;  // -1 unknown member, 0 no, 1 yes
    bool userDataFlag = false;
  };

  // Registers the listener of the popup events.
  CGroupPopupMenu();
  ~CGroupPopupMenu() override;
  CGroupPopupMenu(const CGroupPopupMenu&) = delete;
  CGroupPopupMenu& operator=(const CGroupPopupMenu&) = delete;

  // `playerId` 0: the item's link carries no "player_id".
  static ItemRule DecideItem(const CString& linkName, std::int32_t playerId, const State& state,
                             const Player& player);
  // Walks the menu's items by the rules; false when the menu was hidden.
  static bool DoPrepare(IF3D::CPopupMenu& menu, const State& state);
  static State CurrentState();

  static void OnPopupEvent(Vekra::CHLEvent* event);
  // 147 goes to the player; 148 and 149 set and clear the member's ignored flag.
  static void DoProcessPlayerPopupMenu(Vekra::CHLEvent* event);
  // The submenu's items become the own avatar's attitudes (actions) in order; items without one,
  // or whose emote the own limits forbid, go.
  static void DoFillEmoteItems(IF3D::CPopupMenu& menu, bool attitudes);
  // Items from 2 on take the recent chat partners by ascending id, at most five; the rest are
  // disabled.
  static void DoFillPartnerItems(IF3D::CPopupMenu& menu);
  // A shown popup covers the user-location tooltips.
  static void DoHideUserLocationTooltips();
};
