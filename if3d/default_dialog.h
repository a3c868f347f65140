// IF3D::CDefaultDialog: the dialog every live interface is drawn in. It adds to the base dialog
// its own screen font, its own entry in the world's render list, a program-wide unique dialog id
// and a message filter that gives mouse input to the top-most visible interface alone; its
// default callback drives the program's popup menu.
// IF3D::CInterfaceItem: the common base of the interface item controls (texts, images, trigger
// areas). User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "if3d/control.h"
#include "if3d/dialog.h"

namespace IFD {
class CColor;
}

class C2DFont;
class CReuseID;
class CReuseIDManager;

namespace IF3D {

// The render layer of the lowest interface; the others sit above it.
inline constexpr std::uint32_t InterfaceLayerBase = 3000;

// The plain item look of the default dialog and the popup menu, added as face template 1: white
// corners and face, black text in the font (grey when disabled, none when hidden).
void AddPlainItemFace(C3DInterfaceDialog& dialog, const boost::shared_ptr<C2DFont>& font);

class CDefaultDialog : public C3DInterfaceDialog {
public:
  // The program's dialog ids: 1 to 10000; a dialog made while all are in use has id 0.
  static constexpr std::uint32_t kFirstDialogId = 1;
  static constexpr std::uint32_t kDialogIdCount = 10000;

  CDefaultDialog();
  ~CDefaultDialog() override;

  // Makes the dialog live: font, face template of kind 0, render-list entry under `layer`, window
  // hook, geometry from `dialogRect`, drag limits and area. A second call replaces the font and the
  // render-list entry.
  void Create(HWND view, std::uint32_t layer, const RECT& dialogRect, const RECT& dragRect, std::int32_t minX,
              std::int32_t maxX, std::int32_t minY, std::int32_t maxY);
  // Out of the render list, font released, window unhooked; the dialog id stays until destruction.
  void Destroy();

  HRESULT FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) override { return S_OK; }
  // Every dialog of the live manager sees the mouse first, so each learns when the mouse leaves it;
  // then mouse messages go to the top-most interface only and key messages to every dialog.
  bool AcceptsMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  std::uint32_t GetDialogId() const;
  std::uint32_t GetRenderLayer() const { return m_renderLayer; }
  std::uint32_t GetRenderItemId() const { return m_renderItemId; }
  std::uint32_t GetFontId() const { return m_fontId; }
  const boost::shared_ptr<C2DFont>& GetFont() const { return m_font; }
  const RECT& GetDialogRect() const { return m_dialogRect; }

  // The callback Create installs: popup links move the program's popup menu, when there is one.
  std::int32_t OnDialogEvent(std::int32_t event, void* data, std::int32_t value, C3DInterfaceControl* control,
                             std::uint32_t user);

private:
  void ReleaseFont();
  void LeaveRenderList();

  RECT m_dialogRect{0, 0, 0, 0};
  boost::shared_ptr<C2DFont> m_font;
  std::uint32_t m_fontId = 0;
  std::uint32_t m_renderItemId = 0;
  std::uint32_t m_renderLayer = 0;
  boost::shared_ptr<CReuseID> m_dialogId;

  static boost::shared_ptr<CReuseIDManager> s_idPool;
};

// The operation of a change or effect on an item: Add changes the current value, anything else
// sets it.
inline constexpr int kOperationAdd = 1;

// A colour change or effect on an item's face colours: the normal colour is changed (Add) or set
// channel by channel, clamped, every other state cleared, and the current colour follows the
// face's state.
void ApplyColorChange(CStateColors& colours, int faceState, const IFD::CColor& colour, int operation);

class CInterfaceItem : public C3DInterfaceControl {
public:
  CInterfaceItem() = default;
  CInterfaceItem(const CInterfaceItem& other) : C3DInterfaceControl(other), m_itemFlag(other.m_itemFlag) {}
  ~CInterfaceItem() override = default;

  virtual boost::shared_ptr<C3DInterfaceControl> GetSharedControl() { return shared_from_this(); }

  // Set and cleared by the trigger area.
  bool m_itemFlag = false;
};

}  // namespace IF3D
