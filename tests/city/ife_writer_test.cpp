// The 3D-object description document: a fixture scene written byte for byte as the golden file,
// the empty document, the save that makes it the description resource, and the document read
// back through the city reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <boost/shared_ptr.hpp>

#include "city/city.h"
#include "city/city3d.h"
#include "city/city_description_reader.h"
#include "city/city_rmi.h"
#include "city/reply_documents.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"
#include "engine/entity_object.h"
#include "engine/light.h"
#include "engine/managers.h"
#include "platform/ui/answerer.h"
#include "tests/city/city_document_test_support.h"
#include "tests/support/test_support.h"

namespace {

// Scenes are built from the fixture's object map and the light manager, written out by the
// CCityRMI, and compared with the golden file or read back from it. The lights and the city's
// global light are process-wide, so they are cleared both before and after each test.
class IfeWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    C3DLightManager::GetInstance()->ClearLocked();
    CCityDescriptionReader::CityGlobalLight().reset();
    rmi.InitTypeSet(true, ResourceTypeSetEnd);
    // The source holds the addresses of the fixture's maps, so objects added afterwards are still
    // seen by the writer.
    rmi.SetObjectSource({&objects, &parents});
  }
  void TearDown() override {
    rmi.InitTypeSet(false, ResourceTypeSetEnd);
    C3DLightManager::GetInstance()->ClearLocked();
    CCityDescriptionReader::CityGlobalLight().reset();
  }

  // Two objects (the second not built) and two lights, the first the city's global light.
  void BuildFixtureScene() {
    CObject3DInfo& built = objects[10];
    built.objectMeshType = 0;
    built.objectKeyId = 10;
    built.objectParentKeyId = 3;
    built.boundingType = 1;
    built.boundingCollidable = true;
    built.lod = 1;
    built.lodTime = 250;
    built.lodChange = 2;
    built.minVisDist = 12.5f;
    built.mem = 1, built.opt = 2, built.show = 1;
    built.transparency = true;
    built.backFaceClipping = true;
    // Chosen to show the number format: the golden file holds 1.23456, 123457 and 1e-05 for these,
    // so the read-back test expects the shortened values.
    built.posX = 1.23456789f, built.posY = 123456.789f, built.posZ = 0.000012f;
    built.rotY = 90, built.rotZ = -45.5f;
    built.scaleX = built.scaleY = built.scaleZ = 2;
    built.objectResourceId = 12;
    built.vertexShaderResourceId = 30;
    // Slots 0 and 5 are filled and the rest stay 0; the golden file lists only these two, each
    // with its slot index.
    built.textureResources[0] = 7;
    built.textureResources[5] = 9;
    // The scene object is what makes this entry count as built. Object 11 gets none, so the writer
    // reports it and leaves it out.
    built.sceneObject.reset(new C3DObject);
    CObject3DInfo& missing = objects[11];
    missing.objectKeyId = 11;
    missing.objectResourceId = 13;

    AddLight(1, 2, 3, 10, {255, 128, 0}, {10, 20, 30}, {1, 2, 3}, true);
    AddLight(-1.5f, 0, 2.25f, 5, {9, 8, 7}, {0, 0, 0}, {255, 255, 255}, false);
  }
  // The three colours come as red, green, blue and are given an alpha of 255. A global light is
  // the same shared object in the manager and in CityGlobalLight, not a second light.
  void AddLight(float x, float y, float z, float scale, std::array<int, 3> diffuse, std::array<int, 3> ambient,
                std::array<int, 3> specular, bool global) {
    boost::shared_ptr<C3DLight> light(new C3DLight);
    light->SetPosition(D3DXVECTOR3(x, y, z));
    light->SetScale(D3DXVECTOR3(scale, scale, scale));
    CColorARGB c;
    c.Set(255, diffuse[0], diffuse[1], diffuse[2]);
    light->SetDiffuse(c);
    c.Set(255, ambient[0], ambient[1], ambient[2]);
    light->SetAmbient(c);
    c.Set(255, specular[0], specular[1], specular[2]);
    light->SetSpecular(c);
    C3DLightManager::GetInstance()->AddShared(light);
    if (global) CCityDescriptionReader::CityGlobalLight() = light;
  }
  std::string Written() {
    std::FILE* out = std::tmpfile();
    rmi.WriteObjectDescription(out);
    // The write position is the length of the document, so it has to be taken before the rewind.
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    // EXPECT and not ASSERT, since gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    return text;
  }

  // Message boxes are answered and recorded here, so the writer's error box does not stop the run
  // and its text can be checked.
  std::shared_ptr<plat::ScriptedAnswerer> answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answerer};
  CCityRMI rmi;
  std::map<int, CObject3DInfo> objects;
  std::multimap<int, int> parents;
};

