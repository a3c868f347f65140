// The city's resource managers on the recording device: textures made once and refused when not
// a power of two, descriptions sharing one mesh, the ordered layer of transparent objects, the
// texture report, the budget of large page textures, and the interface's type set, reload,
// object search and truncation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "city/city.h"
#include "city/city3d.h"
#include "city/city_rmi.h"
#include "city/page_pool.h"
#include "city/skin_table.h"
#include "city/village.h"
#include "city/world.h"
#include "engine/bounding.h"
#include "engine/entity_object.h"
#include "engine/light.h"
#include "engine/managers.h"
#include "engine/material.h"
#include "engine/vertex_shader.h"
#include "tests/engine/x_mesh_text.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

// A 24-bit bottom-up BMP file of one colour.
std::string CityRmiBmp(int width, int height) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16,
  // while a width of 300 needs 900 and takes just that.
  const int rowBytes = (width * 3 + 3) & ~3;
  const std::uint32_t imageSize = std::uint32_t(rowBytes) * height;
  std::string out;
  // Both writers put the low byte first, as the BMP headers need on any host; u32 sends its low
  // half through u16 before its high half.
  auto u16 = [&](std::uint32_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  out += "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, so it serves both in the total
  // file size and as the offset of the first pixel.
  u32(54 + imageSize), u32(0), u32(54);
  u32(40), u32(width), u32(height), u16(1), u16(24), u32(0), u32(imageSize), u32(2835), u32(2835), u32(0), u32(0);
  out.append(imageSize, '\x40');
  return out;
}

// A tetrahedron with unit legs from the origin, so its bounds run from 0 to 1 on each axis. The
// walk-by and light tests count on that extent when they place objects by posX.
std::string CityRmiMesh() {
  enginetest::XMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.faces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
  return enginetest::XText(mesh);
}

// A room in the village, and the models its reload asks for (counted while this lives).
struct RoomModelRequests {
  // The hook below captures nothing, so it reports through statics. They outlive the object and
  // can still be read after its destructor, but a second instance sets them back to zero.
  static inline int count = 0;
  static inline void* resources = nullptr;
  explicit RoomModelRequests(CVillage& village) {
    CObject3DInfo room;
    room.objectKeyId = 3;
    village.AddRoomObject(room);
    count = 0;
    resources = nullptr;
    // The hook returns an empty model, so what can be counted is the request for a room's model;
    // no room geometry is needed.
    SetRoomModelHooks({[](int, const CString&, void* used, void*) {
      ++count;
      resources = used;
      return boost::shared_ptr<CRoomModel>();
    }});
  }
  // The hooks are one shared set and are not stacked: when two instances are nested, the end of
  // the inner one already leaves no hook installed.
  ~RoomModelRequests() { SetRoomModelHooks({}); }
};

class CityRmiTest : public d3d8test::DeviceTest {
protected:
  // Order matters to the helpers: Textures() dereferences the city texture manager added here, and
  // the interface needs its type set and both description maps before a test loads anything.
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    world = C3DWorld::GetInstance();
    world->SetDevice(device);
    world->GetMaterialManagers().AddManager(kCityTextureMaterialManager);
    rmi.InitTypeSet(true, ResourceTypeSetEnd);
    rmi.SetObjectSource({&objects, &parents});
  }
  // The managers go while the maps they point to and the world still exist, then the descriptions
  // with their scene objects, then the world. The light manager and the skin table are singletons,
  // so whatever stayed in them would reach the next test.
  void TearDown() override {
    rmi.InitTypeSet(false, ResourceTypeSetEnd);
    objects.clear();
    C3DWorld::DestroyInstance();
    C3DLightManager::GetInstance()->ClearLocked();
    CSkinTable::GetInstance()->Clear();
    d3d8test::DeviceTest::TearDown();
  }

  // The types used in these tests are 0 for the city description, 1 for object meshes, 2 for
  // textures and 3 for vertex shaders. Adding only stores the bytes; nothing is built from them
  // until a load or a reload.
  CVekResource* Add(ResourceType type, LONG id, const std::string& bytes) {
    return rmi.GetManager(type)->AddFromMemory(reinterpret_cast<const BYTE*>(bytes.data()),
                                               static_cast<LONG>(bytes.size()), id, L"fixture");
  }
  // The reference stays valid while other descriptions are added, since map insertions move no
  // entries. Callers use it to set further fields; a second call for the same key would leave
  // those fields as they were.
  CObject3DInfo& Describe(int key, int resourceId, bool transparent = false) {
    CObject3DInfo& o = objects[key];
    o.objectKeyId = key;
    o.objectResourceId = resourceId;
    o.transparency = transparent;
    o.scaleX = o.scaleY = o.scaleZ = 1;
    o.opt = 2;
    o.show = 1;
    return o;
  }
  C3DMaterialManager& Textures() { return *world->GetMaterialManagers().GetManager(kCityTextureMaterialManager); }

  C3DWorld* world = nullptr;
  CCityRMI rmi;
  std::map<int, CObject3DInfo> objects;
  std::multimap<int, int> parents;
};

