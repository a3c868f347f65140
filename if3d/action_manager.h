// IF3D::CActionManager: the actions of every live interface: one template per action
// definition, and every running copy, per interface. It is the one way to start an action.
//
// Starts run their entry point at once, so actions that start one another recurse. Beyond a
// nesting depth of 32 updates a start still makes, registers and lists its copy, but the entry
// point runs at the copy's first per-frame update; and an interface runs at most 1,024 copies at
// a time, a start beyond that making nothing. User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "core/tmap.h"
#include "if3d/action.h"

namespace IFD {
class CInterfaceMgr;
}  // namespace IFD

namespace IF3D {

class CActionManager : public CTVekSingleton<CActionManager> {
public:
  static constexpr int kMaxStartDepth = 32;
  static constexpr std::uint32_t kMaxRunningPerInterface = 1024;

  CActionManager() = default;
  ~CActionManager() override;
  CActionManager(const CActionManager&) = delete;
  CActionManager& operator=(const CActionManager&) = delete;

  // Replaces the interface's templates (and ends its running copies).
  void CreateActions(IFD::CInterfaceMgr* definition);
  // Only the templates of ids not held yet.
  void UpdateActions(IFD::CInterfaceMgr* definition);
  // 0: every interface.
  void RemoveActions(std::uint32_t interfaceId);
  // The template and every running copy made from it.
  bool RemoveAction(std::uint32_t interfaceId, std::uint32_t actionId);

  // With `action` empty, a new running copy of the template is made, listed, given the creator
  // as listener and registered first; then the entry point of `mode` (0 Start, 1 StartOnly,
  // 2 Stop, others none) runs on `action`.
  void StartAction(float* elapsed, std::uint32_t interfaceId, std::uint32_t actionId, std::uint32_t mode,
                   std::uint32_t notifyKind, std::uint32_t actionImage, std::uint32_t actionText,
                   boost::shared_ptr<CAction>& action, const boost::shared_ptr<CActionCreator>& creator);
  void RunActionObject(float* elapsed, std::uint32_t mode, std::uint32_t notifyKind, boost::shared_ptr<CAction>& action,
                       const boost::shared_ptr<CActionCreator>& creator);
  void RegisterActive(std::uint32_t interfaceId, const boost::shared_ptr<CAction>& action);
  // 0: every interface; an empty action: every running copy of the interface (deleted).
  void RemoveActive(std::uint32_t interfaceId, const boost::shared_ptr<CAction>& action);
  bool RemoveActiveById(std::uint32_t interfaceId, std::uint32_t registrationId);

  CAction* GetTemplate(std::uint32_t interfaceId, std::uint32_t actionId);
  CAction* GetActive(std::uint32_t interfaceId, std::uint32_t registrationId);
  std::uint32_t GetActiveCount(std::uint32_t interfaceId);
  bool HasTemplates(std::uint32_t interfaceId) { return m_templates.Exists(interfaceId); }
  std::uint32_t GetInterfaceCount() const { return m_templates.GetCount() + m_active.GetCount(); }

private:
  void MakeTemplates(IFD::CInterfaceMgr* definition, CTMap<CAction>& templates);

  CTMap<CTMap<CAction>> m_templates;
  CTMap<CTMap<CAction>> m_active;
};

}  // namespace IF3D
