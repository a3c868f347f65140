// The retained-mode 2D widget layer of the toolbars drawn over the main view: rectangles that
// report their changes, a controller that owns child items by control id, a toolbar that keeps a
// GDI+ picture of itself and its children, and owner-drawn buttons whose looks are cut from one
// picture strip. A click is not sent to the parent: the button leaves its id in the program-wide
// clicked value that the toolbar's owner collects once per frame.
//
// Each button asks the loop for leave and hover notices (TrackMouseEvent) and has a tooltip control
// (platform/ui) that shows its text on screen; what the button set on it is kept beside it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/observer.h"
#include "platform/base/base.h"
#include "platform/gdi/gdiplus.h"
#include "platform/text/cstring.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/tooltip_ctrl.h"

// A toolbar command (its classes belong to the controller): the action of a click, the look
// (0 normal, 1 the second look, 2 hidden) and whether the button takes input.
class CCommand {
public:
  virtual ~CCommand() = default;
  virtual int DoAction() = 0;
  virtual int GetState() = 0;
  virtual bool IsAvailable() = 0;
};

// The program-wide values of the layer (user-interface thread only).
struct Toolbar2DGlobals {
  int nextControlId = 0;
  int pressedId = 0;
  int clickedId = 0;
  int clickedCheckedId = 0;
  bool fullRedraw = false;
};
Toolbar2DGlobals& Toolbar2DState();
// Start-up sets it before the main toolbar creates its buttons, so the first item gets 40001.
inline constexpr int kFirstControlIdBase = 40000;

class CWindow2D : public Observer, public Subject {
public:
  ~CWindow2D() override = default;
  void Update(Subject* subject) override { OnNotify(subject); }
  virtual void OnNotify(Subject*) {}
  virtual void SetChanged(bool changed) { m_changed = changed; }
  virtual void SetPosition(int x, int y);
  virtual void SetSize(int w, int h);
  virtual void SetRect(int x, int y, int w, int h);
  virtual bool IsChanged() const { return m_changed; }
  virtual POINT GetPosition() const { return POINT{m_left, m_top}; }
  virtual SIZE GetSize() const { return SIZE{m_width, m_height}; }
  virtual RECT GetRect() const { return RECT{m_left, m_top, m_left + m_width, m_top + m_height}; }
  virtual bool IsAtPosition(int x, int y) const { return x == m_left && y == m_top; }

protected:
  int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  bool m_changed = false;
};

class CControl2D : public CWindow2D {
public:
  CControl2D(CCommand* command, bool inPlace);
  virtual void SetChecked(bool checked) { m_checked = checked; }
  virtual void SetDisabled(bool disabled) { m_disabled = disabled; }
  virtual void SetInPlace(bool inPlace) { m_inPlace = inPlace; }
  virtual void SetTooltipActive(bool active) { m_tooltipActive = active; }
  virtual void SetPressed() { Toolbar2DState().pressedId = m_controlId; }
  virtual void ClearPressed() { Toolbar2DState().pressedId = 0; }
  virtual void SetCommand(CCommand* command) { m_command = command; }
  virtual void Draw(Gdiplus::Graphics*) { m_dirty = false; }
  virtual HRESULT RunCommand();
  // 0 normal, 1 checked, 2 disabled; 3 without a command.
  virtual int GetCommandState();
  virtual bool IsCommandTooltipActive();
  // Whether the pointer is over the item.
  virtual bool HitTest(int x, int y) const { return IsAtPosition(x, y); }

  int ControlId() const { return m_controlId; }
  bool IsDirty() const { return m_dirty; }
  void MarkDirty() { m_dirty = true; }
  bool IsChecked() const { return m_checked; }
  bool IsDisabled() const { return m_disabled; }
  bool IsInPlace() const { return m_inPlace; }
  bool IsTooltipActive() const { return m_tooltipActive; }

protected:
  bool m_dirty = true;
  bool m_checked = false, m_disabled = false, m_inPlace = false, m_tooltipActive = false;
  int m_controlId = 0;
  CCommand* m_command = nullptr;
};

