// The rows of the avatar create interface: slots, labels, style selectors with their links and
// counters, colour swatches laid out from the palette, ids after the definition's highest.
#include "avatars/avatar_data_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "ifd/params.h"

namespace {

using boost::shared_ptr;

// ImageIdSet has to be set along with the number, so that the parameter counts as carrying an
// image id.
IFD::Param ImageIdParam(const wchar_t* name, int id) {
  IFD::Param param;
  param.SetValue(name);
  param.ImageId = id;
  param.ImageIdSet = true;
  return param;
}

// The text "(none)" sets a missing parameter apart from one that is present but empty.
std::wstring ParamString(const IFD::CLink& link, const wchar_t* name) {
  IFD::Param param;
  return link.FindParam(name, param) ? param.String : L"(none)";
}

// Supplies a small interface definition, an avatar registry and a palette, then reads back what a
// build added. The ids are fixed on purpose: templates are images 1 to 9, the one text is 7 and
// the areas are 1 to 6, so anything above those numbers came from the build.
class CreateInterfaceTest : public ::testing::Test {
protected:
  void SetUp() override { Fresh(); }

  // The definition of the fixture again, without anything a build added.
  void Fresh() {
    definition.ClearItems();
    // Templates: labels 1 and 2, the swatch 3 (30 × 10), right arrows 4-6 (12 × 20), left 7-9 (10 × 18).
    const std::map<int, std::pair<int, int>> sizes = {{1, {40, 10}}, {2, {40, 10}}, {3, {30, 10}}, {4, {12, 20}},
                                                      {5, {12, 20}}, {6, {12, 20}}, {7, {10, 18}}, {8, {10, 18}},
                                                      {9, {10, 18}}};
    // The templates start hidden and have a position with a fraction. A label in the slot at (100,
    // 50) ends at 105 and 56, so the fractions of 5.7 and 6.2 are dropped.
    for (const auto& [id, size] : sizes) {
      auto image = std::make_unique<IFD::CImage>();
      image->Id = static_cast<std::uint32_t>(id);
      image->Show = 0;
      image->Size.X = size.first;
      image->Size.Y = size.second;
      image->Position.X = 5.7f;
      image->Position.Y = 6.2f;
      image->Position.Layer = 4;
      // The resource id follows the template id, so an arrow added by a build can be traced to its
      // template: 904 comes from image 4.
      image->ImgResource.ResourceId = 900 + id;
      ASSERT_TRUE(definition.AddImage(std::move(image)));
    }
    auto text = std::make_unique<IFD::CText>();
    text->Id = 7;
    ASSERT_TRUE(definition.AddText(std::move(text)));
    auto resources = NewLink(L"avatar_item_resources");
    const std::pair<const wchar_t*, int> names[] = {
        {L"Shirt", 1}, {L"Hat", 2}, {L"ColorPalette", 3}, {L"StyleArrowRight", 4}, {L"StyleArrowRightMouseOver", 5},
        {L"StyleArrowRightMouseClick", 6}, {L"StyleArrowLeft", 7}, {L"StyleArrowLeftMouseOver", 8},
        {L"StyleArrowLeftMouseClick", 9}};
    // The build finds its templates through these names. A label is found by the item's display
    // name, so "Shirt" leads to image 1 and "Hat" to image 2.
    for (const auto& [name, id] : names) resources->AddParam(ImageIdParam(name, id));
    AddArea(1, 0, 0, 10, resources);
    // Slots 1 to 5, 60 pixels apart, from (100, 50), 40 high.
    for (int i = 1; i <= 5; ++i) AddArea(1 + i, 100, 50 + 60 * (i - 1), 40, NewLink(L"avatar_item_" + std::to_wstring(i)));
    registry.reset(new AVD::CAvatarMgr);
    SetPalette({});
  }

  static shared_ptr<IFD::CLink> NewLink(const std::wstring& name) {
    shared_ptr<IFD::CLink> link(new IFD::CLink);
    link->SetName(name.c_str());
    return link;
  }

  // The link hangs on a static trigger, which is how the fixture marks an area as the resources or
  // as a slot by the link's name alone.
  void AddArea(std::uint32_t id, int x, int y, int height, const shared_ptr<IFD::CLink>& link) {
    auto area = std::make_unique<IFD::CTriggerArea>();
    area->Id = id;
    area->PosX = x;
    area->PosY = y;
    area->Width = 300;
    area->Height = height;
    auto trigger = std::make_unique<IFD::CTrigger>();
    trigger->Type = IFD::TriggerStatic;
    trigger->Links.push_back(link);
    ASSERT_TRUE(area->AddTrigger(trigger));
    ASSERT_TRUE(definition.AddTriggerArea(std::move(area)));
  }

