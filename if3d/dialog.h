// C3DInterfaceDialog: the base of every in-scene window. It hooks the main view's window and sees
// its messages before the view, routes them to its controls (the program's one focus control
// first, then the controls under the mouse), drags itself inside its drag rectangle, draws its
// background and offers its controls the drawing operations they use, scaled by its opacity.
// Derived dialogs decide which messages they accept (AcceptsMessage).
// User-interface thread only; the focus control and the last attached window are globals of it.
#pragma once

#include <cstdint>
#include <functional>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/color.h"
#include "core/tmap.h"
#include "core/wnd_hook.h"
#include "engine/entity.h"
#include "if3d/control.h"
#include "if3d/face.h"
#include "platform/text/cstring.h"

class C2DFont;
class C3DEditBoxControl;
class C3DInterfacePanel;
class C3DProgressBar;
class C3DListBoxControl;
class C3DSliderControl;
class C3DColorSliderControl;
class C3DMaterial;
class C3DSprite;

// event code, event data, link id, control (may be null), user value.
using IFDialogCallback = std::function<std::int32_t(std::int32_t, void*, std::int32_t, C3DInterfaceControl*,
                                                    std::uint32_t)>;

// For a dialog's destructor: a render entry still listed means the render list itself is letting
// go (the world's reset or end), so the world's tables may be half gone and are not touched; the
// ids are forgotten instead.
inline void ForgetListedRenderEntry(std::uint32_t& renderItemId, std::uint32_t& renderLayer, std::uint32_t& fontId) {
  if (renderItemId == 0) return;
  renderItemId = 0;
  renderLayer = 0;
  fontId = 0;
}

