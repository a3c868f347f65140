/*
 * Stores avatar resources, loads the avatar definitions from the XML text among them, and fills an
 * interface definition with the controls for dressing an avatar. BuildCreateInterface looks up the
 * trigger areas marked by link names, BuildItemSlots pairs them with the items of a base mesh, and
 * BuildItemRow places a label, style arrows and colour swatches, made from template images in the
 * same definition. What a click means travels in the parameters of the links attached to the new
 * areas. RebuildItemColors takes the same path, with member fields narrowing it to the swatches of
 * one item.
 */
#include "avatars/avatar_data_manager.h"

#include <string>

#include "avatars/av_xml_parser.h"
#include "avatars/avatar_manager.h"
#include "city/city_resource_loader_targets.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "ifd/params.h"
#include "net/res_man.h"
#include "platform/text/convert.h"

namespace {

// This name is searched for in the definition, while the others are written into the links built
// here, so whatever reads those links depends on their exact spelling.
const wchar_t kResourcesLink[] = L"avatar_item_resources";
const wchar_t kStyleItemLink[] = L"avatar_style_item";
const wchar_t kColorItemLink[] = L"avatar_color_item";
const wchar_t kDisplayName[] = L"displayname";
const wchar_t kItemSortOrder[] = L"item_sortorder";
const wchar_t kPaletteSortOrder[] = L"colorpalette_sortorder";
const wchar_t kPaletteImage[] = L"colorpalette_image";
const wchar_t kStyleNext[] = L"style_next";
const wchar_t kStylePrev[] = L"style_prev";
const wchar_t kStyleOutOf[] = L"style_outof";

// Equals eight swatches per row times five rows.
constexpr int kMaxSwatches = 40;
constexpr int kSwatchesPerRow = 8;
constexpr int kMaxRows = 5;
// The highest sort order tried in a palette. It ends the search when sort orders are missing; with
// 40 swatches to place, up to nine gaps can be passed over.
constexpr int kLastColourValue = 49;

// The template image named by a parameter of the resources link; null when the parameter is
// absent, has no id or names no image of the definition.
IFD::CImage* Template(const IFD::CInterfaceMgr& definition, const IFD::CLink& resources, const std::wstring& name) {
  IFD::Param param;
  if (name.empty() || !resources.FindParam(name.c_str(), param)) return nullptr;
  // Copies mark every field as given: an id of 0 is no id.
  int id = param.ImageId;
  // The id may be given as text instead: "12" names image 12, and text without a number gives 0
  // and so no image.
  if (id == 0) id = static_cast<int>(std::wcstol(param.String.c_str(), nullptr, 10));
  return id > 0 ? definition.GetImage(static_cast<unsigned>(id)) : nullptr;
}

IFD::Param TextParam(const wchar_t* name, const std::wstring& value) {
  IFD::Param param;
  param.SetValue(name);
  param.SetString(value.c_str());
  return param;
}

IFD::Param NumberParam(const wchar_t* name, int value) { return TextParam(name, std::to_wstring(value)); }

// The id is stored both as text and in the typed field with its mark, the two places Template
// looks in. TextIdParam does the same for text ids.
IFD::Param ImageParam(const wchar_t* name, unsigned imageId) {
  IFD::Param param = NumberParam(name, static_cast<int>(imageId));
  param.ImageId = static_cast<std::int32_t>(imageId);
  param.ImageIdSet = true;
  return param;
}

IFD::Param TextIdParam(const wchar_t* name, unsigned textId) {
  IFD::Param param = NumberParam(name, static_cast<int>(textId));
  param.TextId = static_cast<std::int32_t>(textId);
  param.TextIdSet = true;
  return param;
}

// A new image that copies the template's picture, size and colour, with its base crop as both
// crops; the next image id of the definition.
IFD::CImage* AddImageFrom(IFD::CInterfaceMgr& definition, const IFD::CImage& from, bool shown, float x, float y) {
  auto image = std::make_unique<IFD::CImage>();
  // Ids continue from the definition's last one, so an image has to be added before the id for the
  // next is taken.
  image->Id = definition.GetLastImageId() + 1;
  image->Show = shown ? 1 : 0;
  image->ImgResource = from.ImgResource;
  image->Size = from.Size;
  image->Color = from.Color;
  image->BaseCrop = from.BaseCrop;
  image->Crop = from.BaseCrop;
  image->Position.X = x;
  image->Position.Y = y;
  image->Position.Layer = from.Position.Layer;
  image->Position.XSet = image->Position.YSet = true;
  image->Position.LayerSet = from.Position.LayerSet;
  // The definition takes ownership in the next step, so the plain pointer is taken before the
  // move. It is handed out only if the image was accepted, and lives as long as the definition
  // keeps it.
  IFD::CImage* kept = image.get();
  return definition.AddImage(std::move(image)) ? kept : nullptr;
}

std::unique_ptr<IFD::CImageChange> Change(unsigned imageId, bool show) {
  auto change = std::make_unique<IFD::CImageChange>();
  change->Id = imageId;
  change->Show = show ? 1 : 0;
  change->ShowSet = true;
  return change;
}

// A new action showing and hiding the three looks of an arrow: `start` and `stop` say which
// of normal, mouse-over and pressed are shown.
unsigned AddArrowAction(IFD::CInterfaceMgr& definition, const unsigned (&images)[3], const bool (&start)[3],
                        const bool (&stop)[3]) {
  auto action = std::make_unique<IFD::CAction>();
  action->Id = definition.GetLastActionId() + 1;
  for (int i = 0; i < 3; ++i) action->AddStartItem(Change(images[i], start[i]));
  for (int i = 0; i < 3; ++i) action->AddStopItem(Change(images[i], stop[i]));
  // Read before the move, which leaves `action` empty. A result of 0 means that the definition
  // refused the action.
  const unsigned id = action->Id;
  return definition.AddAction(std::move(action)) ? id : 0;
}

std::unique_ptr<IFD::CTrigger> NewTrigger(IFD::TriggerType type, int actionId) {
  auto trigger = std::make_unique<IFD::CTrigger>();
  trigger->Type = type;
  trigger->ActionId = actionId;
  return trigger;
}

boost::shared_ptr<IFD::CLink> NewLink(const std::wstring& name) {
  boost::shared_ptr<IFD::CLink> link(new IFD::CLink);
  link->SetName(name.c_str());
  return link;
}

void AddTrigger(IFD::CTriggerArea& area, std::unique_ptr<IFD::CTrigger> trigger) { (void)area.AddTrigger(trigger); }

// The first of the values s, s+1, ... below `limit` that names an item.
bool FindItemFrom(const AVD::CBaseMesh& baseMesh, int& s, boost::shared_ptr<AVD::CAVItem>& out) {
  // On success `s` moves one past the item found, so repeated calls walk the items in sort order
  // and skip gaps: with items 0 and 2 and a count of 3, the calls leave `s` at 1 and then 3. On
  // failure `s` stays as it was.
  for (int v = s; v < baseMesh.GetItemCount(); ++v) {
    if (baseMesh.GetItemBySortOrder(v, out)) {
      s = v + 1;
      return true;
    }
  }
  return false;
}

// Strict UTF-8 to wide text: false at the first ill-formed sequence.
bool DecodeStrictUtf8(const std::string& bytes, std::wstring& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t at = pos;
    const char32_t c = plat::DecodeUtf8(bytes, pos);
    // U+FFFD stands for a decoding failure but may also be written in the text itself; only the
    // three bytes that encode it tell the second case from the first.
    if (c == 0xFFFD && bytes.compare(at, 3, "\xEF\xBF\xBD") != 0) return false;
    out.push_back(static_cast<wchar_t>(c));
  }
  return true;
}

}  // namespace

