// Helpers shared by the .x suites: open bytes with the standard templates, and print a whole
// object tree (types, names, child order, data bytes with STRING members as their text).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/xfile/templates.h"
#include "platform/xfile/xfile.h"
#include "tests/support/test_support.h"

namespace xfiletest {

// The skin templates that exporters declare in their files; some files use them undeclared.
inline constexpr char kSkinTemplates[] = R"(xof 0303txt 0032
template XSkinMeshHeader {
 <3CF169CE-FF7C-44AB-93C0-F78F62D172E2>
 WORD nMaxSkinWeightsPerVertex;
 WORD nMaxSkinWeightsPerFace;
 WORD nBones;
}
template VertexDuplicationIndices {
 <B8D65549-D7C9-4995-89CF-53A9A8B031E3>
 DWORD nIndices;
 DWORD nOriginalVertices;
 array DWORD indices[nIndices];
}
template SkinWeights {
 <6F0D123B-BAD2-4167-A0D0-80224F25FABB>
 STRING transformNodeName;
 DWORD nWeights;
 array DWORD vertexIndices[nWeights];
 array FLOAT weights[nWeights];
 Matrix4x4 matrixOffset;
}
)";
// Must stay equal to the GUID inside the SkinWeights template text above. StringMembers() looks
// the type up by this value, so if the two differ, a dump no longer finds the node name and
// compares a raw pointer instead.
inline constexpr GUID kSkinWeightsId{0x6F0D123B, 0xBAD2, 0x4167, {0xA0, 0xD0, 0x80, 0x22, 0x4F, 0x25, 0xFA, 0xBB}};

inline std::string Models(const std::string& name) { return "/usr/share/assimp/models/X/" + name; }

inline std::string ReadModel(const std::string& name) { return vektest::ReadFile(Models(name)); }

// The text is 36 characters plus the terminator, so 40 bytes hold it. Digits are upper case and
// grouped with hyphens; the literal KeyValuePair key in StringMembers() has to be spelled the same
// way to match.
inline std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// A file object with the standard templates (and the skin ones when asked) registered.
class XFile {
public:
  // SkinWeights has a Matrix4x4 member that kSkinTemplates does not declare; it comes from the
  // standard set, registered first. The size passed for the skin text is one less than sizeof,
  // which leaves out the terminating NUL.
  explicit XFile(bool skin = false) {
    EXPECT_EQ(DirectXFileCreate(&file), DXFILE_OK);
    EXPECT_EQ(file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES), DXFILE_OK);
    if (skin) {
      EXPECT_EQ(file->RegisterTemplates(const_cast<char*>(kSkinTemplates), sizeof kSkinTemplates - 1), DXFILE_OK);
    }
  }
  ~XFile() { file->Release(); }
  // Two copies would hold the same pointer and release it twice.
  XFile(const XFile&) = delete;
  XFile& operator=(const XFile&) = delete;

  // The descriptor points into `bytes` and copies nothing, so keep the string alive while the
  // enumerator is in use. On success the caller releases the enumerator.
  HRESULT Open(const std::string& bytes, LPDIRECTXFILEENUMOBJECT* enumObject) {
    DXFILELOADMEMORY memory{const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size())};
    return file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, enumObject);
  }

  // Public so that tests can also call CreateEnumObject directly, for loads by path or with bad
  // arguments.
  LPDIRECTXFILE file = nullptr;
};

inline std::string NameOf(IDirectXFileObject* object) {
  // Starts zeroed, so the result is an empty string when GetName writes nothing. `size` passes the
  // buffer's capacity in.
  char name[256] = {};
  DWORD size = sizeof name;
  EXPECT_EQ(object->GetName(name, &size), DXFILE_OK);
  return name;
}

// STRING members by template, so dumps can print their text instead of their pointers.
inline const std::map<std::string, std::vector<std::string>>& StringMembers() {
  static const std::map<std::string, std::vector<std::string>> members{
      {GuidText(TID_D3DRMTextureFilename), {"filename"}},
      {GuidText(kSkinWeightsId), {"transformNodeName"}},
      {"26E6B1C3-3D4D-4A1D-A437-B33668FFA1C2", {"key", "value"}},  // KeyValuePair
  };
  return members;
}

// One line per object: depth, type, name, data; references as "ref name".
struct Line {
  // Leading spaces give the depth. A data object adds its type GUID, name, byte size and quoted
  // STRING texts.
  std::string head;
  // The object's data with its STRING pointers zeroed; empty for a reference.
  std::vector<unsigned char> bytes;
};
using Tree = std::vector<Line>;

inline std::string ToString(const Tree& tree) {
  std::string out;
  for (const Line& line : tree) {
    out += line.head;
    for (unsigned char c : line.bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      out += hex;
    }
    out += "\n";
  }
  return out;
}

