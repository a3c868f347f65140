// IF3D::CTextManager: every live text of every live interface, by interface id and text id. It
// builds the texts of an interface from its definition, applies the text changes and effects of
// running actions, and lends a text's font and colour to other controls' faces.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/singleton.h"
#include "core/tmap.h"
#include "if3d/face.h"
#include "if3d/text.h"

class C3DInterfaceDialog;

namespace IFD {
class CInterfaceMgr;
class CTextChange;
}  // namespace IFD

namespace IF3D {

class CEffectStack;

class CTextManager : public CTVekSingleton<CTextManager> {
public:
  CTextManager() = default;
  ~CTextManager() override;
  CTextManager(const CTextManager&) = delete;
  CTextManager& operator=(const CTextManager&) = delete;

  // A rebuilt interface starts without texts; ids 0 are skipped.
  void DoCreateTexts(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer);
  // Only the ids not registered yet; existing texts keep their state.
  void DoUpdateTexts(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer);
  // 0: every interface.
  void RemoveTexts(std::uint32_t interfaceId);
  bool RemoveText(std::uint32_t interfaceId, std::uint32_t textId);

  CText* GetText(std::uint32_t interfaceId, std::uint32_t textId);
  bool SetTextShow(std::uint32_t interfaceId, std::uint32_t textId, int show);
  // The stack's effects from the bottom up.
  void ApplyVisualChange(std::uint32_t interfaceId, std::uint32_t textId, const CEffectStack* effects);
  // The change's text, or `defaultTextId` when the change names none; nothing when neither names
  // a registered text.
  void DoTextChange(std::uint32_t interfaceId, const IFD::CTextChange* change, std::uint32_t defaultTextId,
                    const CEffectStack* effects);
  // The text's font, draw format and Normal text colour as the target's look of `state`.
  void CopyTextLook(C3DInterfaceFace* target, std::uint32_t interfaceId, std::uint32_t textId, FaceState state);
  // Normal, MouseOver and Pressed.
  void CopyTextLooks(C3DInterfaceFace* target, std::uint32_t interfaceId, std::uint32_t normalId,
                     std::uint32_t mouseOverId, std::uint32_t pressedId);

  bool HasInterface(std::uint32_t interfaceId) { return m_texts.Exists(interfaceId); }

private:
  void CreateTexts(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer,
                   CTMap<CText>& registry, bool update);
  void ReleaseInterface(CTMap<CText>& registry);

  CTMap<CTMap<CText>> m_texts;
};

}  // namespace IF3D