CAvatarDataManager::CAvatarDataManager() {
  InitTypeSet(false, m_currentSet);
  (void)SetResourceTypeSet(kAvatarResourceTypeSet, true);
}

CAvatarDataManager::~CAvatarDataManager() { Reset(false); }

bool CAvatarDataManager::GetAvatarXmlText(CString& out) const {
  CVekResourceMgr* manager = GetManager(FindXmlResourceTypeOfSet(kAvatarResourceTypeSet));
  if (manager == nullptr) return false;
  const CVekResource* resource = manager->GetFirst();
  if (resource == nullptr) return false;
  std::string bytes;
  // A resource without data still succeeds with an empty text, which DoLoadAvatarDefinitions turns
  // down.
  if (resource->data.IsPresent() && resource->data.length > 0)
    bytes.assign(reinterpret_cast<const char*>(resource->data.data.get()), static_cast<std::size_t>(resource->data.length));
  std::wstring wide;
  if (!DecodeStrictUtf8(bytes, wide)) return false;
  std::wstring crlf;
  crlf.reserve(wide.size());
  for (const wchar_t c : wide) {
    // Line ends gain a carriage return, so "a\nb" comes out as four characters.
    if (c == L'\n') crlf.push_back(L'\r');
    crlf.push_back(c);
  }
  out = CString(crlf);
  return true;
}

