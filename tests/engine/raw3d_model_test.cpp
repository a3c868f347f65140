// The model's preparation after loading: merged meshes with their offset indices, frame renaming
// with the animations that follow it, the quaternion sign fix, and the merged size limit.
#include <gtest/gtest.h>

#include "engine/raw3d_model.h"
#include "tests/engine/raw3d_text.h"

namespace {

using namespace raw3dtest;

// The first mesh has 4 vertices and 2 faces, the second 6 and 4. Joining them adds 4 to each
// vertex number of the second, in its faces and its bone weights alike: bone_b's 1 and 5 become 5
// and 9, while bone_a's 0 and 3 stay.
TEST(Raw3dModelTest, MeshesMergeIntoOneWithOffsetFacesAndBoneWeights) {
  const std::string text = std::string(kHeader) +
                           FrameText("root", FrameText("bone_a", "") + FrameText("bone_b", "") +
                                                 MeshText("first", 4, SkinText("bone_a", {0, 3})) +
                                                 MeshText("second", 6, SkinText("bone_b", {1, 5})));
  bool loaded = false;
  const auto model = Load(text, &loaded);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(model->meshes.size(), 1u);
  const RAW3D::CMesh& mesh = *model->meshes.front();
  EXPECT_EQ(mesh.name, CString(L"Concatted Mesh"));
  EXPECT_EQ(mesh.vertexCount, 10);
  ASSERT_EQ(mesh.faceCount, 2u + 4u);
  // The second mesh's first triangle (0, 1, 2) now addresses vertices 4, 5, 6.
  EXPECT_EQ(mesh.faces[2].index[0], 4);
  EXPECT_EQ(mesh.faces[2].index[1], 5);
  EXPECT_EQ(mesh.faces[2].index[2], 6);
  EXPECT_EQ(mesh.faces[0].index[2], 2);
  EXPECT_FLOAT_EQ(mesh.positions[4].x, 0.0f);
  // In the source text a vertex's x is its own number, so entry 9 is vertex 5 of the second mesh.
  // Positions are appended unchanged; only indices shift.
  EXPECT_FLOAT_EQ(mesh.positions[9].x, 5.0f);
  // Absent coordinates and normals are zero arrays of the vertex total.
  EXPECT_EQ(mesh.uvs.size(), 10u);
  EXPECT_EQ(mesh.normals.size(), 10u);

  const RAW3D::CFrame* a = model->root->Find(L"bone_a");
  const RAW3D::CFrame* b = model->root->Find(L"bone_b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->vertexIndices, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(b->vertexIndices, (std::vector<std::uint32_t>{5, 9}));
  // Frames refer to the merged mesh by this name, which is not the mesh's own name. The root gets
  // it too, though it has no weights.
  EXPECT_EQ(b->meshName, CString(L"pConcatMesh"));
  EXPECT_EQ(model->root->meshName, CString(L"pConcatMesh"));
}

// With nothing to merge no empty mesh is made up, and the load still succeeds. Code that uses the
// model must therefore check the list before taking its front.
TEST(Raw3dModelTest, AModelWithoutMeshesKeepsAnEmptyList) {
  bool loaded = false;
  const auto model = Load(std::string(kHeader) + FrameText("only", ""), &loaded);
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(model->meshes.empty());
  ASSERT_NE(model->root, nullptr);
  EXPECT_EQ(model->root->name, CString(L"only"));
}

// The three faces use materials 1, 0 and 1. Group 0 receives the middle face, group 1 the first
// and third in their file order.
TEST(Raw3dModelTest, MaterialGroupsFollowTheFaceMaterials) {
  const std::string materials =
      "MeshMaterialList {\n 2;\n 3;\n 1,0,1;;\n"
      " Material { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { \"Skin.PNG\"; } }\n"
      " Material { 0;1;0;1;; 5; 0;0;0;; 0;0;0;; }\n}\n";
  const auto model = Load(std::string(kHeader) + MeshText("m", 5, materials));
  ASSERT_EQ(model->meshes.size(), 1u);
  const RAW3D::CMesh& mesh = *model->meshes.front();
  ASSERT_EQ(mesh.materialGroups.size(), 2u);
  EXPECT_EQ(mesh.materialGroups.front().faceCount, 1);
  EXPECT_EQ(mesh.materialGroups.back().faceCount, 2);
  // The second face of group 1 is the mesh's third triangle, which starts at vertex 2.
  EXPECT_EQ(mesh.materialGroups.back().faces[1].index[0], 2);
  ASSERT_EQ(mesh.materials.size(), 2u);
  // The material's name is the texture file name as written, while textureFile is lower-cased. A
  // material without a texture gets an empty name.
  EXPECT_EQ(mesh.materials.front()->name, CString(L"Skin.PNG"));
  EXPECT_EQ(mesh.materials.front()->textureFile, CString(L"skin.png"));
  EXPECT_FLOAT_EQ(mesh.materials.front()->faceRed, 1.0f);
  EXPECT_FLOAT_EQ(mesh.materials.front()->power, 5.0f);
  EXPECT_TRUE(mesh.materials.back()->name.IsEmpty());
}

TEST(Raw3dModelTest, AMeshWithoutMaterialsIsOneGroup) {
  const auto model = Load(std::string(kHeader) + MeshText("a", 4) + MeshText("b", 3));
  const RAW3D::CMesh& mesh = *model->meshes.front();
  EXPECT_TRUE(mesh.materials.empty());
  ASSERT_EQ(mesh.materialGroups.size(), 1u);
  // Two faces from the first mesh and one from the second. Faces without a material still need a
  // group to be found in, so one group takes them all.
  EXPECT_EQ(mesh.materialGroups.front().faceCount, 3);
}

// Removes the prefixes wherever they occur: "frame_arm_frame_" loses both and becomes "arm_". A
// name with nothing left gets a numbered one, and the counter runs on across the tree, so the root
// takes 0 and its child 1. Animations find their frames by bone name, which is why they must be
// renamed along with them.
TEST(Raw3dModelTest, RenamingStripsPrefixesAndRenamesTheAnimations) {
  const std::string rotate = KeyText(0, {{0, {1, 0, 0, 0}}});
  const std::string text =
      std::string(kHeader) +
      FrameText("frame_", FrameText("frame_", "") + FrameText("frame_arm_frame_", "") +
                              FrameText("anim_matrixframe_leg", "") + FrameText("Frame_Keep", "")) +
      "AnimationSet walk {\n" + AnimationText("frame_", rotate) + AnimationText("frame_arm_frame_", rotate) +
      AnimationText("frame_arm_frame_", rotate) + "}\n" + "AnimationSet run {\n" +
      AnimationText("frame_arm_frame_", rotate) + "}\n";
  const auto model = Load(text);
  ASSERT_NE(model->root, nullptr);
  // The root is renamed first, then its children in their sorted order.
  EXPECT_EQ(model->root->name, CString(L"rename_no_name_0"));
  std::vector<std::wstring> names;
  // The children end up ordered by their new names: "leg" had sorted first as
  // "anim_matrixframe_leg" but now comes third.
  for (const auto& child : model->root->children) names.push_back(child->name.str());
  // Names arrive lower-cased, so "Frame_Keep" has the prefix too.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"arm_", L"keep", L"leg", L"rename_no_name_1"}));

  // The set was stored as "walk": the lookup ignores case.
  const RAW3D::CAnimationSet* walk = model->FindAnimation(L"WALK");
  ASSERT_NE(walk, nullptr);
  std::vector<std::wstring> bones;
  // Two frames were called "frame_", but the set has one animation of that name. The root is
  // renamed first and claims it, leaving none for the child.
  for (const auto& animation : walk->animations) bones.push_back(animation->boneName.str());
  // Only the first animation of a bone name follows a rename.
  EXPECT_EQ(bones, (std::vector<std::wstring>{L"rename_no_name_0", L"arm_", L"frame_arm_frame_"}));
  // The first match is sought in each set separately, so this one is renamed although "walk" had a
  // match already.
  EXPECT_EQ(model->FindAnimation(L"run")->animations.front()->boneName, CString(L"arm_"));
  EXPECT_EQ(model->FindAnimation(L"none"), nullptr);
}

// A quaternion and its negative are the same rotation, but interpolating between keys of opposite
// sign would swing the long way round. The middle key is therefore negated to agree with its
// neighbours.
TEST(Raw3dModelTest, RotationKeysOfAlternatingSignBecomeOneSign) {
  const std::string keys = KeyText(0, {{0, {0.5f, 0.5f, 0.5f, 0.5f}}, {10, {-0.5f, -0.5f, -0.5f, -0.5f}},
                                       {20, {0.5f, 0.5f, 0.5f, 0.5f}}});
  const auto model =
      Load(std::string(kHeader) + FrameText("b", "") + "AnimationSet s {\n" + AnimationText("b", keys) + "}\n");
  const RAW3D::CAnimationSet* set = model->FindAnimation(L"s");
  ASSERT_NE(set, nullptr);
  // The length of the set is the time of its last key.
  EXPECT_EQ(set->length, 20u);
  const auto& rotations = set->animations.front()->rotationKeys;
  ASSERT_EQ(rotations.size(), 3u);
  for (const auto& key : rotations) {
    EXPECT_FLOAT_EQ(key->rotation.w, 0.5f);
    EXPECT_FLOAT_EQ(key->rotation.z, 0.5f);
  }
}

TEST(Raw3dModelTest, SortingIsStableAndByCodeOrder) {
  RAW3D::CFrame root(L"r");
  for (const wchar_t* name : {L"b", L"B", L"a", L"b"}) root.children.push_back(std::make_unique<RAW3D::CFrame>(name));
  // Marks the first of the two equal names, so that the order between them can be checked after
  // sorting.
  root.children[0]->meshName = L"first b";
  RAW3D::CModel3D::SortChildren(&root);
  // Capitals have lower codes than small letters, so "B" comes before "a". The comparison does not
  // fold case, although Find does.
  EXPECT_EQ(root.children[0]->name, CString(L"B"));
  EXPECT_EQ(root.children[1]->name, CString(L"a"));
  EXPECT_EQ(root.children[2]->meshName, CString(L"first b"));
  EXPECT_EQ(root.children[3]->name, CString(L"b"));
}

TEST(Raw3dModelTest, LoadedFramesSortInUtf16CodeUnitOrder) {
  // U+1F600 is the pair D83D DE00 in UTF-16, so it sorts before U+E000 and U+FFFD; by whole
  // code points it would come last.
  const auto model = Load(std::string(kHeader) + FrameText("r", FrameText("\xEF\xBF\xBD", "") +
                                                                    FrameText("\xF0\x9F\x98\x80", "") +
                                                                    FrameText("\xEE\x80\x80", "") + FrameText("z", "")));
  ASSERT_NE(model->root, nullptr);
  std::vector<std::wstring> names;
  for (const auto& child : model->root->children) names.push_back(child->name.str());
  // Where wchar_t has 32 bits, as on Linux, comparing the characters directly would put U+1F600
  // last. The sort has to compare as UTF-16 to give the same order on each platform.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"z", L"\U0001F600", L"\uE000", L"\uFFFD"}));
}

TEST(Raw3dModelTest, FindAndDetachTakesTheFrameOutOfItsParent) {
  RAW3D::CFrame root(L"r");
  root.children.push_back(std::make_unique<RAW3D::CFrame>(L"x"));
  root.children.push_back(std::make_unique<RAW3D::CFrame>(L"y"));
  root.children[0]->children.push_back(std::make_unique<RAW3D::CFrame>(L"deep"));
  // Find searches below the direct children and ignores case. It returns a plain pointer, and the
  // tree keeps the frame.
  EXPECT_EQ(root.Find(L"DEEP"), root.children[0]->children[0].get());
  // The frame is taken from the list of its real parent, here "x" and not the root, and handed to
  // the caller, who then owns it. A name that is not found gives null and leaves the tree as it
  // was.
  const auto deep = root.FindAndDetach(L"deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(root.children[0]->children.empty());
  EXPECT_EQ(root.Find(L"deep"), nullptr);
  EXPECT_EQ(root.FindAndDetach(L"missing"), nullptr);
  EXPECT_EQ(root.children.size(), 2u);
}

TEST(Raw3dModelTest, MergedMeshesPastSixteenBitsFailToLoad) {
  // Two meshes of 40,000 vertices: each fits, their merged mesh would not.
  bool loaded = true;
  // 80,000 vertices are more than the 65,536 that a 16-bit index can address. The flag starts out
  // true, so the failure must come from Load.
  const auto model = Load(std::string(kHeader) + MeshText("a", 40000) + MeshText("b", 40000), &loaded);
  EXPECT_FALSE(loaded);
  // The model is still returned, with its two meshes unmerged, so the flag and not the pointer
  // tells whether loading worked.
  EXPECT_EQ(model->meshes.size(), 2u);
  // One of them alone loads.
  const auto single = Load(std::string(kHeader) + MeshText("a", 40000), &loaded);
  // The flag was false after the failed load, so this shows that Load also sets it on success.
  EXPECT_TRUE(loaded);
  EXPECT_EQ(single->meshes.front()->vertexCount, 40000);
}

}  // namespace
