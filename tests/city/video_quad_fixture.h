// The video quad manager on a fake controller: a quad of 8 x 5.12 world units showing a page of
// 800 x 512 pixels (0.01 units a pixel) facing +z, its still pictures in material manager 0 of
// the world on the recording device.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "city/city.h"
#include "city/media_players.h"
#include "city/quad_area_db.h"
#include "city/video_codecs.h"
#include "city/video_play_thread.h"
#include "city/video_quad_manager.h"
#include "city/world.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "platform/registry/registry.h"
#include "tests/city/video_test_media.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace videotest {

inline constexpr std::uint32_t kCityKey = 7;
inline constexpr std::uint32_t kQuadId = 31;

// Being global, this outlives a test, so SetUp empties it before each one.
inline std::vector<CString> g_lookups;
// A free function, so a test can add it as a listener by address and TearDown can remove it by the
// same address. A null event or one without the LookupUrl parameter records nothing.
inline void RecordLookup(Vekra::CHLEvent* event) {
  CString lookup;
  if (event && event->GetParamString(L"LookupUrl", &lookup)) g_lookups.push_back(lookup);
}

// SetUp builds the world, one quad and one video entry, then starts the manager. Tests drive the
// manager and read results back from the render queue and the entry list.
class VideoQuadTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    d3d8test::DeviceTest::SetUp();
    CVideoGraphPlayer::EnableVideo();
    world = C3DWorld::GetInstance();
    world->SetDevice(device);
    SetMaterialManagerMap(&world->GetMaterialManagers());
    world->GetMaterialManagers().AddManager(0);
    world->GetMaterialManagers().AddManager(kScreenMaterialManagerId);
    AddTexture(16, 64, 64);
    AddTexture(38, 400, 300);
    AddTexture(39, 200, 100);
    for (std::uint32_t id = 40; id <= 43; ++id) AddTexture(id, 32, 24);
    for (std::uint32_t id = 44; id <= 46; ++id) AddTexture(id, 64, 64);

    quad.quadId = kQuadId;
    quad.bottomLeft = CVector3(0, 0, 0);
    quad.bottomRight = CVector3(8, 0, 0);
    quad.topLeft = CVector3(0, 5.12f, 0);
    quad.topRight = CVector3(8, 5.12f, 0);
    quad.normal = CVector3(0, 0, 1);
    quad.width = 8;
    quad.height = 5.12f;
    // Passed by reference: the id it holds after the call ties the quad to its entries and finds
    // the list kept in areas.
    std::uint32_t managerId = 0;
    boost::shared_ptr<CQuadArea> made;
    // The rectangle is 80 x 50 pixels, which at 0.01 units a pixel is 0.8 x 0.5 on the quad.
    ASSERT_TRUE(AddQuadAreaToManager(managerId, L"", L"", L"rect", L"100,200,180,250", L"Video", 1, 0, made));
    video = made;
    quad.quadAreaId = static_cast<int>(managerId);
    areas = nullptr;
    ASSERT_TRUE(CQuadAreaMgrDB::GetInstance()->GetManagers().Get(managerId, areas));

    CVideoQuadHooks hooks;
    hooks.findQuad = [this](std::uint32_t id) -> const CCityQuad* { return id == kQuadId ? &quad : nullptr; };
    hooks.pageSize = [](const CCityQuad&, std::uint32_t* w, std::uint32_t* h) {
      *w = 800;
      *h = 512;
      return true;
    };
    // Read at each call, so a test can assign focus after SetUp and the next frame sees it.
    hooks.focus = [this] { return focus; };
    SetVideoQuadHooks(hooks);
    manager = CVideoQuadManager::GetInstance();
    manager->Init(kCityKey);
    g_lookups.clear();
  }

  void TearDown() override {
    // The manager goes first, while the entries and the world it draws into still exist. The hooks
    // are replaced later because they capture this fixture.
    CVideoQuadManager::DestroyInstance();
    video.reset();
    CQuadAreaMgrDB::DestroyInstance();
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&RecordLookup);
    SetVideoQuadHooks({});
    C3DWorld::DestroyInstance();
    d3d8test::DeviceTest::TearDown();
  }

  // Manager 0 must already exist. A failed assertion here leaves only this helper, and the calling
  // test runs on.
  void AddTexture(std::uint32_t id, UINT width, UINT height) {
    auto texture = boost::make_shared<C3DMaterial>();
    ASSERT_EQ(texture->CreateTexture(device, width, height, D3DFMT_A8R8G8B8, true), S_OK);
    ASSERT_TRUE(world->GetMaterialManagers().GetManager(0)->AddSharedWithId(texture, id));
  }

  // Null means either that no such item is queued under the key or that the item is not a
  // C3DObject.
  boost::shared_ptr<C3DObject> ItemObject(std::uint32_t id, std::uint32_t key = kCityKey) {
    boost::shared_ptr<C3DVisibleEntity> item;
    if (!world->GetRenderQueue().GetSharedItem(id, key, &item)) return nullptr;
    return boost::dynamic_pointer_cast<C3DObject>(item);
  }

  // When the byte size does not match the count, the result still has count default vertices, so a
  // size check alone does not prove that data was copied.
  static std::vector<C3DVertexNDT1> Vertices(const C3DObject& object) {
    const auto& source = object.GetVertexSource();
    std::vector<C3DVertexNDT1> vertices(source.count);
    if (source.bytes.size() == source.count * sizeof(C3DVertexNDT1) && source.count)
      std::memcpy(vertices.data(), source.bytes.data(), source.bytes.size());
    return vertices;
  }

  // The page rectangles of the control entries, by kind.
  std::multimap<std::int32_t, std::vector<std::uint32_t>> Controls() {
    // A multimap because the two fillers share kind 6. Equal keys keep insertion order, so they
    // come out in the order of the walk.
    std::multimap<std::int32_t, std::vector<std::uint32_t>> found;
    boost::shared_ptr<CQuadArea> walk;
    for (bool more = areas->GetAreas().GetFirstShared(walk); more; more = areas->GetAreas().GetNextShared(walk))
      if (walk && walk->IsControl()) found.emplace(walk->GetActionKind(), walk->GetShape()->GetCoordinates());
    return found;
  }

  C3DWorld* world = nullptr;
  CCityQuad quad;
  CQuadAreaMgr* areas = nullptr;
  boost::shared_ptr<CQuadArea> video;
  CVideoFocusState focus;
  CVideoQuadManager* manager = nullptr;
  vektest::TempDir temp{"vek-video-quad-"};
};

}  // namespace videotest