bool DoLoadAvatarDefinitions() {
  CString text;
  if (!CAvatarDataManager::GetInstance()->GetAvatarXmlText(text) || text.IsEmpty()) return false;
  const std::string utf8 = plat::WideToUtf8(text.str());
  const boost::shared_ptr<AVD::CAvatarMgr>& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  // Emptied only once there is a text to parse, so a missing, empty or ill-formed one keeps the
  // definitions already loaded.
  registry->Clear();
  return CAVXMLParser::GetInstance()->Parse(utf8, registry, nullptr, nullptr, nullptr);
}

bool DoTakeAvatarResource(std::unique_ptr<ResourceCPS> resource) {
  std::unique_ptr<CompleteResourceCPS> complete = CompleteResourceOf(std::move(resource));
  if (!complete) return false;
  CAvatarDataManager* data = CAvatarDataManager::GetInstance();
  const ResourceType xmlType = FindXmlResourceTypeOfSet(kAvatarResourceTypeSet);
  // Resources of other types are simply stored; the XML text alone goes on to the checks and the
  // reload below.
  if (complete->type != GetResourceTypeCode(xmlType)) return data->AddResource(std::move(complete), false, false);
  // The definitions are read from the first text held, so a new text replaces the held one; a
  // text that cannot be read leaves both the held text and the definitions as they are.
  std::wstring wide;
  // Checked before ClearType, because after that the held text could not be restored.
  if (!complete->data.IsPresent() || complete->data.length <= 0 ||
      !DecodeStrictUtf8(std::string(reinterpret_cast<const char*>(complete->data.data.get()),
                                    static_cast<std::size_t>(complete->data.length)),
                        wide))
    return false;
  (void)data->ClearType(xmlType);
  // The load reads the text back from the store, so storing comes first; the result is true only
  // if both succeed.
  return data->AddResource(std::move(complete), false, false) && DoLoadAvatarDefinitions();
}

// Only stores the cached records and counts those accepted; the definitions are not parsed here.
int CAvatarDataManager::AddCachedXmlResources(ResMan* resMan) {
  if (resMan == nullptr) return 0;
  ResCache::ResourceList records;
  resMan->ListCachedResources(0, 0, GetResourceTypeCode(FindXmlResourceTypeOfSet(kAvatarResourceTypeSet)), records);
  int taken = 0;
  for (auto& record : records)
    if (record && AddResource(IFD::ToCompleteResource(std::move(record)), true, true)) ++taken;
  return taken;
}

void CAvatarDataManager::Reset(bool reload) {
  m_avatarId = m_baseMeshId = 0;
  m_coloursOnly = false;
  m_itemSortOrder = m_textureId = 0;
  InitTypeSet(reload, m_currentSet);
}

void CAvatarDataManager::RebuildItemColors(IFD::CInterfaceMgr* definition,
                                           const boost::shared_ptr<AVD::CAvatarMgr>& registry, int avatarId,
                                           int baseMeshId, int itemSortOrder, int textureId) {
  // These fields act as extra arguments for BuildItemRow and BuildColorSwatches. They are put back
  // afterwards so that the next full build covers all items again and uses texture 0. Swatches are
  // added and none removed, so earlier ones still in the definition stay there.
  m_coloursOnly = true;
  m_itemSortOrder = itemSortOrder;
  m_textureId = textureId;
  BuildCreateInterface(definition, registry, avatarId, baseMeshId);
  m_coloursOnly = false;
  m_itemSortOrder = 0;
  m_textureId = 0;
}