class CInterfaceController2D : public CWindow2D {
public:
  ~CInterfaceController2D() override;
  void OnNotify(Subject* subject) override;
  virtual CControl2D* FindChild(int id) const;
  virtual HRESULT AddChild(std::unique_ptr<CControl2D> child);
  virtual HRESULT SetChildChecked(int id, bool checked);
  virtual HRESULT SetChildDisabled(int id, bool disabled);
  virtual int HitTest(int x, int y, bool skip) const;
  virtual bool DoDraw(Gdiplus::Graphics*) { return false; }
  virtual bool ProcessClick();
  virtual bool DoRedrawItems();
  virtual void DrawChildren(Gdiplus::Graphics* graphics);
  virtual void DrawDirtyChildren2(Gdiplus::Graphics* cache, Gdiplus::Graphics* target);
  virtual void DrawDirtyChildren(Gdiplus::Graphics* graphics);

  bool IsDirty() const { return m_dirty; }
  std::size_t ChildCount() const { return m_children.size(); }

protected:
  void DestroyChildren();
  void DrawChildAt(CControl2D& child, Gdiplus::Graphics* graphics);
  std::map<int, std::unique_ptr<CControl2D>> m_children;
  bool m_dirty = true;
};

// A button descriptor filled by the toolbar's owner.
struct CButton2DDesc {
  int left = 0, top = 0, width = 0, height = 0;
  CString imagePath;
  CString tooltip;
  CCommand* command = nullptr;
  int controlId = 0;  // out
  bool inPlace = false;
  int type = 0;  // 0 state strip, 1 single image
};

class CToolbar2D : public CInterfaceController2D {
public:
  ~CToolbar2D() override;
  void OnNotify(Subject* subject) override;
  bool DoDraw(Gdiplus::Graphics* target) override;
  virtual HRESULT Rebuild();
  virtual void ReleaseAll();
  virtual void ReleaseCache();
  // Clears the refresh-pending flag and redraws the items when it was set.
  virtual void DoRefresh();
  void SetRefreshPending() { m_refreshPending = true; }

  HRESULT AddButton(CWnd* parent, CButton2DDesc& desc, bool rebuild);
  int CreateButton(CWnd* parent, const CString& imagePath, bool singleImage, int left, int top, int width,
                   int height, CCommand* command, bool inPlace, const CString& tooltip);
  HRESULT LoadBackground(const CString& path);
  // A picture the owner shows over the toolbar (a list that opens across it): client coordinates
  // of the window from (0, 0); where it is not see-through it covers the toolbar and its buttons.
  // Its generation changes whenever its pixels do. The owner hands it to each DrawOnWindow.
  struct WindowCover {
    Gdiplus::Bitmap* picture = nullptr;
    unsigned generation = 0;
  };
  // For an owner that hands no graphics of its own: draws the toolbar over `window`'s client area
  // on screen (the window's overlay, above its children and the 3D view). True when the picture
  // shown changed. `RemoveFromWindow` takes it away again.
  bool DrawOnWindow(HWND window, const WindowCover& cover);
  void RemoveFromWindow();
  // What a graphics with `clip` (client coordinates of the window) may not paint: the next
  // DrawOnWindow leaves those parts of the picture see-through, so a list painted there into the
  // window stays visible; over the window's shown children (the buttons) the picture stays. The
  // owner hands the clip of each draw; null clips nothing away.
  void SetWindowClip(const Gdiplus::Region* clip);

