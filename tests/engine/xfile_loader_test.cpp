// The .x loader: what it keeps of frames, meshes, skin weights and animation keys, what it skips,
// and hostile files whose counts or indices do not fit.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/xfile_loader.h"
#include "tests/engine/raw3d_text.h"

namespace {

using namespace raw3dtest;

// Loads without the model's own preparation (no renaming, no merging).
boost::shared_ptr<RAW3D::CModel3D> LoadRaw(const std::string& text, bool* loaded = nullptr) {
  auto model = boost::make_shared<RAW3D::CModel3D>();
  CXFileLoader loader;
  const bool ok = loader.Load(text.data(), static_cast<std::uint32_t>(text.size()), model);
  if (loaded != nullptr) *loaded = ok;
  return model;
}

TEST(XFileLoaderTest, SkinWeightsBeforeTheirFrameMoveIntoTheTree) {
  const std::string text = std::string(kHeader) +
                           FrameText("root", MeshText("body", 5, SkinText("Arm", {1, 2}) + SkinText("ghost", {0}))) +
                           FrameText("ARM", "");
  const auto model = LoadRaw(text);
  ASSERT_NE(model->root, nullptr);
  RAW3D::CFrame* arm = model->root->Find(L"arm");
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->weightCount, 2u);
  EXPECT_EQ(arm->vertexIndices, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(arm->weights, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(arm->meshName, CString(L"body"));
  // A bone whose frame never comes is dropped with its weights.
  EXPECT_EQ(model->root->Find(L"ghost"), nullptr);
  EXPECT_EQ(model->root->meshName, CString(L"body"));
}

TEST(XFileLoaderTest, ASecondSkinWeightsObjectForABoneIsSkipped) {
  const std::string text =
      std::string(kHeader) + FrameText("bone", "") + MeshText("m", 4, SkinText("bone", {3}) + SkinText("bone", {0, 1}));
  const auto model = LoadRaw(text);
  EXPECT_EQ(model->root->vertexIndices, (std::vector<std::uint32_t>{3}));
}

TEST(XFileLoaderTest, AQuadFaceKeepsItsEntryEmptyAndTheFacesAfterIt) {
  const auto model = LoadRaw(std::string(kHeader) + MeshText("m", 4, "", "4;0,1,2,3;"));
  ASSERT_EQ(model->meshes.size(), 1u);
  const RAW3D::CMesh& mesh = *model->meshes.front();
  ASSERT_EQ(mesh.faceCount, 3u);
  EXPECT_EQ(mesh.faces[1].index[2], 3);
  EXPECT_EQ(mesh.faces[2].index[0], 0);
  EXPECT_EQ(mesh.faces[2].index[1], 0);
  EXPECT_EQ(mesh.faces[2].index[2], 0);
  // The quad in the middle: the triangle after it stays intact.
  const auto middle = LoadRaw(std::string(kHeader) +
                              "Mesh m {\n 4;\n 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;\n 3;\n 3;0,1,2;, 4;0,1,2,3;, 3;1,2,3;;\n}\n");
  const RAW3D::CMesh& m2 = *middle->meshes.front();
  EXPECT_EQ(m2.faces[1].index[0], 0);
  EXPECT_EQ(m2.faces[2].index[0], 1);
  EXPECT_EQ(m2.faces[2].index[2], 3);
}

TEST(XFileLoaderTest, ATransformOfAnotherSizeKeepsTheIdentity) {
  // The file declares its own, smaller, transform template under the standard GUID.
  const std::string text = std::string(kHeader) +
                           "template FrameTransformMatrix {\n <F6F23F41-7686-11CF-8F52-0040333594A3>\n"
                           " array FLOAT values[3];\n}\n"
                           "Frame f { FrameTransformMatrix { 2.0,3.0,4.0;; } }\n";
  const auto model = LoadRaw(text);
  ASSERT_NE(model->root, nullptr);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_TRUE(model->root->transform == identity);

  const auto moved = LoadRaw(std::string(kHeader) +
                             "Frame f { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,7,8,9,1;; } }\n");
  EXPECT_FLOAT_EQ(moved->root->transform.m[3][1], 8.0f);
}

TEST(XFileLoaderTest, UnnamedObjectsAreNumberedAcrossKinds) {
  const std::string text = std::string(kHeader) + "Frame { Frame { } }\n" + MeshText("", 3) +
                           "AnimationSet { Animation { " + KeyText(2, {{5, {1, 2, 3}}}) + " } }\n";
  const auto model = LoadRaw(text);
  ASSERT_NE(model->root, nullptr);
  EXPECT_EQ(model->root->name, CString(L"bone_name_not_set_1"));
  EXPECT_EQ(model->root->children.front()->name, CString(L"bone_name_not_set_2"));
  EXPECT_EQ(model->meshes.front()->name, CString(L"mesh_name_not_set_3"));
  EXPECT_EQ(model->animationSets.front()->name, CString(L"animation_name_not_set_4"));
  EXPECT_EQ(model->animationSets.front()->animations.front()->boneName, CString(L"animation_bone_not_set_5"));
  // Frames without a mesh of their own take the mesh read last.
  EXPECT_EQ(model->root->children.front()->meshName, CString(L"mesh_name_not_set_3"));
}

TEST(XFileLoaderTest, KeyTypesMakeTheirKeys) {
  // A rotation of 90 degrees about z as a key matrix, with a translation.
  const float c = 0.0f, s = 1.0f;
  const std::vector<float> matrix{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  const std::string keys = KeyText(4, {{0, matrix}, {30, matrix}}) + KeyText(3, {{90, {1, 2, 3}}}) +
                           KeyText(1, {{10, {2, 2, 2}}, {20, {1, 2}}}) + KeyText(0, {{40, {1, 0, 0}}});
  const auto model =
      LoadRaw(std::string(kHeader) + FrameText("b", "") + "AnimationSet s {\n" + AnimationText("b", keys) + "}\n");
  const RAW3D::CAnimationSet& set = *model->animationSets.front();
  // Every key time counts towards the length, also those of dropped keys.
  EXPECT_EQ(set.length, 90u);
  const RAW3D::CAnimation& animation = *set.animations.front();
  EXPECT_EQ(animation.boneName, CString(L"b"));
  ASSERT_EQ(animation.matrixKeys.size(), 2u);
  const RAW3D::CMatrixKey& key = *animation.matrixKeys[1];
  EXPECT_EQ(key.time, 30u);
  EXPECT_FLOAT_EQ(key.translation.y, 6.0f);
  CQuaternion q = key.quaternion;
  CMatrix3x3 back;
  q.ToMatrix(back);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.m[i], key.rotation.m[i], 1e-5f) << i;
  EXPECT_NEAR(std::fabs(key.quaternion.w), std::sqrt(0.5f), 1e-5f);
  // Short scale and rotation keys are dropped; type 3 makes nothing.
  EXPECT_EQ(animation.scaleKeys.size(), 1u);
  EXPECT_TRUE(animation.rotationKeys.empty());
  EXPECT_TRUE(animation.positionKeys.empty());
}

TEST(XFileLoaderTest, VertexColoursOfTheWrongCountAreIgnored) {
  const std::string good = "MeshVertexColors { 3; 0;1;0;0;1;;, 2;0;0;1;1;;, 7;1;1;1;1;;; }\n";
  const std::string bad = "MeshVertexColors { 2; 0;1;0;0;1;;, 1;0;0;1;1;;; }\n";
  const auto model = LoadRaw(std::string(kHeader) + MeshText("a", 3, good) + MeshText("b", 3, bad));
  ASSERT_EQ(model->meshes.size(), 2u);
  const RAW3D::CMesh& a = *model->meshes.front();
  ASSERT_EQ(a.vertexColors.size(), 3u);
  EXPECT_FLOAT_EQ(a.vertexColors[0].red, 1.0f);
  EXPECT_FLOAT_EQ(a.vertexColors[2].blue, 1.0f);
  EXPECT_FLOAT_EQ(a.vertexColors[1].alpha, 0.0f);
  EXPECT_TRUE(model->meshes.back()->vertexColors.empty());
}

TEST(XFileLoaderTest, OnlyAMaterialsFirstChildNamesItsTexture) {
  const std::string text =
      std::string(kHeader) + "TextureFilename shared { \"Shared.png\"; }\n" +
      MeshText("m", 3,
               "MeshMaterialList { 2; 1; 0;;\n"
               " Material { 1;1;1;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { \"Skin.PNG\"; } }\n"
               " Material { 1;1;1;1;; 5; 0;0;0;; 0;0;0;; { shared } TextureFilename { \"Late.png\"; } }\n"
               "}\n");
  const auto model = LoadRaw(text);
  ASSERT_EQ(model->meshes.size(), 1u);
  const auto& materials = model->meshes.front()->materials;
  ASSERT_EQ(materials.size(), 2u);
  EXPECT_EQ(materials.front()->name, CString(L"Skin.PNG"));
  EXPECT_EQ(materials.front()->textureFile, CString(L"skin.png"));
  // A reference stands first in the second, so it has no texture.
  EXPECT_TRUE(materials.back()->name.IsEmpty());
  EXPECT_TRUE(materials.back()->textureFile.IsEmpty());
}

TEST(XFileLoaderTest, OffsetsFollowOnAndCoordinatesCatchUpWithVertices) {
  const std::string uvs = "MeshTextureCoords { 2; 0;0;, 1;1;; }\n";
  const std::string normals = "MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; }\n";
  const auto model = LoadRaw(std::string(kHeader) + MeshText("a", 4, uvs + normals) + MeshText("b", 3));
  ASSERT_EQ(model->meshes.size(), 2u);
  const RAW3D::CMesh& b = *model->meshes.back();
  EXPECT_EQ(b.vertexOffset, 4u);
  EXPECT_EQ(b.faceOffset, 2u);
  EXPECT_EQ(b.uvOffset, 4u);
  EXPECT_EQ(b.normalOffset, 4u);
  EXPECT_EQ(model->meshes.front()->normalFaces.size(), 2u);
}

// Counts and indices that do not fit: the object is skipped, never read or written past.
TEST(XFileLoaderTest, HostileCountsAndIndicesSkipTheirObject) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t meshes;
  };
  const std::vector<Case> cases{
      {"face index 70000", std::string(kHeader) + "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,70000;;; }\n", 0},
      {"face index at the count", std::string(kHeader) + "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;;; }\n", 0},
      // A file's own mesh template under the standard GUID: the count is not what the block holds.
      {"vertex count past the block",
       std::string(kHeader) + "template Mesh {\n <3D82AB44-62DA-11CF-AB39-0020AF71E433>\n DWORD n;\n array FLOAT v[2];\n [...]\n}\n" +
           "Mesh m { 9; 1.0,2.0;; }\n",
       0},
      {"a good mesh beside", std::string(kHeader) + MeshText("ok", 3) + "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,9;;; }\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool loaded = false;
    const auto model = LoadRaw(c.text, &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(model->meshes.size(), c.meshes);
  }

  // A skin weight past the mesh's vertices and a normal face past the normals skip those objects.
  const std::string normals = "MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; }\n";
  const auto model = LoadRaw(std::string(kHeader) + FrameText("bone", "") + MeshText("m", 4, SkinText("bone", {1, 4}) + normals));
  ASSERT_EQ(model->meshes.size(), 1u);
  EXPECT_EQ(model->root->weightCount, 0u);
  EXPECT_TRUE(model->root->vertexIndices.empty());
  EXPECT_EQ(model->meshes.front()->normalCount, 0);
  EXPECT_TRUE(model->meshes.front()->normals.empty());
}

TEST(XFileLoaderTest, WhatIsNotAModelFailsTheLoad) {
  bool loaded = true;
  LoadRaw("not a model at all", &loaded);
  EXPECT_FALSE(loaded);
  CXFileLoader loader;
  EXPECT_FALSE(loader.Load(kHeader, sizeof kHeader - 1, nullptr));
  // A broken object ends the walk; what came before it stays.
  const auto model = LoadRaw(std::string(kHeader) + FrameText("kept", "") + "Frame broken { 1,2", &loaded);
  EXPECT_TRUE(loaded);
  ASSERT_NE(model->root, nullptr);
  EXPECT_EQ(model->root->name, CString(L"kept"));
}

}  // namespace