TEST_F(CityRmiTest, TypeSetMakesTheSeventeenManagersInOrder) {
  const std::vector<std::pair<ResourceType, LONG>> expected = {
      {0, 10000}, {1, 10003}, {2, 10002}, {3, 10004}, {4, 0},     {10, 2001}, {11, 2002}, {12, 10001}, {15, 10005},
      {16, 2003}, {17, 2004}, {18, 2005}, {19, 2006}, {20, 2007}, {21, 2008}, {22, 2009}, {23, 2010}};
  // The count is checked before the lookups, because asking for a manager can create a missing
  // one, as the end of this test shows, and that would hide a gap in the set.
  ASSERT_EQ(rmi.GetManagerCount(), expected.size());
  for (const auto& [type, code] : expected) {
    ASSERT_NE(rmi.GetManager(type), nullptr) << type;
    EXPECT_EQ(rmi.GetManager(type)->GetTypeCode(), code) << type;
  }
  // A dynamic_cast yields null for a wrong class as well as for a missing manager, so each line
  // proves that the type number leads to the specialised manager.
  EXPECT_NE(dynamic_cast<C3DCity3DObjectManager*>(rmi.GetManager(1)), nullptr);
  EXPECT_NE(dynamic_cast<C3DCityTextureManager*>(rmi.GetManager(2)), nullptr);
  EXPECT_NE(dynamic_cast<C3DCityVertexShaderManager*>(rmi.GetManager(3)), nullptr);
  EXPECT_NE(dynamic_cast<C3DCity3DLightManager*>(rmi.GetManager(4)), nullptr);
  // These two ids return later as render keys: an opaque description is queued under 41 and a
  // transparent one under 71.
  EXPECT_EQ(rmi.GetObjectManager()->m_queueIdA, 41u);
  EXPECT_EQ(rmi.GetObjectManager()->m_queueIdB, 71u);

  // Passing false takes the managers out again. The count of 1 afterwards shows that a lookup
  // makes just the manager asked for, not the whole set.
  rmi.InitTypeSet(false, ResourceTypeSetEnd);
  EXPECT_EQ(rmi.GetManagerCount(), 0u);
  ASSERT_NE(rmi.GetTextureManager(), nullptr) << "asked for, a missing manager is made";
  EXPECT_EQ(rmi.GetManagerCount(), 1u);
}

TEST_F(CityRmiTest, TextureIsMadeOnceAndRefusedWhenNotAPowerOfTwo) {
  C3DCityTextureManager& textures = *rmi.GetTextureManager();
  CVekResource* square = Add(2, 7, CityRmiBmp(32, 16));
  ASSERT_NE(square, nullptr);
  EXPECT_TRUE(textures.Load(square));
  EXPECT_FALSE(textures.Load(square)) << "the second delivery finds the texture made";
  EXPECT_EQ(Textures().GetEntryCount(), 1u);
  C3DMaterial* made = C3DCityTextureManager::FindTexture(square);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetResourceId(), 7u);

  // One bad side is enough for a refusal: 256 is a power of two, 300 is not. The resource stays in
  // its manager with engineObjectId 0, which is why the same one can be loaded once the switch is
  // on.
  CVekResource* odd = Add(2, 8, CityRmiBmp(300, 256));
  EXPECT_FALSE(textures.Load(odd));
  EXPECT_EQ(odd->engineObjectId, 0);
  EXPECT_EQ(Textures().GetEntryCount(), 1u);
  textures.m_acceptNonPow2 = true;
  EXPECT_TRUE(textures.Load(odd));
  EXPECT_EQ(Textures().GetEntryCount(), 2u);

  CVekResource* broken = Add(2, 9, "not an image");
  EXPECT_FALSE(textures.Load(broken));
  EXPECT_EQ(Textures().GetEntryCount(), 2u) << "a failed load leaves no material behind";

  // Two materials exist at this point. ResetState only turns the switch back off, and removing
  // resource 7 takes its material along, which leaves the one of resource 8.
  textures.ResetState();
  EXPECT_FALSE(textures.m_acceptNonPow2);
  EXPECT_TRUE(textures.RemoveResource(7));
  EXPECT_EQ(Textures().GetEntryCount(), 1u);
}

