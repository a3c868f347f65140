// The avatar manager: creation from appearance texts, the base model and skin from the avatar
// resources, keeping or releasing part resources, and the avatar data manager's resources.
#include "avatars/avatar_manager.h"

#include <regex>
#include <tuple>

#include "net/res_man.h"

#include <gtest/gtest.h>

#include "tests/avatars/avatar_fixture.h"

namespace {

using avatartest::AvatarScene;

// The fixture brings the scene up first and then fills the definition registry, so a test can call
// Create straight away. A test that needs an empty registry has to clear it itself.
class AvatarManagerTest : public AvatarScene {
protected:
  void SetUp() override {
    AvatarScene::SetUp();
    LoadDefinitions();
  }
};

TEST_F(AvatarManagerTest, IdsComeFromTheArgumentsOrTheText) {
  // Zero in avatarId and baseMeshId leaves the choice to the text: "100_3__..." names avatar 3 and
  // the trailer ".1_" names base mesh 1. The last row passes both ids as arguments and must reach
  // the same result.
  struct Case {
    const wchar_t* text;
    int avatarId, baseMeshId;
    int expectAvatar, expectBaseMesh, expectShirtTexture;
  };
  const Case cases[] = {
      {L"100_3__1,2,2,301,0_.1_", 0, 0, 3, 1, 2},
      {L"100_3__1,2,2,301,0_", 0, 0, 3, 1, 2},   // no trailer: base mesh 1
      {L"100_9__1,2,2,301,0_.1_", 0, 0, 3, 1, 1},  // unknown avatar: the first one's defaults
      {L"100_3__1,2,2,301,0_.1_", 3, 1, 3, 1, 2},
  };
  for (const Case& c : cases) {
    const auto avatar = Create(c.text, c.avatarId, c.baseMeshId);
    const auto& choice = *avatar->GetChoiceData();
    // CStringA narrows the wide text for the test stream; the pointer from GetString stays valid
    // because the temporary lives until the end of the statement.
    EXPECT_EQ(choice.GetAvatarId(), c.expectAvatar) << CStringA(c.text).GetString();
    EXPECT_EQ(choice.GetBaseMeshId(), c.expectBaseMesh);
    // The shirt's texture tells whether the part record in the text was used. Each row carries the
    // same record, yet it gives texture 2 only with avatar 3 named, while the row with the unknown
    // avatar 9 drops it and ends on texture 1.
    EXPECT_EQ(choice.FindPart(1)->GetTextureId(), c.expectShirtTexture);
    EXPECT_EQ(avatar->GetDefinitionId(), c.expectAvatar);
    // The avatar remembers the text it was asked for, not the resolved one, so this holds in the
    // fallback row too, where 9 became 3. The cases hold only digits and punctuation, so the
    // upper-casing changes nothing here.
    EXPECT_TRUE(avatar->HasRequestedText(CString(c.text).MakeUpper()));
    EXPECT_TRUE(avatar->IsInRenderList());
  }
}

// The fourth argument of Create decides whether the inputs of the dressing are kept. Two avatars
// from the same text, one for each value, let the differences be read side by side.
TEST_F(AvatarManagerTest, ReleasingPartResourcesKeepsTheSkinAndMeshes) {
  const auto kept = Create(L"100_3_.1_", 0, 0, true);
  const auto released = Create(L"100_3_.1_", 0, 0, false);
  const auto keptPart = kept->GetChoiceData()->FindPart(1);
  const auto part = released->GetChoiceData()->FindPart(1);
  EXPECT_TRUE(keptPart->m_plainMaterial && keptPart->GetColoredMaterial() && kept->GetSkinMaterial());
  // Releasing drops the inputs: the part's plain and coloured materials, its texture resource and
  // the skin. The item mesh, the composite material and the base mesh checked below must survive,
  // as the avatar still has to be drawn.
  EXPECT_FALSE(part->m_plainMaterial || part->GetColoredMaterial() || released->GetSkinMaterial());
  EXPECT_EQ(part->m_textureResource, nullptr);
  EXPECT_TRUE(part->m_itemMesh);
  EXPECT_TRUE(released->GetCompositeMaterial());
  EXPECT_TRUE(released->GetBaseMesh());
  // Only the kept avatar's materials, the two composites and the kept skin stay registered.
  C3DMaterialManager* materials = world->GetMaterialManagers().GetManager(kAvatarMaterialManagerId);
  ASSERT_NE(materials, nullptr);
  EXPECT_TRUE(materials->Exists(released->GetCompositeMaterial()->GetResourceId()));
  // The id is zeroed together with the material, so the part holds no id that the material manager
  // no longer knows.
  EXPECT_EQ(part->m_plainMaterialId, 0u);
  EXPECT_TRUE(materials->Exists(keptPart->m_plainMaterialId));
  kept->DoReset();
  released->DoReset();
  // Both avatars register in the same manager, so only after both resets can the count be zero. A
  // remaining entry would mean that one of them leaves a composite, skin or part material behind.
  EXPECT_EQ(materials->GetEntryCount(), 0u);
}

// Creating an avatar replaces the base model held by the manager. An avatar made earlier must not
// depend on that model still being the current one, so the first avatar is examined only after the
// second exists.
TEST_F(AvatarManagerTest, ASecondCreationReplacesTheBaseModelAndTheFirstAvatarStillDraws) {
  const auto first = Create(L"100_3_.1_");
  const auto model = C3DAvatarManager::GetInstance()->GetBaseModel();
  const auto second = Create(L"100_3_.1_");
  EXPECT_NE(C3DAvatarManager::GetInstance()->GetBaseModel(), model);
  ASSERT_TRUE(first->GetBaseMesh());
  EXPECT_TRUE(first->GetBaseMesh()->IsDrawable());
  EXPECT_GT(first->GetBaseMesh()->GetMeshBuffers()->vertexCount, 0u);
  float wake = 1.0f;
  // The working positions are read only after this update. A vertex away from the origin shows
  // that they were really computed and not just allocated and left at zero.
  ASSERT_EQ(first->UpdatePure(0.1f, &wake), S_OK);
  EXPECT_FALSE(first->GetBaseMesh()->GetWorkingPositions().empty());
  EXPECT_NE(first->GetBaseMesh()->GetWorkingPositions()[5], D3DXVECTOR3(0, 0, 0));
}

// Avatar 5 is chosen through the arguments. The choice data already reports it when the skin is
// refused, so a valid avatar id does not prove that the creation went through; the missing base
// mesh and render list entry do.
TEST_F(AvatarManagerTest, ASkinWhoseSidesAreNotPowersOfTwoGivesNoBaseMesh) {
  const auto avatar = Create(L"", 5, 1);
  EXPECT_EQ(avatar->GetChoiceData()->GetAvatarId(), 5);
  EXPECT_FALSE(avatar->GetBaseMesh());
  EXPECT_FALSE(avatar->GetSkinMaterial());
  EXPECT_FALSE(avatar->IsInRenderList());
  // The diagnostic names the refused resource, 201, and the code of its type; 20008 is the code of
  // the avatar texture type.
  EXPECT_EQ(C3DAvatarManager::GetInstance()->GetLastDiagnostic(),
            L"Error, Cannot create texture size not POW 2, Texture Resource ID: 201 Type: 20008");
}

TEST_F(AvatarManagerTest, WithoutDefinitionsTheAvatarIsUndressed) {
  C3DAvatarManager::GetInstance()->GetRegistry()->Clear();
  const auto avatar = Create(L"100_3_.1_");
  // Create hands back an avatar object even when it could not dress it. Callers therefore have to
  // look at the base mesh, not only at the pointer.
  ASSERT_TRUE(avatar);
  EXPECT_FALSE(avatar->GetBaseMesh());
  EXPECT_TRUE(avatar->GetChoiceData()->GetParts().empty());
}

TEST_F(AvatarManagerTest, MissingResourcesComeFromTheLocalCacheOrNotAtAll) {
  CVekResourceMgr* textures = CAvatarDataManager::GetInstance()->GetManager(GetAvatarTextureType());
  // The assertion makes sure that texture 200 was held before. Otherwise the missing skin below
  // could have another cause than its removal.
  ASSERT_TRUE(textures->RemoveResource(200));
  const auto avatar = Create(L"100_3_.1_");
  EXPECT_FALSE(avatar->GetSkinMaterial());
  // Without the skin there is no base mesh either, although the mesh resources were left alone:
  // the creation gives up as a whole instead of leaving an untextured figure.
  EXPECT_FALSE(avatar->GetBaseMesh());
  EXPECT_EQ(C3DAvatarManager::GetInstance()->GetResource(GetAvatarTextureType(), 200), nullptr);
}

TEST(AvatarDataResources, TheManagerHoldsTypeSetSeven) {
  CAvatarDataManager* data = CAvatarDataManager::GetInstance();
  EXPECT_EQ(data->GetCurrentTypeSet(), kAvatarResourceTypeSet);
  // One manager for each of the four codes 20005 to 20008 looked up in the next line.
  EXPECT_EQ(data->GetManagerCount(), 4u);
  for (LONG code : {20005, 20006, 20007, 20008}) EXPECT_NE(data->GetManager(FindResourceTypeByCode(code)), nullptr) << code;
  EXPECT_EQ(GetResourceTypeCode(GetAvatarMeshType()), 20006);
  EXPECT_EQ(GetResourceTypeCode(GetAvatarTextureType()), 20008);
  // These tests run without the scene fixture, so each one destroys the data manager itself.
  // Resources left in it would otherwise show up in the next test's GetInstance.
  CAvatarDataManager::DestroyInstance();
}

TEST(AvatarDataResources, TheDefinitionTextIsDecodedWithWindowsLineEnds) {
  CAvatarDataManager* data = CAvatarDataManager::GetInstance();
  CString text;
  EXPECT_FALSE(data->GetAvatarXmlText(text));
  CVekResourceMgr* xml = data->GetManager(FindResourceTypeByCode(20005));
  // The text mixes UTF-8 sequences of two, three and four bytes: C3 A9 is U+00E9, E2 82 AC is
  // U+20AC and F0 9F 98 80 is U+1F600. The last one needs a surrogate pair where wchar_t has 16
  // bits.
  const std::string utf8 = "<a>\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>\n";
  ASSERT_NE(xml->AddFromMemory(reinterpret_cast<const BYTE*>(utf8.data()), LONG(utf8.size()), 1, L""), nullptr);
  ASSERT_TRUE(data->GetAvatarXmlText(text));
  // Each bare line feed becomes a carriage return and line feed, including the one at the very end
  // of the text.
  EXPECT_EQ(text, CString(L"<a>\r\n\u00E9\u20AC\U0001F600</a>\r\n"));
  ASSERT_TRUE(xml->RemoveResource(1));
  // C3 opens a two-byte sequence, but 28 is no continuation byte (80 to BF). The whole text is
  // then refused; no replacement character is put in.
  const std::string invalid = "<a>\xC3\x28</a>";
  ASSERT_NE(xml->AddFromMemory(reinterpret_cast<const BYTE*>(invalid.data()), LONG(invalid.size()), 1, L""), nullptr);
  EXPECT_FALSE(data->GetAvatarXmlText(text));
  // Reset takes away the managers themselves and not only their resources, hence the count of
  // zero. The xml pointer is not used after this.
  data->Reset(false);
  EXPECT_EQ(data->GetManagerCount(), 0u);
  CAvatarDataManager::DestroyInstance();
}

TEST(AvatarDataResources, TheCachedDefinitionIsTakenFromTheResourceManager) {
  CAvatarDataManager* data = CAvatarDataManager::GetInstance();
  EXPECT_EQ(data->AddCachedXmlResources(nullptr), 0);
  avatartest::CacheResMan resMan;
  resMan.Hold(20005, 4, "<AvatarData>\n</AvatarData>", false);
  resMan.Hold(20005, 9, "<AvatarData/>", true);
  resMan.Hold(20008, 5, "not asked for", true);
  // The result counts the definitions added, here ids 4 and 9. The texture is not among them,
  // because the single request below names only type 20005.
  EXPECT_EQ(data->AddCachedXmlResources(&resMan), 2);
  ASSERT_EQ(resMan.asked.size(), 1u);
  EXPECT_EQ(resMan.asked[0], std::make_tuple(LONG(0), LONG(0), LONG(20005)));
  CString text;
  ASSERT_TRUE(data->GetAvatarXmlText(text));
  // With two definitions held, the text comes from id 4 and not from id 9.
  EXPECT_EQ(text, CString(L"<AvatarData>\r\n</AvatarData>"));
  EXPECT_EQ(data->GetManager(GetAvatarTextureType())->GetCount(), 0u);
  EXPECT_EQ(data->AddCachedXmlResources(&resMan), 0) << "held already";
  data->ClearAll();  // what arms a new request
  EXPECT_FALSE(data->GetAvatarXmlText(text));
  EXPECT_EQ(data->AddCachedXmlResources(&resMan), 2);
  EXPECT_TRUE(data->GetAvatarXmlText(text));
  CAvatarDataManager::DestroyInstance();
}

TEST(AvatarDataResources, TheDefinitionsAreReadFromTheDataIntoAFreshRegistry) {
  CAvatarDataManager* data = CAvatarDataManager::GetInstance();
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  // This fills the registry directly and puts nothing into the data manager. That is why the next
  // load finds no text although avatar 3 is known.
  avatartest::LoadDefinitions();
  boost::shared_ptr<AVD::CAvatar> avatar;
  ASSERT_TRUE(registry->GetAvatar(3, avatar));
  EXPECT_FALSE(DoLoadAvatarDefinitions()) << "no text";
  EXPECT_TRUE(registry->GetAvatar(3, avatar)) << "left untouched";

  CVekResourceMgr* xml = data->GetManager(FindResourceTypeByCode(20005));
  const std::string invalid = "<AvatarData>\xC3\x28</AvatarData>";
  ASSERT_NE(xml->AddFromMemory(reinterpret_cast<const BYTE*>(invalid.data()), LONG(invalid.size()), 1, L""), nullptr);
  EXPECT_FALSE(DoLoadAvatarDefinitions());
  // The text is decoded before the registry is cleared, so a definition that cannot be decoded
  // leaves the earlier avatars in place.
  EXPECT_TRUE(registry->GetAvatar(3, avatar));
  ASSERT_TRUE(xml->RemoveResource(1));

  // Another definition replaces the registry's avatars.
  const std::string other = vektest::ReadFile(avatartest::Fixture("avatar_dressing.xml"));
  const std::string moved = std::regex_replace(other, std::regex("Avatar Id=\"3\""), "Avatar Id=\"9\"");
  // Guards the replacement: if the fixture no longer had an avatar with id 3, the text would stay
  // the same and the test would prove nothing about replacing.
  ASSERT_NE(moved, other);
  ASSERT_NE(xml->AddFromMemory(reinterpret_cast<const BYTE*>(moved.data()), LONG(moved.size()), 1, L""), nullptr);
  EXPECT_TRUE(DoLoadAvatarDefinitions());
  EXPECT_TRUE(registry->GetAvatar(9, avatar));
  EXPECT_FALSE(registry->GetAvatar(3, avatar)) << "cleared before the parse";
  CAvatarDataManager::DestroyInstance();
}

TEST(AvatarDataResources, AnArrivingDefinitionIsKeptAndRead) {
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  // The avatar manager is shared between tests, so the registry is emptied first; avatar 3 can
  // then only come from the resource that arrives below.
  registry->Clear();
  EXPECT_FALSE(DoTakeAvatarResource(nullptr));
  auto resource = std::make_unique<ResourceCPS>();
  resource->type = 20005;
  resource->id = 4;
  const std::string text = vektest::ReadFile(avatartest::Fixture("avatar_dressing.xml"));
  resource->data.Assign(text.data(), LONG(text.size()));
  // The call takes over the resource, so the pointer is empty afterwards. Storing and parsing both
  // happen within it, and no separate load is needed.
  ASSERT_TRUE(DoTakeAvatarResource(std::move(resource)));
  boost::shared_ptr<AVD::CAvatar> avatar;
  EXPECT_TRUE(registry->GetAvatar(3, avatar)) << "read at its arrival";
  int kept = 0;
  CAvatarDataManager::GetInstance()->GetManager(FindResourceTypeByCode(20005))->ForEach([&kept](CVekResource*) { ++kept; });
  EXPECT_EQ(kept, 1);

  auto second = std::make_unique<ResourceCPS>();
  second->type = 20005;
  second->id = 6;
  const std::string moved = std::regex_replace(text, std::regex("Avatar Id=\"3\""), "Avatar Id=\"9\"");
  second->data.Assign(moved.data(), LONG(moved.size()));
  ASSERT_TRUE(DoTakeAvatarResource(std::move(second)));
  EXPECT_TRUE(registry->GetAvatar(9, avatar));
  EXPECT_FALSE(registry->GetAvatar(3, avatar)) << "the second text replaces the first";
  kept = 0;
  CAvatarDataManager::GetInstance()->GetManager(FindResourceTypeByCode(20005))->ForEach([&kept](CVekResource*) { ++kept; });
  // The second definition came with id 6 and the first with id 4, yet one remains: an arriving
  // definition replaces the held one whatever its id.
  EXPECT_EQ(kept, 1);

  // Another kind of the set is only kept.
  registry->Clear();
  auto texture = std::make_unique<ResourceCPS>();
  texture->type = 20008;
  texture->id = 5;
  const BYTE pixels[4] = {};
  texture->data.Assign(pixels, 4);
  EXPECT_TRUE(DoTakeAvatarResource(std::move(texture)));
  EXPECT_FALSE(registry->GetAvatar(3, avatar)) << "the definitions are read only when their XML arrives";
  CAvatarDataManager::DestroyInstance();
}

}  // namespace
