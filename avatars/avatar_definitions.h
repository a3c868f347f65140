// The avatar definition model: the registry of avatars (base meshes, items, meshes, textures,
// joins, emotes) and colour palettes that the avatar definition reader fills, and the limit
// lists that say who may wear a mesh or texture or play an emote.
//
// Records are held by shared pointers; maps keep the first record added under a key and iterate
// in ascending key order, vectors keep document order. The model is built and read on the main
// thread only. Random picks take rand() modulo the count, so a seeded run repeats.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "ifd/comment_attrib.h"

namespace AVD {

class CLimit {
public:
  explicit CLimit(std::wstring name) : Name(std::move(name)) {}
  std::wstring Name;
};

// A list of limit names. On a definition each name comes whole from one `Limit` element; on the
// user side the names come from a space-separated text.
class CLimitManager {
public:
  void SetUnlimited(bool unlimited) { Unlimited = unlimited; }
  bool IsUnlimited() const { return Unlimited; }
  // An empty name adds nothing.
  void AddLimit(const std::wstring& name);
  // Splits at spaces (runs of them count as one) and adds every token; the number added.
  int AddLimits(const std::wstring& text);
  // Called on a definition's list with the user's: either unlimited, or a definition open to
  // everybody, allows; otherwise a name in common, compared without case.
  bool Matches(const CLimitManager& user) const;

  std::vector<boost::shared_ptr<CLimit>> limits;
  bool Unlimited = false;
};

class CJoin {
public:
  std::int32_t Area = 0;
  std::int32_t Type = 0;
};

class CAVColor : public IFD::CCommentAttrib {
public:
  std::int32_t Id = 0;
  // The colour's value: lookups find colours by it and answer it.
  std::int32_t SortOrder = 0;
  std::int32_t Red = 0;
  std::int32_t Green = 0;
  std::int32_t Blue = 0;
  std::int32_t Alpha = 255;
};

// Every answer is a colour's value (its SortOrder); 0 when the palette is empty.
class CColorPalette : public IFD::CCommentAttrib {
public:
  void AddColor(const boost::shared_ptr<CAVColor>& color);
  std::int32_t GetDefaultColor() const;
  bool GetColorBySortOrder(std::int32_t value, boost::shared_ptr<CAVColor>& out) const;
  // Smallest sum of component distances scaled to 0..1; of equal ones the smaller Id.
  std::int32_t GetNearestColor(std::int32_t red, std::int32_t green, std::int32_t blue, std::int32_t alpha) const;
  std::int32_t GetRandomColor() const;

  std::int32_t Id = 0;
  std::map<std::int32_t, boost::shared_ptr<CAVColor>> colors;
};

class CTexture : public IFD::CCommentAttrib, public CLimitManager {
public:
  std::int32_t Id = 0;
  std::int32_t SortOrder = 0;
  std::int32_t ResourceId = 0;
  std::int32_t PaletteId = 0;
  std::int32_t DefaultColor = 0;
  std::int32_t OffsetX = 0;
  std::int32_t OffsetY = 0;
  std::int32_t BaseOffsetX = 0;
  std::int32_t BaseOffsetY = 0;
  std::int32_t SizeX = 0;
  std::int32_t SizeY = 0;
  std::int32_t Private = 0;
  std::wstring DisplayName;
};

// Textures are named by Id; "allowed" means the texture's limits allow the user's. SortOrder
// values are compared unsigned; of equal ones the smaller Id wins.
class CMesh : public IFD::CCommentAttrib, public CLimitManager {
public:
  void AddTexture(const boost::shared_ptr<CTexture>& texture);
  void AddJoin(const boost::shared_ptr<CJoin>& join);

