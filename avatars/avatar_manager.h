// C3DAvatarManager: owns the avatar definition registry and makes every avatar of the program.
// A creation reads the appearance text, dresses the avatar within the user's limits, loads the
// base model and the skin texture from the avatar resources, builds the base mesh and the
// composite skin, and hands the avatar out. The manager keeps no list of the avatars it made; its
// base model is replaced on every creation and each base mesh keeps what it needs of it.
//
// Main thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "avatars/avatar.h"
#include "avatars/avatar_definitions.h"
#include "core/singleton.h"
#include "net/resource_types.h"
#include "platform/text/cstring.h"

class CVekResource;
class ResMan;
namespace IFD {
class CInterfaceMgr;
}
namespace RAW3D {
class CModel3D;
}

class C3DAvatarManager : public CTVekSingleton<C3DAvatarManager> {
public:
  C3DAvatarManager();
  ~C3DAvatarManager() override;
  C3DAvatarManager(const C3DAvatarManager&) = delete;
  C3DAvatarManager& operator=(const C3DAvatarManager&) = delete;

  // Always hands out an avatar, in whatever state its creation reached.
  boost::shared_ptr<C3DAvatar> GetOrCreateAvatar(ResMan* resMan, int userId, int avatarId, int baseMeshId,
                                                 const CString& appearanceText, const AVD::CLimitManager& limits,
                                                 IFD::CInterfaceMgr* interfaceMgr, std::uint32_t layerKey,
                                                 bool keepPartResources, bool updateInterface, bool animatedItems,
                                                 bool applyAppearance);
  bool CreateAvatar(boost::shared_ptr<C3DAvatar>& out, ResMan* resMan, int userId, int avatarId, int baseMeshId,
                    const CString& appearanceText, const AVD::CLimitManager& limits, bool animatedItems);
  bool LoadBaseModel(const boost::shared_ptr<C3DAvatar>& avatar);
  void LoadModelAndSkin(int avatarId, int modelResourceId, boost::shared_ptr<C3DMaterial>& skin);
  bool CreateMesh(const boost::shared_ptr<C3DAvatar>& avatar, std::uint32_t layerKey);
  // The resource of that type and id: already held, or taken from the local cache; null else.
  CVekResource* GetResource(ResourceType type, LONG id);

  const boost::shared_ptr<AVD::CAvatarMgr>& GetRegistry() const { return m_registry; }
  const boost::shared_ptr<RAW3D::CModel3D>& GetBaseModel() const { return m_baseModel; }
  std::uint32_t GetDefaultLayerKey() const { return m_defaultLayerKey; }
  ResMan* GetResMan() const { return m_resMan; }
  void SetResMan(ResMan* resMan) { m_resMan = resMan; }
  // The diagnostic of the last refused skin; empty when none was refused.
  const CString& GetLastDiagnostic() const { return m_lastDiagnostic; }

private:
  boost::shared_ptr<AVD::CAvatarMgr> m_registry;
  std::uint32_t m_defaultLayerKey = C3DAvatar::kDefaultLayerKey;
  boost::shared_ptr<RAW3D::CModel3D> m_baseModel;
  ResMan* m_resMan = nullptr;  // not owned
  CString m_lastDiagnostic;
};

// The types of the avatar resource set by kind.
ResourceType GetAvatarMeshType();
ResourceType GetAvatarTextureType();