TEST_F(CityRmiTest, TwoDescriptionsOfOneResourceShareTheMesh) {
  Describe(5, 12);
  Describe(6, 12).boundingCollidable = true;
  objects[6].posX = 3;
  Describe(9, 13);
  CVekResource* mesh = Add(1, 12, CityRmiMesh());
  C3DCity3DObjectManager& manager = *rmi.GetObjectManager();
  ASSERT_TRUE(manager.Load(mesh));
  ASSERT_TRUE(objects[5].sceneObject && objects[6].sceneObject);
  EXPECT_FALSE(objects[9].sceneObject) << "another resource's description waits";
  // Each description gets a scene object of its own, as position and bounding differ, while the
  // optimised mesh is the same pointer and has a single entry in the world's manager.
  EXPECT_NE(objects[5].sceneObject, objects[6].sceneObject);
  EXPECT_NE(objects[5].sceneObject->m_optMesh, nullptr);
  EXPECT_EQ(objects[5].sceneObject->m_optMesh, objects[6].sceneObject->m_optMesh);
  EXPECT_EQ(world->GetOptMeshManager().GetEntryCount(), 1u);
  EXPECT_EQ(objects[5].renderKey, 41u);
  C3DVisibleEntity* item = nullptr;
  EXPECT_TRUE(world->GetRenderQueue().GetItem(objects[6].renderItemId, 41, &item));
  EXPECT_FLOAT_EQ(objects[6].sceneObject->m_position.x, 3);
  ASSERT_NE(objects[6].sceneObject->m_bounding, nullptr);
  // Bit 0x2 of the bounding follows the description's boundingCollidable, which only key 6 has
  // set.
  EXPECT_TRUE(objects[6].sceneObject->m_bounding->GetFlags() & 0x2);
  EXPECT_FALSE(objects[5].sceneObject->m_bounding->GetFlags() & 0x2);
  // Holding a copy keeps the first object alive, so a rebuilt one could not turn up at the same
  // address and pass the comparison.
  const auto built = objects[5].sceneObject;
  EXPECT_TRUE(manager.Load(mesh));
  EXPECT_EQ(objects[5].sceneObject, built) << "a built description is not built again";

  // Resource 13 has description 9 waiting for it, so the load really tries to build. The failure
  // must leave the mesh count at the 1 that resource 12 made.
  CVekResource* bad = Add(1, 13, "xof 0303txt 0032\nnonsense");
  EXPECT_FALSE(manager.Load(bad));
  EXPECT_EQ(world->GetOptMeshManager().GetEntryCount(), 1u);
}

TEST_F(CityRmiTest, TransparentObjectIsOrderedAndLeavesWithItsResource) {
  Describe(3, 20, true);
  C3DCity3DObjectManager& manager = *rmi.GetObjectManager();
  ASSERT_TRUE(manager.Load(Add(1, 20, CityRmiMesh())));
  EXPECT_EQ(objects[3].renderKey, 71u);
  C3DVisibleEntity* item = nullptr;
  // The id is copied first, because RemoveAll empties the description map and the entry could no
  // longer be read.
  const std::uint32_t id = objects[3].renderItemId;
  ASSERT_TRUE(world->GetRenderQueue().GetItem(id, 71, &item));
  // The parent map gets an entry so that its being empty afterwards means something: the removal
  // has to clean both maps, the render queue and the mesh manager.
  parents.emplace(0, 3);
  manager.RemoveAll(false);
  EXPECT_FALSE(world->GetRenderQueue().GetItem(id, 71, &item));
  EXPECT_TRUE(objects.empty());
  EXPECT_TRUE(parents.empty());
  EXPECT_EQ(world->GetOptMeshManager().GetEntryCount(), 0u);
}

TEST_F(CityRmiTest, ReportGroupsTheTotalAndWarnsOfEmptyTextures) {
  C3DCityTextureManager& textures = *rmi.GetTextureManager();
  C3DMaterial* material = nullptr;
  const std::uint32_t id = Textures().CreateNew(&material);
  // 250 x 1 pixels of 4 bytes make exactly 1000, the smallest round total that shows the thousands
  // separator in the report.
  ASSERT_EQ(material->CreateTexture(device, 250, 1, D3DFMT_A8R8G8B8, true), S_OK);
  ASSERT_EQ(material->GetMemorySize(), 1000u);
  C3DMaterial* empty = nullptr;
  const std::uint32_t emptyId = Textures().CreateNew(&empty);
  // Setting engineObjectId by hand ties each resource to a material, so the report can be tested
  // without an image to decode. The second material never gets a texture and therefore has size 0.
  Add(2, 4, "a")->engineObjectId = static_cast<LONG>(id);
  Add(2, 5, "b")->engineObjectId = static_cast<LONG>(emptyId);
  CString report;
  textures.DescribeAll(report);
  const std::wstring text = report.GetString();
  EXPECT_EQ(text.rfind(L"Resource Textures used in the city.\r\n", 0), 0u);
  EXPECT_NE(text.find(L"\r\nWarning (size = 0) "), std::wstring::npos);
  EXPECT_NE(text.find(L"------ Total Memory use: 1,000"), std::wstring::npos) << text;
  EXPECT_EQ(textures.m_reportTotal, 1000u);

  // One object names texture 4 in two slots. The report writes a line for each slot that uses it,
  // not for each object, hence the same line twice below.
  Describe(30, 1).textureResources[2] = 4;
  objects[30].textureResources[6] = 4;
  CString usage;
  textures.Report(textures.Find(4), usage);
  EXPECT_EQ(usage, CString(L"---[ Textures Resource ID 4 \r\nUsed by Object ID 30 Resource ID 1 \r\n"
                           L"Used by Object ID 30 Resource ID 1 \r\n"));
}

