// IF3D::CText: the live form of one text of an interface definition: one line drawn by its
// dialog through the item's own screen font into the item's rectangle, queued in the world's
// render list under its interface's layer plus its own. Other controls borrow its font and
// colours. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "if3d/default_dialog.h"
#include "platform/text/cstring.h"

class C2DFont;

namespace IFD {
class CColor;
class CEffect;
class CPosition;
class CText;
class CTextChange;
}  // namespace IFD

namespace IF3D {

class CText : public CInterfaceItem {
public:
  // The font of a definition without a size; sizes are kept within 2 to 200.
  static constexpr std::int32_t kDefaultHeight = 14;

  CText() = default;
  // For the registry's copying operations: the definition and layers, nothing live.
  CText(const CText& other);
  ~CText() override;

  // Nothing without a dialog or a definition. The dialog must be held by a shared pointer.
  void Create(C3DInterfaceDialog* dialog, IFD::CText* definition, std::uint32_t layer);
  // Into the definition, then the size follows the text.
  void SetText(const CString& text);
  // The measured extent of the definition's string; nothing while the font is gone.
  void AutoSize();
  // Stored in the definition; only 1 leaves the control visible.
  void SetShow(int show);
  // Show and String where the change gives them; the definition's Show stays.
  void ApplyTextChange(const IFD::CTextChange& change);
  // Position and colour; size and crop do not act on a text.
  void ApplyEffect(const IFD::CEffect& effect);
  void ApplyPosition(const IFD::CPosition& position, int operation);
  // The colour shows only in state Normal; every other state is transparent.
  void ApplyColor(const IFD::CColor& colour, int operation);
  boost::weak_ptr<C2DFont> GetFont() const { return m_font; }
  void DoReleaseResources();

  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed) override;
  HRESULT Render(IDirect3DDevice8* device) override;

  C3DInterfaceFace* GetTextFace() const { return m_face.get(); }
  IFD::CText* GetDefinition() const { return m_definition; }
  std::uint32_t GetRenderItemId() const { return m_renderItemId; }
  std::uint32_t GetCurrentLayer() const { return m_currentLayer; }
  std::uint32_t GetFontId() const { return m_fontId; }

private:
  C3DInterfaceDialog* LiveDialog() const;

  IFD::CText* m_definition = nullptr;
  std::uint32_t m_renderItemId = 0;
  std::uint32_t m_currentLayer = 0;
  std::uint32_t m_baseLayer = 0;
  std::uint32_t m_fontId = 0;
  std::unique_ptr<C3DInterfaceFace> m_face;
  boost::weak_ptr<C2DFont> m_font;
  boost::weak_ptr<C3DInterfaceDialog> m_ownerDialog;
};

}  // namespace IF3D
