/*
 * Keeps one registry of live texts per interface, nested in an outer registry, and reaches a text
 * by looking up both ids in turn. Building walks an interface's definition and creates entries;
 * removal releases each text's resources before its entry goes. Changes, effects and look copies
 * use the same lookup and do nothing for an unknown id. A walk keeps its position inside the
 * registry, so a registry must not be walked again from within a walk over it.
 */
#include "if3d/text_manager.h"

#include <map>

#include "core/debug_log.h"
#include "engine/font.h"
#include "if3d/effect_stack.h"
#include "ifd/interface_mgr.h"
#include "ifd/timed_items.h"

namespace IF3D {

CTextManager::~CTextManager() {
  CTMap<CText>* registry = nullptr;
  for (bool more = m_texts.GetFirst(registry); more; more = m_texts.GetNext(registry)) ReleaseInterface(*registry);
  m_texts.Clear();
}

void CTextManager::ReleaseInterface(CTMap<CText>& registry) {
  boost::shared_ptr<CText> text;
  // Resources are released explicitly, because dropping the registry's entry does not destroy a
  // text that another shared pointer still holds.
  for (bool more = registry.GetFirstShared(text); more; more = registry.GetNextShared(text))
    text->DoReleaseResources();
  registry.Clear();
}

void CTextManager::CreateTexts(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer,
                               CTMap<CText>& registry, bool update) {
  // The copy gives ascending key order, whatever order the definition's container has.
  // Registration below goes by text->Id, not by this map's key.
  std::map<unsigned, IFD::CText*> texts;
  for (const auto& [id, text] : definition->Texts) texts.emplace(id, text.get());
  for (const auto& [key, text] : texts) {
    if (text == nullptr || text->Id == 0) continue;
    if (update && registry.Exists(text->Id)) continue;
    boost::shared_ptr<CText> live;
    // The live text gets a raw pointer to its definition, which therefore has to stay alive for as
    // long as the text uses it.
    if (registry.CreateSharedWithId(text->Id, live)) live->Create(dialog, text, layer);
  }
}

void CTextManager::DoCreateTexts(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer) {
  if (definition == nullptr || dialog == nullptr) return;
  // The definition's id must not be 0 here, because RemoveTexts takes 0 to mean every interface.
  RemoveTexts(definition->GetId());
  CTMap<CText>* registry = m_texts.CreateWithId(definition->GetId());
  if (registry != nullptr) CreateTexts(definition, dialog, layer, *registry, false);
}

// Adds to an existing registry and creates none, so an interface that has not been through
// DoCreateTexts is left alone. Texts that have gone from the definition stay registered.
void CTextManager::DoUpdateTexts(IFD::CInterfaceMgr* definition, C3DInterfaceDialog* dialog, std::uint32_t layer) {
  if (definition == nullptr || dialog == nullptr) return;
  CTMap<CText>* registry = nullptr;
  if (m_texts.Get(definition->GetId(), registry)) CreateTexts(definition, dialog, layer, *registry, true);
}

void CTextManager::RemoveTexts(std::uint32_t interfaceId) {
  if (interfaceId == 0) {
    CVekDebugLog::GetInstance()->Write("[IF3D] Remove All Text");
    CTMap<CText>* registry = nullptr;
    for (bool more = m_texts.GetFirst(registry); more; more = m_texts.GetNext(registry)) ReleaseInterface(*registry);
    m_texts.Clear();
    return;
  }
  CVekDebugLog::GetInstance()->Write("[IF3D] Remove Text for IM %u", interfaceId);
  CTMap<CText>* registry = nullptr;
  if (!m_texts.Get(interfaceId, registry)) return;
  ReleaseInterface(*registry);
  m_texts.Remove(interfaceId);
}

// Unlike in RemoveTexts, an interface id of 0 is refused. The interface keeps its registry even
// when its last text goes, so DoUpdateTexts can still add to it.
bool CTextManager::RemoveText(std::uint32_t interfaceId, std::uint32_t textId) {
  if (interfaceId == 0) return false;
  CVekDebugLog::GetInstance()->Write("[IF3D] Remove Text for IM %u Text %u", interfaceId, textId);
  CTMap<CText>* registry = nullptr;
  if (!m_texts.Get(interfaceId, registry)) return false;
  boost::shared_ptr<CText> text;
  if (registry->GetShared(textId, text)) text->DoReleaseResources();
  return registry->Remove(textId);
}

// The pointer is borrowed from the registry and must not be kept across a removal or rebuild of
// the interface's texts.
CText* CTextManager::GetText(std::uint32_t interfaceId, std::uint32_t textId) {
  CTMap<CText>* registry = nullptr;
  if (!m_texts.Get(interfaceId, registry)) return nullptr;
  CText* text = nullptr;
  return registry->Get(textId, text) ? text : nullptr;
}

bool CTextManager::SetTextShow(std::uint32_t interfaceId, std::uint32_t textId, int show) {
  CText* text = GetText(interfaceId, textId);
  if (text == nullptr) return false;
  text->SetShow(show);
  return true;
}

void CTextManager::ApplyVisualChange(std::uint32_t interfaceId, std::uint32_t textId, const CEffectStack* effects) {
  if (effects == nullptr) return;
  CText* text = GetText(interfaceId, textId);
  if (text == nullptr) return;
  for (const IFD::CEffect* effect : *effects)
    if (effect != nullptr) text->ApplyEffect(*effect);
}

void CTextManager::DoTextChange(std::uint32_t interfaceId, const IFD::CTextChange* change,
                                std::uint32_t defaultTextId, const CEffectStack* effects) {
  if (change == nullptr || !m_texts.Exists(interfaceId)) return;
  // A change with id 7 and a default of 3 goes to text 7; with id 0 it goes to text 3.
  const std::uint32_t target = change->Id != 0 ? change->Id : defaultTextId;
  if (target == 0) return;
  CText* text = GetText(interfaceId, target);
  if (text == nullptr) return;
  // The change goes first, so the effects act on the text as changed.
  text->ApplyTextChange(*change);
  ApplyVisualChange(interfaceId, target, effects);
}

void CTextManager::CopyTextLook(C3DInterfaceFace* target, std::uint32_t interfaceId, std::uint32_t textId,
                                FaceState state) {
  if (target == nullptr || textId == 0) return;
  CText* text = GetText(interfaceId, textId);
  if (text == nullptr) return;
  // Locking holds the font for the length of the copy. When it is already gone, the target keeps
  // the look it had for this state.
  const boost::shared_ptr<C2DFont> font = text->GetFont().lock();
  if (!font || text->GetTextFace() == nullptr) return;
  // The colour comes from Normal even for a MouseOver or Pressed target, since a text carries its
  // visible colour in that state alone.
  target->SetStateFont(font, font->GetFormat(),
                       text->GetTextFace()->m_textColors.states[static_cast<int>(FaceState::Normal)], state);
}

void CTextManager::CopyTextLooks(C3DInterfaceFace* target, std::uint32_t interfaceId, std::uint32_t normalId,
                                 std::uint32_t mouseOverId, std::uint32_t pressedId) {
  // Each id stands on its own: one that is 0 or unknown leaves that state of the target unchanged.
  CopyTextLook(target, interfaceId, normalId, FaceState::Normal);
  CopyTextLook(target, interfaceId, mouseOverId, FaceState::MouseOver);
  CopyTextLook(target, interfaceId, pressedId, FaceState::Pressed);
}

}  // namespace IF3D
