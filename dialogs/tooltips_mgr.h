// The tooltip manager: one bubble window per visible tooltip, the party wait box (dialog 20) and
// the main tooltip box, driven by the high-level events that ask for or cancel a tooltip.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/singleton.h"
#include "dialogs/tooltip_box.h"
#include "dialogs/tooltip_kinds.h"
#include "platform/text/cstring.h"

namespace Vekra {

class CGroupUserData;

class CHLEvent;

class CTooltipData {
public:
  CTooltipData() = default;
  CTooltipData(int kind, const CString& text);
  virtual ~CTooltipData() = default;

  int kind = kTooltipKindCount;
  int layout = 0;
  CString text;
  std::vector<CString> lines;
  int width = 0, height = 0, left = 0, top = 0;  // cut to 16 bits
  std::uint8_t pointer = 0;
  int userId = 0;
};

class VisibleTooltip {
public:
  virtual ~VisibleTooltip() = default;
  std::unique_ptr<CTooltipData> data;
  std::unique_ptr<CTooltipBoxDlg> box;
};

// What the manager reads of the group session; the defaults ask Vekra::CGroups, tests set fakes.
struct TooltipPartyQueries {
  bool (*inParty)() = nullptr;
  int (*ownMode)() = nullptr;
  bool (*isLeaderWithoutPlace)() = nullptr;
  bool (*isFollowedIntoWebView)() = nullptr;
  int (*connectPurpose)() = nullptr;
  bool (*getMember)(int userId, CGroupUserData& out) = nullptr;
  // The universe parameter URLCmdMessageDisplayTime in milliseconds.
  int (*urlCmdDisplayMs)() = nullptr;
};
void SetTooltipPartyQueries(const TooltipPartyQueries& queries);

class CTooltipsMgr : public CTVekSingleton<CTooltipsMgr> {
public:
  CTooltipsMgr();
  ~CTooltipsMgr() override;

  bool ShowTooltip(std::unique_ptr<CTooltipData> data);
  std::unique_ptr<CTooltipData> CreateCenteredData(int kind, const CString& text);
  std::unique_ptr<CTooltipData> CreateDataFromTextIndex(int kind, int index);
  std::unique_ptr<CTooltipData> CreateDataAtCursor(int kind, const CString& text);
  std::unique_ptr<CTooltipData> CreateDataAt(int x, int y, const CString& text, int userId);

  bool IsShown(int kind) const;
  bool IsLayoutShown(int layout) const;
  const CTooltipData* FindShown(int kind, int userId) const;
  void HideTooltip(int kind);
  void HideLayoutExcept(int layout, const std::set<int>& kinds);
  void HideKind3Tooltips() { HideTooltip(3); }
  void DoHideAllGroupTooltips();
  void DoHideGroupTooltips();
  void DoHideGroupLayoutTooltips();
  void DoHideGroupJoinTooltips();
  void HideAll(bool closeWindows);

  void ShowGroupJoiningTooltip(const CString* name);
  void ShowGroupCreatingTooltip();
  void ShowWaitingForLoadingLeaderTooltip();
  void ShowIdleWarningTooltip();
  void ShowLeaderNotRespondingTooltip();
  void ShowLeadershipLostTooltip(bool timedOut);
  void ShowFollowerInactiveInterfaceWarningTooltip();
  void ShowLeaderOutOfFocusTooltip();
  void ShowDisconnectedOnVillageFileTooltip();
  void ShowLocationTooltip(int x, int y, const CString& text, int userId);
  void RefreshLocationTooltip(int userId);
  void ShowDetachedTooltip();
  void ShowCatchupCancelUserInNonCityStateTooltip();
  void ShowNewLeaderTooltip(const CString* text);
  void ShowNonWindowQuad();
  void ShowUpDownKeyInGroupEditTooltip(const CString* text);
  void ShowQuadMouseOverTooltip(const CHLEvent* event);
  void ShowUrlCmdTooltip(const CString& text);
  void ShowCannotLoadWebPage();
  static void ComposeLocationText(const CGroupUserData& member, CString& text);
  bool IsUserInputBlocked();

  bool ShowWaitBox();
  void ShowWaitBoxIfLeaderInWebView();
  bool CloseWaitBox();
  void PositionWaitBox();
  HWND WaitBox() const { return m_waitBox; }

  void Reposition();
  // Start-up: the main frame window, then the main tooltip box's window.
  void SetParentWindow(CWnd* parent) { m_parent = parent; }
  bool DoCreateWindow(CWnd* parent, CTooltipBoxDlg* box);
  void CloseBox(CTooltipBoxDlg* box);
  CTooltipBoxDlg* MainTooltipBox() { return m_mainBox.get(); }
  // The main box as the demo records drive it; null while the box has no window.
  CDemoTooltipWindow* DemoTooltipBox();

  static void OnHLEvent(CHLEvent* event);

  const std::vector<std::unique_ptr<VisibleTooltip>>& Slots() const { return m_visible; }

private:
  void HandleEvent(CHLEvent* event);
  void PostAutoHide(int kind, std::int64_t delayMs);
  bool ShowIndexed(int kind, int index);
  bool ShowCentred(int kind, const CString& text);
  void ApplyToBox(const CTooltipData& data, CTooltipBoxDlg& box);

  std::vector<std::unique_ptr<VisibleTooltip>> m_visible;
  CWnd* m_parent = nullptr;
  std::unique_ptr<CTooltipBoxDlg> m_mainBox;
  CDemoTooltipBox m_demoBox{nullptr};
  HWND m_waitBox = nullptr;
};

// For the demo hooks: the manager's demo tooltip box, null without a manager or window.
CDemoTooltipWindow* DemoTooltipWindow();

}  // namespace Vekra
