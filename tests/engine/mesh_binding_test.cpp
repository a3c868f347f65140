// Binding a model to a skinned mesh: the source mesh, the two frame trees and the materials that
// the model's own materials turn into.
#include <gtest/gtest.h>

#include <string>

#include "engine/material.h"
#include "engine/material_manager.h"
#include "engine/skinned_mesh.h"
#include "tests/engine/raw3d_text.h"

namespace {

using namespace raw3dtest;

// The texture name is pasted in unescaped, so a backslash must already be doubled for the model
// text. An empty name leaves out the TextureFilename block entirely instead of writing an empty
// string. Power, specular and emissive are fixed; only the face colour and the texture vary.
std::string MaterialText(const std::string& colour, const std::string& texture) {
  std::string text = "Material { " + colour + ";; 10; 0.2;0.4;0.6;; 0;0;1;; ";
  if (!texture.empty()) text += "TextureFilename { \"" + texture + "\"; } ";
  return text + "}\n";
}

// Four vertices, two faces, one material per face.
std::string TwoMaterialModel(const std::string& first, const std::string& second,
                             const std::string& colour = "1;1;1;1") {
  // The list reads as two materials, two faces, then a material index per face: face 0 uses
  // material 0 and face 1 uses material 1. Only the first takes the given colour. The second stays
  // white, so a mix-up between them shows.
  const std::string list = "MeshMaterialList { 2; 2; 0,1;; " + MaterialText(colour, first) +
                           MaterialText("1;1;1;1", second) + "}\n";
  return std::string(kHeader) + FrameText("root", MeshText("body", 4, list));
}

class MeshBindingTest : public ::testing::Test {
protected:
  void SetUp() override { SetMaterialManagerMap(&registry); }
  // The global pointer is cleared because the registry it points to dies with the fixture object.
  void TearDown() override { SetMaterialManagerMap(nullptr); }