TEST_F(IfeWriterTest, EmptyCityGivesFourLines) {
  EXPECT_EQ(Written(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE ObjectVek3DXMLFile>\r\n"
            "<ObjectVek3DXMLFile>\r\n</ObjectVek3DXMLFile>\r\n");
}

TEST_F(IfeWriterTest, FixtureSceneMatchesTheGoldenFile) {
  BuildFixtureScene();
  const std::string text = Written();
  EXPECT_EQ(text, vektest::ReadFile(vektest::FixturePath("city/ife_golden.ife")));
  const auto boxes = answerer->Boxes();
  // Only object 11 raises a box; its text names the object's key 11 and its resource id 13.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].box.text, CString(L"Cannot save object ID 11 RID 13, This object will not be part of the saved data."));
  EXPECT_EQ(boxes[0].box.caption, CString(L"Error"));
}

TEST_F(IfeWriterTest, SaveMakesTheFileTheDescriptionResource) {
  BuildFixtureScene();
  vektest::TempDir folder;
  const std::wstring name = std::filesystem::path(folder.str()).wstring();
  ASSERT_TRUE(rmi.SaveObjectDescription(5, name));
  // The 5 passed to the save appears in the temporary file's name, while the resource itself is
  // filed under id 1.
  const CVekResource* resource = rmi.GetManager(CCityRMI::kCityDescription)->Find(1);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->name, "City Description XML");
  // Built with the stored length, so the comparison covers exactly the resource's bytes and needs
  // no closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->data.data.get()), resource->data.length),
            vektest::ReadFile(vektest::FixturePath("city/ife_golden.ife")));
  EXPECT_FALSE(std::filesystem::exists(folder / "R_3DTemp_5.ife")) << "the temporary file goes";
  EXPECT_EQ(rmi.GetManager(CCityRMI::kCityDescription)->GetCount(), 1u);

  EXPECT_FALSE(rmi.SaveObjectDescription(5, name + L"/missing/folder"));
  // Takes the resource managers away, so the next save has a good folder and fails only at
  // registering.
  rmi.InitTypeSet(false, ResourceTypeSetEnd);
  EXPECT_FALSE(rmi.SaveObjectDescription(6, name)) << "written, but nowhere to register it";
}

// Parses the golden file itself without building the scene, so the objects and lights found
// afterwards can only come from the document.
TEST_F(IfeWriterTest, CityReaderTakesTheDocumentBack) {
  CCity city;
  CReplyDocumentReader replies;
  const std::string golden = vektest::ReadFile(vektest::FixturePath("city/ife_golden.ife"));
  ASSERT_TRUE(vektest::ParseCityDocument(kXmlDocumentKindNone, golden, city, replies));

  // Object 11 was never written, so one object comes back.
  ASSERT_EQ(replies.objects.size(), 1u);
  const CObject3DInfo& o = replies.objects.at(10);
  EXPECT_EQ(o.objectParentKeyId, 3);
  EXPECT_EQ(o.boundingType, 1);
  EXPECT_TRUE(o.boundingCollidable);
  EXPECT_EQ(o.lodTime, 250);
  EXPECT_FLOAT_EQ(o.minVisDist, 12.5f);
  EXPECT_EQ(o.opt, 2);
  EXPECT_TRUE(o.transparency);
  EXPECT_FALSE(o.useDither);
  // The written digits are what returns: 1.23456 and not the scene's 1.23456789.
  EXPECT_FLOAT_EQ(o.posX, 1.23456f);
  EXPECT_FLOAT_EQ(o.posY, 123457.0f);
  EXPECT_FLOAT_EQ(o.posZ, 0.00001f);
  EXPECT_FLOAT_EQ(o.rotZ, -45.5f);
  EXPECT_FLOAT_EQ(o.scaleY, 2);
  EXPECT_EQ(o.vertexShaderResourceId, 30);
  EXPECT_EQ(o.textureResources[0], 7);
  EXPECT_EQ(o.textureResources[5], 9);
  // A slot the document does not mention reads as 0.
  EXPECT_EQ(o.textureResources[1], 0);

  C3DLightManager& lights = *C3DLightManager::GetInstance();
  ASSERT_EQ(lights.GetEntryCount(), 2u);
  C3DLight* light = nullptr;
  std::vector<C3DLight*> all;
  // The pointers are borrowed from the manager, which keeps the lights alive for the checks.
  for (bool more = lights.First(&light); more; more = lights.Next(&light)) all.push_back(light);
  ASSERT_EQ(all.size(), 2u);
  // The lights come back in document order, and the global one is the very object the manager
  // holds.
  EXPECT_EQ(CCityDescriptionReader::CityGlobalLight().get(), all[0]);
  EXPECT_FLOAT_EQ(all[0]->m_position.z, 3);
  EXPECT_FLOAT_EQ(all[1]->m_position.x, -1.5f);
  EXPECT_FLOAT_EQ(all[1]->m_scale.z, 5);
  EXPECT_EQ(all[0]->m_diffuse.g, 128);
  EXPECT_EQ(all[0]->m_ambient.b, 30);
  EXPECT_EQ(all[1]->m_specular.b, 255);
}

}  // namespace