TEST_F(CityRmiTest, BudgetFollowsTheCityTextureMemory) {
  auto addTexture = [&](UINT side) {
    C3DMaterial* material = nullptr;
    Textures().CreateNew(&material);
    ASSERT_EQ(material->CreateTexture(device, side, side, D3DFMT_A8R8G8B8, true), S_OK);
  };
  // 1024 x 1024 x 4 is 4,194,304 bytes and 512 x 512 x 4 is 1,048,576, together exactly 5 MB.
  addTexture(1024);
  addTexture(512);  // 5,242,880 bytes
  CTextureBudget budget;
  // 123 is a marker no computed budget would give, so finding it again proves that the field was
  // left alone.
  budget.budget[0] = 123;
  rmi.FinishResourceUse(budget, 9, 300000);
  EXPECT_EQ(budget.budget[0], 123) << "between 4 and 10 MB on a machine with memory";
  rmi.FinishResourceUse(budget, 9, 200000);
  EXPECT_EQ(budget.budget[0], 5 * 1048576) << "a small machine";
  // These add 8,388,608 bytes and bring the total to 13 MB, past the 10 MB limit, where the second
  // argument decides the budget even with the larger memory figure.
  addTexture(1024);
  addTexture(1024);  // 13,631,488 bytes
  // Megabytes by level: level 0 gives 2 x 1,048,576 = 2,097,152 bytes, level 9 gives 5,242,880 and
  // level 15 gives 10,485,760.
  const int expected[16] = {2, 2, 2, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7, 7, 8, 10};
  for (int level = 0; level < 16; ++level) {
    rmi.FinishResourceUse(budget, level, 300000);
    EXPECT_EQ(budget.budget[0], std::int64_t(expected[level]) * 1048576) << level;
  }
}

TEST_F(CityRmiTest, FinishingMarksPagesWithoutThumbnailAndFreesData) {
  // Skin 1 loses its mark and gains both refresh flags. Skin 2 differs by bit 0x800, which exempts
  // it, and skin 3 lacks kSkinFlagInTexture; both must come out unchanged.
  CSkinTable::GetInstance()->Add(1).flags = kSkinFlagInTexture | kSkinFlagMarked;
  CSkinTable::GetInstance()->Add(2).flags = kSkinFlagInTexture | 0x800;
  CSkinTable::GetInstance()->Add(3).flags = 0;
  Add(0, 1, "<CityDescription/>");
  CTextureBudget budget;
  CitySceneGlobals().startupSlowdown = 3;
  rmi.FinishResourceUse(budget, 0, 0);
  EXPECT_EQ(CitySceneGlobals().startupSlowdown, 0) << "the scheduling looks the full distance ahead";
  // A missing skin gives all bits set, so it cannot be mistaken for skin 3, whose flags are
  // rightly 0.
  auto flags = [](int id) {
    CSkinInfo* skin = nullptr;
    return CSkinTable::GetInstance()->Find(id, skin) ? skin->flags : 0xFFFFFFFFu;
  };
  EXPECT_EQ(flags(1), kSkinFlagInTexture | kSkinFlagForcedRefresh | kSkinFlagRefresh);
  EXPECT_EQ(flags(2), kSkinFlagInTexture | 0x800u);
  EXPECT_EQ(flags(3), 0u);
  // Only the bytes are freed; the resource entry itself stays and can still be found. The reload
  // further down must therefore cope with a description resource that has no data.
  EXPECT_EQ(rmi.GetManager(0)->Find(1)->data.data, nullptr);

  // A reload after that does not parse an empty description.
  int parsed = 0;
  rmi.reparse = [&](const std::string&) { ++parsed; };
  rmi.Reload();
  EXPECT_EQ(parsed, 0);
}

