/*
 * Builds avatar definitions by hand and checks how they are searched: name limits, an item's
 * meshes, a mesh's textures, colour palettes and the registry that holds avatars and palettes.
 * UserLimits, Mesh and Texture make the small object graphs, which the tests then query by id,
 * sort order or layer. Where a search takes user limits, an entry that refuses the user is passed
 * over as if it were absent. Ids and sort orders mostly differ in value, so an expected number
 * also shows which of the two a call returns.
 */
#include "avatars/avatar_definitions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using boost::shared_ptr;

// The unlimited flag keeps its default here, so what the result may use depends on the names alone
// until a test sets the flag.
AVD::CLimitManager UserLimits(const std::wstring& text) {
  AVD::CLimitManager user;
  user.AddLimits(text);
  return user;
}

TEST(AvatarLimits, MatchTable) {
  struct Case {
    std::vector<std::wstring> definition;
    bool definitionUnlimited;
    std::wstring user;
    bool userUnlimited;
    bool allowed;
  };
  // An unlimited flag on either side decides first, then a definition without names accepts, and
  // otherwise one shared name is enough. The silver/Gold row passes through "gold" alone.
  const Case cases[] = {
      {{L"vip"}, true, L"", false, true},               // definition unlimited
      {{L"vip"}, false, L"", true, true},               // user unlimited
      {{}, false, L"", false, true},                    // open to everybody, even an empty user list
      {{}, false, L"gold", false, true},
      {{L"vip"}, false, L"", false, false},             // names refuse an empty user list
      {{L"vip"}, false, L"   ", false, false},          // blanks give no names
      {{L"VIP"}, false, L"  vip  gold ", false, true},  // case does not count
      {{L"silver", L"Gold"}, false, L"vip gold", false, true},
      {{L"vip gold"}, false, L"vip gold", false, false},  // a definition name with a space matches nothing
      {{L"vip"}, false, L"vipgold", false, false},
  };
  for (const Case& c : cases) {
    AVD::CLimitManager definition;
    // AddLimit takes the name whole, while the user's text goes through AddLimits and is split. So
    // "vip gold" stays one name here but becomes "vip" and "gold" for the user, and the two never
    // meet.
    for (const auto& name : c.definition) definition.AddLimit(name);
    definition.SetUnlimited(c.definitionUnlimited);
    AVD::CLimitManager user = UserLimits(c.user);
    user.SetUnlimited(c.userUnlimited);
    EXPECT_EQ(definition.Matches(user), c.allowed) << "user \"" << std::string(c.user.begin(), c.user.end()) << "\"";
  }
}

TEST(AvatarLimits, UserTextSplitsAtSpacesOnly) {
  AVD::CLimitManager user;
  // The result counts the names this call added, not the total: 2, then 1, then 0 give the three
  // entries below.
  EXPECT_EQ(user.AddLimits(L"  vip  gold "), 2);
  EXPECT_EQ(user.AddLimits(L"a\tb"), 1);
  EXPECT_EQ(user.AddLimits(L""), 0);
  ASSERT_EQ(user.limits.size(), 3u);
  EXPECT_EQ(user.limits[0]->Name, L"vip");
  EXPECT_EQ(user.limits[1]->Name, L"gold");
  EXPECT_EQ(user.limits[2]->Name, L"a\tb");
  // An empty name is not stored. Stored names keep their text, so the size has to stay at 3.
  user.AddLimit(L"");
  EXPECT_EQ(user.limits.size(), 3u);
}

// Without a limit the mesh carries no names and is therefore open to every user.
shared_ptr<AVD::CMesh> Mesh(std::int32_t resourceId, std::int32_t sortOrder, std::int32_t layer = 0,
                            const wchar_t* limit = nullptr) {
  shared_ptr<AVD::CMesh> mesh(new AVD::CMesh);
  mesh->ResourceId = resourceId;
  mesh->SortOrder = sortOrder;
  mesh->Layer = layer;
  if (limit) mesh->AddLimit(limit);
  return mesh;
}