  void GetFirstTexture(boost::shared_ptr<CTexture>& out) const;
  void GetTextureOrFirst(std::int32_t textureId, boost::shared_ptr<CTexture>& out) const;
  std::int32_t GetTexturePaletteId(std::int32_t textureId) const;
  std::int32_t GetTextureSortOrder(std::int32_t textureId) const;
  std::int32_t GetRandomTexture(boost::shared_ptr<CTexture>& out, bool& isPrivate) const;
  std::int32_t GetFirstAllowedTextureId(const CLimitManager& user) const;
  // Empties `out` and answers 0 when no texture is allowed.
  std::int32_t GetAllowedTexture(std::int32_t textureId, boost::shared_ptr<CTexture>& out,
                                 const CLimitManager& user) const;
  std::int32_t GetLowestAllowedTexture(bool& isPrivate, const CLimitManager& user) const;
  std::int32_t GetHighestAllowedTexture(bool& isPrivate, const CLimitManager& user) const;
  // No wrap-around: 0 past the end.
  std::int32_t GetNextAllowedTexture(std::int32_t textureId, const CLimitManager& user) const;
  std::int32_t GetPreviousAllowedTexture(std::int32_t textureId, const CLimitManager& user) const;
  std::int32_t CountAllowedTextures(const CLimitManager& user) const;
  std::int32_t CountAllowedTexturesBelow(std::int32_t sortOrderLimit, const CLimitManager& user) const;

  std::int32_t SortOrder = 0;
  std::int32_t Layer = 0;
  std::int32_t AnimationSet = 0;
  // The mesh's id in every lookup.
  std::int32_t ResourceId = 0;
  std::wstring DisplayName;
  std::wstring ParentBone;
  std::map<std::int32_t, boost::shared_ptr<CTexture>> textures;
  std::map<std::int32_t, boost::shared_ptr<CJoin>> joins;
};

// One choice for a part. A mesh is named by its ResourceId, and mesh id 0 means the first mesh.
class CAVItem : public IFD::CCommentAttrib {
public:
  void AddMesh(const boost::shared_ptr<CMesh>& mesh);
  // For id 0 (layer 0) the first mesh is given out and the answer is false.
  bool GetMesh(std::int32_t meshId, boost::shared_ptr<CMesh>& out) const;
  bool GetMeshByLayer(std::int32_t layer, boost::shared_ptr<CMesh>& out) const;
  bool GetFirstAllowedMesh(boost::shared_ptr<CMesh>& out, const CLimitManager& user) const;
  // The next allowed mesh by SortOrder, wrapping to the lowest above 0; its ResourceId.
  std::int32_t GetNextMesh(std::int32_t sortOrder, const CLimitManager& user) const;
  std::int32_t GetLastMesh(const CLimitManager& user) const;
  std::int32_t GetPreviousMesh(std::int32_t sortOrder, const CLimitManager& user) const;

  // The following act on the mesh of the given id.
  std::int32_t GetTextureCount(std::int32_t meshId) const;
  void GetFirstTexture(std::int32_t meshId, boost::shared_ptr<CTexture>& out) const;
  void GetTexture(std::int32_t meshId, std::int32_t textureId, boost::shared_ptr<CTexture>& out) const;
  std::int32_t GetAllowedTexture(std::int32_t meshId, std::int32_t textureId, boost::shared_ptr<CTexture>& out,
                                 const CLimitManager& user) const;
  std::int32_t GetTexturePaletteId(std::int32_t meshId, std::int32_t textureId) const;
  // Of the first mesh.
  std::int32_t GetRandomTexture(boost::shared_ptr<CTexture>& out, bool& isPrivate) const;
  // Over the allowed meshes whose SortOrder is below the limit; 0 means no limit.
  std::int32_t CountAllowedTextures(std::int32_t sortOrderLimit, const CLimitManager& user) const;
  std::int32_t GetNextTexture(std::int32_t meshId, std::int32_t textureId, const CLimitManager& user) const;
  std::int32_t GetPreviousTexture(std::int32_t meshId, std::int32_t textureId, const CLimitManager& user) const;

  std::int32_t SortOrder = 0;
  std::wstring DisplayName;
  std::vector<boost::shared_ptr<CMesh>> meshes;

private:
  const CMesh* FindMesh(std::int32_t meshId) const;
};

class CBaseMesh : public IFD::CCommentAttrib {
public:
  void AddItem(const boost::shared_ptr<CAVItem>& item);
  std::int32_t GetItemCount() const { return static_cast<std::int32_t>(items.size()); }
  bool GetItemAt(std::int32_t index, boost::shared_ptr<CAVItem>& out) const;
  bool GetItemBySortOrder(std::int32_t sortOrder, boost::shared_ptr<CAVItem>& out) const;
  // The first item that yields a mesh of that layer (for layer 0, any mesh).
  bool GetItemWithLayer(std::int32_t layer, boost::shared_ptr<CAVItem>& out) const;

