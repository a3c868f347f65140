// The avatar suites' scene: a world on the recording device, a manual clock, the dressing
// fixture's definitions in the avatar manager's registry and its model and image files as avatar
// resources. Everything is torn down with the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "avatars/av_xml_parser.h"
#include "avatars/avatar.h"
#include "avatars/avatar_data_manager.h"
#include "avatars/avatar_hooks.h"
#include "avatars/avatar_manager.h"
#include "city/world.h"
#include "engine/material.h"
#include "engine/raw3d_model.h"
#include "engine/skinned_mesh.h"
#include "net/res_man.h"
#include "net/vek_resource.h"
#include "platform/time/time.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/if3d/cache_res_man.h"
#include "tests/support/test_support.h"

namespace avatartest {

inline std::string Fixture(const std::string& name) { return vektest::FixturePath("avatars/" + name).string(); }

inline boost::shared_ptr<RAW3D::CModel3D> LoadModel(const std::string& name) {
  const std::string bytes = vektest::ReadFile(Fixture(name));
  auto model = boost::make_shared<RAW3D::CModel3D>();
  EXPECT_TRUE(model->Load(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) << name;
  return model;
}

// Pixel (x, y) of level 0 of a 32-bit texture as B, G, R, A.
struct Pixel {
  int b = 0, g = 0, r = 0, a = 0;
  bool operator==(const Pixel& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(r " << p.r << ", g " << p.g << ", b " << p.b << ", a " << p.a << ")";
}

inline Pixel ReadPixel(const boost::shared_ptr<C3DMaterial>& material, UINT x, UINT y) {
  Pixel p;
  if (!material || material->GetTexture() == nullptr) return p;
  IDirect3DTexture8* texture = material->GetTexture();
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return p;
  const BYTE* at = static_cast<const BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch + x * 4u;
  p = {at[0], at[1], at[2], at[3]};
  texture->UnlockRect(0);
  return p;
}

inline std::wstring WidePath(const std::string& file) {
  const std::string path = Fixture(file);
  return std::wstring(path.begin(), path.end());
}

inline void AddResource(ResourceType type, LONG id, const std::string& file) {
  CVekResourceMgr* manager = CAvatarDataManager::GetInstance()->GetManager(type);
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(manager->AddFromFile(WidePath(file), id, true), nullptr) << file;
}

// The dressing fixture's definitions in the avatar manager's registry and its files as resources.
inline void LoadDefinitions(const std::string& xml = "avatar_dressing.xml") {
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  registry->Clear();
  ASSERT_TRUE(CAVXMLParser::GetInstance()->Parse(vektest::ReadFile(Fixture(xml)), registry, nullptr, nullptr, nullptr));
  AddResource(GetAvatarMeshType(), 100, "avatar_body.x");
  for (LONG id : {301, 302, 303}) AddResource(GetAvatarMeshType(), id, "avatar_hat.x");
  AddResource(GetAvatarTextureType(), 200, "skin.png");
  AddResource(GetAvatarTextureType(), 201, "skin_100x64.png");
  AddResource(GetAvatarTextureType(), 401, "part_layer1.png");
  AddResource(GetAvatarTextureType(), 402, "part_layer2.png");
}

using vektest::CacheResMan;

class AvatarScene : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    world = C3DWorld::GetInstance();
    world->SetDevice(device);
  }

  void TearDown() override {
    for (const auto& avatar : made) {
      if (avatar) avatar->DoReset();
    }
    made.clear();
    avatars::SetGroupHost(nullptr);
    avatars::SetInterfaceHost(nullptr);
    C3DAvatarManager::DestroyInstance();
    CAvatarDataManager::DestroyInstance();
    C3DWorld::DestroyInstance();
    d3d8test::DeviceTest::TearDown();
  }

  void LoadDefinitions(const std::string& xml = "avatar_dressing.xml") { avatartest::LoadDefinitions(xml); }

  // An avatar of the fixture made as the preview makes it, keeping its part resources.
  boost::shared_ptr<C3DAvatar> Create(const CString& text, int avatarId = 0, int baseMeshId = 0, bool keep = true) {
    AVD::CLimitManager unlimited;
    unlimited.SetUnlimited(true);
    return Keep(C3DAvatarManager::GetInstance()->GetOrCreateAvatar(nullptr, 0, avatarId, baseMeshId, text, unlimited,
                                                                   nullptr, 0, keep, false, true, true));
  }

  // Reset before the world goes, so that nothing is left in its tables.
  boost::shared_ptr<C3DAvatar> Keep(const boost::shared_ptr<C3DAvatar>& avatar) {
    made.push_back(avatar);
    return avatar;
  }

  std::vector<boost::shared_ptr<C3DAvatar>> made;
  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
  C3DWorld* world = nullptr;
};

}  // namespace avatartest
