// The .x file API over real exporter files (text, binary, compressed) and small fixtures.
#include "platform/xfile/xfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/xfile/templates.h"
#include "tests/platform/xfile/xfile_fixture.h"

namespace xfiletest {
namespace {

std::string Fixture(const std::string& name) { return vektest::ReadFile(vektest::FixturePath("xfile/" + name)); }

// Takes the next top-level object or fails the test.
IDirectXFileData* Next(IDirectXFileEnumObject* enumObject) {
  LPDIRECTXFILEDATA data = nullptr;
  EXPECT_EQ(enumObject->GetNextDataObject(&data), DXFILE_OK);
  return data;
}

// The next child as a data object (nullptr for a reference), or nullptr at the end.
template <typename Interface>
Interface* NextChild(IDirectXFileData* parent, REFIID iid) {
  LPDIRECTXFILEOBJECT child = nullptr;
  if (FAILED(parent->GetNextObject(&child))) return nullptr;
  Interface* wanted = nullptr;
  child->QueryInterface(iid, reinterpret_cast<void**>(&wanted));
  child->Release();
  return wanted;
}

template <typename T>
T Member(IDirectXFileData* data, const char* name, DWORD expectedSize = sizeof(T)) {
  DWORD size = 0;
  void* bytes = nullptr;
  EXPECT_EQ(data->GetData(name, &size, &bytes), DXFILE_OK) << name;
  EXPECT_EQ(size, expectedSize) << name;
  T value{};
  if (bytes != nullptr && size >= sizeof(T)) std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// The same cube as text, binary and MSZIP-compressed binary: one tree, byte for byte.
TEST(XFileCubeTest, TextBinaryAndCompressedGiveTheSameTree) {
  XFile file(true);
  HRESULT lastText = S_OK, lastBinary = S_OK, lastCompressed = S_OK;
  const Tree textTree = DumpBytes(file, ReadModel("test_cube_text.x"), &lastText);
  const Tree binaryTree = DumpBytes(file, ReadModel("test_cube_binary.x"), &lastBinary);
  const Tree compressedTree = DumpBytes(file, ReadModel("test_cube_compressed.x"), &lastCompressed);
  EXPECT_EQ(lastText, DXFILEERR_NOMOREOBJECTS);
  EXPECT_EQ(lastBinary, DXFILEERR_NOMOREOBJECTS);
  EXPECT_EQ(lastCompressed, DXFILEERR_NOMOREOBJECTS);
  const std::string text = ToString(textTree);
  // The binary twins carry every bit of the floats that the text rounds to six decimals.
  EXPECT_TRUE(SameTree(textTree, binaryTree, 1e-5f)) << text << "\n" << ToString(binaryTree);
  EXPECT_EQ(ToString(binaryTree), ToString(compressedTree));
  // AnimTicksPerSecond, Material, Frame Root { FrameTransformMatrix, Frame Cube { FrameTransformMatrix,
  // Mesh Cube { 6 data children and one reference } } }
  const std::string mesh = GuidText(TID_D3DRMMesh) + " Cube";
  EXPECT_EQ(text.find("9E415A43-7BA6-4A73-8743-B73D47E88476  [4]18000000\n" + GuidText(TID_D3DRMMaterial) +
                      " Material [44]"),
            0u)
      << text;
  EXPECT_NE(text.find("\n" + GuidText(TID_D3DRMFrame) + " Root [0]"), std::string::npos);
  EXPECT_NE(text.find("\n  " + mesh), std::string::npos);
  EXPECT_NE(text.find("\n    ref Material\n"), std::string::npos);
  EXPECT_NE(text.find(" \"Cube\""), std::string::npos);
  EXPECT_EQ(textTree.size(), 14u);
}

// Member reads of the cube's material list, the reference to its material, and the standard types.
TEST(XFileCubeTest, MembersReferencesAndTypes) {
  XFile file(true);
  for (const char* name : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadModel(name);
    LPDIRECTXFILEENUMOBJECT enumObject = nullptr;
    ASSERT_EQ(file.Open(bytes, &enumObject), DXFILE_OK);
    IDirectXFileData* ticks = Next(enumObject);
    IDirectXFileData* material = Next(enumObject);
    IDirectXFileData* root = Next(enumObject);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(root, nullptr);
    const GUID* type = nullptr;
    ASSERT_EQ(material->GetType(&type), DXFILE_OK);
    EXPECT_EQ(*type, TID_D3DRMMaterial);
    EXPECT_NEAR(Member<float>(material, "power"), 96.078430f, 1e-4);
    EXPECT_NEAR(Member<float>(material, "faceColor", 16), 0.639216f, 1e-6);
    ASSERT_EQ(root->GetType(&type), DXFILE_OK);
    EXPECT_EQ(*type, TID_D3DRMFrame);

    IDirectXFileData* rootMatrix = NextChild<IDirectXFileData>(root, IID_IDirectXFileData);
    ASSERT_NE(rootMatrix, nullptr);
    ASSERT_EQ(rootMatrix->GetType(&type), DXFILE_OK);
    EXPECT_EQ(*type, TID_D3DRMFrameTransformMatrix);
    DWORD size = 0;
    void* data = nullptr;
    ASSERT_EQ(rootMatrix->GetData(nullptr, &size, &data), DXFILE_OK);
    EXPECT_EQ(size, 64u);
    IDirectXFileData* cube = NextChild<IDirectXFileData>(root, IID_IDirectXFileData);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(NameOf(cube), "Cube");
    IDirectXFileData* cubeMatrix = NextChild<IDirectXFileData>(cube, IID_IDirectXFileData);
    IDirectXFileData* mesh = NextChild<IDirectXFileData>(cube, IID_IDirectXFileData);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetType(&type), DXFILE_OK);
    EXPECT_EQ(*type, TID_D3DRMMesh);
    EXPECT_EQ(Member<DWORD>(mesh, "nVertices"), 24u);
    EXPECT_EQ(Member<DWORD>(mesh, "nFaces"), 12u);
    ASSERT_EQ(mesh->GetData("vertices", &size, &data), DXFILE_OK);
    EXPECT_EQ(size, 24u * 12u);
    ASSERT_EQ(mesh->GetData("faces", &size, &data), DXFILE_OK);
    EXPECT_EQ(size, 12u * 16u);  // a count and three indices per face

    IDirectXFileData* list = nullptr;
    for (IDirectXFileData* child; (child = NextChild<IDirectXFileData>(mesh, IID_IDirectXFileData)) != nullptr;) {
      child->GetType(&type);
      if (*type == TID_D3DRMMeshMaterialList && list == nullptr) {
        list = child;
      } else {
        child->Release();
      }
    }
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Member<DWORD>(list, "nMaterials"), 1u);
    EXPECT_EQ(Member<DWORD>(list, "nFaceIndexes"), 12u);
    ASSERT_EQ(list->GetData("faceIndexes", &size, &data), DXFILE_OK);
    EXPECT_EQ(size, 12u * 4u);
    EXPECT_EQ(list->GetData("noSuchMember", &size, &data), DXFILEERR_BADDATAREFERENCE);

    IDirectXFileDataReference* reference =
        NextChild<IDirectXFileDataReference>(list, IID_IDirectXFileDataReference);
    ASSERT_NE(reference, nullptr);
    IDirectXFileData* resolved = nullptr;
    ASSERT_EQ(reference->Resolve(&resolved), DXFILE_OK);
    EXPECT_EQ(NameOf(resolved), "Material");
    ASSERT_EQ(resolved->GetType(&type), DXFILE_OK);
    EXPECT_EQ(*type, TID_D3DRMMaterial);
    EXPECT_NEAR(Member<float>(resolved, "power"), 96.078430f, 1e-4);
    LPDIRECTXFILEOBJECT none = nullptr;
    EXPECT_EQ(list->GetNextObject(&none), DXFILEERR_NOMOREOBJECTS);

    for (IUnknown* object : std::initializer_list<IUnknown*>{resolved, reference, list, mesh, cubeMatrix, cube,
                                                             rootMatrix, root, material, ticks}) {
      if (object != nullptr) object->Release();
    }
    LPDIRECTXFILEDATA end = nullptr;
    EXPECT_EQ(enumObject->GetNextDataObject(&end), DXFILEERR_NOMOREOBJECTS);
    enumObject->Release();
  }
}

}  // namespace
}  // namespace xfiletest
