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

// Reads .x files through the library's COM-style interfaces and checks the object trees, member
// bytes, names, references and error codes that come back. Some tests dump a whole file into a
// Tree of text lines and compare or search it; others step through it by hand with Next, NextChild
// and Member. Both the enumerator and each data object keep a walk position, so repeated calls
// yield successive objects and their order must follow the file. Objects handed out belong to the
// caller and are released here, while Opened releases the enumerator of a small in-memory file
// itself.
std::string Fixture(const std::string& name) { return vektest::ReadFile(vektest::FixturePath("xfile/" + name)); }

// Takes the next top-level object or fails the test.
IDirectXFileData* Next(IDirectXFileEnumObject* enumObject) {
  // Stays null when the call fails. EXPECT only records the failure and lets the test run on, so a
  // caller needs its own ASSERT before using the pointer.
  LPDIRECTXFILEDATA data = nullptr;
  EXPECT_EQ(enumObject->GetNextDataObject(&data), DXFILE_OK);
  return data;
}

// The next child as a data object (nullptr for a reference), or nullptr at the end.
template <typename Interface>
Interface* NextChild(IDirectXFileData* parent, REFIID iid) {
  LPDIRECTXFILEOBJECT child = nullptr;
  // A successful call moves the parent's walk on even if the child then turns out to be of the
  // other kind. A null result therefore means either the end or a child that lacks the requested
  // interface.
  if (FAILED(parent->GetNextObject(&child))) return nullptr;
  Interface* wanted = nullptr;
  // QueryInterface adds a reference of its own, so releasing `child` afterwards leaves the caller
  // holding exactly one on `wanted`. If the interface is missing, `wanted` remains null and the
  // child is simply let go.
  child->QueryInterface(iid, reinterpret_cast<void**>(&wanted));
  child->Release();
  return wanted;
}

