// What the history and My Places suites share: the controller's services played by the test (a
// command id pool of 54020 and 10980 ids, a menu bar with the history, "Rooms" and "&Cities"
// menus, a current location), a menu dump as text, and a reader of the program's own files that
// does what the city reader's element handler does for them.
#pragma once

#include <gtest/gtest.h>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/util/XMLString.hpp>

#include <memory>
#include <string>

#include "core/reuse_id.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "core/xml_handler.h"
#include "dialogs/bookmark_services.h"
#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "dialogs/replace_file.h"
#include "net/universe.h"
#include "platform/ui/menu.h"

namespace vektest {

// Lossy: a character from 128 up turns into '?', so a menu dump stays ASCII and an accented letter
// reads as "?".
inline std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
  return s;
}

// One line per item: indentation by depth, then "---" for a separator, or the text, the command
// id, "(grayed)" and the item's value.
inline void DumpMenu(HMENU menu, std::string& out, int depth = 0) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      out += "---\n";
      continue;
    }
    MENUITEMINFOW info;
    // `fMask` asks for the item's data alone, the one field read from `info`; the text comes from
    // `MenuItemText`.
    info.fMask = MIIM_DATA;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    out += Narrow(plat::MenuItemText(menu, static_cast<UINT>(i)));
    const HMENU sub = GetSubMenu(menu, i);
    // An item that opens a submenu has no command id (`GetMenuItemID` gives -1 for it), so only
    // the other items get a "#".
    if (!sub) out += " #" + std::to_string(GetMenuItemID(menu, i));
    if (state & MF_GRAYED) out += " (grayed)";
    out += " @" + std::to_string(info.dwItemData) + "\n";
    // The recursion follows the item's own line, so a submenu's entries come right below it, two
    // spaces further in.
    if (sub) DumpMenu(sub, out, depth + 1);
  }
}

// Null gives an empty string, so a test can dump a submenu without first checking that it exists.
inline std::string Dump(HMENU menu) {
  std::string out;
  if (menu) DumpMenu(menu, out);
  return out;
}

// Turns `HistoryItem`, `HistoryQuad` and `MyPlaceLabel` into the operations the history and My
// Places give the element handler.
class BookmarkFileHandler : public sax2handler_c {
public:
  // Acts on three element names and passes over the rest, so the `History` root and the
  // `MyPlaceLabelList` wrapper have no effect. A match reads the attributes into locals and hands
  // them to the list concerned, one entry per element.
  void startElement(const XMLCh* const, const XMLCh* const localname, const XMLCh* const,
                    const xercesc::Attributes& attrs) override {
    // `transcode` allocates the string, so it is copied first and then given back through
    // `release`, the matching way to free it.
    char* name = xercesc::XMLString::transcode(localname);
    const std::string element = name;
    xercesc::XMLString::release(&name);
    CString text, url, tooltip;
    auto u = [&](const char* a) { return static_cast<std::uint32_t>(GetAttributeInt(attrs, a)); };
    if (element == "HistoryItem") {
      (void)GetAttributeString(attrs, "DisplayName", &text);
      (void)GetAttributeString(attrs, "URL", &url);
      (void)CHistoryManager::GetInstance()->AddCityFromXml(u("SortOrder"), GetAttributeInt(attrs, "Type"), url,
                                                           GetAttributeInt(attrs, "CityId"), text,
                                                           GetAttributeInt(attrs, "IsAdult") == 1);
    } else if (element == "HistoryQuad") {
      (void)GetAttributeString(attrs, "DisplayName", &text);
      (void)GetAttributeString(attrs, "Tooltip", &tooltip);
      (void)CHistoryManager::GetInstance()->AddPlaceFromXml(GetAttributeInt(attrs, "QuadId"), u("SortOrder"), text,
                                                            tooltip);
    } else if (element == "MyPlaceLabel") {
      CMyPlace place;
      place.sortOrder = u("SortOrder");
      place.cityId = GetAttributeInt(attrs, "CityId");
      place.flags = GetAttributeInt(attrs, "Flags");
      place.popularity = GetAttributeInt(attrs, "Popularity");
      (void)GetAttributeString(attrs, "DisplayName", &place.displayName);
      (void)GetAttributeString(attrs, "URL", &place.address);
      AddMyPlaceFromXml(place);
    }
  }
};

