// C3DScrollBarControl: the vertical scroll bar of the list box: up arrow, track, thumb and down
// arrow over an integer range with a page size. Arrows repeat while held, the track pages, the
// thumb drags. Every change of the position is reported to the dialog as 0x808.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/hires_timer.h"
#include "if3d/control.h"

class C3DScrollBarControl : public C3DInterfaceControl {
public:
  static constexpr std::int32_t kEventScrolled = 0x808;
  static constexpr int kFirstRepeatDelay = 330;
  static constexpr int kRepeatInterval = 50;

  enum RepeatMode : std::int32_t { kRepeatNone = 0, kUpWaiting = 1, kDownWaiting = 2, kUpRepeating = 3, kDownRepeating = 4 };

  explicit C3DScrollBarControl(C3DInterfaceDialog* dialog);
  ~C3DScrollBarControl() override = default;

  HRESULT Render(IDirect3DDevice8* device) override;
  bool OnMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam) override;
  void OnLostFocus() override;
  HRESULT Relayout() override;

  void SetRange(int minimum, int count);
  void SetPage(int page);
  // The control's place in its dialog, as on every control.
  using C3DInterfaceControl::SetPosition;
  // Stores and reports; no clamping, no thumb update.
  void SetPosition(int position);
  void ScrollBy(int delta);
  void EnsureVisible(int index);
  void ClampPosition();
  void UpdateThumb();
  void EndTracking();
  void SetUpArrowFace(const C3DInterfaceFace& face) { m_upFace = std::make_unique<C3DInterfaceFace>(face); }
  void SetDownArrowFace(const C3DInterfaceFace& face) { m_downFace = std::make_unique<C3DInterfaceFace>(face); }
  void SetTrackFace(const C3DInterfaceFace& face) { m_trackFace = std::make_unique<C3DInterfaceFace>(face); }
  void SetThumbFace(const C3DInterfaceFace& face) { m_thumbFace = std::make_unique<C3DInterfaceFace>(face); }

  int GetPosition() const { return m_position; }
  int GetPage() const { return m_page; }
  int GetMinimum() const { return m_minimum; }
  int GetCount() const { return m_count; }
  bool IsScrollable() const { return m_scrollable; }
  bool IsDragging() const { return m_dragging; }
  int GetRepeatMode() const { return m_repeatMode; }
  const RECT& GetUpRect() const { return m_upRect; }
  const RECT& GetDownRect() const { return m_downRect; }
  const RECT& GetTrackRect() const { return m_trackRect; }
  const RECT& GetThumbRect() const { return m_thumbRect; }
  C3DInterfaceFace* GetUpArrowFace() const { return m_upFace.get(); }
  C3DInterfaceFace* GetDownArrowFace() const { return m_downFace.get(); }
  C3DInterfaceFace* GetTrackFace() const { return m_trackFace.get(); }
  C3DInterfaceFace* GetThumbFace() const { return m_thumbFace.get(); }

private:
  void Capture();
  void RestartRepeat();
  // Milliseconds since the repeat timer was restarted.
  LONGLONG RepeatElapsed();
  // The auto-repeat step of a frame.
  void Repeat();

  bool m_dragging = false;
  int m_position = 0;
  int m_page = 1;
  int m_minimum = 0;
  int m_count = 1;
  int m_minThumbHeight = 8;
  bool m_scrollable = true;
  bool m_upHover = false, m_downHover = false, m_thumbHover = false, m_trackHover = false;
  bool m_thumbPressed = false, m_upPressed = false, m_downPressed = false;
  int m_firstDelay = kFirstRepeatDelay;
  int m_repeatInterval = kRepeatInterval;
  RECT m_upRect{0, 0, 0, 0};
  RECT m_downRect{0, 0, 0, 0};
  RECT m_trackRect{0, 0, 0, 0};
  RECT m_thumbRect{0, 0, 0, 0};
  POINT m_lastPoint{0, 0};
  int m_repeatMode = kRepeatNone;
  std::unique_ptr<CHiResTimer> m_repeatTimer;
  std::unique_ptr<C3DInterfaceFace> m_upFace;
  std::unique_ptr<C3DInterfaceFace> m_downFace;
  std::unique_ptr<C3DInterfaceFace> m_trackFace;
  std::unique_ptr<C3DInterfaceFace> m_thumbFace;

  // The pointer's distance below the thumb's top when a drag began; one drag at a time, as the
  // mouse capture allows.
  static int s_grabOffset;
};
