// C3DInterfaceControl: the base of every element of an in-scene dialog. It keeps the position and
// hit area, the flags the look follows, the link id its dialog reports, and up to two faces. It
// draws nothing and takes no input; derived controls override what they need.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/color.h"
#include "core/hit_area.h"
#include "engine/entity.h"
#include "if3d/face.h"

class C3DInterfaceDialog;

class C3DInterfaceControl : public C3DVisibleEntity,
                            public boost::enable_shared_from_this<C3DInterfaceControl> {
public:
  // Kinds the dialog picks face templates by.
  enum : std::int32_t {
    kKindItem = 0,
    kKindEditBox = 6,
    kKindListBox = 8,
    kKindScrollBar = 9,
    kKindProgressBar = 10,
    kKindSlider = 11,
    kKindColorSlider = 12,
  };

  C3DInterfaceControl();
  // Only for the controls map, whose copying operations need one: the state and private copies of
  // the faces and the hit area, without the id, the render place and the linked dialog.
  C3DInterfaceControl(const C3DInterfaceControl& other);
  C3DInterfaceControl& operator=(const C3DInterfaceControl&) = delete;
  // Drops the program's focus (and the mouse capture) when this control has it.
  ~C3DInterfaceControl() override;

  // ---- entity slots ----
  HRESULT FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) override { return S_OK; }
  HRESULT Render(IDirect3DDevice8* /*device*/) override { return S_OK; }
  void SetId(std::uint32_t id) override;
  virtual boost::shared_ptr<C3DVisibleEntity> GetShared() { return shared_from_this(); }

  // ---- state ----
  virtual bool IsEnabled() { return m_enabled; }
  virtual bool IsVisible() { return m_visible; }
  // Remembers the previous value for RestoreEnabled.
  virtual void SetEnabled(bool enabled);
  virtual void SaveEnabled() { m_savedEnabled = m_enabled; }
  virtual void RestoreEnabled() { m_enabled = m_savedEnabled; }
  virtual void SetVisible(bool visible) { m_visible = visible; }
  virtual void SetTextColor(const CColorARGB& colour) { SetStateTextColor(colour, FaceState::Normal, 0); }
  virtual void SetImageColor(const CColorARGB& colour) { SetStateImageColor(colour, FaceState::Normal, 0); }
  virtual void SetTextColor2(const CColorARGB& colour) { SetStateTextColor(colour, FaceState::Normal, 1); }
  virtual void SetImageColor2(const CColorARGB& colour) { SetStateImageColor(colour, FaceState::Normal, 1); }
  // A private copy of the template as face 0 or 1.
  virtual HRESULT SetFace(const C3DInterfaceFace* face, int index);
  virtual void ApplyHiddenColors();

  // ---- input; true means taken ----
  virtual bool PreviewKey(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return false; }
  virtual bool OnKey(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return false; }
  virtual bool OnMouse(UINT /*message*/, int /*x*/, int /*y*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    return false;
  }
  virtual bool AcceptsFocus() { return false; }
  virtual void OnGotFocus() { m_focused = true; }
  virtual void OnLostFocus() { m_focused = false; }
  virtual void OnMouseEnter() { m_hovered = true; }
  virtual void OnMouseLeave() { m_hovered = false; }
  virtual void OnHotKey() {}
  // Dialog coordinates; also true while a linked submenu has the mouse.
  virtual bool HitTest(int x, int y);
  // Hidden, disabled, hovered, focused, normal: the first that applies.
  virtual void UpdateFaceColors();
  virtual HRESULT Relayout();

  HRESULT SetPosition(int x, int y);
  HRESULT SetSize(int width, int height);
  int GetScreenX() const;
  int GetScreenY() const;
  void SetStateTextColor(const CColorARGB& colour, FaceState state, int faceIndex);
  void SetStateImageColor(const CColorARGB& colour, FaceState state, int faceIndex);
  void InitTextColors(const CColorARGB& colour, int faceIndex);
  void InitImageColors(const CColorARGB& colour, int faceIndex);
  void UseEllipseHitArea();
  void UseRectHitArea();
  void SetLinkedDialog(const boost::weak_ptr<C3DInterfaceDialog>& dialog) { m_linkedDialog = dialog; }
  void ClearLinkedDialog() { m_linkedDialog.reset(); }

  FaceState CurrentState() const;
  C3DInterfaceFace* GetFace(int index) const { return index == 0 ? m_face0.get() : index == 1 ? m_face1.get() : nullptr; }
  const CHitArea* GetHitArea() const { return m_hitArea.get(); }

  bool m_visible = true;
  bool m_hovered = false;
  bool m_focused = false;
  bool m_defaultFocus = false;
  bool m_enabled = true;
  bool m_savedEnabled = true;
  bool m_mouseCapture = false;
  std::int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  RECT m_rect{0, 0, 0, 0};
  std::uint32_t m_id = 0;
  std::uint32_t m_hotKey = 0;
  std::int32_t m_linkId = 0;
  std::int32_t m_kind = kKindItem;
  C3DInterfaceDialog* m_dialog = nullptr;
  std::uint32_t m_renderLayer = 0;
  // The render-list id under m_renderLayer (0 when not in the list).
  std::uint32_t m_renderId = 0;

protected:
  std::unique_ptr<C3DInterfaceFace>* FaceSlot(int index);

  std::unique_ptr<CHitArea> m_hitArea;
  std::unique_ptr<C3DInterfaceFace> m_face0;
  std::unique_ptr<C3DInterfaceFace> m_face1;
  boost::weak_ptr<C3DInterfaceDialog> m_linkedDialog;
};
