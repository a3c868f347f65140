// CUserInterface: the six on-screen movement buttons over the 3D view (turn left and right, walk,
// step back, and the two lower turn buttons shown while the user stands at the focus quad), their
// hit tests, the walk that follows the mouse, and the two-value viewing state.
#pragma once

#include <array>
#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/host_slot.h"
#include "platform/base/base.h"

class C3DInterfacePanel;
class CUserViewpoint;
struct IDirect3DDevice8;

// The render layers of the buttons: the four always there, then the two lower turn buttons. They
// draw after the city's layers and before the in-scene interfaces. Neither may share the screen
// overlays' layer (2001): hiding the buttons in the map view would hide the map with them.
namespace UserInterfaceLayers {
inline constexpr std::uint32_t kFirst = 2100;
inline constexpr std::uint32_t kSecond = 2090;
}  // namespace UserInterfaceLayers

namespace controller {

// What the movement buttons read of the window, the input side and the scene. The program answers
// every method (program/controller_wiring.h).
class UserInterfaceHost {
public:
  // The application is in the foreground.
  virtual bool Foreground() = 0;
  // The click-to-stop hint is still to be shown.
  virtual bool ClickToStopHintPending() = 0;
  // Entering (true) or leaving the viewing state: the other group members' avatars fade and the
  // group chat turns transparent, or back.
  virtual void ViewingFade(bool viewing) = 0;
  // The two interface render layers of the buttons are shown or hidden.
  virtual void LayersVisible(bool visible) = 0;
  // The mouse in view client coordinates; false when it cannot be read.
  virtual bool MouseClientPoint(int* x, int* y) = 0;
  // Milliseconds for the walk press's time stamp.
  virtual std::int64_t ClockMs() = 0;

protected:
  ~UserInterfaceHost() = default;
};

inline UserInterfaceHost* InstallUserInterfaceHost(UserInterfaceHost& host) {
  return HostSlot<UserInterfaceHost>::Install(host);
}
inline UserInterfaceHost& TheUserInterfaceHost() { return HostSlot<UserInterfaceHost>::Get("the movement buttons"); }

// The controller's own answers: the buttons' two layers in the world's render queue, the steady
// clock.
namespace UserInterfaceOwn {
void LayersVisible(bool visible);
std::int64_t ClockMs();
}  // namespace UserInterfaceOwn

}  // namespace controller

// The viewing state's own fades. Entering it
// in a group: every other member's avatar fades out over 0.5 s (its animation stopped) and the
// group chat turns transparent. Leaving it: those avatars fade back in, except a member the
// group's distance fade holds out, and the chat turns opaque.
void ApplyViewingFade(bool viewing);

class CUserInterface {
public:
  static constexpr int kAreaTurnLeft = 0;
  static constexpr int kAreaTurnRight = 1;
  static constexpr int kAreaWalk = 2;
  static constexpr int kAreaStepBack = 4;
  static constexpr int kAreaNone = 6;
  static constexpr int kRowCount = 6;
  static constexpr float kSlideSeconds = 0.25f;
  static constexpr float kSlideExtraFullRate = 0.5f;
  static constexpr float kSlidePixels = 16.0f;

  struct Row {
    int textureId = 0;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    bool placed = false;  // the row has its panel
    boost::shared_ptr<C3DInterfacePanel> panel;
  };

  CUserInterface();
  // Takes every panel out of the world's render list and frees it; the values start again.
  void Reset();
  // Builds the buttons for a back buffer of W x H from the textures of material manager 0: a row
  // without its texture gets no panel; a panel the render list has lost is made afresh. The two
  // lower turn buttons start hidden. Nothing is built for a zero size.
  void CreatePanels(IDirect3DDevice8* device, float backBufferWidth, float backBufferHeight);
  // The table's placement of each row for a back buffer of W x H and the rows' texture sizes; a
  // row whose texture is missing (size 0) gets no panel.
  void PlaceRows(float width, float height, const std::array<float, kRowCount>& textureWidths,
                 const std::array<float, kRowCount>& textureHeights);

  bool HitPanelRow(int row, float x, float y) const;
  bool HitStepBack(float x, float y) const;
  bool HitsPanel(float x, float y) const;
  // Consumed or not.
  bool DoActOnMouseClick(float x, float y, bool right, bool forceWalk);
  void UpdateWalkFactors(float x, float y);
  void SetViewingState(int state);
  // Running move, scale and fade animations of the six panels jump to their end.
  void FinishPanelAnimations();
  void UpdateViewingState(const CUserViewpoint& viewpoint);
  void DoFrameMove(const CUserViewpoint& viewpoint, float dt, float x, float y);
  void HideAll();
  void ShowAll();
  void ClearArea();

  const Row& GetRow(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
  int GetArea() const { return m_area; }
  void SetArea(int area) { m_area = area; }
  int GetViewingState() const { return m_previousState; }
  float width = 0.0f;
  float height = 0.0f;
  float forwardFactor = 0.0f;
  float leftAmount = 0.0f;
  float rightAmount = 0.0f;
  float turnSpeed = 0.0f;
  float walkSpeed = 0.0f;
  bool walkPending = false;
  float lastClickX = 0.0f;
  float lastClickY = 0.0f;
  std::int64_t walkPressTime = 0;

private:
  bool Foreground() const;
  bool ButtonsOn() const;
  void ShowRows(bool show);

  std::array<Row, kRowCount> m_rows;
  int m_area = kAreaNone;
  int m_requestedState = 0;
  int m_previousState = 0;
};