class C3DInterfaceDialog : public C3DVisibleEntity,
                           public CWndHook,
                           public boost::enable_shared_from_this<C3DInterfaceDialog> {
public:
  explicit C3DInterfaceDialog(HWND view);
  C3DInterfaceDialog(const C3DInterfaceDialog&) = delete;
  C3DInterfaceDialog& operator=(const C3DInterfaceDialog&) = delete;
  // Takes the focus from its control without telling it and without releasing the capture.
  ~C3DInterfaceDialog() override;

  // ---- entity slots ----
  HRESULT FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) override { return S_OK; }
  // The background quad; controls draw themselves as render-list items of their own.
  HRESULT Render(IDirect3DDevice8* device) override;
  void ResetStateCache() override;
  HRESULT Restore(IDirect3DDevice8* device) override;
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  HRESULT Delete(IDirect3DDevice8* device) override;
  void SetId(std::uint32_t id) override;
  virtual boost::shared_ptr<C3DVisibleEntity> GetShared() { return shared_from_this(); }

  // ---- messages ----
  // True when the message is consumed.
  virtual bool MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The derived dialog's filter; the base accepts nothing.
  virtual bool AcceptsMessage(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    return false;
  }
  // Whether a refused message takes the focus from this dialog's control.
  virtual bool ShouldDropFocus(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual void Show(bool visible);
  virtual void OnMouseLeftDialog();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslate(MSG* msg) override;

  // ---- set-up ----
  HRESULT Attach(IDirect3DDevice8* device, HWND view);
  HRESULT CreateDeviceResources(IDirect3DDevice8* device);
  void SetCallback(IFDialogCallback callback, std::uint32_t userValue);
  std::int32_t Notify(std::int32_t event, void* data, bool force, C3DInterfaceControl* control);
  // Top-left, top-right, bottom-right, bottom-left.
  void SetCornerColors(const CColorARGB& topLeft, const CColorARGB& topRight, const CColorARGB& bottomRight,
                       const CColorARGB& bottomLeft);
  // Without a material the background is not drawn.
  void SetBackgroundTexture(const boost::shared_ptr<C3DMaterial>& material);
  void SetOpacity(int alpha);

  // ---- controls and face templates ----
  HRESULT AddFaceTemplate(std::uint32_t id, const C3DInterfaceFace& face);
  // The first template, in id order, of the control's kind becomes its face 0.
  HRESULT ApplyFaceTemplate(const boost::shared_ptr<C3DInterfaceControl>& control);
  // The caller adds the control to the render list itself.
  HRESULT AddControl(const boost::shared_ptr<C3DInterfaceControl>& control, std::uint32_t layer);
  // Takes the control out of the render list under `layer` and out of the controls.
  bool RemoveControl(std::uint32_t id, std::uint32_t layer);
  // Each creates its control with the kind's face template, adds it to the controls and to the
  // world's render list under `layer`, and hands out the control (the dialog keeps it) and its
  // render-list id. Always S_OK.
  HRESULT AddEditBox(std::int32_t linkId, const CString& text, int x, int y, int width, int height,
                     std::uint32_t hotKey, bool defaultFocus, C3DEditBoxControl** control, std::uint32_t layer,
                     std::uint32_t* renderId);
  HRESULT AddSlider(std::int32_t linkId, int x, int y, int width, int height, std::uint32_t hotKey, bool defaultFocus,
                    C3DSliderControl** control, std::uint32_t layer, std::uint32_t* renderId);
  HRESULT AddColorSlider(std::int32_t linkId, int x, int y, int width, int height, std::uint32_t hotKey,
                         bool defaultFocus, C3DColorSliderControl** control, std::uint32_t layer,
                         std::uint32_t* renderId);
  // `unused` is not read; the four settings go to the list box, the faces are copied.
  HRESULT AddListBox(std::int32_t linkId, int x, int y, int width, int height, int unused, int scrollWidth, int border,
                     int margin, int sectionWidth, C3DListBoxControl** control, const C3DInterfaceFace* face0,
                     const C3DInterfaceFace* face1, const C3DInterfaceFace* upFace, const C3DInterfaceFace* downFace,
                     const C3DInterfaceFace* trackFace, const C3DInterfaceFace* thumbFace, std::uint32_t layer,
                     std::uint32_t* renderId);
  HRESULT AddProgressBar(std::int32_t linkId, const CString& text, int x, int y, int width, int height,
                         std::uint32_t hotKey, bool defaultFocus, C3DProgressBar** control, std::uint32_t layer,
                         std::uint32_t* renderId);
  void SetControlsEnabled(bool enabled);
  void RestoreControlsEnabled();
  bool IsMouseOverControl(bool* overEditBox);
  // Both wrap around the id order.
  C3DInterfaceControl* NextControl(C3DInterfaceControl* control);
  C3DInterfaceControl* PreviousControl(C3DInterfaceControl* control);
  CTMap<C3DInterfaceControl>& GetControls() { return m_controls; }
  CTMap<C3DInterfaceFace>& GetFaceTemplates() { return m_faceTemplates; }

  // ---- focus ----
  static bool SetFocusControl(C3DInterfaceControl* control);
  // Also releases the mouse capture, with or without a focus control.
  static void KillFocus();
  static C3DInterfaceControl* GetFocusControl() { return s_focus; }
  static HWND GetLastAttachedWindow() { return s_lastWindow; }
  // The window mouse captures go to: the view this dialog hooks, else the last one attached.
  HWND GetCaptureWindow() const { return m_view != nullptr ? m_view : s_lastWindow; }
  void FocusDefaultControl();
  bool CycleFocus(bool forward);

  // ---- drawing, in dialog coordinates unless `absolute` ----
  HRESULT DrawFace(IDirect3DDevice8* device, const C3DInterfaceFace* face, const RECT* rect);
  HRESULT DrawTexture(IDirect3DDevice8* device, const CColorARGB& colour,
                      const boost::weak_ptr<C3DMaterial>& texture, const RECT* source, const RECT* destination,
                      bool absolute);
  HRESULT DrawText(IDirect3DDevice8* device, const CString& text, const C3DInterfaceFace* face, const RECT* rect,
                   bool shadow);
  HRESULT DrawColorRect(IDirect3DDevice8* device, const RECT* rect, const CColorARGB& colour);

  // ---- input steps ----
  bool HandleDrag(UINT message, LPARAM lParam);
  bool HandleHotKey(UINT message, WPARAM key);
  void TrackMouseInside(UINT message, WPARAM wParam, LPARAM lParam);
  bool DispatchMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam);
  void UpdateHover(int x, int y);

  C3DInterfacePanel* GetBackgroundPanel() const { return m_background.get(); }
  C3DInterfacePanel* GetColorPanel() const { return m_colorPanel.get(); }
  C3DSprite* GetSprite() const { return m_sprite.get(); }
  std::uint32_t GetSpriteId() const { return m_spriteId; }
  float GetOpacity() const { return m_opacity; }

  bool m_mouseInput = true;
  bool m_dragging = false;
  bool m_visible = true;
  bool m_mouseInside = false;
  bool m_activated = false;
  std::int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  std::int32_t m_maxX = 0, m_maxY = 0, m_minX = 0, m_minY = 0;
  std::int32_t m_lastDragX = 0, m_lastDragY = 0;
  RECT m_dragRect{0, 0, 0, 0};
  CColorARGB m_cornerColors[4];

protected:
  // The colour with its alpha scaled by the opacity.
  CColorARGB ScaleAlpha(const CColorARGB& colour) const;
  HRESULT DrawSprite(IDirect3DDevice8* device, const boost::shared_ptr<C3DMaterial>& material,
                     const CColorARGB& colour, const RECT& source, const RECT& destination);
  // Steps shared by the Add operations: template, controls map, place, hot key, render list.
  void PlaceNewControl(const boost::shared_ptr<C3DInterfaceControl>& control, std::int32_t linkId, int x, int y,
                       int width, int height, std::uint32_t hotKey, bool defaultFocus, std::uint32_t layer,
                       std::uint32_t* renderId);
  // The focus control when it belongs to this dialog.
  C3DInterfaceControl* OwnFocus() const;

  float m_opacity = 1.0f;
  IFDialogCallback m_callback;
  std::uint32_t m_userValue = 0;
  CTMap<C3DInterfaceControl> m_controls;
  CTMap<C3DInterfaceFace> m_faceTemplates;
  boost::shared_ptr<C3DInterfacePanel> m_background;
  boost::shared_ptr<C3DInterfacePanel> m_colorPanel;
  boost::shared_ptr<C3DSprite> m_sprite;
  std::uint32_t m_spriteId = 0;
  HWND m_view = nullptr;

  static C3DInterfaceControl* s_focus;
  static HWND s_lastWindow;
};