// Accepts whatever it is asked about and makes a new handler per call, so no handler state is
// carried from one document to the next. The caller owns the handler.
class BookmarkFileReader : public IVekXMLDocumentReader {
public:
  bool CanParse() override { return true; }
  std::unique_ptr<sax2handler_c> CreateHandler() override { return std::make_unique<BookmarkFileHandler>(); }
};

class BookmarkFixture : public ::testing::Test {
protected:
  void SetUp() override {
    settings.Reset();
    settings.SetValue(VS_LanguageLCID, 1033.0f);
    settings.SetAdult(false);
    CString folder;
    ASSERT_TRUE(CVekSettings::GetUserProductFolder(folder, false));
    settings.SetText(VS_MyPlacesPath, folder + L"MyPlaces.xml");
    // Positions matter, because the accessors below find menus by index. In "&View" the entries
    // "a" to "f" take positions 0 to 5 and so put "&History" at 6; a menu inserted before "&Rooms"
    // would make `RoomsMenu` return a different one.
    bar = plat::LoadMenuTemplate({
        {L"&File", 0, {{L"E&xit", 57665}}},
        {L"&Edit", 0, {{L"&Copy", 57634}}},
        {L"&View",
         0,
         {{L"a", 101}, {L"b", 102}, {L"c", 103}, {L"d", 104}, {L"e", 105}, {L"f", 106},
          {L"&History", 0, {{L"(empty)", 107}}}}},
        {L"&Rooms",
         0,
         {{L"Go home", ID_GO_HOME}, {L"Create room", 50057}, {L"Edit my rooms", 50058}, {L"My screengrabs", 50059},
          plat::MenuTemplateItem::Separator(), {L"Bookmark this room", ID_BOOKMARK_ROOM},
          {L"Sort room bookmarks", ID_SORT_ROOM_BOOKMARKS}}},
        {L"&Cities", 0, {{L"Goto random city", ID_GOTO_RANDOM_CITY}}},
    });
    // The callbacks capture the fixture and read its members when called, so a test can change
    // `location`, `loadPending` or `targetCityId` after SetUp and the new value is used. Because
    // they hold `this`, TearDown has to replace them.
    BookmarkServices services;
    services.currentLocation = [this] { return location; };
    services.isLoadPending = [this] { return loadPending; };
    services.loadingTargetCityId = [this] { return targetCityId; };
    services.acquireCommandId = [this] { return pool->AcquireID(); };
    services.mainMenu = [this] { return bar; };
    SetBookmarkServices(std::move(services));
    // The parser gets the address of a member, which must be cleared again before the fixture is
    // gone.
    CVekXMLParser::SetDocumentReader(&reader);
  }
  // Order matters: the parser first lets go of `reader`, then the history manager and the places
  // list are destroyed while the services, the menu bar and the id pool still exist. The settings
  // go last.
  void TearDown() override {
    CVekXMLParser::SetDocumentReader(nullptr);
    SetRenameFileForTest(nullptr);
    CHistoryManager::DestroyInstance();
    MyPlacesList::DestroyInstance();
    SetBookmarkServices({});
    DestroyMenu(bar);
    CUniverse::DestroyInstance();
    CVekSettings::DestroyInstance();
  }

  // Positions count from 0: "&View" is 2 and its "&History" entry is 6. The submenus belong to
  // `bar` and go with it, so a test must not destroy them itself.
  HMENU HistoryMenu() const { return GetSubMenu(GetSubMenu(bar, 2), 6); }
  HMENU RoomsMenu() const { return GetSubMenu(bar, 3); }
  HMENU CitiesMenu() const { return GetSubMenu(bar, 4); }

  // Bound when the fixture is constructed, which GoogleTest does anew for each test. TearDown
  // destroys the instance, so the reference must not be used after that.
  CVekSettings& settings = *CVekSettings::GetInstance();
  // A new pool per test, so ids taken in one test are free again in the next.
  std::unique_ptr<CReuseIDManager> pool = std::make_unique<CReuseIDManager>(54020, 10980);
  HMENU bar = nullptr;
  BookmarkLocation location;
  bool loadPending = false;
  int targetCityId = 0;
  BookmarkFileReader reader;
};

}  // namespace vektest