shared_ptr<AVD::CTexture> Texture(std::int32_t id, std::int32_t sortOrder, const wchar_t* limit = nullptr,
                                  std::int32_t isPrivate = 0) {
  shared_ptr<AVD::CTexture> texture(new AVD::CTexture);
  texture->Id = id;
  texture->SortOrder = sortOrder;
  texture->Private = isPrivate;
  // The palette id is derived from the texture's Id, so a palette lookup reveals which texture
  // answered: 40 means texture 4, 30 means texture 3.
  texture->PaletteId = id * 10;
  if (limit) texture->AddLimit(limit);
  return texture;
}

TEST(AvatarItem, MeshSearchesWrapAboveZeroAndCompareUnsigned) {
  AVD::CAVItem item;
  item.AddMesh(Mesh(10, 0));
  item.AddMesh(Mesh(20, 2, 3));
  item.AddMesh(Mesh(50, 5));
  item.AddMesh(Mesh(70, 7, 0, L"vip"));  // refused to the user below
  item.AddMesh(Mesh(90, -1));            // the greatest sort order, read unsigned
  item.AddMesh(Mesh(95, -1));
  const AVD::CLimitManager user = UserLimits(L"gold");

  // The argument is the current sort order and the result a ResourceId. The smallest sort order
  // above 0 is 2, which belongs to mesh 20.
  EXPECT_EQ(item.GetNextMesh(0, user), 20);
  EXPECT_EQ(item.GetNextMesh(2, user), 50);
  EXPECT_EQ(item.GetNextMesh(5, user), 90);   // skips the refused 7; the first of equal ones
  // Read unsigned, -1 is 4294967295, so no sort order lies above it and the search starts over.
  EXPECT_EQ(item.GetNextMesh(-1, user), 20);  // wraps to the lowest above 0, never to sort order 0
  EXPECT_EQ(item.GetLastMesh(user), 95);      // of equal greatest ones the later
  EXPECT_EQ(item.GetPreviousMesh(5, user), 20);
  EXPECT_EQ(item.GetPreviousMesh(2, user), 10);
  EXPECT_EQ(item.GetPreviousMesh(0, user), 95);  // nothing below: the last mesh
  // The same step from sort order 5 now stops at 7, because this user shares the name "vip" with
  // mesh 70.
  EXPECT_EQ(item.GetNextMesh(5, UserLimits(L"vip")), 70);

  shared_ptr<AVD::CMesh> mesh;
  // Unlike the wrap-around of GetNextMesh, this search does accept the mesh at sort order 0.
  EXPECT_TRUE(item.GetFirstAllowedMesh(mesh, user));
  EXPECT_EQ(mesh->ResourceId, 10);

  AVD::CAVItem onlyZero;
  onlyZero.AddMesh(Mesh(10, 0));
  // With nothing above sort order 0 there is no target to wrap to, so the answer is 0 and not
  // ResourceId 10.
  EXPECT_EQ(onlyZero.GetNextMesh(0, user), 0);
  EXPECT_EQ(onlyZero.GetNextMesh(4, user), 0);
}