  // Avatar 1, base mesh 1, one item per (SortOrder, name), each with a mesh of three textures.
  void SetItems(const std::vector<std::pair<int, std::wstring>>& items) {
    shared_ptr<AVD::CAvatar> avatar(new AVD::CAvatar);
    avatar->Id = 1;
    shared_ptr<AVD::CBaseMesh> baseMesh(new AVD::CBaseMesh);
    baseMesh->Id = 1;
    for (const auto& [order, name] : items) {
      shared_ptr<AVD::CAVItem> item(new AVD::CAVItem);
      item->SortOrder = order;
      item->DisplayName = name;
      shared_ptr<AVD::CMesh> mesh(new AVD::CMesh);
      mesh->ResourceId = 10 + order;
      // Three textures per mesh are what the counters show as "1 of 3". All of them use palette 1,
      // the one SetPalette fills.
      for (int t = 1; t <= 3; ++t) {
        shared_ptr<AVD::CTexture> texture(new AVD::CTexture);
        texture->Id = t;
        texture->SortOrder = t;
        texture->PaletteId = 1;
        mesh->AddTexture(texture);
      }
      item->AddMesh(mesh);
      baseMesh->AddItem(item);
    }
    avatar->AddBaseMesh(baseMesh);
    // The earlier avatar is removed first, so that each call leaves exactly one avatar with just
    // the given items.
    registry->avatars.clear();
    registry->AddAvatar(avatar);
  }

  // The value serves as sort order and as red component, so the colour of a swatch tells which
  // palette entry it came from. Ids simply count from 1.
  void SetPalette(const std::vector<int>& values) {
    shared_ptr<AVD::CColorPalette> palette(new AVD::CColorPalette);
    palette->Id = 1;
    int id = 1;
    for (int value : values) {
      shared_ptr<AVD::CAVColor> colour(new AVD::CAVColor);
      colour->Id = id++;
      colour->SortOrder = value;
      colour->Red = value;
      palette->AddColor(colour);
    }
    registry->palettes.clear();
    registry->AddColorPalette(palette);
  }

  void Build() { data->BuildCreateInterface(&definition, registry, 1, 1); }

  // The links of a name over the areas added after the fixture's six, in id order.
  std::vector<std::pair<const IFD::CTriggerArea*, shared_ptr<IFD::CLink>>> Links(const std::wstring& name) const {
    std::vector<std::pair<const IFD::CTriggerArea*, shared_ptr<IFD::CLink>>> out;
    for (const auto& [id, area] : definition.TriggerAreas) {
      // Areas 1 to 6 belong to the fixture: the resources and the five slots.
      if (id <= 6) continue;
      for (const auto& [type, trigger] : area->Triggers) {
        for (const auto& link : trigger->Links) {
          if (link->Name == name) out.emplace_back(area.get(), link);
        }
      }
    }
    return out;
  }

  std::vector<const IFD::CText*> NewTexts() const {
    std::vector<const IFD::CText*> out;
    for (const auto& [id, text] : definition.Texts) {
      if (id > 7) out.push_back(text.get());
    }
    return out;
  }

  // The manager remembers the avatar and base mesh it last built, so it is destroyed to keep these
  // ids out of the next test.
  void TearDown() override { CAvatarDataManager::DestroyInstance(); }