void CAvatarDataManager::BuildCreateInterface(IFD::CInterfaceMgr* definition,
                                              const boost::shared_ptr<AVD::CAvatarMgr>& registry, int avatarId,
                                              int baseMeshId) {
  if (definition == nullptr || !registry) return;
  AvatarItemSlots table;
  const unsigned areaCount = static_cast<unsigned>(definition->TriggerAreas.size());
  // The number of areas serves as the highest id to try; the search ends at the first area that
  // carries the link.
  for (unsigned id = 1; id <= areaCount && !table.resourcesLink; ++id) {
    const IFD::CTriggerArea* area = definition->GetTriggerArea(id);
    if (area != nullptr) (void)area->FindLink(kResourcesLink, table.resourcesLink);
  }
  if (!table.resourcesLink) return;
  table.count = kSlotCount;
  // One entry more than there are slots, so that the index equals the number in the link name:
  // `avatar_item_1` is entry 1, and entry 0 stays null.
  table.slots.assign(static_cast<std::size_t>(kSlotCount) + 1, nullptr);
  for (unsigned id = 0; id <= areaCount; ++id) {
    IFD::CTriggerArea* area = definition->GetTriggerArea(id);
    if (area == nullptr) continue;
    for (int i = 1; i <= kSlotCount; ++i) {
      // The first area found for a number keeps it.
      if (table.slots[static_cast<std::size_t>(i)] != nullptr) continue;
      boost::shared_ptr<IFD::CLink> link;
      if (area->FindLink((L"avatar_item_" + std::to_wstring(i)).c_str(), link))
        table.slots[static_cast<std::size_t>(i)] = area;
    }
  }
  boost::shared_ptr<AVD::CAvatar> avatar;
  if (!registry->GetAvatar(avatarId, avatar)) return;
  // BuildColorSwatches needs the registry for its palettes. It is held just for the build, so this
  // manager does not keep the definitions alive afterwards.
  m_registry = registry;
  BuildItemSlots(*definition, *avatar, baseMeshId, table);
  m_registry.reset();
  m_avatarId = avatarId;
  m_baseMeshId = baseMeshId;
}

void CAvatarDataManager::BuildItemSlots(IFD::CInterfaceMgr& definition, const AVD::CAvatar& avatar, int baseMeshId,
                                        const AvatarItemSlots& table) {
  boost::shared_ptr<AVD::CBaseMesh> baseMesh;
  if (!table.resourcesLink || !avatar.GetBaseMesh(baseMeshId, baseMesh)) return;
  std::size_t index = 0;
  int s = 0;
  // The first step goes to the null entry 0. After that a named item moves on to the next slot,
  // while a nameless one uses a step but leaves the slot free: with items A, nameless and B, A
  // goes to slot 1 and B to slot 2, if both have areas. A slot without an area is passed over
  // without using an item.
  for (int step = 0; step <= table.count; ++step) {
    IFD::CTriggerArea* area = index < table.slots.size() ? table.slots[index] : nullptr;
    if (area == nullptr) {
      if (++index > static_cast<std::size_t>(table.count)) return;
      continue;
    }
    boost::shared_ptr<AVD::CAVItem> item;
    if (!FindItemFrom(*baseMesh, s, item)) return;
    if (item->DisplayName.empty()) continue;
    if (!BuildItemRow(definition, *area, *item, *table.resourcesLink)) return;
    ++index;
  }
}

bool CAvatarDataManager::BuildItemRow(IFD::CInterfaceMgr& definition, const IFD::CTriggerArea& area,
                                      const AVD::CAVItem& item, const IFD::CLink& resources) {
  if (m_coloursOnly) {
    // The items are still walked from the start, so this one meets the same area as in the full
    // build, and the same offset puts its swatches in the same place. Returning true for the
    // others lets the walk go on.
    if (item.SortOrder == m_itemSortOrder) BuildColorSwatches(definition, area.PosX + 202, area.PosY, area.Height, item, resources);
    return true;
  }
  if (IFD::CImage* label = Template(definition, resources, item.DisplayName)) {
    label->Show = 1;
    // The label's own position serves as an offset within the area: 10 in an area at 300 becomes
    // 310. It is overwritten, so a second full build on the same definition would shift the label
    // again; a colours-only run returns before this.
    label->Position.X = static_cast<float>(static_cast<int>(label->Position.X) + area.PosX);
    label->Position.Y = static_cast<float>(static_cast<int>(label->Position.Y) + area.PosY);
    label->Position.XSet = label->Position.YSet = true;
  }
  const int y = area.PosY + static_cast<int>(static_cast<unsigned>(area.Height) / 2u) + 8;
  BuildStyleSelector(definition, area.PosX + 146, y, item, resources);
  BuildColorSwatches(definition, area.PosX + 202, area.PosY, area.Height, item, resources);
  return true;
}

