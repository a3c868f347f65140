/*
 * Opens, pages and closes popup menus whose rows are temporary items of the interface they belong
 * to. DoShow reads the menu from a link of the opening trigger, DoCreate places it and enters it
 * in the render queue, and DoCreateMenuItems clones template texts and images into the definition,
 * together with trigger areas and actions, before the manager makes them live. The clones start
 * hidden until SetStartVisible. Mouse messages merely set flags; DoUpdate acts on them, rebuilding
 * a page or calling DoHide, which takes the clones out again. A submenu is another CPopupMenu held
 * in m_child, so most operations walk down that chain.
 */
#include "if3d/popup_menu.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "core/debug_log.h"
#include "engine/font.h"
#include "if3d/default_dialog.h"
#include "if3d/image.h"
#include "if3d/link_params.h"
#include "if3d/manager.h"
#include "if3d/strings.h"
#include "if3d/text.h"
#include "if3d/trigger.h"
#include "ifd/interface_mgr.h"
#include "ifd/timed_items.h"

namespace IF3D {

namespace {

// Parameter ids of the name table.
constexpr unsigned kParamStyle = 15;
constexpr unsigned kParamPageSize = 16;
constexpr unsigned kParamMenuWidth = 17;
constexpr unsigned kParamTextOffset = 18;
constexpr unsigned kParamItemHeight = 19;
constexpr unsigned kParamItemDisplay = 20;
constexpr unsigned kParamItemCallback = 21;
constexpr unsigned kParamItemText = 22;   // to 25
constexpr unsigned kParamItemImage = 26;  // to 29
constexpr unsigned kParamNextText = 30;   // to 33, images 34 to 37
constexpr unsigned kParamPrevText = 38;   // to 41, images 42 to 45
constexpr unsigned kParamMenuIndex = 48;
// Joins the two halves of a submenu: a "show_pull_right" link names a number, and the "pull_right"
// link with the same number describes the menu to open.
constexpr unsigned kParamId = 84;
// Link ids.
constexpr unsigned kLinkPopupMenu = 61;
constexpr unsigned kLinkShowPullRight = 95;
constexpr unsigned kLinkPopupNext = 96;
constexpr unsigned kLinkPopupPrev = 97;

constexpr wchar_t kPullRightLink[] = L"pull_right";

void PopupLog(const char* text) { CVekDebugLog::GetInstance()->Write(text); }

std::wstring PopupParamName(unsigned id) { return CStrings::GetInstance()->GetParamWString(id); }

// Builds the per-item parameter names: the base name, an underscore and the item number, so item 3
// reads the names ending in "_3".
std::wstring PopupSuffixed(unsigned id, std::uint32_t n) { return PopupParamName(id) + L"_" + std::to_wstring(n); }

bool PopupFindParam(const IFD::CLink& link, const std::wstring& name, IFD::Param& out) {
  return link.FindParam(name.c_str(), out);
}

// A number read from String; `fallback` when missing, unset or 0.
std::int32_t PopupNumber(const IFD::CLink& link, unsigned id, std::int32_t fallback) {
  IFD::Param param;
  if (!PopupFindParam(link, PopupParamName(id), param)) {
    CVekDebugLog::GetInstance()->Write("Warning, missing param %s. %s %d", "", "DoShowPopupMenu", __LINE__);
    return fallback;
  }
  const std::int32_t value = ParamNumber(param, 0);
  return value != 0 ? value : fallback;
}

// TextId or ImageId of a parameter; 0 when missing or unset.
std::uint32_t PopupId(const IFD::CLink& link, const std::wstring& name, bool image) {
  IFD::Param param;
  if (!PopupFindParam(link, name, param)) return 0;
  if (image) return param.ImageIdSet ? static_cast<std::uint32_t>(param.ImageId) : 0;
  return param.TextIdSet ? static_cast<std::uint32_t>(param.TextId) : 0;
}

// Four looks from four consecutive parameter ids; a missing variant takes the normal one.
void PopupReadLooks(const IFD::CLink& link, unsigned firstId, bool image, std::uint32_t (&out)[4]) {
  out[0] = PopupId(link, PopupParamName(firstId), image);
  for (unsigned look = 1; look < 4; ++look) {
    const std::uint32_t id = PopupId(link, PopupParamName(firstId + look), image);
    // Ids 12, 0, 14, 0 become 12, 12, 14, 12. When the normal look is missing too, the gaps stay
    // 0.
    out[look] = id != 0 ? id : out[0];
  }
}

std::unique_ptr<IFD::CItem> PopupImageChange(std::uint32_t id, bool show) {
  auto change = std::make_unique<IFD::CImageChange>();
  change->Id = id;
  change->Show = show ? 1 : 0;
  change->ShowSet = true;
  return change;
}

std::unique_ptr<IFD::CItem> PopupTextChange(std::uint32_t id, bool show) {
  auto change = std::make_unique<IFD::CTextChange>();
  change->Id = id;
  change->Show = show ? 1 : 0;
  change->ShowSet = true;
  return change;
}

// One list of an item action: which of the normal, mouse-over and click looks show.
void PopupAddLooks(IFD::CAction& action, bool start, const CPopupMenuItem& item, const bool (&show)[3]) {
  // The loops stop at three looks: the fourth, disabled one belongs to no action and is shown by
  // DoDisableMenuItem alone.
  for (int look = 0; look < 3; ++look) {
    auto change = PopupImageChange(item.images[look], show[look]);
    start ? action.AddStartItem(std::move(change)) : action.AddStopItem(std::move(change));
  }
  for (int look = 0; look < 3; ++look) {
    auto change = PopupTextChange(item.texts[look], show[look]);
    start ? action.AddStartItem(std::move(change)) : action.AddStopItem(std::move(change));
  }
}

// A trigger of `type` with a new action of the definition that shows the item's look `look`
// while it runs and the normal look after; `actionId` gets the action's id.
template <class TriggerType>
std::unique_ptr<IFD::CTrigger> PopupLookTrigger(IFD::CInterfaceMgr& definition, const CPopupMenuItem& item,
                                                TriggerType type, PopupLook look, std::uint32_t& actionId) {
  auto trigger = std::make_unique<IFD::CTrigger>();
  trigger->Type = type;
  // Takes the id after the definition's last one. The action is added before this returns, so the
  // next call for the same item draws a fresh id.
  trigger->ActionId = static_cast<int>(definition.GetLastActionId() + 1);
  actionId = static_cast<std::uint32_t>(trigger->ActionId);
  auto action = std::make_unique<IFD::CAction>();
  action->Id = actionId;
  const bool shown[3] = {look == PopupLookNormal, look == PopupLookMouseOver, look == PopupLookClick};
  // The start list shows one look and hides the other two; the stop list brings the normal look
  // back. For the mouse-over look the start flags are false, true, false and the stop flags true,
  // false, false.
  PopupAddLooks(*action, true, item, shown);
  PopupAddLooks(*action, false, item, {true, false, false});
  definition.AddAction(std::move(action));
  return trigger;
}

}  // namespace

// ---- item ----

CPopupMenuItem::CPopupMenuItem(const CPopupMenuItem& other)
    : displayText(other.displayText),
      callback(other.callback),
      number(other.number),
      height(other.height),
      areaId(other.areaId),
      clickAction(other.clickAction),
      overAction(other.overAction),
      param(other.param) {
  for (int look = 0; look < 4; ++look) {
    templateTexts[look] = other.templateTexts[look];
    templateImages[look] = other.templateImages[look];
    images[look] = other.images[look];
    texts[look] = other.texts[look];
  }
  // The map itself shares its objects: every link is copied on its own.
  CTMap<IFD::CLink>& source = const_cast<CTMap<IFD::CLink>&>(other.links);
  std::vector<std::pair<unsigned, boost::shared_ptr<IFD::CLink>>> all;
  boost::shared_ptr<IFD::CLink> link;
  for (bool more = source.GetFirstShared(link); more; more = source.GetNextShared(link))
    all.emplace_back(source.GetCurrentId(), link);
  // The copies keep the ids their originals had in the source map.
  for (const auto& [id, original] : all) links.AddSharedWithId(boost::make_shared<IFD::CLink>(*original), id);
}

// ---- menu ----

CPopupMenu::CPopupMenu() : C3DInterfaceDialog(nullptr) { Show(false); }

CPopupMenu::~CPopupMenu() {
  // Comes before Release, which sets the render item id and the font id to 0; afterwards there
  // would be nothing left to identify the entry by.
  ForgetListedRenderEntry(m_renderItemId, m_renderLayer, m_fontId);
  Release();
  m_nextButton.reset();
  m_prevButton.reset();
  m_font.reset();
  m_items.Clear();
  m_child.reset();
}

void CPopupMenu::Show(bool visible) { C3DInterfaceDialog::Show(visible); }

bool CPopupMenu::InterfaceExists() const {
  // Looks the definition up by id on each call instead of keeping a pointer, so a definition that
  // went away while the menu was open is noticed here.
  return m_interfaceId != 0 && CManager::GetInstance()->GetInterfaceMgr(m_interfaceId) != nullptr;
}

void CPopupMenu::LeaveRenderList() {
  // Needs both the item id and its layer. The queue is touched only while the world exists, but
  // the id is cleared either way, so a repeated call does nothing.
  if (m_renderItemId != 0 && m_renderLayer != 0) {
    if (C3DWorld::HasInstance()) C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(m_renderItemId, m_renderLayer);
    m_renderItemId = 0;
  }
}

void CPopupMenu::ReleaseFont() {
  if (m_fontId != 0) {
    if (C3DWorld::HasInstance()) C3DWorld::GetInstance()->GetFontManager().Remove(m_fontId);
    m_fontId = 0;
  }
  m_font.reset();
}

// ---- opening ----

bool CPopupMenu::DoShow(std::uint32_t interfaceId, std::uint32_t renderLayer, CTrigger* trigger, bool pullRight) {
  if (m_viewWindow == nullptr || trigger == nullptr) return false;
  // DoHide has to run before Release: it needs m_items and m_interfaceId to take the old rows out
  // of the definition, and Release empties m_items.
  if (m_interfaceId != 0) DoHide();
  Release();
  // Set after Release, which resets it to null.
  m_openingTrigger = trigger;
  if (pullRight) return DoShowPullRight(interfaceId, renderLayer);
  PopupLog("[IF3D_POPUP] Show popup_menu.");
  boost::shared_ptr<IFD::CLink> link;
  if (!trigger->FindLink(L"popup_menu", link)) {
    PopupLog("Error, popup_menu link not found.");
    return false;
  }
  return DoShowPopupMenu(interfaceId, renderLayer, link);
}

bool CPopupMenu::DoShowPopupMenu(std::uint32_t interfaceId, std::uint32_t renderLayer,
                                 const boost::shared_ptr<IFD::CLink>& link) {
  // Serves the main menu and submenus alike: `link` is the "popup_menu" link for the former and
  // the matching "pull_right" link for the latter, both read with the same parameter names.
  if (m_openingTrigger == nullptr) {
    PopupLog("Error, popup_menu trigger not set.");
    return false;
  }
  if (!link) return false;
  m_menuWidth = static_cast<std::uint32_t>(PopupNumber(*link, kParamMenuWidth, kDefaultWidth));
  m_itemHeight = static_cast<std::uint32_t>(PopupNumber(*link, kParamItemHeight, kDefaultItemHeight));
  m_textLeftOffset = static_cast<std::uint32_t>(PopupNumber(*link, kParamTextOffset, kDefaultTextOffset));
  PopupReadLooks(*link, kParamItemText, false, m_templateTexts);
  PopupReadLooks(*link, kParamItemImage, true, m_templateImages);
  m_style = PopupNumber(*link, kParamStyle, 1);
  ReadPageSize(*link);
  m_pageIndex = 0;
  if (m_pageSize != 0) ReadPageButtonParams(*link);
  // Reads the items last, because they copy the item height and fall back on the template looks
  // read above.
  DoGetMenuItemsFromParams(link, m_openingTrigger);

  // A paged menu takes the height of a full page even when the page shows fewer rows. With an item
  // height of 20, a page size of 5 gives 100; three items without paging give 60.
  const std::uint32_t rows = m_pageSize != 0 ? m_pageSize : m_items.GetCount();
  const auto height = static_cast<std::int32_t>(m_itemHeight * rows);
  CVekDebugLog::GetInstance()->Write("[IF3D_POPUP] Popup height %u %s %d.", height, "DoShowPopupMenu", __LINE__);

  CTriggerArea* area = m_openingTrigger->GetArea();
  if (area == nullptr) {
    DoHide();
    return false;
  }
  // These coordinates are relative to the area's dialog. The rectangle built from them stays
  // relative too, until DoCreate adds the dialog's origin for the menu's own bounds.
  const std::int32_t x = area->m_x, y = area->m_y, w = area->m_width, h = area->m_height;
  const auto width = static_cast<std::int32_t>(m_menuWidth);
  const auto itemHeight = static_cast<std::int32_t>(m_itemHeight);
  RECT rect{};
  switch (m_style) {
    case 5:
      // Style 5 opens to the right of the area, level with its top. An area at y = 100 of height
      // 20 with three items of 20 gives 100 to 160, which is exactly three rows because the area
      // is as high as one item.
      rect = RECT{x + w, y, x + w + width, y + h + height - itemHeight};
      break;
    case 2:
    case 4:
      // Styles 2 and 4 open upwards: with the area at y = 100 and a menu height of 60, the menu
      // spans 40 to 100.
      rect = RECT{x, y - height, x + width, y};
      break;
    default:
      // Other styles hang the menu under the area: y = 100, area height 20 and menu height 60 give
      // 120 to 180.
      rect = RECT{x, y + h, x + width, y + h + height};
      break;
  }
  DoCreate(interfaceId, m_viewWindow, renderLayer, rect, m_openingTrigger);
  // Stored only now, so DoCreate and the methods that build the rows take the id as a parameter.
  // Until this point SetStartVisible finds 0 and returns.
  m_interfaceId = interfaceId;
  return true;
}

void CPopupMenu::ReadPageSize(const IFD::CLink& link) {
  m_pageSize = 0;
  IFD::Param param;
  if (!PopupFindParam(link, PopupParamName(kParamPageSize), param)) return;
  const auto value = static_cast<std::uint32_t>(ParamNumber(param, 0));
  // A middle page spends two rows on Previous and Next, so 3 is the smallest size that leaves room
  // for an item. At 0 the menu has one page with all its items and no buttons.
  if (param.StringSet && value > 2) {
    m_pageSize = value;
    CVekDebugLog::GetInstance()->Write("[IF3D_POPUP] Page Size %u.", value);
  } else {
    PopupLog("[IF3D_POPUP] Warning, Page Size not bigger than 2, reset to 0");
  }
}

// Called only when a page size is set; otherwise the button looks keep the 0 Release gave them.
void CPopupMenu::ReadPageButtonParams(const IFD::CLink& link) {
  PopupReadLooks(link, kParamNextText, false, m_nextTexts);
  PopupReadLooks(link, kParamNextText + 4, true, m_nextImages);
  PopupReadLooks(link, kParamPrevText, false, m_prevTexts);
  PopupReadLooks(link, kParamPrevText + 4, true, m_prevImages);
}

void CPopupMenu::DoGetMenuItemsFromParams(const boost::shared_ptr<IFD::CLink>& link, CTrigger* trigger) {
  m_items.Clear();
  if (!link) {
    PopupLog("Error, invalid state.");
    return;
  }
  // Items are numbered from 1 and the first missing display parameter ends the list: with numbers
  // 1, 2 and 4 present, item 4 is not read.
  for (std::uint32_t n = 1;; ++n) {
    IFD::Param display;
    if (!PopupFindParam(*link, PopupSuffixed(kParamItemDisplay, n), display)) break;
    CPopupMenuItem* item = m_items.CreateWithId(n);
    if (item == nullptr) break;
    CVekDebugLog::GetInstance()->Write("[IF3D_POPUP] Add to list menu item %u", n);
    item->number = n;
    item->displayText = CString(display.String);
    item->height = m_itemHeight;
    IFD::Param callback;
    if (PopupFindParam(*link, PopupSuffixed(kParamItemCallback, n), callback)) {
      item->callback = CString(callback.String);
      // The whole parameter is kept, not just its string: AddMenuItemControls later turns its
      // sub-parameters into parameters of the row's click link.
      item->param = callback;
      DoTryAddMenuItemLinks(callback, *item, trigger);
    }
    // A look the item does not give comes from the menu's same look, not from the item's normal
    // one. If item 2 names only a normal text 50 and the menu's mouse-over text is 12, the item
    // shows 12 under the mouse.
    for (unsigned look = 0; look < 4; ++look) {
      const std::uint32_t text = PopupId(*link, PopupSuffixed(kParamItemText + look, n), false);
      item->templateTexts[look] = text != 0 ? text : m_templateTexts[look];
      const std::uint32_t image = PopupId(*link, PopupSuffixed(kParamItemImage + look, n), true);
      item->templateImages[look] = image != 0 ? image : m_templateImages[look];
    }
  }
}

void CPopupMenu::DoTryAddMenuItemLinks(const IFD::Param& param, CPopupMenuItem& item, CTrigger* trigger) {
  // Only an item that opens a submenu needs extra links, and it must carry a positive id for
  // DoShowPullRight to find the submenu by.
  if (std::wstring(item.callback.GetString()) != CStrings::GetInstance()->GetLinkString(kLinkShowPullRight).GetString())
    return;
  IFD::CParamData id;
  if (param.FindSubParam(PopupParamName(kParamId).c_str(), id) && ParamNumber(id, 0) > 0)
    CopyPullRightLinks(item, trigger);
  else
    PopupLog("Error, invalid state, bad id set for pull right");
}

void CPopupMenu::CopyPullRightLinks(CPopupMenuItem& item, CTrigger* trigger) {
  if (trigger == nullptr) return;
  // Takes the trigger's "pull_right" links whatever their id, not just the one this item opens.
  // The row's click trigger carries them on, and since it becomes the opening trigger of the
  // submenu, deeper levels can find their own links there.
  for (const auto& link : trigger->GetDefinition().Links)
    if (link && link->Name == kPullRightLink) item.links.AddShared(boost::make_shared<IFD::CLink>(*link));
}

bool CPopupMenu::FindPullRightLink(CTrigger* trigger, std::int32_t id, boost::shared_ptr<IFD::CLink>& out) {
  const std::wstring idName = PopupParamName(kParamId);
  // The first "pull_right" link with the wanted number wins; links without the number parameter
  // are passed over. The trigger must not be null.
  for (const auto& link : trigger->GetDefinition().Links) {
    if (!link || link->Name != kPullRightLink) continue;
    IFD::Param param;
    if (link->FindParam(idName.c_str(), param) && ParamNumber(param, 0) == id) {
      out = link;
      return true;
    }
  }
  return false;
}

void CPopupMenu::DoCreate(std::uint32_t interfaceId, HWND view, std::uint32_t renderLayer, const RECT& rect,
                          CTrigger* trigger) {
  if (view == nullptr) return;
  CVekDebugLog::GetInstance()->Write("[IF3D_POPUP] Create IMgr %u RenderLayer %u.", interfaceId, renderLayer);
  // Drops a page turn still pending from before, so the next DoUpdate does not rebuild the rows
  // made here.
  m_recreatePage = false;
  C3DWorld* world = C3DWorld::GetInstance();

  ReleaseFont();
  m_font = boost::make_shared<C2DFont>();
  m_fontId = world->GetFontManager().AddShared(m_font);
  if (IDirect3DDevice8* device = world->GetDevice())
    m_font->Create(device, CString(L"Microsoft Sans Serif"), 14, 700, 0, 0, 0);
  m_font->Invalidate();
  m_font->SetVCenter();
  m_font->SetWordEllipsis();
  m_font->SetSingleLine();

  // m_menuLeft and m_menuTop stay relative to the owner dialog, because the rows are items of that
  // dialog. m_menuRect is moved by the dialog's origin and becomes the menu's own bounds: with the
  // dialog at x = 100 and rect.left 20, the rows sit at 20 and the menu at 120.
  m_menuLeft = rect.left;
  m_menuTop = rect.top;
  m_menuRect = rect;
  CTriggerArea* area = trigger != nullptr ? trigger->GetArea() : nullptr;
  if (area != nullptr) {
    // DoUpdate checks this area's hover state, so the menu stays open while the mouse is still on
    // what opened it.
    m_openingArea = area;
    if (area->m_dialog != nullptr) {
      m_ownerX = area->m_dialog->m_x;
      m_ownerY = area->m_dialog->m_y;
      m_menuRect.left += m_ownerX;
      m_menuRect.right += m_ownerX;
      m_menuRect.top += m_ownerY;
      m_menuRect.bottom += m_ownerY;
    }
  }
  // Must run before m_renderLayer changes below, since the old entry is removed by its old layer.
  LeaveRenderList();

  // The menu of the interface id being opened: the members are set by the caller only after this.
  if (!m_isChild && interfaceId != 0 && m_ownerControlsFree) {
    // The flag pairs this call with RestoreDialogControls in DoHide, which sets it again. A
    // submenu skips both, as the main menu has already dealt with the dialog.
    m_ownerControlsFree = false;
    CManager::GetInstance()->DisableDialogControls(interfaceId);
  }
  if (area != nullptr) {
    if (m_style != 3 && m_style != 4) {
      // Placed after DisableDialogControls so that the opening area ends up enabled. Styles 3 and
      // 4 leave the area as it is.
      area->SetEnabled(true);
      area->SaveEnabled();
    }
  } else {
    PopupLog("Error, CTrigger with no CTriggerArea");
  }

  m_renderLayer = renderLayer;
  m_renderItemId = world->GetRenderQueue().AddItem(GetShared(), renderLayer);
  Attach(world->GetDevice(), view);
  Show(true);
  world->GetRenderQueue().SetLayerFrameMove(renderLayer, true);

  m_x = m_menuRect.left;
  m_y = m_menuRect.top;
  m_width = std::abs(m_menuRect.right - m_menuRect.left);
  m_height = std::abs(m_menuRect.bottom - m_menuRect.top);
  // The rows' triggers belong to the owner dialog, so the menu's own dialog needs no reaction and
  // answers its events with 0.
  SetCallback([](std::int32_t, void*, std::int32_t, C3DInterfaceControl*, std::uint32_t) { return 0; }, 0);
  AddPlainItemFace(*this, m_font);

  DoCreateMenuItems(interfaceId);
}

// ---- the page's items ----

void CPopupMenu::PageSpan(std::uint32_t& before, std::uint32_t& remaining) {
  // `before` counts the items on earlier pages, `remaining` those from this page on. The first
  // page holds s - 1 items beside Next, a middle page s - 2 between two buttons. With s = 5 and 12
  // items, pages 0 to 3 start after 0, 4, 7 and 10 items; page 2 is 2 * 3 + 1 = 7, leaving 5.
  const std::uint32_t s = m_pageSize, p = m_pageIndex, n = m_items.GetCount();
  if (s == 0 || p == 0)
    before = 0;
  else if (p == 1)
    before = s - 1;
  else
    before = p * (s - 2) + 1;
  // Fewer items than the earlier pages would hold means the page index is past the end; nothing
  // remains to show.
  if (n < before) {
    PopupLog("Error, invalid state.");
    remaining = 0;
  } else {
    remaining = n - before;
  }
}

void CPopupMenu::DoCreateMenuItems(std::uint32_t interfaceId) {
  IFD::CInterfaceMgr* definition = CManager::GetInstance()->GetInterfaceMgr(interfaceId);
  if (definition == nullptr) {
    PopupLog("Error, invalid state.");
    return;
  }
  std::uint32_t before = 0, remaining = 0;
  PageSpan(before, remaining);
  const std::uint32_t s = m_pageSize;
  std::uint32_t shown = remaining;
  bool next = false;
  std::uint32_t row = 1;
  // Next appears on the first page only if the items do not fit: with s = 5, five items fill the
  // page without a button, while twelve give four items and Next.
  if (s != 0 && m_pageIndex == 0) {
    if (s < remaining) {
      shown = s - 1;
      next = true;
    }
  } else if (s != 0) {
    // Previous takes row 1, so items start in row 2. With s = 5 four rows are left: up to four
    // remaining items fill them, more than four give three items and Next.
    AddButton(*definition, interfaceId, row++, false);
    if (s - 1 < remaining) {
      shown = s - 2;
      next = true;
    }
  }
  for (std::uint32_t i = 1; i <= shown; ++i, ++row) {
    boost::shared_ptr<CPopupMenuItem> item;
    // `before + i` is the item's number in the menu, while `row` is its place on the page; the two
    // differ on later pages.
    if (!m_items.GetShared(before + i, item)) {
      PopupLog("Error, invalid state.");
      return;
    }
    AddMenuItemControls(*definition, interfaceId, row, *item);
  }
  if (next) AddButton(*definition, interfaceId, row, true);
  // Comes last, once the page's rows are in the definition: this update makes the live controls
  // out of them.
  if (!CManager::GetInstance()->DoUpdateById(interfaceId)) PopupLog("Error, invalid state.");
}

void CPopupMenu::AddButton(IFD::CInterfaceMgr& definition, std::uint32_t interfaceId, std::uint32_t row, bool next) {
  // A button is an ordinary row that is kept outside m_items, so PageSpan does not count it. Its
  // `number` is its row, and its callback names the link that turns the page.
  auto button = boost::make_shared<CPopupMenuItem>();
  button->number = row;
  button->displayText = CString(next ? L"Next" : L"Previous");
  button->callback = CStrings::GetInstance()->GetLinkString(next ? kLinkPopupNext : kLinkPopupPrev);
  button->height = m_itemHeight;
  for (int look = 0; look < 4; ++look) {
    button->templateTexts[look] = next ? m_nextTexts[look] : m_prevTexts[look];
    button->templateImages[look] = next ? m_nextImages[look] : m_prevImages[look];
  }
  (next ? m_nextButton : m_prevButton) = button;
  CVekDebugLog::GetInstance()->Write(next ? "[IF3D_POPUP] Add Next Button %u" : "[IF3D_POPUP] Add Prev Button %u",
                                     row);
  AddMenuItemControls(definition, interfaceId, row, *button);
}

std::uint32_t CPopupMenu::DoAddMenuItemText(IFD::CInterfaceMgr& definition, std::uint32_t interfaceId,
                                            std::uint32_t row, const CPopupMenuItem& item, std::uint32_t templateId) {
  // The template has to exist both as a live text and in the definition, which supplies the copy.
  // A result of 0 means no text was added, and RemoveMenuItemControls skips such an id.
  CText* live = CManager::GetInstance()->GetText(interfaceId, templateId);
  const auto found = definition.Texts.find(templateId);
  if (live == nullptr || found == definition.Texts.end() || !found->second) {
    PopupLog("Error, invalid state.");
    return 0;
  }
  auto text = std::make_unique<IFD::CText>(*found->second);
  text->Id = definition.GetLastTextId() + 1;
  // The copy starts hidden; SetStartVisible or a look action shows it.
  text->Show = 0;
  if (!item.displayText.IsEmpty()) text->String = item.displayText.GetString();
  text->Position.X = static_cast<float>(m_menuLeft + static_cast<std::int32_t>(m_textLeftOffset));
  // Rows count from 1: with a menu top of 100 and an item height of 20, row 3 lies at 140.
  text->Position.Y = static_cast<float>(m_menuTop + static_cast<std::int32_t>((row - 1) * m_itemHeight));
  text->Position.XSet = text->Position.YSet = text->Position.LayerSet = true;
  text->Position.ZSet = false;
  // The id is read before the move, which leaves `text` empty.
  const std::uint32_t id = text->Id;
  return definition.AddText(std::move(text)) ? id : 0;
}

std::uint32_t CPopupMenu::DoAddMenuItemImage(IFD::CInterfaceMgr& definition, std::uint32_t interfaceId,
                                             std::uint32_t row, std::uint32_t templateId) {
  CImage* live = CManager::GetInstance()->GetImage(interfaceId, templateId);
  IFD::CImage* source = definition.GetImage(templateId);
  if (live == nullptr || source == nullptr) {
    PopupLog("Error, invalid state.");
    return 0;
  }
  auto image = std::make_unique<IFD::CImage>(*source);
  image->Id = definition.GetLastImageId() + 1;
  image->Show = 0;
  image->Position.X = static_cast<float>(m_menuLeft);
  image->Position.Y = static_cast<float>(m_menuTop + static_cast<std::int32_t>((row - 1) * m_itemHeight));
  image->Position.XSet = image->Position.YSet = image->Position.LayerSet = true;
  image->Position.ZSet = false;
  // Unlike a text, the image is sized to fill the row: it takes the menu's width and the item
  // height in place of the template's size.
  image->Size.X = static_cast<int>(m_menuWidth);
  image->Size.Y = static_cast<int>(m_itemHeight);
  image->Size.Percentage = 0;
  image->Size.XSet = image->Size.YSet = true;
  const std::uint32_t id = image->Id;
  return definition.AddImage(std::move(image)) ? id : 0;
}

void CPopupMenu::AddMenuItemControls(IFD::CInterfaceMgr& definition, std::uint32_t interfaceId, std::uint32_t row,
                                     CPopupMenuItem& item) {
  CVekDebugLog::GetInstance()->Write("[IF3D_POPUP] Add controls for menu item %u", item.number);
  // Texts and images come before the triggers, because PopupLookTrigger copies their new ids into
  // the actions.
  for (int look = 0; look < 4; ++look)
    item.texts[look] = DoAddMenuItemText(definition, interfaceId, row, item, item.templateTexts[look]);
  for (int look = 0; look < 4; ++look)
    item.images[look] = DoAddMenuItemImage(definition, interfaceId, row, item.templateImages[look]);

  const std::int32_t top = m_menuTop + static_cast<std::int32_t>((row - 1) * m_itemHeight);
  auto area = std::make_unique<IFD::CTriggerArea>();
  area->Id = definition.GetLastTriggerAreaId() + 1;
  item.areaId = area->Id;
  area->PosX = m_menuLeft;
  area->PosY = top;
  area->Width = static_cast<int>(m_menuWidth);
  // One less than the row height, so that neighbouring areas do not meet: with a height of 20, an
  // area at 100 ends at 119 and the next begins at 120.
  area->Height = static_cast<int>(m_itemHeight) - 1;
  area->Type = 1;

  const bool pullRight =
      std::wstring(item.callback.GetString()) == CStrings::GetInstance()->GetLinkString(kLinkShowPullRight).GetString();
  // A row that opens a submenu reacts as soon as the mouse enters it; other rows wait for a left
  // click.
  auto click = PopupLookTrigger(definition, item,
                                pullRight ? IFD::TriggerMouseEnterPopupMenuPullRight : IFD::TriggerLeftMouseClick,
                                PopupLookClick, item.clickAction);

  auto link = boost::make_shared<IFD::CLink>();
  link->SetName(item.callback.GetString());
  link->AddParamsFromSubParams(item.param);
  IFD::Param index;
  index.SetValue(PopupParamName(kParamMenuIndex).c_str());
  // The index is the row on the page, not the item number. With a page size of 5, item 5 is the
  // first item of the second page, stands under Previous and gets "2".
  index.SetString(std::to_wstring(row).c_str());
  index.ValueSet = index.StringSet = true;
  link->AddParam(index);
  click->Links.push_back(link);
  boost::shared_ptr<IFD::CLink> copied;
  // The copied "pull_right" links travel on the click trigger, where FindPullRightLink searches
  // when the submenu opens.
  for (bool more = item.links.GetFirstShared(copied); more; more = item.links.GetNextShared(copied))
    click->Links.push_back(boost::make_shared<IFD::CLink>(*copied));
  area->AddTrigger(click);

  auto over = PopupLookTrigger(definition, item, IFD::TriggerMouseOver, PopupLookMouseOver, item.overAction);
  area->AddTrigger(over);
  definition.AddTriggerArea(std::move(area));
}

void CPopupMenu::ShowItemNormalLook(const CPopupMenuItem& item) {
  CManager* manager = CManager::GetInstance();
  // Items on other pages have no controls at the moment, so either lookup may come back null.
  if (CText* text = manager->GetText(m_interfaceId, item.texts[PopupLookNormal])) text->SetVisible(true);
  if (CImage* image = manager->GetImage(m_interfaceId, item.images[PopupLookNormal])) image->SetVisible(true);
}

void CPopupMenu::SetStartVisible() {
  // The rebuilt page is about to be shown, so the parent's DoUpdate may judge this menu by its
  // visibility again.
  m_pageBeingBuilt = false;
  // With a submenu open, only the deepest menu is made visible; its parents' rows were shown
  // earlier and may have changed their look since.
  if (m_child) {
    m_child->SetStartVisible();
    return;
  }
  if (m_interfaceId == 0) return;
  if (!InterfaceExists()) {
    PopupLog("Error, invalid state.");
    return;
  }
  boost::shared_ptr<CPopupMenuItem> item;
  for (bool more = m_items.GetFirstShared(item); more; more = m_items.GetNextShared(item)) ShowItemNormalLook(*item);
  if (m_nextButton) ShowItemNormalLook(*m_nextButton);
  if (m_prevButton) ShowItemNormalLook(*m_prevButton);
}

// ---- paging ----

bool CPopupMenu::ShowNextPage() { return TurnPage(true); }

bool CPopupMenu::ShowPreviousPage() { return TurnPage(false); }

bool CPopupMenu::TurnPage(bool forward) {
  // The deepest open submenu turns; none of the chain closes at the next update any more.
  CPopupMenu* menu = this;
  for (;;) {
    if (menu->m_closeOnNextUpdate)
      PopupLog("[IF3D_POPUP] Close on next update cancelled, going to show different page.");
    menu->m_closeOnNextUpdate = false;
    if (!menu->m_child) break;
    menu = menu->m_child.get();
  }
  if (forward) {
    // No upper limit is tested here: the Next row exists only while more items follow the page.
    ++menu->m_pageIndex;
  } else if (menu->m_pageIndex > 0) {
    --menu->m_pageIndex;
  }
  // The click on the button ends in a mouse-up, which would otherwise mark the menu for closing.
  menu->m_ignoreNextMouseUp = true;
  // The rebuild waits for the next DoUpdate, because it removes the page's rows, including the
  // button that led here.
  menu->m_recreatePage = true;
  return true;
}

void CPopupMenu::RecreatePageItems() {
  m_recreatePage = false;
  PopupLog("[IF3D_POPUP] Recreate page items.");
  CTriggerArea* area = m_openingTrigger != nullptr ? m_openingTrigger->GetArea() : nullptr;
  boost::shared_ptr<IFD::CLink> link;
  // A submenu was opened through a "show_pull_right" link and the main menu through a "popup_menu"
  // link, so the link passed to the dialog depends on m_isChild.
  if (area != nullptr && area->m_dialog != nullptr &&
      m_openingTrigger->FindLink(m_isChild ? L"show_pull_right" : L"popup_menu", link)) {
    // `false` keeps the items themselves, from which the new page is built; just their controls
    // go.
    DoRemoveMenuItems(false);
    DoCreateMenuItems(m_interfaceId);
    // The new rows are still hidden. Until SetStartVisible clears this flag, it stops the parent's
    // DoUpdate from discarding the submenu as closed.
    m_pageBeingBuilt = true;
    area->m_dialog->Notify(static_cast<std::int32_t>(kLinkPopupMenu), &link, true, area);
    PopupLog("[IF3D_POPUP] Page items recreated.");
    return;
  }
  PopupLog("[IF3D_POPUP] Warning failed to recreate page items.");
  DoHide();
}

// ---- removing ----

void CPopupMenu::DoRemoveMenuItems(bool clear) {
  // Without the definition nothing is done here, and m_items stays filled until Release.
  if (!InterfaceExists()) {
    PopupLog("Error, invalid state.");
    return;
  }
  PopupLog("[IF3D_POPUP] Remove menu items.");
  // Gathered first, so that controls are not removed in the middle of the map's own walk.
  std::vector<boost::shared_ptr<CPopupMenuItem>> all;
  boost::shared_ptr<CPopupMenuItem> item;
  for (bool more = m_items.GetFirstShared(item); more; more = m_items.GetNextShared(item)) all.push_back(item);
  for (const auto& each : all) RemoveMenuItemControls(*each, 0);
  if (clear) m_items.Clear();
  if (m_nextButton) {
    PopupLog("[IF3D_POPUP] Remove Next button.");
    RemoveMenuItemControls(*m_nextButton, 0);
    m_nextButton.reset();
  }
  if (m_prevButton) {
    PopupLog("[IF3D_POPUP] Remove Prev button.");
    RemoveMenuItemControls(*m_prevButton, 0);
    m_prevButton.reset();
  }
}

void CPopupMenu::RemoveMenuItemControls(CPopupMenuItem& item, std::int32_t shift) {
  CManager* manager = CManager::GetInstance();
  for (int look = 0; look < 4; ++look) {
    if (item.texts[look] != 0) manager->RemoveInterfaceText(m_interfaceId, item.texts[look], true);
    if (item.images[look] != 0) manager->RemoveInterfaceImage(m_interfaceId, item.images[look], true);
    // Clearing the ids makes a second removal harmless and marks the item as having no controls on
    // the page.
    item.texts[look] = item.images[look] = 0;
  }
  if (item.areaId != 0) manager->RemoveInterfaceTriggerArea(m_interfaceId, item.areaId, true);
  if (item.clickAction != 0) manager->RemoveInterfaceAction(m_interfaceId, item.clickAction, true);
  if (item.overAction != 0) manager->RemoveInterfaceAction(m_interfaceId, item.overAction, true);
  item.areaId = item.clickAction = item.overAction = 0;
  // A paged menu keeps its full-page size, whatever rows it loses.
  if (m_pageSize != 0) return;
  if (shift > 0) {
    m_height -= shift;
  } else if (shift < 0) {
    // A negative shift means the menu opens upwards: it loses its top row while the bottom edge
    // stays. At y = 40 and height 60, a shift of -20 gives height 40 and y = 60, so the bottom
    // remains at 100.
    m_height += shift;
    m_y -= shift;
  }
}

void CPopupMenu::DoRemoveMenuItem(std::uint32_t number) {
  if (m_interfaceId == 0) return;
  boost::shared_ptr<CPopupMenuItem> removed;
  if (!InterfaceExists() || !m_items.GetShared(number, removed)) {
    PopupLog("Error, invalid state.");
    return;
  }
  const bool above = m_style == 2 || m_style == 4;
  // The sign carries the direction for both the menu's size and the row moves: `move` subtracts d,
  // so rows go up by one in a menu that hangs down and down by one in a menu that opens upwards.
  const std::int32_t d = above ? -static_cast<std::int32_t>(m_itemHeight) : static_cast<std::int32_t>(m_itemHeight);
  RemoveMenuItemControls(*removed, d);
  m_items.Remove(number);
  CVekDebugLog::GetInstance()->Write("[IF3D_POPUP] Remove from list menu item %u", number);

  CManager* manager = CManager::GetInstance();
  const auto move = [&](C3DInterfaceControl* control) {
    if (control != nullptr) control->SetPosition(control->m_x, control->m_y - d);
  };
  boost::shared_ptr<CPopupMenuItem> item;
  for (bool more = m_items.GetFirstShared(item); more; more = m_items.GetNextShared(item)) {
    // Rows close the gap towards the opening area. After item 2 of three is removed, item 3 moves
    // up in styles 1, 3 and 5, while item 1 moves down in styles 2 and 4. The numbers of the
    // remaining items do not change.
    const bool below = m_style == 1 || m_style == 3 || m_style == 5;
    if (below && item->number <= number) continue;
    if (above && item->number >= number) continue;
    for (int look = 0; look < 4; ++look) {
      move(manager->GetText(m_interfaceId, item->texts[look]));
      move(manager->GetImage(m_interfaceId, item->images[look]));
    }
    move(manager->GetTriggerArea(m_interfaceId, item->areaId));
  }
}

void CPopupMenu::DoDisableMenuItem(std::uint32_t number) {
  if (m_interfaceId == 0) return;
  boost::shared_ptr<CPopupMenuItem> item;
  if (!InterfaceExists() || !m_items.GetShared(number, item)) {
    PopupLog("Error, invalid state.");
    return;
  }
  CManager* manager = CManager::GetInstance();
  // Without its area the row no longer reacts to the mouse. Its two actions stay in the definition
  // until the row itself is removed.
  if (item->areaId != 0) manager->RemoveInterfaceTriggerArea(m_interfaceId, item->areaId, true);
  item->areaId = 0;
  for (int look = PopupLookNormal; look <= PopupLookClick; ++look) {
    // The value 2 hides the three active looks; 1 below shows the disabled one.
    manager->SetImageShow(m_interfaceId, item->images[look], 2);
    manager->SetTextShow(m_interfaceId, item->texts[look], 2);
  }
  manager->SetImageShow(m_interfaceId, item->images[PopupLookDisabled], 1);
  manager->SetTextShow(m_interfaceId, item->texts[PopupLookDisabled], 1);
}

void CPopupMenu::DoChangeMenuItem(std::uint32_t number, const CString& text, const wchar_t* linkName,
                                  const IFD::Param& param) {
  if (m_interfaceId == 0) return;
  boost::shared_ptr<CPopupMenuItem> item;
  if (!InterfaceExists() || !m_items.GetShared(number, item)) {
    PopupLog("Error, invalid state.");
    return;
  }
  CManager* manager = CManager::GetInstance();
  // The looks are separate texts, so the new string goes into all four, or it would change back on
  // mouse-over.
  for (std::uint32_t id : item->texts)
    if (CText* live = manager->GetText(m_interfaceId, id)) live->SetText(text);
  CTriggerArea* area = manager->GetTriggerArea(m_interfaceId, item->areaId);
  if (area == nullptr) {
    PopupLog("Warning, popup menu item trigger area not found.");
    return;
  }
  CTrigger* trigger = nullptr;
  boost::shared_ptr<IFD::CLink> link;
  // The trigger is found by the item's callback name, then the link to edit by `linkName` on that
  // trigger. If either is missing, the texts have already changed but the link has not.
  if (!area->FindTriggerByLinkName(item->callback.GetString(), trigger) || trigger == nullptr ||
      !trigger->FindLink(linkName, link)) {
    PopupLog("Error, invalid state.");
    return;
  }
  // `param` replaces the link's whole parameter list, including the menu index AddMenuItemControls
  // put there.
  link->Params.clear();
  link->AddParam(param);
}

void CPopupMenu::DoCheckNextButton() {
  if (m_pageSize == 0 || !m_nextButton) return;
  std::uint32_t before = 0, remaining = 0;
  PageSpan(before, remaining);
  // Counts the item rows of a page that shows Next. With a page size of 5 the first page has four:
  // at five remaining items the button stays, at four it goes. The item must already be out of
  // m_items, since PageSpan counts what is left.
  const std::uint32_t capacity = m_pageIndex == 0 ? m_pageSize - 1 : m_pageSize - 2;
  if (remaining > capacity) return;
  PopupLog("[IF3D_POPUP] Remove Next button.");
  RemoveMenuItemControls(*m_nextButton, 0);
  m_nextButton.reset();
}

boost::shared_ptr<CPopupMenuItem> CPopupMenu::GetMenuItem(std::uint32_t number) {
  // `number` is the item's number across all pages, not its row. The paging buttons are not in
  // this map.
  boost::shared_ptr<CPopupMenuItem> item;
  m_items.GetShared(number, item);
  return item;
}

// ---- pull-right submenus ----

bool CPopupMenu::DoShowPullRight(CTrigger* trigger) {
  if (trigger == nullptr) {
    PopupLog("Error, invalid state.");
    return false;
  }
  // Passed down the chain, so the new submenu hangs on the deepest open one.
  if (m_child) return m_child->DoShowPullRight(trigger);
  PopupLog("[IF3D_POPUP] Show first child pull right.");
  if (m_closeOnNextUpdate) {
    // The parent has to stay open under its submenu, so a close already requested is withdrawn.
    m_closeOnNextUpdate = false;
    PopupLog("[IF3D_POPUP] Cancel close on next update.");
  }
  m_child = boost::make_shared<CPopupMenu>();
  m_child->SetViewWindow(m_viewWindow);
  // Set before opening, because DoCreate leaves the owner dialog's controls alone for a child.
  m_child->m_isChild = true;
  if (m_child->m_viewWindow != nullptr) {
    if (m_child->m_interfaceId != 0) m_child->DoHide();
    m_child->Release();
    m_child->m_openingTrigger = trigger;
    // The submenu shares the interface and goes one render layer higher. The result is not needed:
    // a child that failed to open stays invisible and is dropped by the next DoUpdate.
    m_child->DoShowPullRight(m_interfaceId, m_renderLayer + 1);
  }
  m_pullRightTrigger = trigger;
  if (CTriggerArea* area = trigger->GetArea()) area->SetLinkedDialog(m_child->GetSharedDialog());
  return true;
}

bool CPopupMenu::DoShowPullRight(std::uint32_t interfaceId, std::uint32_t renderLayer) {
  PopupLog("[IF3D_POPUP] Show pull right.");
  if (m_openingTrigger == nullptr) {
    PopupLog("Error, invalid state, no trigger set.");
    return false;
  }
  boost::shared_ptr<IFD::CLink> own;
  // The lookup takes two steps: the "show_pull_right" link of the trigger gives the number, and
  // the "pull_right" link with that number on the same trigger holds the submenu's parameters.
  if (!m_openingTrigger->FindLink(CStrings::GetInstance()->GetLinkString(kLinkShowPullRight).GetString(), own)) {
    PopupLog("Error, show_pull_right link not found.");
    return false;
  }
  IFD::Param idParam;
  const std::int32_t id = own->FindParam(PopupParamName(kParamId).c_str(), idParam) ? ParamNumber(idParam, 0) : 0;
  if (id <= 0) {
    PopupLog("Error, invalid pull right id.");
    return false;
  }
  boost::shared_ptr<IFD::CLink> link;
  if (!FindPullRightLink(m_openingTrigger, id, link)) {
    PopupLog("Error, could not show pull_right since ID of pull_right link not found.");
    return false;
  }
  return DoShowPopupMenu(interfaceId, renderLayer, link);
}

// ---- per frame and messages ----

std::int32_t CPopupMenu::DoUpdate(IDirect3DDevice8* device, float elapsed) {
  if (m_recreatePage) RecreatePageItems();
  if (m_child) {
    m_child->DoUpdate(device, elapsed);
    // While a submenu is open or rebuilding its page, this menu does not test its own reasons to
    // close. Once the submenu is gone, the same call goes on to those tests.
    if (m_child->m_visible || m_child->m_pageBeingBuilt) return 0;
    PopupLog("[IF3D_POPUP] Child popup no longer visible.");
    if (m_pullRightTrigger != nullptr) {
      if (CTriggerArea* area = m_pullRightTrigger->GetArea()) area->ClearLinkedDialog();
    }
    m_pullRightTrigger = nullptr;
    m_child->Release();
    m_child.reset();
  }
  if (m_interfaceId == 0) return 0;
  if (m_closeOnNextUpdate) {
    PopupLog("[IF3D_POPUP] Update close now.");
    DoHide();
    // Closes when the mouse is neither in the menu nor on the area that opened it, so moving from
    // that area into the menu does not close it.
    m_closeOnNextUpdate = false;
  } else if (m_visible && !m_mouseInside && (m_openingArea == nullptr || !m_openingArea->m_hovered)) {
    PopupLog("[IF3D_POPUP] Mouse not over.");
    DoHide();
  }
  return 0;
}

bool CPopupMenu::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_visible) return false;
  if (m_child) {
    // A page turn deep in the chain must not close the menus above it, so the flag is copied up.
    // This has to happen before the child handles the message, because the child clears its flag
    // on the mouse-up.
    for (CPopupMenu* menu = m_child.get(); menu != nullptr; menu = menu->m_child.get()) {
      if (menu->m_ignoreNextMouseUp) {
        m_ignoreNextMouseUp = true;
        break;
      }
    }
    m_child->MsgProc(window, message, wParam, lParam);
  }
  // The result is this menu's own; what the submenu returned is not used.
  const bool result = C3DInterfaceDialog::MsgProc(window, message, wParam, lParam);
  if (message == WM_LBUTTONUP) {
    if (m_ignoreNextMouseUp) {
      m_ignoreNextMouseUp = false;
      PopupLog("[IF3D_POPUP] Mouse Up Ignored.");
    } else if (m_visible) {
      // Closing is put off to the next DoUpdate, which leaves TurnPage and DoShowPullRight time to
      // cancel it when the click turned a page or opened a submenu.
      m_closeOnNextUpdate = true;
      PopupLog("[IF3D_POPUP] Mouse Up cause close on next update (Maybe).");
    }
  }
  return result;
}