// Same heads and bytes, except that 4-byte words may differ as floats within `tolerance`
// (relative): exporters write text with six decimals and binary with every bit.
inline bool SameTree(const Tree& a, const Tree& b, float tolerance) {
  // Lines are compared by position, so the same objects in another order do not match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].head != b[i].head || a[i].bytes.size() != b[i].bytes.size()) return false;
    const auto& x = a[i].bytes;
    const auto& y = b[i].bytes;
    for (std::size_t at = 0; at < x.size(); at += 4) {
      const std::size_t n = std::min<std::size_t>(4, x.size() - at);
      // Equal bits pass before any float arithmetic, so integers and even identical NaNs match.
      if (std::memcmp(x.data() + at, y.data() + at, n) == 0) continue;
      // A tail shorter than a word cannot be a float and must match exactly: three WORDs make 6
      // bytes, one word and a 2-byte tail.
      if (n < 4) return false;
      float fx = 0, fy = 0;
      std::memcpy(&fx, x.data() + at, 4);
      std::memcpy(&fy, y.data() + at, 4);
      // With tolerance 1e-5, 100 and 100.0005 match, as 0.0005 is below about 0.001. The negated
      // <= makes a comparison with NaN fail. At tolerance 0 the only differing bits that pass are
      // +0 against -0.
      if (!(std::fabs(fx - fy) <= tolerance * std::max(std::fabs(fx), std::fabs(fy)))) return false;
    }
  }
  return true;
}

// Appends the object's own line first and then its children one level deeper, so a tree comes out
// in file order, parents before children.
inline void DumpData(IDirectXFileData* data, int depth, Tree& out) {
  const GUID* type = nullptr;
  EXPECT_EQ(data->GetType(&type), DXFILE_OK);
  DWORD size = 0;
  void* bytes = nullptr;
  EXPECT_EQ(data->GetData(nullptr, &size, &bytes), DXFILE_OK);
  // Copied because the pointers are cleared below, and the object's own block must keep them.
  std::vector<unsigned char> copy(static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + size);
  std::string strings;
  const auto found = StringMembers().find(GuidText(*type));
  if (found != StringMembers().end()) {
    for (const std::string& member : found->second) {
      DWORD memberSize = 0;
      void* memberData = nullptr;
      EXPECT_EQ(data->GetData(member.c_str(), &memberSize, &memberData), DXFILE_OK) << member;
      EXPECT_EQ(memberSize, sizeof(char*));
      const char* text = nullptr;
      // The block stores a char* for a STRING member. memcpy reads it without assuming that the
      // member is aligned.
      std::memcpy(&text, memberData, sizeof text);
      strings += " \"" + std::string(text) + "\"";
      // The address differs from one load to the next and would make equal files compare unequal;
      // its text is in the head instead. The member's pointer lies inside the whole block, so the
      // subtraction gives its offset: 0 for transformNodeName, the first member of SkinWeights.
      std::memset(copy.data() + (static_cast<unsigned char*>(memberData) - static_cast<unsigned char*>(bytes)), 0,
                  sizeof(char*));
    }
  }
  out.push_back({std::string(depth, ' ') + GuidText(*type) + " " + NameOf(data) + " [" + std::to_string(size) + "]" +
                     strings,
                 std::move(copy)});
  for (;;) {
    LPDIRECTXFILEOBJECT child = nullptr;
    const HRESULT hr = data->GetNextObject(&child);
    // The normal end of the children. Another error is recorded as a test failure and also ends
    // the loop.
    if (hr == DXFILEERR_NOMOREOBJECTS) break;
    EXPECT_EQ(hr, DXFILE_OK);
    if (FAILED(hr)) break;
    IDirectXFileData* childData = nullptr;
    IDirectXFileDataReference* reference = nullptr;
    // A child's kind is found by asking for each interface in turn. A successful query adds a
    // reference of its own, released apart from the one GetNextObject gave.
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData)))) {
      DumpData(childData, depth + 1, out);
      childData->Release();
    } else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)))) {
      // The target is named but not followed, so a shared object is dumped just where it is
      // defined.
      out.push_back({std::string(depth + 1, ' ') + "ref " + NameOf(reference), {}});
      reference->Release();
    } else {
      ADD_FAILURE() << "a child that is neither data nor reference";
    }
    child->Release();
  }
}

// The loop ends only on a failure code, so `last` receives DXFILEERR_NOMOREOBJECTS for a complete
// file and the real error for a broken one. Objects read before the error stay in the tree.
inline Tree Dump(IDirectXFileEnumObject* enumObject, HRESULT* last = nullptr) {
  Tree out;
  for (;;) {
    LPDIRECTXFILEDATA data = nullptr;
    const HRESULT hr = enumObject->GetNextDataObject(&data);
    if (FAILED(hr)) {
      if (last != nullptr) *last = hr;
      break;
    }
    DumpData(data, 0, out);
    data->Release();
  }
  return out;
}

// Opens, dumps and releases; an empty tree and the error when the open fails.
inline Tree DumpBytes(XFile& file, const std::string& bytes, HRESULT* last = nullptr) {
  LPDIRECTXFILEENUMOBJECT enumObject = nullptr;
  const HRESULT hr = file.Open(bytes, &enumObject);
  if (FAILED(hr)) {
    if (last != nullptr) *last = hr;
    return {};
  }
  Tree out = Dump(enumObject, last);
  // Released before returning, while the caller's `bytes` still exist.
  enumObject->Release();
  return out;
}

// Counts data objects by type over the whole tree.
inline void CountTypes(IDirectXFileData* data, std::map<std::string, int>& counts) {
  const GUID* type = nullptr;
  if (FAILED(data->GetType(&type))) return;
  ++counts[GuidText(*type)];
  LPDIRECTXFILEOBJECT child = nullptr;
  // Any failure ends the walk, whether it is the normal end or an error. References are released
  // without being counted, so a shared object counts once.
  while (SUCCEEDED(data->GetNextObject(&child))) {
    IDirectXFileData* childData = nullptr;
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData)))) {
      CountTypes(childData, counts);
      childData->Release();
    }
    child->Release();
  }
}

}  // namespace xfiletest