TEST(AvatarItem, MeshIdZeroHandsOutTheFirstMeshAndAnswersFalse) {
  AVD::CAVItem item;
  shared_ptr<AVD::CMesh> mesh;
  // An item without meshes has no first mesh to hand out, so the pointer stays empty.
  EXPECT_FALSE(item.GetMesh(0, mesh));
  EXPECT_FALSE(mesh);

  item.AddMesh(Mesh(10, 1, 2));
  item.AddMesh(Mesh(20, 2, 4));
  // The result is false although a mesh is handed out, so for id 0 the pointer tells whether there
  // was one, not the return value.
  EXPECT_FALSE(item.GetMesh(0, mesh));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->ResourceId, 10);
  EXPECT_TRUE(item.GetMesh(20, mesh));
  EXPECT_EQ(mesh->ResourceId, 20);
  EXPECT_FALSE(item.GetMesh(30, mesh));
  EXPECT_EQ(mesh->ResourceId, 20);  // untouched

  // Layer 0 follows the same rule as id 0. The pointer held mesh 20 before, so 10 shows that it
  // was written despite the false result.
  EXPECT_FALSE(item.GetMeshByLayer(0, mesh));
  EXPECT_EQ(mesh->ResourceId, 10);
  EXPECT_TRUE(item.GetMeshByLayer(4, mesh));
  EXPECT_EQ(mesh->ResourceId, 20);

  // Texture operations by mesh id; 0 is the first mesh.
  item.meshes[0]->AddTexture(Texture(3, 1));
  item.meshes[0]->AddTexture(Texture(4, 2));
  EXPECT_EQ(item.GetTextureCount(0), 2);
  EXPECT_EQ(item.GetTextureCount(20), 0);
  // An unknown mesh id counts as no textures. It does not fall back to the first mesh, which would
  // give 2.
  EXPECT_EQ(item.GetTextureCount(99), 0);
  EXPECT_EQ(item.GetTexturePaletteId(10, 4), 40);
  // Mesh 10 has no texture 8, so its first texture, Id 3, answers with 3 * 10.
  EXPECT_EQ(item.GetTexturePaletteId(10, 8), 30);  // the first texture's
  EXPECT_EQ(item.GetNextTexture(0, 3, AVD::CLimitManager()), 4);
}

TEST(AvatarBaseMesh, ItemWithLayer) {
  AVD::CBaseMesh baseMesh;
  shared_ptr<AVD::CAVItem> empty(new AVD::CAVItem), hair(new AVD::CAVItem), hat(new AVD::CAVItem);
  empty->SortOrder = 1;
  hair->SortOrder = 2;
  hair->AddMesh(Mesh(10, 1, 2));
  hat->SortOrder = 3;
  hat->AddMesh(Mesh(20, 1, 5));
  for (const auto& item : {empty, hair, hat}) baseMesh.AddItem(item);
  // A null item is ignored, which keeps the count at 3.
  baseMesh.AddItem({});
  EXPECT_EQ(baseMesh.GetItemCount(), 3);

  shared_ptr<AVD::CAVItem> out;
  EXPECT_TRUE(baseMesh.GetItemWithLayer(5, out));
  EXPECT_EQ(out, hat);
  // The item with sort order 1 comes first but has no mesh, so it is passed over.
  EXPECT_TRUE(baseMesh.GetItemWithLayer(0, out));  // the first item with any mesh
  EXPECT_EQ(out, hair);
  EXPECT_FALSE(baseMesh.GetItemWithLayer(9, out));
  EXPECT_TRUE(baseMesh.GetItemBySortOrder(3, out));
  EXPECT_EQ(out, hat);
  // Valid positions are 0 to 2. Both one past the end and a negative index are refused.
  EXPECT_FALSE(baseMesh.GetItemAt(3, out));
  EXPECT_FALSE(baseMesh.GetItemAt(-1, out));
}