// ---- closing ----

void CPopupMenu::DoHide() {
  PopupLog("[IF3D_POPUP] DoHide");
  if (m_child) {
    // Submenus close first: their rows live in the same definition and are taken out by their own
    // DoHide.
    m_child->DoHide();
    m_child->Release();
    m_child.reset();
    if (m_pullRightTrigger != nullptr) {
      if (CTriggerArea* area = m_pullRightTrigger->GetArea()) area->ClearLinkedDialog();
    }
    m_pullRightTrigger = nullptr;
  }
  if (!m_isChild && m_interfaceId != 0) {
    m_ownerControlsFree = true;
    // Only the main menu gives the dialog its controls back. Like the removal of the rows below,
    // this needs m_interfaceId, which is therefore cleared afterwards.
    CManager::GetInstance()->RestoreDialogControls(m_interfaceId);
  }
  DoRemoveMenuItems(true);
  m_interfaceId = 0;
  // Hiding keeps the render queue entry and the font; Release gives those up.
  Show(false);
  m_openingArea = nullptr;
}

void CPopupMenu::Release() {
  // Frees what the menu itself holds and resets its layout, without touching the definition. Rows
  // still on screen have to be removed by DoHide beforehand, because their ids are lost with
  // m_items.
  LeaveRenderList();
  ReleaseFont();
  Unhook();
  m_items.Clear();
  m_menuWidth = m_textLeftOffset = m_itemHeight = 0;
  for (int look = 0; look < 4; ++look) {
    m_templateTexts[look] = m_templateImages[look] = 0;
    m_nextTexts[look] = m_nextImages[look] = m_prevTexts[look] = m_prevImages[look] = 0;
  }
  m_openingTrigger = nullptr;
  m_openingArea = nullptr;
  if (m_child) {
    m_child->Release();
    m_child.reset();
  }
}

}  // namespace IF3D