TEST_F(CityRmiTest, ReloadParsesTheDescriptionAndBindsEveryTextureSlot) {
  Describe(5, 12).textureResources[0] = 7;
  objects[5].textureResources[1] = 8;
  Add(1, 12, CityRmiMesh());
  Add(2, 7, CityRmiBmp(16, 16));
  Add(2, 8, CityRmiBmp(24, 16));  // kept during a reload only
  rmi.Reload();
  ASSERT_TRUE(objects[5].sceneObject);
  // The reference is used again after the second reload, which works because a description that
  // already has its scene object keeps it.
  C3DObject& object = *objects[5].sceneObject;
  ASSERT_NE(object.GetStageMaterial(0), nullptr);
  EXPECT_EQ(object.GetStageMaterial(0)->GetResourceId(), 7u);
  ASSERT_NE(object.GetStageMaterial(1), nullptr);
  EXPECT_EQ(object.GetStageMaterial(1)->GetResourceId(), 8u);
  EXPECT_EQ(rmi.GetTextureManager()->Find(7)->used, 1);
  // Reload turned the switch on for itself, or the 24-pixel-wide texture in slot 1 would have been
  // refused, and must turn it off again for ordinary loads.
  EXPECT_FALSE(rmi.GetTextureManager()->m_acceptNonPow2);

  // Emptying stage 0 gives the second reload something to repair: the object is not rebuilt, so
  // the slot is filled only if binding runs over existing objects too.
  object.SetTexture(nullptr, 0);
  std::string parsedText;
  rmi.reparse = [&](const std::string& text) { parsedText = text; };
  Add(0, 1, "<CityDescription/>");
  rmi.Reload();
  EXPECT_EQ(parsedText, "<CityDescription/>");
  ASSERT_NE(object.GetStageMaterial(0), nullptr) << "the slot is bound again";
  EXPECT_EQ(Textures().GetEntryCount(), 2u) << "nothing is made twice";
  EXPECT_EQ(world->GetRenderQueue().GetItemCount(), 1u);

  // Purging keeps what is used and drops the rest.
  Add(2, 40, CityRmiBmp(8, 8));
  // Loading makes a third material that no object uses. Purge has to drop it together with its
  // resource, which brings the count back to 2.
  rmi.GetTextureManager()->Load(rmi.GetTextureManager()->Find(40));
  rmi.Purge();
  EXPECT_EQ(rmi.GetTextureManager()->Find(40), nullptr);
  EXPECT_NE(rmi.GetTextureManager()->Find(7), nullptr);
  EXPECT_EQ(Textures().GetEntryCount(), 2u);
}

TEST_F(CityRmiTest, ReloadingTheCityResourcesAlsoBuildsTheRoomModels) {
  Describe(5, 12);
  Add(1, 12, CityRmiMesh());
  CVillage village;
  RoomModelRequests rooms(village);
  EXPECT_TRUE(ReloadCityResources(rmi, village, 1, nullptr));
  EXPECT_TRUE(objects[5].sceneObject);
  EXPECT_EQ(RoomModelRequests::count, 1);
  EXPECT_EQ(RoomModelRequests::resources, &rmi);
}

// The city's own build step works on the program's interface and the village the replies fill.
TEST_F(CityRmiTest, TheCitysReloadStepUsesTheProgramsInterfaceAndTheVillage) {
  // This interface is shared by the whole program, not owned by the fixture. The test fills it by
  // hand, keeps its results in locals and undoes the setup before it checks most of them.
  CCityRMI& program = GetCityRMI();
  program.InitTypeSet(true, ResourceTypeSetEnd);
  program.SetObjectSource({&objects, &parents});
  Describe(5, 12);
  const std::string mesh = CityRmiMesh();
  program.GetManager(1)->AddFromMemory(reinterpret_cast<const BYTE*>(mesh.data()), static_cast<LONG>(mesh.size()),
                                       12, L"fixture");
  bool reloaded = false;
  int parsedRooms = 0;
  {
    RoomModelRequests rooms(*CVillage::GetInstance());
    C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
    reloaded = city.ReloadCityResources(1, nullptr);
    // Saved now, because the next RoomModelRequests sets the shared count back to 0.
    parsedRooms = RoomModelRequests::count;
    // Once the controller keeps its own village, its rooms are made, not the parse's.
    CVillage kept;
    RoomModelRequests keptRooms(kept);
    // The parse's village now gets one more object than this one holds, so the final count of 1
    // points to the rooms of the kept village.
    SetCurrentVillage(&kept);
    (void)CVillage::GetInstance()->AddRoomObject(CObject3DInfo{});
    (void)city.ReloadCityResources(1, nullptr);
    // The current village points at a local variable and must be reset before the block ends, or
    // it would dangle.
    SetCurrentVillage(nullptr);
  }
  CVillage::GetInstance()->Clear();
  EXPECT_EQ(parsedRooms, 1);
  // Read before the managers are dropped, since removing resources can also empty the description
  // map.
  const bool built = static_cast<bool>(objects[5].sceneObject);
  program.InitTypeSet(false, ResourceTypeSetEnd);
  // The source pointed at the fixture's maps, which die with this test while the interface lives
  // on.
  program.SetObjectSource({});
  EXPECT_TRUE(reloaded);
  EXPECT_TRUE(built);
  EXPECT_EQ(RoomModelRequests::count, 1);
  EXPECT_EQ(RoomModelRequests::resources, &program);
}

