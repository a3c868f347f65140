// The appearance record of an avatar (which avatar definition, which base mesh, and per part the
// mesh, texture and colour) and the appearance text in which it travels between clients:
//
//   100_<avatar>_ then per part _<part>,<texture>,<colour value>,<mesh>,<RRGGBBAA or 0>_
//   then .<base mesh>_
//
// Reading never fails: missing tokens leave defaults or the record's values, text that is not a
// number reads as 0, and a colour text that is not eight characters leaves the part uncoloured.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"

#include "platform/text/cstring.h"

class C3DMaterial;
class C3DMesh;
class CVekResource;
namespace RAW3D {
class CModel3D;
}

// The client id, in the world's map of material managers, of the manager that holds the avatars'
// materials.
inline constexpr std::uint32_t kAvatarMaterialManagerId = 5;

// One part of the appearance, with the marks that tell the dressing what must be reloaded.
class CAvatarItemData {
public:
  CAvatarItemData() = default;
  ~CAvatarItemData();
  CAvatarItemData(const CAvatarItemData&) = delete;
  CAvatarItemData& operator=(const CAvatarItemData&) = delete;

  void SetPartNumber(std::int32_t number) { m_partNumber = number; }
  // Unless `keepComponents`, the colour's components become unset.
  void SetColourValue(std::int32_t value, bool keepComponents);
  void SetColours(std::int32_t red, std::int32_t green, std::int32_t blue, std::int32_t alpha, std::int32_t value);
  // The first id after a reset counts as a change even when equal.
  void SetTextureId(std::int32_t id, bool force);
  void SetMeshId(std::int32_t id);
  void SetOwnTexture(bool own);
  bool HasAllColours() const;
  // Eight characters RRGGBBAA set the components (and colour value 0); any other length unsets
  // them.
  void SetColoursFromText(const CString& text);
  // RRGGBBAA in upper case when all four components are set, otherwise "0".
  CString GetColourText() const;
  // Back to the initial values, except that the next ids still count as the first ones. The
  // materials leave the avatars' material manager and the item mesh leaves the world's render
  // list; the record keeps the item mesh itself until it is destroyed.
  void Reset();
  // Forgets both resources and frees both materials (taken out of the avatars' material manager);
  // the ids, the marks and the item mesh stay.
  void ReleaseResources();

  // ---- resources and drawing (avatar_dressing.cpp) ----
  void SetTextureResource(CVekResource* resource);
  void SetMeshResource(CVekResource* resource);
  bool IsTextureReady() const;
  // A new material registered in the avatars' material manager; its id there.
  std::uint32_t CreateMaterial(IDirect3DDevice8* device, boost::shared_ptr<C3DMaterial>& out);
  // The texture resource's image into the plain material, then 32-bit ARGB.
  bool LoadTexture(IDirect3DDevice8* device);
  // The coloured material: a copy of the plain one with the grey pixels tinted by the colour.
  void BuildColoredTexture(IDirect3DDevice8* device, bool& changed);
  void RebuildTextures(IDirect3DDevice8* device);
  const boost::shared_ptr<C3DMaterial>& GetColoredMaterial() const { return m_colouredMaterial; }
  // The new item mesh replaces the previous one in the render list under `key`.
  void SetItemMesh(const boost::shared_ptr<C3DMesh>& mesh, const boost::shared_ptr<RAW3D::CModel3D>& model,
                   std::uint32_t key);
  // Binds the item mesh to its parent: sharing the parent's animation, and drawing with the
  // parent's skin unless the part has its own texture.
  void AttachItemMesh(const boost::shared_ptr<C3DMesh>& parent, bool shareAnimation);
  // An own-texture part's item mesh draws with the coloured material.
  void ApplyOwnTexture(IDirect3DDevice8* device);
  void SetMeshPosition(const D3DXVECTOR3& position);
  void SetMeshRotation(const D3DXVECTOR3& degrees);
  void SetMeshScale(const D3DXVECTOR3& scale);