  IFD::CInterfaceMgr definition{1, IFD::IFAvatarCreate};
  shared_ptr<AVD::CAvatarMgr> registry;
  CAvatarDataManager* data = CAvatarDataManager::GetInstance();
};

// The build tries as many sort orders as there are items, counting from 0. Items numbered 5 and 6
// are therefore never reached, and an item without a name uses up its number but not a slot.
TEST_F(CreateInterfaceTest, ItemsFillTheSlotsInSortOrder) {
  struct Case {
    std::vector<std::pair<int, std::wstring>> items;
    std::vector<int> rowSlots;    // the slot of each counter text
    std::vector<int> rowItems;    // the item of each row's arrows
  };
  const Case cases[] = {
      {{{0, L"Shirt"}, {1, L"Hat"}, {2, L"Shirt"}}, {1, 2, 3}, {0, 1, 2}},
      {{{5, L"Shirt"}, {6, L"Hat"}}, {}, {}},                 // 0 and 1 are tried, nothing is found
      {{{0, L""}, {1, L"Hat"}, {2, L"Shirt"}}, {1, 2}, {1, 2}},  // no name: the next item takes the slot
  };
  for (const Case& c : cases) {
    // A build adds to the definition and does not take back earlier rows, so each case starts from
    // a new one.
    Fresh();
    SetItems(c.items);
    Build();
    const auto texts = NewTexts();
    ASSERT_EQ(texts.size(), c.rowSlots.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const int slotY = 50 + 60 * (c.rowSlots[i] - 1);
      // In slot 1 this is 50 + 20 + 8 - 10 + 24 = 92. The middle of the 40 high slot is 70, the
      // arrow 20 high starts at 68, and the counter stands 24 below that.
      EXPECT_EQ(texts[i]->Position.Y, static_cast<float>(slotY + 20 + 8 - 10 + 24));
      EXPECT_EQ(texts[i]->String, L"1 of 3");
    }
    const auto prev = Links(L"avatar_style_item");
    // Each row has two such links, the left arrow's before the right one's, so index 2 * i picks
    // the left arrow of row i.
    ASSERT_EQ(prev.size(), c.rowItems.size() * 2);
    for (std::size_t i = 0; i < c.rowItems.size(); ++i)
      EXPECT_EQ(ParamString(*prev[2 * i].second, L"item_sortorder"), std::to_wstring(c.rowItems[i]));
    EXPECT_EQ(data->GetAvatarId(), 1);
  }
}

TEST_F(CreateInterfaceTest, TheStyleSelectorStandsBesideTheLabel) {
  // With two items only sort orders 0 and 1 are tried. "Hat" is found at 0 and fills the first
  // slot although it was added last.
  SetItems({{3, L"Shirt"}, {0, L"Hat"}});
  Build();
  // The first item found is SortOrder 0 ("Hat"); its label moves by the slot's corner.
  EXPECT_EQ(definition.GetImage(2)->Show, 1);
  EXPECT_EQ(definition.GetImage(2)->Position.X, 105.0f);
  EXPECT_EQ(definition.GetImage(2)->Position.Y, 56.0f);
  EXPECT_EQ(definition.GetImage(1)->Show, 0);  // SortOrder 3 is not below the item count
  const auto texts = NewTexts();
  ASSERT_EQ(texts.size(), 1u);
  const IFD::CText& counter = *texts[0];
  EXPECT_EQ(counter.Id, 8u);  // the definition's highest text id + 1
  EXPECT_EQ(counter.Position.X, 232.0f);
  EXPECT_EQ(counter.Position.Y, 92.0f);
  EXPECT_EQ(counter.Position.Layer, 5);
  EXPECT_EQ(counter.Font.Name, L"Sans Serif");
  EXPECT_EQ(counter.Font.Size, 14);
  EXPECT_EQ(counter.Color.Red, 80);
  // Six arrow images from id 10: the right ones at x 252, the left ones at 246 − 10 − 6.
  const float xs[6] = {252, 252, 252, 230, 230, 230};
  // Of each arrow's three looks only the normal one starts visible. The mouse-over and pressed
  // looks wait hidden in the same place.
  const std::uint8_t shown[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) {
    const IFD::CImage* image = definition.GetImage(10 + i);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Position.X, xs[i]) << i;
    // Both kinds are centred on the same line at 78: the right arrows are 20 high and start at 68,
    // the left ones are 18 high and start at 69.
    EXPECT_EQ(image->Position.Y, i < 3 ? 68.0f : 69.0f) << i;
    EXPECT_EQ(image->Show, shown[i]) << i;
    EXPECT_EQ(image->ImgResource.ResourceId, 904u + i);
  }
  const auto links = Links(L"avatar_style_item");
  ASSERT_EQ(links.size(), 2u);
  // The areas come in id order, and the left arrow's area was added first, as its style_prev
  // parameter confirms.
  const IFD::CTriggerArea& left = *links[0].first;
  const IFD::CTriggerArea& right = *links[1].first;
  EXPECT_EQ(ParamString(*links[0].second, L"style_prev"), L"1");
  EXPECT_EQ(ParamString(*links[1].second, L"style_next"), L"1");
  EXPECT_EQ(ParamString(*links[1].second, L"displayname"), L"Hat");
  EXPECT_EQ(left.PosX, 230);
  EXPECT_EQ(right.PosX, 252);
  EXPECT_EQ(right.PosY, 68);
  EXPECT_EQ(right.Width, 12);
  // The right arrow's area also carries the counter's static link.
  shared_ptr<IFD::CLink> counterLink;
  ASSERT_TRUE(right.FindLink(L"avatar_style_item0", counterLink));
  IFD::Param outOf;
  ASSERT_TRUE(counterLink->FindParam(L"style_outof", outOf));
  // The link names the counter twice, by number and as text. Both must be the id given out in this
  // build, or a later style change would update another text.
  EXPECT_EQ(outOf.TextId, 8);
  EXPECT_EQ(outOf.String, L"8");
  // The click action shows the pressed look and hides the others; its stop list restores them.
  const IFD::CTrigger& click = *right.Triggers.at(IFD::TriggerLeftMouseClick);
  const IFD::CAction* action = definition.Actions.at(static_cast<unsigned>(click.ActionId)).get();
  // The third start item belongs to image 12, the pressed look of the right arrow, whose images
  // are 10 to 12. The cast relies on the items of this action being image changes.
  const auto* pressed = static_cast<const IFD::CImageChange*>(action->GetStartItem(2));
  EXPECT_EQ(pressed->Id, 12u);
  EXPECT_EQ(pressed->Show, 1);
  EXPECT_EQ(static_cast<const IFD::CImageChange*>(action->GetStopItem(0))->Show, 1);
}