  std::vector<boost::shared_ptr<CAVItem>> items;
  std::int32_t Id = 0;
  std::int32_t SortOrder = 0;
  std::int32_t AnimationSet = 0;
  std::int32_t ResourceId = 0;
  std::int32_t BaseTextureResourceId = 0;
  std::wstring DisplayName;
};

class CEmote : public IFD::CCommentAttrib, public CLimitManager {
public:
  std::int32_t Version = 1;
  std::wstring AnimationName;
  std::wstring AnimationExportName;
  std::wstring MessageSelf;
  std::wstring MessageOthers;
  // An attitude replaces the standing animation; an action plays once.
  bool Attitude = false;
};

class CAvatar : public IFD::CCommentAttrib {
public:
  void AddBaseMesh(const boost::shared_ptr<CBaseMesh>& baseMesh);
  void AddEmote(const boost::shared_ptr<CEmote>& emote);
  bool GetBaseMesh(std::int32_t id, boost::shared_ptr<CBaseMesh>& out) const;
  bool GetBaseMeshAt(std::int32_t index, boost::shared_ptr<CBaseMesh>& out) const;
  bool GetRandomBaseMesh(boost::shared_ptr<CBaseMesh>& out) const;
  std::int32_t GetEmoteCount() const { return static_cast<std::int32_t>(emotes.size()); }
  bool GetEmoteAt(std::int32_t index, boost::shared_ptr<CEmote>& out) const;
  std::int32_t GetAttitudeEmoteCount() const;

  std::int32_t Id = 0;
  std::int32_t ObjectId = 0;
  std::int32_t SortOrder = 0;
  std::int32_t CustomObject = 0;
  std::int32_t AnimationSet = 0;
  std::int32_t BaseTextureResourceId = 0;
  std::wstring DisplayName;
  std::vector<boost::shared_ptr<CBaseMesh>> baseMeshes;
  std::vector<boost::shared_ptr<CEmote>> emotes;
};

// The registry of avatar definitions and colour palettes.
class CAvatarMgr : public IFD::CCommentAttrib {
public:
  void AddAvatar(const boost::shared_ptr<CAvatar>& avatar);
  void AddColorPalette(const boost::shared_ptr<CColorPalette>& palette);
  void SetVersion(std::int32_t version) { Version = version; }
  // Records handed out before stay alive through their shared pointers.
  void Clear();

  bool GetAvatar(std::int32_t id, boost::shared_ptr<CAvatar>& out) const;
  // The smallest Id and its avatar; 0 when there is none.
  std::int32_t GetFirstAvatar(boost::shared_ptr<CAvatar>& out) const;
  bool GetRandomAvatar(boost::shared_ptr<CAvatar>& out) const;
  std::int32_t GetFirstPaletteId() const;
  bool GetColorPalette(std::int32_t id, boost::shared_ptr<CColorPalette>& out) const;
  // The colour lookups of the palette with that id; false or 0 when it is absent.
  bool GetColor(std::int32_t paletteId, std::int32_t value, boost::shared_ptr<CAVColor>& out) const;
  std::int32_t GetNearestColor(std::int32_t paletteId, std::int32_t red, std::int32_t green, std::int32_t blue,
                               std::int32_t alpha) const;
  std::int32_t GetRandomColor(std::int32_t paletteId) const;
  std::int32_t GetDefaultColor(std::int32_t paletteId) const;

  std::map<std::int32_t, boost::shared_ptr<CAvatar>> avatars;
  std::map<std::int32_t, boost::shared_ptr<CColorPalette>> palettes;
  std::int32_t Version = 0;
};

class CSet : public IFD::CCommentAttrib {};

// An animation with its sets by key. The reader makes none today; the record is kept so that
// animations keep the first set of a key.
class CAnimation : public IFD::CCommentAttrib {
public:
  CAnimation() = default;
  ~CAnimation() override;
  // The first set of a key stays; a later one is released.
  void AddSet(std::int32_t key, const boost::shared_ptr<CSet>& set);

  float Probability = 1.0f;
  std::int32_t StartType = 0;
  std::int32_t EndType = 0;
  std::wstring Action;
  std::wstring AnimationName;
  std::wstring AnimationExportName;
  std::map<std::int32_t, boost::shared_ptr<CSet>> sets;
};

}  // namespace AVD
