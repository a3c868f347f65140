// The avatar create interface as the live-interface manager keeps it: the implementation of the
// interface hooks the dressing code calls.
#include <boost/shared_ptr.hpp>

#include "avatars/avatar_hooks.h"
#include "if3d/manager.h"
#include "if3d/text.h"
#include "if3d/trigger.h"
#include "if3d/trigger_manager.h"
#include "ifd/items.h"

namespace {

IF3D::CManager* LiveInterfaces() { return IF3D::CManager::GetInstance(); }

// One name serves twice: it finds the trigger that carries the link, then the link on that
// trigger. With no such trigger the returned pointer is empty.
boost::shared_ptr<IFD::CLink> FindLiveTriggerLink(int type, const CString& linkName) {
  boost::shared_ptr<IFD::CLink> link;
  IF3D::CTrigger* trigger = LiveInterfaces()->FindTriggerByType(type, linkName.GetString());
  if (trigger != nullptr) (void)trigger->FindLink(linkName.GetString(), link);
  return link;
}

bool SetLiveText(int type, std::uint32_t textId, const CString& text) {
  IF3D::CText* live = LiveInterfaces()->GetTextByType(type, textId);
  if (live == nullptr) return false;
  live->SetText(text);
  return true;
}

bool GetLiveTriggerAreas(std::uint32_t interfaceId, std::vector<AvatarLiveArea>& out) {
  // Emptied before any test, so a false result also leaves no old rows behind.
  out.clear();
  CTMap<IF3D::CTriggerArea>* areas = nullptr;
  // Id 0 is what GetInterfaceIdByType gives when no interface of the type is kept, so it is turned
  // away before the lookup.
  if (interfaceId == 0 || !IF3D::CTriggerManager::GetInstance()->GetAreas().Get(interfaceId, areas) || areas == nullptr)
    return false;
  // Copied out first: the caller removes areas while it walks them.
  IF3D::CTriggerArea* area = nullptr;
  for (bool more = areas->SnapshotFirst(area); more; more = areas->SnapshotNext(area)) {
    if (area == nullptr) continue;
    AvatarLiveArea row;
    // The definition id, not a pointer, so a row stays usable after its area is gone.
    row.areaId = area->GetDefinitionId();
    IF3D::CTrigger* trigger = nullptr;
    CTMap<IF3D::CTrigger>& triggers = area->GetTriggers();
    // The links of all triggers go into one list, so a row no longer tells which trigger carried a
    // link. An area without links still gets a row.
    for (bool next = triggers.SnapshotFirst(trigger); next; next = triggers.SnapshotNext(trigger))
      if (trigger != nullptr)
        for (const auto& link : trigger->GetDefinition().Links) row.links.push_back(link);
    out.push_back(std::move(row));
  }
  return true;
}

// Holds no state: each call asks the managers again, so a reopened interface is found without
// setting the host anew.
class LiveInterfaceHost final : public avatars::InterfaceHost {
public:
  std::uint32_t GetInterfaceIdByType(int type) override { return LiveInterfaces()->GetInterfaceIdByType(type); }
  boost::shared_ptr<IFD::CLink> FindTriggerLink(int type, const CString& linkName) override {
    return FindLiveTriggerLink(type, linkName);
  }
  bool SetText(int type, std::uint32_t textId, const CString& text) override { return SetLiveText(type, textId, text); }
  bool GetTriggerAreas(std::uint32_t interfaceId, std::vector<AvatarLiveArea>& out) override {
    return GetLiveTriggerAreas(interfaceId, out);
  }
  bool RemoveImage(int type, std::uint32_t imageId) override { return LiveInterfaces()->RemoveImage(type, imageId); }
  bool RemoveTriggerArea(int type, std::uint32_t areaId) override {
    return LiveInterfaces()->RemoveTriggerArea(type, areaId);
  }
  void DoUpdateByType(int type) override { LiveInterfaces()->DoUpdateByType(type); }
};

// Lives until the program ends, as SetInterfaceHost stores only its address.
LiveInterfaceHost g_liveInterfaceHost;

}  // namespace

void RegisterAvatarInterfaceHooks() { avatars::SetInterfaceHost(&g_liveInterfaceHost); }