TEST_F(CityRmiTest, ReplacingATextureMovesEverySlot) {
  Describe(5, 12).textureResources[0] = 7;
  objects[5].textureResources[3] = 7;
  Add(1, 12, CityRmiMesh());
  Add(2, 7, CityRmiBmp(16, 16));
  Add(2, 9, CityRmiBmp(32, 32));
  rmi.LoadAndRefreshAll();
  C3DCityTextureManager& textures = *rmi.GetTextureManager();
  // Replacing rewrites the id in both slots that name texture 7, rebinds the built object and
  // removes resource 7, so a later reload cannot bring the old texture back.
  ASSERT_TRUE(textures.ReplaceResource(7, 9));
  EXPECT_EQ(objects[5].textureResources[0], 9);
  EXPECT_EQ(objects[5].textureResources[3], 9);
  EXPECT_EQ(textures.Find(7), nullptr);
  EXPECT_EQ(textures.Find(9)->used, 1);
  EXPECT_EQ(objects[5].sceneObject->GetStageMaterial(0)->GetResourceId(), 9u);
  EXPECT_FALSE(textures.AdoptId(9, nullptr));
}

TEST_F(CityRmiTest, ObjectsAreFoundHiddenAndPurged) {
  Describe(8, 12).textureResources[0] = 3;
  Describe(4, 12);
  Describe(6, 12);
  ASSERT_TRUE(rmi.GetObjectManager()->Load(Add(1, 12, CityRmiMesh())));
  boost::shared_ptr<C3DObject> found;
  std::vector<C3DObject*> asked;
  // The map is walked by key: 4 is refused, 6 is accepted and 8 is never asked, which is why the
  // predicate ran twice.
  ASSERT_TRUE(rmi.FindObject(
      [&](C3DObject& o) {
        asked.push_back(&o);
        return &o != objects[4].sceneObject.get();
      },
      0, &found));
  EXPECT_EQ(found, objects[6].sceneObject) << "key order, the first accepted";
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(rmi.FindObject(nullptr, 0x80000000u, &found));

  rmi.SetObjectsHidden(true);
  for (const auto& [key, o] : objects) EXPECT_TRUE(o.sceneObject->m_renderFlags & 0x40) << key;

  // The resource's owner (the last description built) names a texture: it stays.
  rmi.GetObjectManager()->RemoveUnused();
  EXPECT_NE(rmi.GetObjectManager()->Find(12), nullptr);
  Add(1, 30, CityRmiMesh());  // built for no description
  rmi.GetObjectManager()->RemoveUnused();
  EXPECT_EQ(rmi.GetObjectManager()->Find(30), nullptr);
}