void CAvatarDataManager::BuildStyleSelector(IFD::CInterfaceMgr& definition, int x, int y, const AVD::CAVItem& item,
                                            const IFD::CLink& resources) {
  static const wchar_t* const kNames[6] = {L"StyleArrowRight",          L"StyleArrowRightMouseOver",
                                           L"StyleArrowRightMouseClick", L"StyleArrowLeft",
                                           L"StyleArrowLeftMouseOver",  L"StyleArrowLeftMouseClick"};
  IFD::CImage* templates[6];
  // All six looks are collected before anything is added, so a missing template leaves the item
  // without arrows or counter rather than with half of them.
  for (int i = 0; i < 6; ++i) {
    templates[i] = Template(definition, resources, kNames[i]);
    if (templates[i] == nullptr) return;
  }
  const int rightHeight = templates[0]->Size.Y;

  auto text = std::make_unique<IFD::CText>();
  text->Id = definition.GetLastTextId() + 1;
  text->Show = 1;
  IFD::CFont font;
  font.SetName(L"Sans Serif");
  font.Size = 14;
  font.SizeSet = true;
  text->Font = font;
  IFD::CColor colour;
  colour.Red = colour.Green = colour.Blue = 80;
  colour.Alpha = 255;
  colour.SetAll();
  text->Color = colour;
  text->String = L"1 of " + std::to_wstring(item.GetTextureCount(0));
  text->Position.X = static_cast<float>(x - 14);
  text->Position.Y = static_cast<float>(y - rightHeight / 2 + 24);
  // One layer above the arrow image.
  text->Position.Layer = templates[0]->Position.Layer + 1;
  text->Position.XSet = text->Position.YSet = text->Position.LayerSet = true;
  // Kept before the text is moved away, because the right arrow's area refers to it below.
  const unsigned counterId = text->Id;
  if (!definition.AddText(std::move(text))) return;

  unsigned images[6] = {};
  for (int i = 0; i < 6; ++i) {
    const IFD::CImage& from = *templates[i];
    const int w = from.Size.X;
    const int h = from.Size.Y;
    // The first three looks go right of x and the others left, with a gap of 6 on either side: for
    // x 200 and a width of 20, the right arrow starts at 206 and the left one at 174, ending at
    // 194. The areas below repeat this formula to cover their images.
    const int imageX = i < 3 ? x + 6 : x - w - 6;
    // Of each arrow only the normal look is visible at first; the actions switch between the
    // three.
    IFD::CImage* image = AddImageFrom(definition, from, i == 0 || i == 3, static_cast<float>(imageX),
                                      static_cast<float>(y - h / 2));
    if (image == nullptr) return;
    images[i] = image->Id;
  }

  const auto addArea = [&](bool right) {
    const IFD::CImage& normal = *templates[right ? 0 : 3];
    const int w = normal.Size.X;
    const int h = normal.Size.Y;
    auto area = std::make_unique<IFD::CTriggerArea>();
    area->PosX = right ? x + 6 : x - w - 6;
    area->PosY = y - h / 2;
    area->Width = w;
    area->Height = h;
    const int first = right ? 0 : 3;
    const unsigned looks[3] = {images[first], images[first + 1], images[first + 2]};
    // The flags stand for normal, mouse-over and pressed: starting shows the pressed look alone,
    // stopping goes back to the normal one.
    const unsigned clickAction = AddArrowAction(definition, looks, {false, false, true}, {true, false, false});
    auto click = NewTrigger(IFD::TriggerLeftMouseClick, static_cast<int>(clickAction));
    boost::shared_ptr<IFD::CLink> link = NewLink(kStyleItemLink);
    link->AddParam(TextParam(kDisplayName, item.DisplayName));
    link->AddParam(NumberParam(kItemSortOrder, item.SortOrder));
    link->AddParam(TextParam(right ? kStyleNext : kStylePrev, L"1"));
    click->Links.push_back(link);
    AddTrigger(*area, std::move(click));
    const unsigned overAction = AddArrowAction(definition, looks, {false, true, false}, {true, false, false});
    AddTrigger(*area, NewTrigger(IFD::TriggerMouseOver, static_cast<int>(overAction)));
    // The counter needs one link per item, so only the right arrow gets it. Its name ends in the
    // item's sort order, such as `avatar_style_item3`, and its parameter holds the id of the text
    // to update; the trigger itself runs no action.
    if (right) {
      auto counter = NewTrigger(IFD::TriggerStatic, 0);
      boost::shared_ptr<IFD::CLink> counterLink = NewLink(kStyleItemLink + std::to_wstring(item.SortOrder));
      counterLink->AddParam(TextIdParam(kStyleOutOf, counterId));
      counter->Links.push_back(counterLink);
      AddTrigger(*area, std::move(counter));
    }
    area->Id = definition.GetLastTriggerAreaId() + 1;
    (void)definition.AddTriggerArea(std::move(area));
  };
  addArea(false);
  addArea(true);
}