TEST(AvatarMesh, TextureSearches) {
  AVD::CMesh mesh;
  mesh.AddTexture(Texture(1, 4));
  mesh.AddTexture(Texture(2, 9, nullptr, 1));
  mesh.AddTexture(Texture(3, 4));
  mesh.AddTexture(Texture(5, 6, L"vip"));
  mesh.AddTexture(Texture(7, 1, L"vip"));
  // Had this one replaced the earlier Id 2, the highest texture would no longer be private and the
  // check of isPrivate below would fail.
  mesh.AddTexture(Texture(2, 100));  // the first texture of an Id stays
  const AVD::CLimitManager user = UserLimits(L"gold");

  bool isPrivate = false;
  EXPECT_EQ(mesh.GetHighestAllowedTexture(isPrivate, user), 2);
  EXPECT_TRUE(isPrivate);
  // Texture 2 has the highest sort order, 9, and 0 stands for no further texture.
  EXPECT_EQ(mesh.GetNextAllowedTexture(2, user), 0);  // no wrap-around
  // Texture 7 is lower, at 1, but refuses this user. Textures 1 and 3 are then level at 4.
  EXPECT_EQ(mesh.GetLowestAllowedTexture(isPrivate, user), 1);  // ties: the smaller Id
  EXPECT_FALSE(isPrivate);
  // The next sort order must be strictly greater, so texture 3, level with texture 1 at 4, is not
  // a step forward either.
  EXPECT_EQ(mesh.GetNextAllowedTexture(1, user), 2);  // past the refused 5
  EXPECT_EQ(mesh.GetNextAllowedTexture(99, user), 1);  // absent: from sort order 0
  EXPECT_EQ(mesh.GetPreviousAllowedTexture(2, user), 1);
  // The one texture below sort order 4 is 7, which is refused.
  EXPECT_EQ(mesh.GetPreviousAllowedTexture(1, user), 0);
  EXPECT_EQ(mesh.CountAllowedTextures(user), 3);
  // The bound is exclusive: textures 1 and 3 at 4 count, texture 2 at 9 does not, and 5 is
  // refused.
  EXPECT_EQ(mesh.CountAllowedTexturesBelow(9, user), 2);
  EXPECT_EQ(mesh.CountAllowedTextures(UserLimits(L"vip")), 5);

  shared_ptr<AVD::CTexture> texture;
  // The result is the Id of the texture handed out, so comparing it with the Id asked for reveals
  // a substitution.
  EXPECT_EQ(mesh.GetAllowedTexture(5, texture, user), 1);  // refused: the first allowed instead
  EXPECT_EQ(texture->Id, 1);
  EXPECT_EQ(mesh.GetAllowedTexture(3, texture, user), 3);
  EXPECT_EQ(texture->Id, 3);

  AVD::CMesh closed;
  closed.AddTexture(Texture(1, 1, L"vip"));
  // With no allowed texture to substitute, the pointer left over from the calls above must not
  // survive.
  EXPECT_EQ(closed.GetAllowedTexture(1, texture, user), 0);
  EXPECT_FALSE(texture);  // emptied
  EXPECT_EQ(closed.GetFirstAllowedTextureId(user), 0);
}

TEST(AvatarPalette, NearestColourTieGivesTheSortOrderOfTheSmallerId) {
  AVD::CColorPalette palette;
  // An empty palette answers 0 for both the nearest and the default colour.
  EXPECT_EQ(palette.GetNearestColor(1, 2, 3, 4), 0);
  EXPECT_EQ(palette.GetDefaultColor(), 0);
  // Alpha is left at its default in all three colours, so red, green and blue alone set their
  // distances apart.
  const auto add = [&](std::int32_t id, std::int32_t value, std::int32_t r, std::int32_t g, std::int32_t b) {
    shared_ptr<AVD::CAVColor> color(new AVD::CAVColor);
    color->Id = id;
    color->SortOrder = value;
    color->Red = r;
    color->Green = g;
    color->Blue = b;
    palette.AddColor(color);
  };
  add(9, 300, 0, 0, 200);
  add(4, 700, 200, 0, 0);  // the same distance from (100, 0, 100) as Id 9
  add(6, 500, 255, 255, 255);
  // Ids 9 and 4 each differ by 100 in two channels. Id 4 wins although it was added later, and its
  // sort order 700 is what is returned.
  EXPECT_EQ(palette.GetNearestColor(100, 0, 100, 255), 700);
  EXPECT_EQ(palette.GetNearestColor(250, 250, 250, 255), 500);
  EXPECT_EQ(palette.GetDefaultColor(), 700);  // the smallest Id

  shared_ptr<AVD::CAVColor> color;
  EXPECT_TRUE(palette.GetColorBySortOrder(300, color));
  EXPECT_EQ(color->Id, 9);
  // 9 is an Id in this palette but not a sort order, so it finds nothing.
  EXPECT_FALSE(palette.GetColorBySortOrder(9, color));

  // A fixed seed makes draws from std::rand repeatable. With three colours, 300 even draws miss
  // one with negligible probability.
  std::srand(7);
  std::set<std::int32_t> seen;
  for (int i = 0; i < 300; ++i) seen.insert(palette.GetRandomColor());
  EXPECT_EQ(seen, (std::set<std::int32_t>{300, 500, 700}));
}

