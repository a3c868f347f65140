// The toolbars' command objects: what a button's click raises (a high-level event, so the action
// is recorded and replayed like any other), how the button looks now (0 normal, 1 second look,
// 2 hidden) and whether it takes input.
#pragma once

#include <cstdint>
#include <functional>

#include "dialogs/toolbar_2d.h"

// What the commands read of the program at the moment they are asked.
struct CToolbarContext {
  int applicationState = 0;  // 26 in a city
  bool inCity = false;
  int viewType = 3;           // 0 3D, 1 web, 2 map, 3 loading or start screen
  bool requestStarting = false;
  int inputMode = 0;          // 3: the history drop-down is open
  int speedLevel = 1;
  int mapZoomLevel = 0;
  int historyCount = 0;
  bool follower = false;      // in a group as follower or catching up
  bool groupsWindowOpen = false;
  bool buddiesWindowOpen = false;
  bool loadActive = false;    // a load target is pending
  bool hasFocusQuad = false;
};

struct CToolbarCommandLinks {
  // Fills the main view's and the group's values over the defaults the controller knows itself.
  std::function<void(CToolbarContext&)> fill;
  // The stop button's own work before HLE_StopLoading: the load marked stopped by the user, the
  // pending actions after entry cleared, the group told of an empty location.
  std::function<void()> stopLoadingWork;
};
extern CToolbarCommandLinks ToolbarCommandLinks;

CToolbarContext ToolbarContext();

class CControlCommand : public CCommand {
public:
  bool IsAvailable() override { return true; }
};

// A command whose button the open history drop-down covers: hidden above 3 history entries, its
// second look otherwise, and no input while the drop-down is open.
class CCoveredCommand : public CControlCommand {
public:
  int GetState() override;
  bool IsAvailable() override;

protected:
  virtual int StateUncovered(const CToolbarContext& c) = 0;
};

class CWebViewWindow : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override { return 0; }
};
class CRefreshWindow : public CCoveredCommand {
public:
  int DoAction() override;
  void SetRefreshable(bool on) { m_refreshable = on ? 1 : 0; }
  bool IsRefreshable() const { return m_refreshable != 0; }

protected:
  int StateUncovered(const CToolbarContext& c) override;

private:
  std::uint8_t m_refreshable = 0;
};
class CGotoAirport : public CCoveredCommand {
public:
  int DoAction() override;
  void SetAtAirport(bool on) { m_atAirport = on ? 1 : 0; }
  bool IsAtAirport() const { return m_atAirport != 0; }

protected:
  int StateUncovered(const CToolbarContext& c) override;

private:
  std::uint8_t m_atAirport = 0;
};
class CStopLoadingCity : public CCoveredCommand {
public:
  int DoAction() override;

protected:
  int StateUncovered(const CToolbarContext& c) override;
};
class CIncreaseSpeed : public CCoveredCommand {
public:
  int DoAction() override;

protected:
  int StateUncovered(const CToolbarContext& c) override;
};
class CDecreaseSpeed : public CCoveredCommand {
public:
  int DoAction() override;

protected:
  int StateUncovered(const CToolbarContext& c) override;
};
class CSearch : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class CMapTitle : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class CMiniMap : public CMapTitle {
public:
  int GetState() override;
};
class CZoomIn : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class CZoomOut : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class C3DViewWindow : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class CStatusText : public CControlCommand {
public:
  int DoAction() override { return 0; }
  int GetState() override { return 1; }
};
class CToggleGroups : public CCoveredCommand {
public:
  int DoAction() override;

protected:
  int StateUncovered(const CToolbarContext& c) override { return c.groupsWindowOpen ? 1 : 0; }
};
class CHistoryDropDownToggle : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class CToggleBuddies : public CCoveredCommand {
public:
  int DoAction() override;

protected:
  int StateUncovered(const CToolbarContext& c) override { return c.buddiesWindowOpen ? 1 : 0; }
};
class CTab3D : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override { return 0; }
};
class CView3D : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class CViewMap : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class CViewWeb : public CWebViewWindow {
public:
  int GetState() override;
};
class CMapViewZoomIn : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
class CMapViewZoomOut : public CControlCommand {
public:
  int DoAction() override;
  int GetState() override;
};