TEST_F(CityRmiTest, TheUsersSphereFindsTheCollidableObjectsInTheirWalkByZones) {
  // A box at the origin, a cylinder (bounding sphere) at x = 5 and a box at x = 10 that is not
  // collidable; each spans about one unit.
  Describe(4, 12).boundingCollidable = true;
  Describe(6, 12).boundingCollidable = true;
  objects[6].boundingType = 1;
  objects[6].posX = 5;
  Describe(8, 12).posX = 10;
  ASSERT_TRUE(rmi.GetObjectManager()->Load(Add(1, 12, CityRmiMesh())));
  // A user is a sphere of radius 0.2 with its centre 0.32 above the floor.
  const auto user = [](float x, float z) {
    C3DBoundingSphere sphere;
    sphere.Set(0.2f, D3DXVECTOR3(0, 0, 0));
    sphere.MoveTo(D3DXVECTOR3(x, 0.32f, z));
    return sphere;
  };
  // The box covers 0 to 1, so a user at x = -0.1 still touches it, reaching to 0.1. At 2.5 the
  // user stands between the box and the cylinder, at 10.5 inside the object that is not
  // collidable, and at z = 4 well past the cylinder.
  const struct {
    float x, z;
    int key;  // 0: none
  } cases[] = {{0.5f, 0.5f, 4}, {-0.1f, 0.5f, 4}, {5.5f, 0.5f, 6}, {10.5f, 0.5f, 0}, {2.5f, 0.5f, 0}, {5.5f, 4.0f, 0}};
  for (const auto& c : cases) {
    CWalkByObject found;
    const bool met = rmi.FindWalkByObject(user(c.x, c.z), CWalkByObject::kZoneMask, &found);
    EXPECT_EQ(met, c.key != 0) << c.x << "," << c.z;
    if (met && c.key) {
      EXPECT_EQ(found.object(), objects[c.key].sceneObject.get()) << c.x;
    }
  }
  // An object whose zone bit is cleared is passed over until it is set again.
  C3DBounding& box = *objects[4].sceneObject->m_bounding;
  // Only the zone bit is masked out and later put back; the collidable bit and the others keep
  // their values, so the miss can come from the zone alone.
  box.SetFlags(box.GetFlags() & ~CWalkByObject::kZoneBit);
  EXPECT_FALSE(rmi.FindWalkByObject(user(0.5f, 0.5f), CWalkByObject::kZoneMask, nullptr));
  box.SetFlags(box.GetFlags() | CWalkByObject::kZoneBit);

  // The cylinder: its sphere's centre and radius, the side point at the asked height, a ray
  // from outside that stops on the surface with an outward unit normal.
  CWalkByObject cylinder(objects[6].sceneObject);
  ASSERT_EQ(cylinder.GetKind(), CWalkByObject::kCylinder);
  const auto& sphere = *static_cast<C3DBoundingSphere*>(objects[6].sceneObject->m_bounding);
  const D3DXVECTOR3 c = cylinder.GetCentre();
  EXPECT_EQ(c, sphere.GetCentre());
  EXPECT_FLOAT_EQ(cylinder.GetRadius(), sphere.GetRadius());
  // The asked point lies 3 to the side along x. The answer is pulled in to one radius from the
  // centre but keeps the asked height instead of the sphere's.
  const D3DXVECTOR3 side = cylinder.NearestPoint(D3DXVECTOR3(c.x + 3, 0.32f, c.z));
  EXPECT_NEAR(side.x, c.x + sphere.GetRadius(), 1e-5);
  EXPECT_FLOAT_EQ(side.y, 0.32f);
  EXPECT_FLOAT_EQ(side.z, c.z);
  D3DXVECTOR3 hit, normal;
  ASSERT_TRUE(cylinder.RayTest(D3DXVECTOR3(c.x - 3, c.y, c.z), c, &hit, &normal));
  EXPECT_NEAR(hit.x, c.x - sphere.GetRadius(), 1e-4);
  EXPECT_NEAR(normal.x, -1, 1e-5);
  // The same kind of ray shifted by 3 in z passes outside the radius, which is below one unit for
  // this mesh.
  EXPECT_FALSE(cylinder.RayTest(D3DXVECTOR3(c.x - 3, c.y, c.z + 3), D3DXVECTOR3(c.x + 3, c.y, c.z + 3), &hit, &normal));

  // The box: the face met first and its outward normal, the nearest edge point beside a face.
  CWalkByObject wall(objects[4].sceneObject);
  ASSERT_EQ(wall.GetKind(), CWalkByObject::kBox);
  // The ray runs from x = -2 into the box and first meets the face at x = 0, whose outward normal
  // is -x.
  ASSERT_TRUE(wall.RayTest(D3DXVECTOR3(-2, 0.3f, 0.3f), D3DXVECTOR3(0.5f, 0.3f, 0.3f), &hit, &normal));
  EXPECT_NEAR(hit.x, 0, 1e-5);
  EXPECT_NEAR(normal.x, -1, 1e-5);
  const D3DXVECTOR3 nearest = wall.NearestPoint(D3DXVECTOR3(-0.5f, 0.1f, 0.4f));
  EXPECT_NEAR(nearest.x, 0, 1e-5);
  EXPECT_NEAR(nearest.z, 0.4f, 1e-5);
  EXPECT_NEAR(wall.GetCentre().x, 0.5f, 1e-5);
  // The radius is measured on the ground plane: from the centre (0.5, 0.5) to a corner is the root
  // of 0.25 + 0.25, about 0.707. The height adds nothing.
  EXPECT_NEAR(wall.GetRadius(), std::sqrt(0.5f), 1e-5);
  EXPECT_EQ(CWalkByObject().GetKind(), CWalkByObject::kOther);
}