TEST(AvatarRegistry, FirstRecordOfAnIdStaysAndLookupsGoThroughThePalette) {
  AVD::CAvatarMgr registry;
  shared_ptr<AVD::CAvatar> avatar;
  // On an empty registry the lookups answer 0 or false instead of failing.
  EXPECT_EQ(registry.GetFirstAvatar(avatar), 0);
  EXPECT_FALSE(registry.GetRandomAvatar(avatar));
  EXPECT_EQ(registry.GetNearestColor(1, 0, 0, 0, 0), 0);
  EXPECT_EQ(registry.GetRandomColor(1), 0);

  const std::pair<std::int32_t, const wchar_t*> records[] = {{5, L"first"}, {3, L"second"}, {5, L"dropped"}};
  for (const auto& [id, name] : records) {
    shared_ptr<AVD::CAvatar> record(new AVD::CAvatar);
    record->Id = id;
    record->DisplayName = name;
    registry.AddAvatar(record);
  }
  ASSERT_EQ(registry.avatars.size(), 2u);
  // First means the smallest Id, not the first added: 3 was added after 5.
  EXPECT_EQ(registry.GetFirstAvatar(avatar), 3);
  EXPECT_TRUE(registry.GetAvatar(5, avatar));
  EXPECT_EQ(avatar->DisplayName, L"first");

  shared_ptr<AVD::CColorPalette> palette(new AVD::CColorPalette);
  palette->Id = 8;
  shared_ptr<AVD::CAVColor> color(new AVD::CAVColor);
  color->Id = 1;
  color->SortOrder = 42;
  palette->AddColor(color);
  registry.AddColorPalette(palette);
  EXPECT_EQ(registry.GetFirstPaletteId(), 8);
  EXPECT_EQ(registry.GetDefaultColor(8), 42);
  EXPECT_EQ(registry.GetRandomColor(8), 42);
  shared_ptr<AVD::CAVColor> found;
  EXPECT_TRUE(registry.GetColor(8, 42, found));
  // An unknown palette id is a miss. The lookup does not turn to palette 8, which does have a
  // colour 42.
  EXPECT_FALSE(registry.GetColor(9, 42, found));

  // Clear gives up the registry's own references, so a record lives on while someone else holds a
  // shared_ptr to it.
  registry.Clear();
  EXPECT_TRUE(registry.avatars.empty());
  EXPECT_TRUE(registry.palettes.empty());
  EXPECT_EQ(avatar->DisplayName, L"first");  // still held here
}

TEST(AvatarAnimation, FirstSetOfAKeyStays) {
  AVD::CAnimation animation;
  EXPECT_FLOAT_EQ(animation.Probability, 1.0f);
  shared_ptr<AVD::CSet> first(new AVD::CSet), second(new AVD::CSet);
  animation.AddSet(2, first);
  animation.AddSet(2, second);
  ASSERT_EQ(animation.sets.size(), 1u);
  EXPECT_EQ(animation.sets.at(2), first);
  // A count of 1 means the animation kept no reference to the rejected set.
  EXPECT_EQ(second.use_count(), 1);
}

}  // namespace