  // Googletest builds a new fixture for each test, so the registry starts fresh and exact entry
  // counts can be checked.
  C3DMaterialManagerMap registry;
};

TEST_F(MeshBindingTest, TextureNamesPrefixesAndFailures) {
  struct Case {
    std::string first, second;
    const wchar_t* folder;
    // The expected text is the messages run together in material order, with no separator between
    // them.
    const wchar_t* errors;
  };
  // In the first case the name's own directory is dropped and the folder put in front, giving
  // pre\stone.dds, while the empty second name adds no message. In the second case there is no
  // folder, so "a" and "b" are tried as they stand.
  const Case cases[] = {
      {"textures\\\\stone.dds", "", L"pre\\", L"Failed to load pre\\stone.dds"},
      {"a", "b", nullptr, L"Failed to load aFailed to load b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    bool loaded = false;
    auto model = Load(TwoMaterialModel(c.first, c.second), &loaded);
    ASSERT_TRUE(loaded);
    C3DMesh mesh;
    CString errors;
    const CString folder(c.folder != nullptr ? c.folder : L"");
    // A missing folder is passed as a null pointer, not as an empty string.
    mesh.SetModel(nullptr, model, nullptr, nullptr, c.folder != nullptr ? &folder : nullptr, 0, &errors);
    EXPECT_EQ(errors, CString(c.errors));
    // A texture that fails to load costs only a message; its material still takes its slot.
    ASSERT_EQ(mesh.GetMaterials().size(), 2u);
  }
}

TEST_F(MeshBindingTest, ColoursAreTruncatedAndAnEmptyNameGetsAPlainMaterialOfItsOwn) {
  bool loaded = false;
  auto model = Load(TwoMaterialModel("", "", "1.0;0.5;0.0;1.0"), &loaded);
  ASSERT_TRUE(loaded);
  C3DMesh mesh;
  CString errors;
  mesh.SetModel(nullptr, model, nullptr, nullptr, nullptr, 0, &errors);
  EXPECT_TRUE(errors.IsEmpty()) << "no texture is tried for an empty name";
  ASSERT_EQ(mesh.GetMaterials().size(), 2u);
  const auto& first = mesh.GetMaterials()[0];
  const auto& second = mesh.GetMaterials()[1];
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second) << "each model material keeps its own colours";
  // Channels are packed as ARGB. Green is 0.5 * 255 = 127.5, cut to 127 (0x7F); rounding would
  // give 0x80.
  EXPECT_EQ(first->GetDiffuseColor(), 0xFFFF7F00u);
  // The model text carries no ambient value; the face colour serves for both.
  EXPECT_EQ(first->GetAmbientColor(), 0xFFFF7F00u);
  EXPECT_EQ(second->GetDiffuseColor(), 0xFFFFFFFFu);
  EXPECT_EQ(first->GetTexture(), nullptr);
  C3DMaterialManager* manager = registry.GetManager(kScreenMaterialManagerId);
  ASSERT_NE(manager, nullptr) << "manager 5 is made when missing";
  EXPECT_EQ(manager->GetEntryCount(), 2u);
}

// The ASSERT returns from this helper only, so the calling test carries on after a failure.
void ExpectTree(const C3DBone& node, const std::string& name, std::size_t children) {
  EXPECT_EQ(node.name, CString(CString(name.c_str()))) << name;
  EXPECT_EQ(node.children.size(), children) << name;
  ASSERT_NE(node.frame, nullptr) << name;
}

TEST_F(MeshBindingTest, TwoSeparateFrameTreesAndABindingThatReplacesTheLast) {
  // The mesh hangs under root beside a and b but is no frame, so root is expected to have two
  // children, not three.
  const std::string text = std::string(kHeader) +
                           FrameText("root", FrameText("a", FrameText("a1", "") + FrameText("a2", "")) +
                                                 FrameText("b", "") + MeshText("body", 4));
  bool loaded = false;
  auto model = Load(text, &loaded);
  ASSERT_TRUE(loaded);
  C3DMesh mesh;
  mesh.SetModel(nullptr, model, nullptr, nullptr, nullptr, 0, nullptr);
  const auto first1 = mesh.GetBoneTree(1);
  const auto first2 = mesh.GetBoneTree(2);
  ASSERT_TRUE(first1 && first2);
  EXPECT_NE(first1, first2);
  for (const auto& tree : {first1, first2}) {
    ExpectTree(*tree, "root", 2);
    ExpectTree(*tree->children[0], "a", 2);
    ExpectTree(*tree->children[1], "b", 0);
    ExpectTree(*tree->children[0]->children[0], "a1", 0);
    ExpectTree(*tree->children[0]->children[1], "a2", 0);
  }
  EXPECT_NE(first1->children[0], first2->children[0]);
  EXPECT_EQ(first1->children[0]->frame, first2->children[0]->frame) << "both copy the same model frame";
  EXPECT_EQ(mesh.GetWorkingPositions().size(), 4u);

  // Again: new trees and arrays; the old ones go with their last reference.
  mesh.SetModel(nullptr, model, nullptr, nullptr, nullptr, 0, nullptr);
  // The test still holds the first trees, so their addresses can't be reused and the pointer
  // comparison is meaningful.
  EXPECT_NE(mesh.GetBoneTree(1), first1);
  EXPECT_NE(mesh.GetBoneTree(2), first2);
  EXPECT_EQ(mesh.GetWorkingPositions().size(), 4u);

  // A model without a mesh: an empty source mesh of the mesh's own and no work arrays.
  auto bare = Load(std::string(kHeader) + FrameText("f", ""), &loaded);
  ASSERT_TRUE(loaded);
  // The same mesh object is bound again, so the four working positions of the last model have to
  // be cleared here.
  mesh.SetModel(nullptr, bare, nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(mesh.GetMeshBuffers(), nullptr);
  EXPECT_EQ(mesh.GetMeshBuffers()->vertexCount, 0);
  EXPECT_TRUE(mesh.GetWorkingPositions().empty());
  ASSERT_TRUE(mesh.GetBoneTree(1));
  ExpectTree(*mesh.GetBoneTree(1), "f", 0);
}

}  // namespace
