// IF3D::CImage: the live form of one image of an interface definition: a passive control that
// draws one textured quad (its face) at its rectangle, queued in the world's render list under
// its interface's layer plus its own. Actions change it through the image manager. Other
// controls borrow its face. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "if3d/default_dialog.h"

class C3DMaterial;

namespace IFD {
class CColor;
class CCrop2D;
class CEffect;
class CImage;
class CPosition;
class CSize2D;
}  // namespace IFD

namespace IF3D {

class CImage : public CInterfaceItem {
public:
  CImage() = default;
  // For the registry's copying operations: the definition and layers, nothing live.
  CImage(const CImage& other);
  ~CImage() override;

  // Nothing without a dialog, a definition or a texture. The dialog must be held by a shared
  // pointer; the image keeps a weak one.
  void Create(C3DInterfaceDialog* dialog, IFD::CImage* definition, std::uint32_t layer,
              const boost::shared_ptr<C3DMaterial>& texture);
  // False without a definition.
  bool ApplyDefinition();
  void ApplyPosition(const IFD::CPosition& position, int operation);
  void ApplySize(const IFD::CSize2D& size, int operation);
  // `fullSize`: an unset width or height reaches the texture's edge instead of keeping the current.
  void ApplyCrop(const IFD::CCrop2D& crop, int operation, bool fullSize);
  // The colour shows only in state Normal; every other state is transparent.
  void ApplyColor(const IFD::CColor& colour, int operation);
  void ApplyEffect(const IFD::CEffect& effect);
  // Stored in the definition; only 1 leaves the control visible.
  void SetShow(int show);
  // Out of its dialog and the render list, face deleted; safe to repeat.
  void DoReleaseResources();

  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed) override;
  // Nothing while hidden, for a definition's Show 2, or without a dialog.
  HRESULT Render(IDirect3DDevice8* device) override;

  C3DInterfaceFace* GetImageFace() const { return m_face.get(); }
  IFD::CImage* GetDefinition() const { return m_definition; }
  std::uint32_t GetRenderItemId() const { return m_renderItemId; }
  std::uint32_t GetCurrentLayer() const { return m_currentLayer; }
  std::uint32_t GetBaseLayer() const { return m_baseLayer; }

private:
  C3DInterfaceDialog* LiveDialog() const;

  IFD::CImage* m_definition = nullptr;
  std::uint32_t m_renderItemId = 0;
  std::uint32_t m_currentLayer = 0;
  std::uint32_t m_baseLayer = 0;
  std::unique_ptr<C3DInterfaceFace> m_face;
  boost::weak_ptr<C3DInterfaceDialog> m_ownerDialog;
};

}  // namespace IF3D
