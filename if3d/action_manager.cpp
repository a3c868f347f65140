/*
 * Keeps two maps per interface: templates, built from an interface definition, and running copies,
 * made from the templates. StartAction copies a template, links the copy to its creator, registers
 * it and then runs an entry point, at once or deferred. The removal methods work on a snapshot of
 * a map, because taking an action out of its lists can change that same map. They pair DoDelete
 * with Forget, so that an action still held elsewhere no longer points to a definition that may go
 * away.
 */
#include "if3d/action_manager.h"

#include <vector>

#include <boost/make_shared.hpp>

#include "core/debug_log.h"
#include "ifd/interface_mgr.h"

namespace IF3D {

namespace {

template <class... Args>
void ManagerTrace(const char* format, const Args&... args) {
  CVekDebugLog::GetInstance()->Write(format, args...);
}

// Takes shared pointers to the map's entries before the caller acts on them. Callers run DoDelete
// on the result, which may drop entries from the map, so walking the map itself would be upset;
// the pointers also keep the actions alive until the caller is done.
std::vector<boost::shared_ptr<CAction>> Entries(CTMap<CAction>& map) {
  std::vector<boost::shared_ptr<CAction>> all;
  boost::shared_ptr<CAction> action;
  for (bool more = map.GetFirstShared(action); more; more = map.GetNextShared(action)) all.push_back(action);
  return all;
}

}  // namespace

CActionManager::~CActionManager() { RemoveActions(0); }

// Serves both a first build and a later update: an id that already has a template is skipped and
// keeps its old definition pointer. The template borrows the action from the definition without
// owning it, which is why removal has to call Forget.
void CActionManager::MakeTemplates(IFD::CInterfaceMgr* definition, CTMap<CAction>& templates) {
  for (const auto& [id, action] : definition->Actions) {
    if (id == 0 || !action || templates.Exists(id)) continue;
    boost::shared_ptr<CAction> made;
    if (templates.CreateSharedWithId(id, made)) made->Init(definition->GetId(), action.get());
  }
}

void CActionManager::CreateActions(IFD::CInterfaceMgr* definition) {
  if (definition == nullptr) return;
  // Must come before CreateWithId: old templates and running copies point into the previous
  // definition and have to be gone before new ones take the same interface id.
  RemoveActions(definition->GetId());
  CTMap<CAction>* templates = m_templates.CreateWithId(definition->GetId());
  ManagerTrace("[IF3D] Create Actions");
  if (templates != nullptr) MakeTemplates(definition, *templates);
}

void CActionManager::UpdateActions(IFD::CInterfaceMgr* definition) {
  if (definition == nullptr) return;
  CTMap<CAction>* templates = nullptr;
  if (m_templates.Get(definition->GetId(), templates)) MakeTemplates(definition, *templates);
}

// Interface id 0 means everything, so the destructor uses it too. For one interface the templates
// go first and the running copies after them.
void CActionManager::RemoveActions(std::uint32_t interfaceId) {
  if (interfaceId == 0) {
    ManagerTrace("[IF3D] Remove All Actions");
    m_templates.Clear();
    RemoveActive(0, boost::shared_ptr<CAction>());
    return;
  }
  ManagerTrace("[IF3D] Remove Actions for IM %u", interfaceId);
  CTMap<CAction>* templates = nullptr;
  if (!m_templates.Get(interfaceId, templates)) return;
  for (const auto& action : Entries(*templates)) {
    action->DoDelete();
    action->Forget();
  }
  templates->Clear();
  m_templates.Remove(interfaceId);
  RemoveActive(interfaceId, boost::shared_ptr<CAction>());
}

bool CActionManager::RemoveAction(std::uint32_t interfaceId, std::uint32_t actionId) {
  if (interfaceId == 0) return false;
  ManagerTrace("[IF3D] Remove Actions for IM %u ActionID %u", interfaceId, actionId);
  CTMap<CAction>* templates = nullptr;
  if (!m_templates.Get(interfaceId, templates)) return false;
  boost::shared_ptr<CAction> removed;
  if (!templates->GetShared(actionId, removed)) return false;
  // Read before Forget clears it: this pointer is what the running copies are matched against
  // below.
  const IFD::CAction* definition = removed->GetDefinition();
  removed->DoDelete();
  removed->Forget();
  templates->Remove(actionId);
  // The running copies of this action go with it; copies of other actions stay, whatever their
  // registration number.
  CTMap<CAction>* active = nullptr;
  if (definition != nullptr && m_active.Get(interfaceId, active)) {
    for (const auto& copy : Entries(*active)) {
      // Registration numbers are given per running copy and say nothing about the action id, so
      // the shared definition pointer decides.
      if (copy->GetDefinition() != definition) continue;
      copy->DoDelete();
      copy->Forget();
    }
  }
  return true;
}

void CActionManager::StartAction(float* elapsed, std::uint32_t interfaceId, std::uint32_t actionId,
                                 std::uint32_t mode, std::uint32_t notifyKind, std::uint32_t actionImage,
                                 std::uint32_t actionText, boost::shared_ptr<CAction>& action,
                                 const boost::shared_ptr<CActionCreator>& creator) {
  // An action passed in is reused and skips the template lookup, the limit and the registration.
  // If no copy can be made, `action` stays empty, which is how the caller can tell.
  if (!action) {
    CTMap<CAction>* templates = nullptr;
    CAction* model = nullptr;
    if (!m_templates.Get(interfaceId, templates) || !templates->Get(actionId, model)) return;
    // With 1,023 copies running one more is made; with 1,024 the start is refused.
    if (GetActiveCount(interfaceId) >= kMaxRunningPerInterface) {
      ManagerTrace("[IF3D] Warning, too many running actions for IM %u ActionID %u", interfaceId, actionId);
      return;
    }
    action = boost::make_shared<CAction>(*model);
    action->AddToRenderList();
    if (creator) {
      action->SetListener(creator, notifyKind);
      creator->m_dependants.push_back(action);
    }
    // Listener, dependants and registration are set before the entry point runs, since a short
    // action can finish inside it and must then find the lists it has to leave.
    RegisterActive(interfaceId, action);
  }
  // Other modes leave the copy made and registered, with no entry point run.
  if (mode > 2) return;
  // At depth 31 the entry point still runs here; at depth 32 it is put off, which bounds the
  // recursion.
  if (CAction::GetUpdateDepth() >= kMaxStartDepth) {
    // Starts nested this deeply come from actions that start one another: go on next frame.
    action->DeferEntry(mode, actionImage, actionText);
    return;
  }
  // `action` is the caller's own reference and may be reset while the entry point runs; this
  // pointer keeps the object alive until it returns.
  const boost::shared_ptr<CAction> running = action;
  switch (mode) {
    case 0:
      running->Start(elapsed, actionImage, actionText);
      break;
    case 1:
      running->StartOnly(elapsed, actionImage, actionText);
      break;
    default:
      running->Stop(elapsed, true, actionImage, actionText);
      break;
  }
}

void CActionManager::RunActionObject(float* elapsed, std::uint32_t mode, std::uint32_t notifyKind,
                                     boost::shared_ptr<CAction>& action,
                                     const boost::shared_ptr<CActionCreator>& creator) {
  // The zero ids matter only for an empty action, and then nothing starts, as no template is made
  // for action id 0.
  StartAction(elapsed, 0, 0, mode, notifyKind, 0, 0, action, creator);
}

void CActionManager::RegisterActive(std::uint32_t interfaceId, const boost::shared_ptr<CAction>& action) {
  if (!action) return;
  CTMap<CAction>* active = nullptr;
  if (!m_active.Get(interfaceId, active)) active = m_active.CreateWithId(interfaceId);
  if (active == nullptr) return;
  // The number lets the copy be found again in its interface's map; 0 stands for not registered.
  action->m_registrationId = active->AddShared(action);
}

void CActionManager::RemoveActive(std::uint32_t interfaceId, const boost::shared_ptr<CAction>& action) {
  if (interfaceId == 0) {
    ManagerTrace("[IF3D] Remove ALL Active Actions");
    // Each copy is told before it goes; DoDelete finds its own entry already dropped.
    std::vector<boost::shared_ptr<CAction>> all;
    CTMap<CAction>* active = nullptr;
    for (bool more = m_active.GetFirst(active); more; more = m_active.GetNext(active))
      for (const auto& copy : Entries(*active)) all.push_back(copy);
    m_active.Clear();
    for (const auto& copy : all) {
      copy->m_registrationId = 0;
      copy->DoDelete();
      copy->Forget();
    }
    return;
  }
  CTMap<CAction>* active = nullptr;
  if (!m_active.Get(interfaceId, active)) return;
  if (!action) {
    ManagerTrace("[IF3D] Remove Active Actions for IM %u", interfaceId);
    for (const auto& copy : Entries(*active)) {
      copy->DoDelete();
      copy->Forget();
    }
    active->Clear();
    return;
  }
  // For a single action only the map entry is dropped; DoDelete and Forget are not called here,
  // unlike in the two wider forms above.
  if (action->m_registrationId != 0) {
    ManagerTrace("[IF3D] Remove Active Action %u from IM %u", action->m_registrationId, interfaceId);
    active->Remove(action->m_registrationId);
  }
}

bool CActionManager::RemoveActiveById(std::uint32_t interfaceId, std::uint32_t registrationId) {
  CTMap<CAction>* active = nullptr;
  if (interfaceId == 0 || !m_active.Get(interfaceId, active)) return false;
  ManagerTrace("[IF3D] Remove Active Actions for IM %u ActionID %u", interfaceId, registrationId);
  // Holds the copy through DoDelete, which may already take it out of the map.
  boost::shared_ptr<CAction> copy;
  if (!active->GetShared(registrationId, copy)) return false;
  copy->DoDelete();
  copy->Forget();
  active->Remove(registrationId);
  return true;
}

// The pointer is borrowed from the map and is good only while the template stays there.
CAction* CActionManager::GetTemplate(std::uint32_t interfaceId, std::uint32_t actionId) {
  CTMap<CAction>* templates = nullptr;
  CAction* found = nullptr;
  return m_templates.Get(interfaceId, templates) && templates->Get(actionId, found) ? found : nullptr;
}

CAction* CActionManager::GetActive(std::uint32_t interfaceId, std::uint32_t registrationId) {
  CTMap<CAction>* active = nullptr;
  CAction* found = nullptr;
  return m_active.Get(interfaceId, active) && active->Get(registrationId, found) ? found : nullptr;
}

// An interface that has had no running copy has no map yet and counts as 0.
std::uint32_t CActionManager::GetActiveCount(std::uint32_t interfaceId) {
  CTMap<CAction>* active = nullptr;
  return m_active.Get(interfaceId, active) ? active->GetCount() : 0;
}

}  // namespace IF3D
