// IF3D::COnLoadEvent and IF3D::COnLoadEventManager: the actions an interface plays as soon as it
// is built, one per on-load event of its definition in ascending event id, kept so that they can
// be stopped and deleted when the interface is torn down. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "if3d/action.h"

namespace IFD {
class CInterfaceMgr;
}  // namespace IFD

namespace IF3D {

class COnLoadEvent : public CActionCreator, public boost::enable_shared_from_this<COnLoadEvent> {
public:
  ~COnLoadEvent() override;

  boost::shared_ptr<COnLoadEvent> GetSharedEvent() { return shared_from_this(); }
  // The running action leaves every list; the pointer stays.
  void DeleteAction();

  // The running copy the event started; empty when its action has no template.
  boost::shared_ptr<CAction> m_action;
  std::uint32_t m_interfaceId = 0;
};

class COnLoadEventManager : public CTVekSingleton<COnLoadEventManager> {
public:
  COnLoadEventManager() = default;
  ~COnLoadEventManager() override;
  COnLoadEventManager(const COnLoadEventManager&) = delete;
  COnLoadEventManager& operator=(const COnLoadEventManager&) = delete;

  // Starts the action of each on-load event (with the event's image and text as the action's
  // defaults); what needs no time has played when this returns.
  void Run(IFD::CInterfaceMgr* definition);
  // Stops (as far as no time is needed) and deletes the interface's on-load actions.
  void RemoveForInterface(std::uint32_t interfaceId);

  const std::vector<boost::shared_ptr<COnLoadEvent>>& GetEvents() const { return m_events; }

private:
  std::vector<boost::shared_ptr<COnLoadEvent>> m_events;
};

}  // namespace IF3D