// Copies a named member out of the object's buffer. `expectedSize` differs from sizeof(T) when
// only the start of a larger member is wanted: Member<float>(material, "faceColor", 16) checks for
// 16 bytes and returns the first of the four floats.
template <typename T>
T Member(IDirectXFileData* data, const char* name, DWORD expectedSize = sizeof(T)) {
  DWORD size = 0;
  void* bytes = nullptr;
  EXPECT_EQ(data->GetData(name, &size, &bytes), DXFILE_OK) << name;
  EXPECT_EQ(size, expectedSize) << name;
  T value{};
  // Members are packed without padding, so the pointer may be unaligned for T; memcpy avoids
  // dereferencing it as a T. The size test keeps the copy inside the member when the size check
  // above has already failed, and the value stays zero.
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
  // A walk that stops on a parse or data error would end with another code, so this shows that the
  // dump reached the end of the file.
  EXPECT_EQ(lastText, DXFILEERR_NOMOREOBJECTS);
  EXPECT_EQ(lastBinary, DXFILEERR_NOMOREOBJECTS);
  EXPECT_EQ(lastCompressed, DXFILEERR_NOMOREOBJECTS);
  const std::string text = ToString(textTree);
  // The binary twins carry every bit of the floats that the text rounds to six decimals.
  EXPECT_TRUE(SameTree(textTree, binaryTree, 1e-5f)) << text << "\n" << ToString(binaryTree);
  // Both binary forms store the floats as bits, so no tolerance is needed here, unlike the
  // comparison with the text form.
  EXPECT_EQ(ToString(binaryTree), ToString(compressedTree));
  // AnimTicksPerSecond, Material, Frame Root { FrameTransformMatrix, Frame Cube { FrameTransformMatrix,
  // Mesh Cube { 6 data children and one reference } } }
  const std::string mesh = GuidText(TID_D3DRMMesh) + " Cube";
  // Position 0 pins these as the first two objects. The first has no name, hence the two spaces,
  // and its four bytes 18000000 are the little-endian DWORD 0x18, or 24. The material's 44 bytes
  // are eleven floats: four for the face colour, one for the power and three for each of the two
  // remaining colours.
  EXPECT_EQ(text.find("9E415A43-7BA6-4A73-8743-B73D47E88476  [4]18000000\n" + GuidText(TID_D3DRMMaterial) +
                      " Material [44]"),
            0u)
      << text;
  // Each level of depth indents a line by one space, so a newline directly before the GUID means
  // top level. The mesh sits at depth 2 (Root, Cube, mesh) and the material reference at depth 4,
  // inside the mesh's material list.
  EXPECT_NE(text.find("\n" + GuidText(TID_D3DRMFrame) + " Root [0]"), std::string::npos);
  EXPECT_NE(text.find("\n  " + mesh), std::string::npos);
  EXPECT_NE(text.find("\n    ref Material\n"), std::string::npos);
  EXPECT_NE(text.find(" \"Cube\""), std::string::npos);
  // Ticks, material, the two frames and their two matrices make 6 lines, the mesh a seventh, and
  // its 6 data children plus the one reference bring the total to 14.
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
    // The three top-level objects are taken in file order, so each variable's meaning rests on its
    // position here; the types of the second and third are checked below.
    IDirectXFileData* ticks = Next(enumObject);
    IDirectXFileData* material = Next(enumObject);
    IDirectXFileData* root = Next(enumObject);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(root, nullptr);
    const GUID* type = nullptr;
    ASSERT_EQ(material->GetType(&type), DXFILE_OK);
    EXPECT_EQ(*type, TID_D3DRMMaterial);
    EXPECT_NEAR(Member<float>(material, "power"), 96.078430f, 1e-4);
    // The member is four floats, 16 bytes, of which this reads the first.
    EXPECT_NEAR(Member<float>(material, "faceColor", 16), 0.639216f, 1e-6);
    ASSERT_EQ(root->GetType(&type), DXFILE_OK);
    EXPECT_EQ(*type, TID_D3DRMFrame);

    // Root's walk position advances with each NextChild, so its matrix has to be taken before the
    // same call further down can yield the Cube frame.
    IDirectXFileData* rootMatrix = NextChild<IDirectXFileData>(root, IID_IDirectXFileData);
    ASSERT_NE(rootMatrix, nullptr);
    ASSERT_EQ(rootMatrix->GetType(&type), DXFILE_OK);
    EXPECT_EQ(*type, TID_D3DRMFrameTransformMatrix);
    DWORD size = 0;
    void* data = nullptr;
    // A null member name asks for the whole object's data: a 4 by 4 matrix of floats, 16 * 4 = 64
    // bytes.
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
    // Each vertex is three floats, 12 bytes, which gives 288 bytes for 24 vertices.
    EXPECT_EQ(size, 24u * 12u);
    ASSERT_EQ(mesh->GetData("faces", &size, &data), DXFILE_OK);
    EXPECT_EQ(size, 12u * 16u);  // a count and three indices per face

    IDirectXFileData* list = nullptr;
    // Runs through the rest of the mesh's children until NextChild returns null. The first
    // material list is kept with its reference for the checks below, and the other children are
    // released at once.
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
    // An unknown member name is refused with an error code of its own; `size` and `data` are not
    // read after this call.
    EXPECT_EQ(list->GetData("noSuchMember", &size, &data), DXFILEERR_BADDATAREFERENCE);

    // Asks for the reference interface, since a data object in this place would come back as null.
    // The material is not stored inside the list but only pointed to by name.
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
    // Calls GetNextObject directly because NextChild would return null for the end and for a child
    // of another kind alike.
    EXPECT_EQ(list->GetNextObject(&none), DXFILEERR_NOMOREOBJECTS);

    // Listing them as IUnknown lets data objects and references share one loop. `ticks` and
    // `cubeMatrix` were never asserted, so an entry may be null here.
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

namespace xfiletest {
namespace {

// Returns the first line, in tree order, whose head contains the type's GUID. The pointer leads
// into the caller's tree and is valid only while that tree lives unchanged.
const Line* FindLine(const Tree& tree, const GUID& type) {
  for (const Line& line : tree) {
    if (line.head.find(GuidText(type)) != std::string::npos) return &line;
  }
  return nullptr;
}

// Reads the leading count of objects such as a mesh or a colour list. Fewer than four bytes give
// 0, which looks the same as a stored zero.
DWORD FirstDword(const Line& line) {
  DWORD value = 0;
  if (line.bytes.size() >= 4) std::memcpy(&value, line.bytes.data(), 4);
  return value;
}

// A binary file with 32-bit floats and a text file with vertex colours walk to their end.
TEST(XFileModelsTest, ExporterFilesWalkToTheEnd) {
  XFile file;
  HRESULT last = S_OK;
  const Tree truespace = DumpBytes(file, ReadModel("fromtruespace_bin32.x"), &last);
  EXPECT_EQ(last, DXFILEERR_NOMOREOBJECTS);
  ASSERT_FALSE(truespace.empty());
  // Header { 1; 0; 0; }: two WORDs and a DWORD, packed.
  EXPECT_EQ(ToString({truespace[0]}), GuidText(TID_DXFILEHeader) + "  [8]0100000000000000\n");
  const Line* mesh = FindLine(truespace, TID_D3DRMMesh);
  ASSERT_NE(mesh, nullptr);
  // A mesh's data starts with its vertex count, so the first DWORD is that count.
  EXPECT_EQ(FirstDword(*mesh), 4132u);
  EXPECT_NE(mesh->head.find("FeedTheDinoGPUMesh"), std::string::npos);

  const Tree colours = DumpBytes(file, ReadModel("kwxport_test_cubewithvcolors.x"), &last);
  EXPECT_EQ(last, DXFILEERR_NOMOREOBJECTS);
  const Line* vertexColours = FindLine(colours, TID_D3DRMMeshVertexColors);
  ASSERT_NE(vertexColours, nullptr);
  // nVertexColors, then per colour an index and four floats.
  EXPECT_EQ(FirstDword(*vertexColours), 24u);
  // The count takes 4 bytes and each colour 20, an index of 4 and four floats of 16, so 24 colours
  // make 484 bytes.
  EXPECT_EQ(vertexColours->bytes.size(), 4u + 24u * 20u);
  const Line* texture = FindLine(colours, TID_D3DRMTextureFilename);
  ASSERT_NE(texture, nullptr);
  // A string member is stored as a pointer, so the object's size does not depend on the length of
  // the file name.
  EXPECT_EQ(texture->bytes.size(), sizeof(char*));
}

// A file with 64-bit floats delivers the same 32-bit floats as its 32-bit twin.
TEST(XFileFloatsTest, SixtyFourBitFileGivesTheSameFloats) {
  XFile file;
  HRESULT last32 = S_OK, last64 = S_OK;
  const Tree floats32 = DumpBytes(file, Fixture("floats32.x"), &last32);
  const Tree floats64 = DumpBytes(file, Fixture("floats64.x"), &last64);
  EXPECT_EQ(last32, DXFILEERR_NOMOREOBJECTS);
  EXPECT_EQ(last64, DXFILEERR_NOMOREOBJECTS);
  ASSERT_EQ(floats64.size(), 1u);
  EXPECT_EQ(ToString(floats32), ToString(floats64));
  // Picks values where narrowing from double could go astray: the largest finite float, the
  // smallest normal one, negative zero, and decimals such as 0.1 that have no exact binary form.
  const float expected[] = {0.1f, -2.5f, 1e-7f, 0.333333333333333f, 3.4028234e38f, -0.0f, 16777216.0f, 1.17549435e-38f, 100.0f};
  // The nine floats, 36 bytes, follow a leading DWORD, and 20 more bytes come after them: 60 in
  // total.
  ASSERT_EQ(floats64[0].bytes.size(), 4u + sizeof expected + 4u + 16u);
  // Skips the leading DWORD and compares bits, not values, because -0.0f == 0.0f would hide a lost
  // sign.
  EXPECT_EQ(std::memcmp(floats64[0].bytes.data() + 4, expected, sizeof expected), 0);
}

// Puts the 16-byte header of a text file with 32-bit floats in front, so that a test writes only
// templates and objects.
std::string XText(const std::string& body) { return "xof 0303txt 0032\n" + body; }

// Opens `text` and returns the first top-level object (nullptr when there is none).
struct Opened {
  // Opens from the member copy, so the bytes live as long as the enumerator whatever string the
  // caller passed. The default initialisers below run before this body and so cannot overwrite the
  // result or the pointer it stores.
  explicit Opened(XFile& file, const std::string& bytes) : keep(bytes) { open = file.Open(keep, &enumObject); }
  ~Opened() {
    // Runs before the members are destroyed, so the enumerator goes while `keep` still exists.
    // After a failed open the pointer may be null and nothing is released.
    if (enumObject != nullptr) enumObject->Release();
  }
  // Needs a successful open, because the enumerator is used without a null check; tests assert
  // `open` first. Unlike the free function Next it expects nothing and keeps the code in `last`,
  // so a test can also ask for the end.
  IDirectXFileData* Next() {
    LPDIRECTXFILEDATA data = nullptr;
    last = enumObject->GetNextDataObject(&data);
    return data;
  }
  std::string keep;
  HRESULT open = E_FAIL;
  HRESULT last = S_OK;
  LPDIRECTXFILEENUMOBJECT enumObject = nullptr;
};

// Every primitive type packs without padding; arrays of several dimensions flatten; a STRING is a
// pointer to NUL-terminated UTF-8 owned by the object.
TEST(XFileLayoutTest, PrimitivesArraysAndStrings) {
  XFile file;
  Opened opened(file, XText(R"(
template Everything {
 <11111111-2222-3333-4444-555555555555>
 CHAR c; UCHAR u; BYTE b; WORD w; SWORD sw; DWORD d; SDWORD sd; FLOAT f; DOUBLE g;
 STRING s;
 DWORD rows;
 array WORD grid[rows][3];
}
Everything all <AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE> {
 65; 200; 7; 65535; -2; 4294967295; -5; 1.5; 2.25;
 "Grüße.png";
 2;
 1, 2, 3, 4, 5, 6;
}
)"));
  ASSERT_EQ(opened.open, DXFILE_OK);
  IDirectXFileData* all = opened.Next();
  ASSERT_NE(all, nullptr);
  DWORD size = 0;
  void* bytes = nullptr;
  ASSERT_EQ(all->GetData(nullptr, &size, &bytes), DXFILE_OK);
  // The terms follow the template's order. With 8-byte pointers they add up to 51, and the last 12
  // bytes are the grid: 2 rows of 3 WORDs.
  EXPECT_EQ(size, 1u + 1 + 1 + 2 + 2 + 4 + 4 + 4 + 8 + sizeof(char*) + 4 + 12);
  const auto* p = static_cast<const unsigned char*>(bytes);
  EXPECT_EQ(p[0], 65);
  EXPECT_EQ(p[1], 200);
  EXPECT_EQ(p[2], 7);
  EXPECT_EQ(Member<WORD>(all, "w"), 65535);
  EXPECT_EQ(Member<SHORT>(all, "sw"), -2);
  EXPECT_EQ(Member<DWORD>(all, "d"), 4294967295u);
  EXPECT_EQ(Member<LONG>(all, "sd"), -5);
  EXPECT_EQ(Member<float>(all, "f"), 1.5f);
  EXPECT_EQ(Member<double>(all, "g"), 2.25);
  // The member's value is the pointer itself and the object owns the characters, so the text has
  // to be read before all->Release().
  const char* text = Member<const char*>(all, "s");
  ASSERT_NE(text, nullptr);
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, the e of "e.png" would become part of \x9F.
  EXPECT_STREQ(text, "Gr\xC3\xBC\xC3\x9F" "e.png");
  // The first dimension comes from the `rows` member read just before, here 2, and the rows lie
  // one after another.
  const WORD grid[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(all->GetData("grid", &size, &bytes), DXFILE_OK);
  ASSERT_EQ(size, sizeof grid);
  EXPECT_EQ(std::memcmp(bytes, grid, sizeof grid), 0);
  GUID id{};
  // GetId gives the GUID written after the object's name, whereas GetType gives the one of its
  // template.
  ASSERT_EQ(all->GetId(&id), DXFILE_OK);
  EXPECT_EQ(GuidText(id), "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
  const GUID* type = nullptr;
  ASSERT_EQ(all->GetType(&type), DXFILE_OK);
  EXPECT_EQ(GuidText(*type), "11111111-2222-3333-4444-555555555555");
  all->Release();
}

TEST(XFileNamesTest, GetNameSizesAndShortBuffers) {
  XFile file;
  Opened opened(file, XText("Frame Walkway {}\nFrame {}\nFrame 01 { { 01 } }\n"));
  ASSERT_EQ(opened.open, DXFILE_OK);
  IDirectXFileData* named = opened.Next();
  IDirectXFileData* unnamed = opened.Next();
  ASSERT_NE(named, nullptr);
  ASSERT_NE(unnamed, nullptr);
  DWORD size = 0;
  // A null buffer only asks for the size, which counts the terminator: 7 letters and a NUL make 8.
  EXPECT_EQ(named->GetName(nullptr, &size), DXFILE_OK);
  EXPECT_EQ(size, 8u);
  char buffer[8];
  // One byte short: the letters would fit but the terminator would not, and the call fails instead
  // of cutting the name.
  size = 7;
  EXPECT_EQ(named->GetName(buffer, &size), DXFILEERR_BADVALUE);
  size = 8;
  EXPECT_EQ(named->GetName(buffer, &size), DXFILE_OK);
  EXPECT_STREQ(buffer, "Walkway");
  // The size goes in as the buffer's capacity and comes out as the bytes used, so it is set again
  // before each call. An unnamed object succeeds with 1, the lone NUL.
  size = sizeof buffer;
  EXPECT_EQ(unnamed->GetName(buffer, &size), DXFILE_OK);
  EXPECT_EQ(size, 1u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(named->GetName(buffer, nullptr), DXFILEERR_BADVALUE);
  // A name that reads as a number is still a name, and a reference can use it.
  IDirectXFileData* numbered = opened.Next();
  ASSERT_NE(numbered, nullptr);
  EXPECT_EQ(NameOf(numbered), "01");
  IDirectXFileDataReference* reference = NextChild<IDirectXFileDataReference>(numbered, IID_IDirectXFileDataReference);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(NameOf(reference), "01");
  reference->Release();
  numbered->Release();
  named->Release();
  unnamed->Release();
}

// References by name and by GUID; an unknown one fails only its Resolve; a cycle resolves once
// per call; every resolved object walks its children anew.
TEST(XFileReferenceTest, ResolveByNameGuidUnknownAndCycle) {
  XFile file;
  Opened opened(file, XText(R"(
Material Red <12345678-0000-0000-0000-000000000001> { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { "red.png"; } }
Frame Loop {
 { Red }
 { <12345678-0000-0000-0000-000000000001> }
 { Nobody }
 { Loop }
}
)"));
  ASSERT_EQ(opened.open, DXFILE_OK);
  IDirectXFileData* red = opened.Next();
  IDirectXFileData* loop = opened.Next();
  ASSERT_NE(loop, nullptr);
  // Walk the material's child once through the top-level object.
  IDirectXFileData* texture = NextChild<IDirectXFileData>(red, IID_IDirectXFileData);
  // Uses up the only child in this object's own walk. The GetNextObject on a resolved Red further
  // down can then succeed only if Resolve returns an object whose walk starts afresh.
  ASSERT_NE(texture, nullptr);
  texture->Release();
  // One entry per reference in file order. The second is given by GUID yet leads to the same Red;
  // null stands for Nobody, which names no object and so must fail.
  const char* expectedNames[] = {"Red", "Red", nullptr, "Loop"};
  for (const char* expected : expectedNames) {
    IDirectXFileDataReference* reference = NextChild<IDirectXFileDataReference>(loop, IID_IDirectXFileDataReference);
    ASSERT_NE(reference, nullptr);
    IDirectXFileData* target = nullptr;
    if (expected == nullptr) {
      EXPECT_EQ(reference->Resolve(&target), DXFILEERR_BADDATAREFERENCE);
      EXPECT_EQ(target, nullptr);
    } else {
      ASSERT_EQ(reference->Resolve(&target), DXFILE_OK);
      EXPECT_EQ(NameOf(target), expected);
      // A resolved object has a walk of its own.
      LPDIRECTXFILEOBJECT child = nullptr;
      // For Red the first child is its texture, for Loop its own reference to Red. Resolving goes
      // one step only, which is why the frame that refers to itself does not recurse.
      ASSERT_EQ(target->GetNextObject(&child), DXFILE_OK);
      child->Release();
      target->Release();
    }
    reference->Release();
  }
  LPDIRECTXFILEOBJECT none = nullptr;
  // The failed Resolve did not disturb the parent's walk: the four references were delivered and
  // nothing is left.
  EXPECT_EQ(loop->GetNextObject(&none), DXFILEERR_NOMOREOBJECTS);
  LPDIRECTXFILEDATA byName = nullptr;
  // The top-level walk has already passed both objects, so lookup by name does not depend on where
  // that walk stands. An unknown name gives NOTFOUND here, not the bad reference code of Resolve.
  ASSERT_EQ(opened.enumObject->GetDataObjectByName("Loop", &byName), DXFILE_OK);
  byName->Release();
  EXPECT_EQ(opened.enumObject->GetDataObjectByName("Nobody", &byName), DXFILEERR_NOTFOUND);
  red->Release();
  loop->Release();
}

// Restrictions: open takes anything, closed nothing, a list only its members.
TEST(XFileRestrictionTest, OpenClosedAndListed) {
  // Pairs a file body with the code expected from opening it: a forbidden child is reported at
  // once by Open, not later when the walk reaches it.
  const struct {
    const char* body;
    HRESULT open;
  } cases[] = {
      {"Frame f { Mesh m { 0;; 0;; } Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }", DXFILE_OK},
      {"AnimationSet s { Animation a { } }", DXFILE_OK},
      {"AnimationSet s { Frame f { } }", DXFILEERR_PARSEERROR},
      {"ColorRGB c { 1; 1; 1; Frame f { } }", DXFILEERR_PARSEERROR},
      {"MeshMaterialList l { 1; 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }", DXFILE_OK},
      {"MeshMaterialList l { 1; 0;; Frame { } }", DXFILEERR_PARSEERROR},
      // Listed by name only.
      {"template Box { <00000000-0000-0000-0000-0000000000B0> [Frame] }\nBox b { Frame { } }", DXFILE_OK},
      {"template Box { <00000000-0000-0000-0000-0000000000B0> [Frame, Mesh] }\nBox b { Animation { } }",
       DXFILEERR_PARSEERROR},
  };
  // One XFile serves the whole table, although two cases declare Box under the same GUID with
  // different lists; each case depends on its own declaration being the one in force.
  XFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Opened opened(file, XText(c.body));
    EXPECT_EQ(opened.open, c.open);
  }
}

// An object whose type no template declares is skipped with all it holds.
TEST(XFileTemplateTest, TemplatelessObjectsAreSkippedWithTheirChildren) {
  XFile file;
  Opened opened(file, XText(R"(
Unknown u { 1; 2; "three"; Frame Inside { Frame Deeper { } } { Reference } }
Frame Before { Unknown { Frame AlsoSkipped { } } Frame Kept { } }
)"));
  ASSERT_EQ(opened.open, DXFILE_OK);
  const Tree tree = Dump(opened.enumObject, &opened.last);
  EXPECT_EQ(opened.last, DXFILEERR_NOMOREOBJECTS);
  // Only Before and Kept remain, so the skip covers an unknown object both at top level and inside
  // a known frame, along with the known Frame types nested in it. Kept is still reached because
  // parsing resumes after the matching brace.
  EXPECT_EQ(ToString(tree), GuidText(TID_D3DRMFrame) + " Before [0]\n " + GuidText(TID_D3DRMFrame) + " Kept [0]\n");
}

// Declarations register from text or binary files; a broken registration adds nothing.
TEST(XFileTemplateTest, RegisterTextAndBinaryDeclarations) {
  LPDIRECTXFILE file = nullptr;
  ASSERT_EQ(DirectXFileCreate(&file), DXFILE_OK);
  // Serves as a probe for the rest of the test: opening it yields an object only once
  // XSkinMeshHeader is known to `file`.
  const std::string skinUse = XText("XSkinMeshHeader h { 2; 3; 4; }\n");
  // The structure holds a pointer into `skinUse` and no copy, so that string has to outlive each
  // open that uses it.
  DXFILELOADMEMORY memory{const_cast<char*>(skinUse.data()), static_cast<DWORD>(skinUse.size())};
  LPDIRECTXFILEENUMOBJECT enumObject = nullptr;
  // Unknown type: skipped, so nothing to hand out.
  ASSERT_EQ(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject), DXFILE_OK);
  LPDIRECTXFILEDATA data = nullptr;
  EXPECT_EQ(enumObject->GetNextDataObject(&data), DXFILEERR_NOMOREOBJECTS);
  enumObject->Release();

  // A file's own declarations serve that file only.
  std::string declaring = ReadModel("test_cube_text.x");
  DXFILELOADMEMORY declaringMemory{declaring.data(), static_cast<DWORD>(declaring.size())};
  ASSERT_EQ(file->CreateEnumObject(&declaringMemory, DXFILELOAD_FROMMEMORY, &enumObject), DXFILE_OK);
  ASSERT_EQ(enumObject->GetNextDataObject(&data), DXFILE_OK);  // AnimTicksPerSecond, declared there
  data->Release();
  enumObject->Release();
  ASSERT_EQ(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject), DXFILE_OK);
  EXPECT_EQ(enumObject->GetNextDataObject(&data), DXFILEERR_NOMOREOBJECTS);
  enumObject->Release();

  // Breaks off after one complete member and in the middle of the next. Opening the probe again
  // afterwards shows that the half-read template was not left behind.
  std::string broken = XText("template XSkinMeshHeader { <3CF169CE-FF7C-44AB-93C0-F78F62D172E2> WORD a; WORD ");
  EXPECT_EQ(file->RegisterTemplates(broken.data(), static_cast<DWORD>(broken.size())), DXFILEERR_PARSEERROR);
  ASSERT_EQ(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject), DXFILE_OK);
  EXPECT_EQ(enumObject->GetNextDataObject(&data), DXFILEERR_NOMOREOBJECTS);
  enumObject->Release();

  // The binary cube declares the skin templates (and holds data, which registration ignores).
  std::string binary = ReadModel("test_cube_binary.x");
  ASSERT_EQ(file->RegisterTemplates(binary.data(), static_cast<DWORD>(binary.size())), DXFILE_OK);
  ASSERT_EQ(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject), DXFILE_OK);
  ASSERT_EQ(enumObject->GetNextDataObject(&data), DXFILE_OK);
  // The probe's third value; the same bytes yielded nothing before the registration.
  EXPECT_EQ(Member<WORD>(data, "nBones"), 4);
  data->Release();
  enumObject->Release();
  EXPECT_EQ(file->RegisterTemplates(nullptr, 0), DXFILEERR_BADVALUE);
  file->Release();
}

// A hand-made binary file, byte by byte: the string terminator as a WORD and as a DWORD.
TEST(XFileBinaryTest, StringTerminatorAsWordOrDword) {
  for (const bool dwordTerminator : {false, true}) {
    SCOPED_TRACE(dwordTerminator);
    std::string bytes = "xof 0302bin 0032";
    // Appends the low byte first, so word(10) adds 0A 00. `dword` splits its value the same way,
    // low half first, and dword(15) adds 0F 00 00 00.
    const auto word = [&](unsigned v) { bytes += static_cast<char>(v & 0xFF), bytes += static_cast<char>(v >> 8); };
    const auto dword = [&](unsigned v) { word(v & 0xFFFF), word(v >> 16); };
    // A name is its token, a DWORD length and the characters without a terminator; the length has
    // to match exactly, here 15 letters, or the reader loses its place.
    word(1), dword(15), bytes += "TextureFilename";  // TOKEN_NAME "TextureFilename"
    word(10);                                        // TOKEN_OBRACE
    word(2), dword(5), bytes += "a.png";             // TOKEN_STRING "a.png"
    word(20);                                        // TOKEN_SEMICOLON
    // Widens the semicolon from 14 00 to 14 00 00 00. A reader that took the extra zero WORD for a
    // token of its own would fail before the closing brace.
    if (dwordTerminator) word(0);
    word(11);  // TOKEN_CBRACE
    word(1), dword(16), bytes += "AnimationOptions", word(10);
    // One list token carries both integers, which the reader has to spread over two members: the
    // second value, 2, is the one read back as `positionquality`.
    word(6), dword(2), dword(1), dword(2);  // TOKEN_INTEGER_LIST 2: 1, 2
    word(11);
    XFile file;
    Opened opened(file, bytes);
    ASSERT_EQ(opened.open, DXFILE_OK);
    IDirectXFileData* texture = opened.Next();
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(Member<const char*>(texture, "filename"), "a.png");
    IDirectXFileData* options = opened.Next();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(Member<DWORD>(options, "positionquality"), 2u);
    // Nothing follows the second object, so the extra WORD neither ended the file early nor left
    // anything behind.
    EXPECT_EQ(opened.Next(), nullptr);
    EXPECT_EQ(opened.last, DXFILEERR_NOMOREOBJECTS);
    texture->Release();
    options->Release();
  }
}

}  // namespace
}  // namespace xfiletest