void CAvatarDataManager::BuildColorSwatches(IFD::CInterfaceMgr& definition, int x0, int y0, int height,
                                            const AVD::CAVItem& item, const IFD::CLink& resources) {
  const IFD::CImage* swatch = Template(definition, resources, L"ColorPalette");
  // The registry is set only while BuildCreateInterface runs, so nothing is drawn outside it.
  if (swatch == nullptr || !m_registry) return;
  boost::shared_ptr<AVD::CColorPalette> palette;
  if (!m_registry->GetColorPalette(item.GetTexturePaletteId(0, m_textureId), palette)) return;
  int n = static_cast<int>(palette->colors.size());
  if (n > kMaxSwatches) n = kMaxSwatches;
  // Counts full rows and serves only to find the starting height; the loop below wraps by itself.
  int rows = n / kSwatchesPerRow;
  if (rows > kMaxRows) rows = kMaxRows;
  // One pixel of space is added to the swatch size; a template without a size falls back to fixed
  // steps.
  const int columnStep = swatch->Size.X != 0 ? swatch->Size.X + 1 : 22;
  const int rowStep = swatch->Size.Y != 0 ? swatch->Size.Y + 1 : 14;
  const int halfRow = static_cast<int>(static_cast<unsigned>(rowStep) / 2u);
  // Starts at the middle of the area and moves up by half the block. With y0 100, height 60 and a
  // row step of 15, three rows start at 130 - 15 - 7 = 108 and follow at 123 and 138. With fewer
  // than two full rows the start stays at the middle.
  int rowY = y0 + height / 2;
  switch (rows) {
    case 2: rowY -= rowStep; break;
    case 3: rowY -= rowStep + halfRow; break;
    case 4: rowY -= 2 * rowStep; break;
    case 5: rowY -= 2 * rowStep + halfRow; break;
    default: break;
  }
  int value = 0;
  int column = 0;
  for (int k = 0; k < n; ++k) {
    boost::shared_ptr<AVD::CAVColor> colour;
    // `value` carries on from the previous swatch, so missing sort orders are skipped without
    // leaving a hole on screen: sort orders 1 and 3 fill columns 0 and 1.
    do {
      ++value;
    } while (value <= kLastColourValue && !palette->GetColorBySortOrder(value, colour));
    if (value > kLastColourValue) return;
    const int x = x0 + column * columnStep;
    IFD::CImage* image = AddImageFrom(definition, *swatch, true, static_cast<float>(x), static_cast<float>(rowY));
    if (image == nullptr) return;
    IFD::CColor tint;
    tint.Red = colour->Red;
    tint.Green = colour->Green;
    tint.Blue = colour->Blue;
    tint.Alpha = colour->Alpha;
    // Replaces the colour copied from the template, so one picture serves for the whole palette.
    image->SetColor(tint);
    image->Color.SetAll();
    auto area = std::make_unique<IFD::CTriggerArea>();
    area->PosX = x;
    area->PosY = rowY;
    area->Width = swatch->Size.X;
    area->Height = swatch->Size.Y;
    auto click = NewTrigger(IFD::TriggerLeftMouseClick, 0);
    // The click runs no action and names the swatch's image instead.
    click->ActionImage = static_cast<int>(image->Id);
    boost::shared_ptr<IFD::CLink> link = NewLink(kColorItemLink);
    link->AddParam(TextParam(kDisplayName, item.DisplayName));
    link->AddParam(NumberParam(kItemSortOrder, item.SortOrder));
    // This is the colour's sort order in the palette, not its place on screen; the two differ once
    // a gap was skipped.
    link->AddParam(NumberParam(kPaletteSortOrder, value));
    link->AddParam(ImageParam(kPaletteImage, image->Id));
    click->Links.push_back(link);
    AddTrigger(*area, std::move(click));
    area->Id = definition.GetLastTriggerAreaId() + 1;
    (void)definition.AddTriggerArea(std::move(area));
    // The ninth swatch starts again at x0, one row step lower.
    if (++column == kSwatchesPerRow) {
      column = 0;
      rowY += rowStep;
    }
  }
}