  std::int32_t GetPartNumber() const { return m_partNumber; }
  std::int32_t GetColourValue() const { return m_colourValue; }
  std::int32_t GetTextureId() const { return m_textureId; }
  std::int32_t GetMeshId() const { return m_meshId; }
  std::int32_t GetRed() const { return m_red; }
  std::int32_t GetGreen() const { return m_green; }
  std::int32_t GetBlue() const { return m_blue; }
  std::int32_t GetAlpha() const { return m_alpha; }
  bool AreColoursSet() const { return m_coloursSet; }
  bool IsTextureChanged() const { return m_textureChanged; }
  bool IsMeshChanged() const { return m_meshChanged; }
  bool IsMeshToBuild() const { return m_meshToBuild; }
  bool IsOwnTexture() const { return m_ownTexture; }

  // Kept for the dressing, which loads and builds them. Reset and ReleaseResources take an object
  // out of the world's tables only while the entry under its id is still that object: emptying
  // those tables frees the ids for other owners. Without a world there is nothing to take out.
  std::uint32_t m_plainMaterialId = 0;
  std::uint32_t m_colouredMaterialId = 0;
  std::uint32_t m_itemMeshKey = 0;
  std::uint32_t m_itemMeshListId = 0;
  boost::shared_ptr<C3DMaterial> m_plainMaterial;
  boost::shared_ptr<C3DMaterial> m_colouredMaterial;
  CVekResource* m_textureResource = nullptr;
  CVekResource* m_meshResource = nullptr;
  boost::shared_ptr<C3DMesh> m_itemMesh;
  boost::shared_ptr<RAW3D::CModel3D> m_itemModel;
  boost::weak_ptr<C3DMesh> m_parentMesh;
  bool m_sharesParentAnimation = false;

private:
  std::int32_t m_partNumber = 0;
  std::int32_t m_colourValue = 0;
  std::int32_t m_meshId = 0;
  std::int32_t m_textureId = 0;
  std::int32_t m_red = -1;
  std::int32_t m_green = -1;
  std::int32_t m_blue = -1;
  std::int32_t m_alpha = -1;
  bool m_coloursSet = false;
  bool m_textureChanged = false;
  bool m_meshChanged = false;
  bool m_meshToBuild = false;
  bool m_textureFirstTime = true;
  bool m_meshFirstTime = true;
  bool m_ownTexture = false;
};

class CAvatarChoiceData {
public:
  CAvatarChoiceData();
  ~CAvatarChoiceData();
  CAvatarChoiceData(const CAvatarChoiceData&) = delete;
  CAvatarChoiceData& operator=(const CAvatarChoiceData&) = delete;

  // Ids to 0, every part reset, the list emptied.
  void Clear();
  // Every part reset, the list emptied; the ids stay.
  void ClearParts();
  // The first part with that number, or empty.
  boost::shared_ptr<CAvatarItemData> FindPart(std::int32_t number) const;
  void AddPart(const boost::shared_ptr<CAvatarItemData>& part);
  // ReleaseResources of every part.
  void ReleaseItemResources();

  void WriteAppearanceText(CString& out) const;
  // Parts the text names are found or added and changed; the others stay as they are.
  void ParseAppearanceText(const CString& text);
  void SetAvatarIdFromText(const CString& text) { m_avatarId = ReadAvatarId(text); }
  void SetBaseMeshIdFromText(const CString& text) { m_baseMeshId = ReadBaseMeshId(text); }
  // 1 when the text does not hold the id.
  static std::int32_t ReadAvatarId(const CString& text);
  static std::int32_t ReadBaseMeshId(const CString& text);

  std::int32_t GetAvatarId() const { return m_avatarId; }
  void SetAvatarId(std::int32_t id) { m_avatarId = id; }
  std::int32_t GetBaseMeshId() const { return m_baseMeshId; }
  void SetBaseMeshId(std::int32_t id) { m_baseMeshId = id; }
  const std::vector<boost::shared_ptr<CAvatarItemData>>& GetParts() const { return m_parts; }

private:
  std::int32_t m_avatarId = 0;
  std::int32_t m_baseMeshId = 0;
  std::vector<boost::shared_ptr<CAvatarItemData>> m_parts;
};