TEST_F(CreateInterfaceTest, SwatchesAreLaidOutFromThePalette) {
  struct Case {
    std::vector<int> values;
    std::size_t swatches;
    float firstY;
  };
  std::vector<int> sixteen, fortyOne;
  for (int v = 1; v <= 16; ++v) sixteen.push_back(v);
  for (int v = 1; v <= 41; ++v) fortyOne.push_back(v);
  // A row takes eight swatches, and a row step is 11, the swatch height of 10 plus 1. The slot's
  // middle is 70, so two rows start at 59 and 70, while five rows run from 43 to 87. Of the 41
  // values the last gets no swatch.
  const Case cases[] = {
      {sixteen, 16, 70 - 11},            // two rows from one row step above the middle
      {{1, 2, 60}, 2, 70},               // 60 is past the values tried
      {fortyOne, 40, 70 - 22 - 5},       // five rows
  };
  for (const Case& c : cases) {
    Fresh();
    SetItems({{0, L"Shirt"}});
    SetPalette(c.values);
    Build();
    const auto links = Links(L"avatar_color_item");
    ASSERT_EQ(links.size(), c.swatches);
    for (std::size_t k = 0; k < links.size(); ++k) {
      // Swatch 9 of the first case, for example, stands in column 1 of row 1: x is 302 + 31 = 333
      // and y is 59 + 11 = 70. The row comes from the whole-number division k / 8, which must
      // happen before the conversion to float.
      const IFD::CTriggerArea& area = *links[k].first;
      EXPECT_EQ(area.PosX, 302 + static_cast<int>(k % 8) * 31) << k;
      EXPECT_EQ(static_cast<float>(area.PosY), c.firstY + static_cast<float>(k / 8) * 11) << k;
      EXPECT_EQ(area.Width, 30);
      EXPECT_EQ(ParamString(*links[k].second, L"colorpalette_sortorder"), std::to_wstring(c.values[k]));
      IFD::Param image;
      ASSERT_TRUE(links[k].second->FindParam(L"colorpalette_image", image));
      const IFD::CImage* swatch = definition.GetImage(static_cast<unsigned>(image.ImageId));
      ASSERT_NE(swatch, nullptr);
      EXPECT_EQ(swatch->Color.Red, c.values[k]);
      // The click must name the swatch's own image, the same one the link carries, so that area
      // and picture stay a pair.
      EXPECT_EQ(area.Triggers.at(IFD::TriggerLeftMouseClick)->ActionImage, image.ImageId);
    }
  }
}

TEST_F(CreateInterfaceTest, RebuildingColoursTouchesOneRow) {
  SetItems({{0, L"Shirt"}, {1, L"Hat"}});
  SetPalette({1, 2, 3});
  // No full build runs before this call, so the three swatches can only come from it. They must
  // all name sort order 1, the "Hat", and no counter or arrow may appear.
  data->RebuildItemColors(&definition, registry, 1, 1, 1, 2);
  const auto links = Links(L"avatar_color_item");
  ASSERT_EQ(links.size(), 3u);
  for (const auto& link : links) EXPECT_EQ(ParamString(*link.second, L"item_sortorder"), L"1");
  EXPECT_TRUE(NewTexts().empty());
  EXPECT_TRUE(Links(L"avatar_style_item").empty());
}

TEST_F(CreateInterfaceTest, WithoutTheResourcesAreaNothingIsBuilt) {
  SetItems({{0, L"Shirt"}});
  Build();
  // The ids of a successful build are the baseline. The calls below ask for avatar 4 and base mesh
  // 4, so a change made before the definition was checked would show.
  ASSERT_EQ(data->GetAvatarId(), 1);
  IFD::CInterfaceMgr bare(2, IFD::IFAvatarCreate);
  // This definition has no area with the avatar_item_resources link, so the build must stop before
  // it adds anything or takes over the new ids.
  data->BuildCreateInterface(&bare, registry, 4, 4);
  EXPECT_TRUE(bare.Images.empty() && bare.Texts.empty() && bare.TriggerAreas.empty());
  EXPECT_EQ(data->GetAvatarId(), 1);
  EXPECT_EQ(data->GetBaseMeshId(), 1);
  // A null definition or registry ends the call in the same way, with the earlier ids kept.
  data->BuildCreateInterface(nullptr, registry, 4, 4);
  data->BuildCreateInterface(&definition, nullptr, 4, 4);
  EXPECT_EQ(data->GetAvatarId(), 1);
}

}  // namespace