  Gdiplus::Bitmap* Cache() const { return m_cache.get(); }
  bool IsFullRebuild() const { return m_fullRebuild; }
  bool IsInPlaceAllowed() const { return m_inPlaceAllowed; }
  int NotifyCount() const { return m_notifyCount; }
  // How the last DoDraw went: 1 in place, 2 through the cache, 3 rebuilt, 0 the cache only.
  int LastDrawPath() const { return m_lastPath; }

private:
  std::unique_ptr<Gdiplus::Bitmap> m_cache;
  std::unique_ptr<Gdiplus::Graphics> m_cacheGraphics;
  std::unique_ptr<Gdiplus::Bitmap> m_background;
  // The picture shown over the owner's window, kept between frames as the in-place path draws
  // only what changed.
  std::unique_ptr<Gdiplus::Bitmap> m_layer;
  std::unique_ptr<Gdiplus::Graphics> m_layerGraphics;
  HWND m_layerWindow = nullptr;
  // The boxes of the clip's holes over `window` that none of its shown children covers.
  std::vector<std::array<int, 4>> HolesOver(HWND window) const;
  // Lays the cover's pixels that are not see-through over the overlay (the toolbar's rectangle).
  void CoverOverlay(Gdiplus::Bitmap& picture, plat::WindowOverlay& overlay) const;
  // The clip's holes (client coordinates) for the next overlay, and what the shown one leaves out.
  std::vector<std::array<int, 4>> m_holes;
  std::vector<std::array<int, 4>> m_shownHoles;
  WindowCover m_shownCover;
  bool m_fullRebuild = false;
  bool m_inPlaceAllowed = true;
  int m_notifyCount = 0;
  int m_inPlaceLimit = 1;
  bool m_refreshPending = false;
  int m_lastPath = 0;
};

// One GDI+ bitmap, owned or borrowed.
class CBitmapSlot {
public:
  ~CBitmapSlot() { Release(); }
  void Clear() {
    m_bitmap = nullptr;
    m_loaded = false;
    m_borrowed = false;
  }
  void Release();
  void Borrow(Gdiplus::Bitmap* bitmap);
  HRESULT LoadFromFile(const CString& path);
  HRESULT CutFrom(const CBitmapSlot& source, int x, int y, int width, int height);
  HRESULT CopyWhole(const CBitmapSlot& source);
  void DrawAt(Gdiplus::Graphics* graphics, int x, int y, int width = 0, int height = 0) const;
  Gdiplus::Bitmap* Get() const { return m_bitmap; }
  bool IsLoaded() const { return m_loaded; }

private:
  Gdiplus::Bitmap* m_bitmap = nullptr;
  bool m_loaded = false;
  bool m_borrowed = false;
};

// What a button set on its tooltip (text, activation, delays, whether it shows).
struct CButtonTip {
  bool created = false;
  bool active = false;
  bool hasTool = false;
  bool visible = false;
  int maxWidth = 0;
  int autoPopMs = 0, reshowMs = 0, initialMs = 0;
  CString text;
  int relayed = 0;  // messages relayed (TTM_RELAYEVENT)
  void Pop() { visible = false; }
};

class CButton2D : public CButton, public CControl2D {
public:
  CButton2D(const CString& imagePath, bool singleImage, CCommand* command, bool inPlace, const CString& tooltip);
  ~CButton2D() override;

  BOOL Create(CWnd* parent, int left, int top, int width, int height);
  void SetImage(Gdiplus::Bitmap* bitmap);
  void SetChecked(bool checked) override;
  void SetDisabled(bool disabled) override;
  void SetPosition(int x, int y) override;
  void Draw(Gdiplus::Graphics* graphics) override;
  bool HitTest(int x, int y) const override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void SetupTooltip(const CString& text);
  void SetCursor(HCURSOR cursor) {
    m_cursor = cursor;
    m_customCursor = cursor != nullptr;
  }

  int State() const { return m_state; }
  const CButtonTip& Tip() const { return m_tip; }
  // The tooltip control on screen; null before the button has a tip.
  const CToolTipCtrl* TipControl() const { return m_tipCtrl.get(); }
  bool IsHovered() const { return m_hover; }
  bool IsTracking() const { return m_tracking; }
  const CBitmapSlot& StateImage(int i) const { return m_images[i]; }
  bool IsSingleImageFailed() const { return m_singleFailed; }

protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
  void LoadImages(const CString& path, bool singleImage);
  void PopTip();
  void UpdateState(const DRAWITEMSTRUCT* item);

  int m_state = 0;
  RECT m_itemRect{};
  CBitmapSlot m_images[4];
  CBitmapSlot m_single;
  bool m_useSingle = false;
  bool m_singleFailed = false;
  bool m_windowCreated = false;
  bool m_tracking = false, m_hover = false;
  CButtonTip m_tip;
  std::unique_ptr<CToolTipCtrl> m_tipCtrl;
  CString m_tooltipText;
  bool m_customCursor = false;
  HCURSOR m_cursor = nullptr;
};