TEST_F(CityRmiTest, ShadedObjectGetsItsEffectAndTheLightsThatReachIt) {
  static const char kEffect[] = R"(
matrix mtxWVP;
technique Drawn {
  pass P0 {
    VertexShaderConstant[0] = mtxWVP;
  }
}
)";
  Describe(5, 12).vertexShaderResourceId = 30;
  objects[5].posX = 10;
  Add(1, 12, CityRmiMesh());
  Add(3, 30, kEffect);
  Add(3, 31, "technique {");
  // A light's range is given through its scale. The manager is a singleton, so these lights stay
  // until TearDown clears it.
  auto light = [](float x, float range) {
    boost::shared_ptr<C3DLight> l(new C3DLight);
    l->SetPosition(D3DXVECTOR3(x, 0, 0));
    l->SetScale(D3DXVECTOR3(range, range, range));
    C3DLightManager::GetInstance()->AddShared(l);
    return l;
  };
  // The object's mesh covers x from 10 to 11. The light at 11 reaches it, the one at 40 with range
  // 1 ends at 39, and the one at 0 with range 10 just touches its near edge.
  const auto near = light(11, 5);
  const auto far = light(40, 1);
  const auto wide = light(0, 10);
  rmi.LoadAndRefreshAll();
  C3DCityVertexShaderManager& shaders = *rmi.GetVertexShaderManager();
  EXPECT_EQ(world->GetVertexShaderManager().GetEntryCount(), 1u) << "the broken effect leaves nothing";
  EXPECT_EQ(shaders.Find(31)->engineObjectId, 0);
  EXPECT_FALSE(shaders.Activate(shaders.Find(31)));
  EXPECT_TRUE(shaders.Activate(shaders.Find(30)));
  EXPECT_EQ(shaders.Find(30)->used, 1);
  ASSERT_TRUE(objects[5].sceneObject);
  C3DVertexShader* effect = objects[5].sceneObject->GetEffect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->GetLight(0), near.get());
  EXPECT_EQ(effect->GetLight(1), wide.get());
  EXPECT_EQ(effect->GetLight(2), nullptr);

  // Unlike the texture manager, which returns false for a texture already made, this one reports
  // success and keeps the shader it has.
  EXPECT_TRUE(shaders.Load(shaders.Find(30)));
  EXPECT_EQ(world->GetVertexShaderManager().GetEntryCount(), 1u) << "a made shader is kept, not made again";
  // The effect is detached and the descriptions are released first, so the scene object no longer
  // uses the shader when its resource is removed.
  objects[5].sceneObject->SetEffect(device, nullptr);
  objects.clear();
  EXPECT_TRUE(shaders.RemoveResource(30));
  EXPECT_EQ(world->GetVertexShaderManager().GetEntryCount(), 0u);
}

// The memory report counts the data the managers still hold (freed data counts nothing).
TEST_F(CityRmiTest, MemoryReportAddsTheHeldDataUnderItsLine) {
  Add(0, 1, "<CityDescription/>");
  Add(2, 7, CityRmiBmp(4, 4));
  // The description text has 18 characters and the 4 x 4 picture takes 54 + 4 x 12 = 102 bytes, so
  // 120 in all.
  const LONGLONG expected = 18 + static_cast<LONGLONG>(CityRmiBmp(4, 4).size());
  // Starting from 5 shows that the report adds to the caller's total rather than overwriting it:
  // the result is 125.
  LONGLONG bytes = 5;
  const CString message(L"report");
  EXPECT_EQ(rmi.DoLogInMemory(&message, &bytes), L"report CCityRMI");
  EXPECT_EQ(bytes, 5 + expected);
  bytes = 0;
  EXPECT_EQ(rmi.DoLogInMemory(nullptr, &bytes), L"CCityRMI");
  EXPECT_EQ(bytes, expected);
  rmi.FreeAllData();
  bytes = 0;
  rmi.DoLogInMemory(nullptr, &bytes);
  EXPECT_EQ(bytes, 0);
}

TEST(CityRmiTruncate, CutsDecimalsWithoutRounding) {
  struct Case {
    float value;
    int digits;
    float expected;
  };
  const Case cases[] = {
      {2.5f, 3, 2.5f}, {1.23456789f, 5, 1.23456f}, {0.129f, 2, 0.12f}, {-7.999f, 1, -7.9f}, {42.0f, 0, 42.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(TruncateDecimals(c.value, c.digits), c.expected) << c.value;
  // Infinity and NaN have no decimals to cut and come back as 0.
  EXPECT_EQ(TruncateDecimals(std::numeric_limits<float>::infinity(), 3), 0.0f);
  EXPECT_EQ(TruncateDecimals(std::numeric_limits<float>::quiet_NaN(), 3), 0.0f);
  char text[32];
  // %g prints six significant digits and rounds. Cutting first gives 1.23456 where the raw value
  // would print 1.23457; 123456.789 still prints as 123457, because that rounding is done by %g
  // itself.
  const std::pair<float, const char*> printed[] = {{1.23456789f, "1.23456"}, {123456.789f, "123457"},
                                                   {0.000012f, "1e-05"}};
  for (const auto& [value, expected] : printed) {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(TruncateDecimals(value, 5)));
    EXPECT_STREQ(text, expected);
  }
}

}  // namespace
