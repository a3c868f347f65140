// CAvatarDataManager: the receiver of the avatar resources (definition XML, meshes, animations,
// textures of resource type set 7) and the builder of the variable part of the avatar create
// interface: for each item of the chosen base mesh a row with the item's label, a style selector
// (left and right arrows and an "n of m" counter) and one clickable swatch per palette colour.
// The interface definition, its template images and the trigger areas that mark where rows go
// come from the server; the builder clones and places templates and attaches the links that the
// in-scene interface reports back on a click.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "avatars/avatar_definitions.h"
#include "core/singleton.h"
#include "net/rmi.h"
#include "platform/text/cstring.h"

class ResMan;
namespace IFD {
class CInterfaceMgr;
class CLink;
class CTriggerArea;
}  // namespace IFD

inline constexpr ResourceTypeSet kAvatarResourceTypeSet = 7;

// The avatar resources' receiver; it keeps every resource it is given.
class CAVRMI : public CRMI {
public:
  CAVRMI() = default;
  ~CAVRMI() override = default;
};

class CAvatarDataManager : public CAVRMI, public CTVekSingleton<CAvatarDataManager> {
public:
  // The slots an interface offers for item rows.
  static constexpr int kSlotCount = 5;

  CAvatarDataManager();
  ~CAvatarDataManager() override;

  // The first resource of the set's XML type decoded from UTF-8, with CR LF line ends; false
  // when there is none or it is not valid UTF-8.
  bool GetAvatarXmlText(CString& out) const;
  // Zeroes the own fields, then drops the managers (and makes them again with `reload`).
  virtual void Reset(bool reload);
  // Takes the records of the set's XML type that the resource manager's cache holds (folder 0,
  // language 0), as a received definition is taken; the number taken. The group players display
  // calls it for a request armed by clearing this manager's resources.
  int AddCachedXmlResources(ResMan* resMan);
  int GetAvatarId() const { return m_avatarId; }
  int GetBaseMeshId() const { return m_baseMeshId; }

  void BuildCreateInterface(IFD::CInterfaceMgr* definition, const boost::shared_ptr<AVD::CAvatarMgr>& registry,
                            int avatarId, int baseMeshId);
  // Only the colour swatches of one item, for the palette of `textureId`.
  void RebuildItemColors(IFD::CInterfaceMgr* definition, const boost::shared_ptr<AVD::CAvatarMgr>& registry,
                         int avatarId, int baseMeshId, int itemSortOrder, int textureId);

private:
  struct AvatarItemSlots {
    boost::shared_ptr<IFD::CLink> resourcesLink;
    std::vector<IFD::CTriggerArea*> slots;
    int count = 0;
  };

  void BuildItemSlots(IFD::CInterfaceMgr& definition, const AVD::CAvatar& avatar, int baseMeshId,
                      const AvatarItemSlots& table);
  bool BuildItemRow(IFD::CInterfaceMgr& definition, const IFD::CTriggerArea& area, const AVD::CAVItem& item,
                    const IFD::CLink& resources);
  void BuildStyleSelector(IFD::CInterfaceMgr& definition, int x, int y, const AVD::CAVItem& item,
                          const IFD::CLink& resources);
  void BuildColorSwatches(IFD::CInterfaceMgr& definition, int x0, int y0, int height, const AVD::CAVItem& item,
                          const IFD::CLink& resources);

  int m_avatarId = 0;
  int m_baseMeshId = 0;
  bool m_coloursOnly = false;
  int m_itemSortOrder = 0;
  int m_textureId = 0;
  // The registry of the build in progress.
  boost::shared_ptr<AVD::CAvatarMgr> m_registry;
};

// The avatar definitions of the data manager's definition text read into the avatar manager's
// registry, which is cleared first; false, with the registry untouched, when there is no text,
// it is empty or not valid UTF-8, else the parser's result. The communication layer calls it when
// the avatar data has arrived.
bool DoLoadAvatarDefinitions();
// A city's avatar resource arriving: kept by the avatar data. The definitions' XML replaces the
// one held and is read into the definitions at once; one that is empty or not valid UTF-8 is
// refused and leaves the held text and the definitions alone. False when nothing was kept or
// the definitions could not be read.
bool DoTakeAvatarResource(std::unique_ptr<ResourceCPS> resource);
