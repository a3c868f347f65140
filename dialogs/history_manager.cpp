/*
 * Keeps the list of recently visited cities and villages, each with its own recent places, and
 * shows it as a submenu tree that is also stored as XML. Sort order 1 is the newest entry, and the
 * vectors are kept sorted by it, so eviction and trimming work from the back. Adding a city makes
 * it the current entry, remembered by its entry number, and places added later go to that entry.
 * Limits must be set before loading, because loaded cities copy the place limit and the list is
 * trimmed afterwards. Changes made by visits rebuild the menu, while writing the file is a
 * separate step that does nothing until the history has been loaded or cleared.
 */
#include "dialogs/history_manager.h"

#include <algorithm>

#include "core/reuse_id.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/vek_xml_parser.h"
#include "core/xml_utils.h"
#include "dialogs/bookmark_services.h"
#include "dialogs/dialog_texts.h"
#include "dialogs/replace_file.h"
#include "dialogs/xml_attributes.h"
#include "net/universe.h"
#include "platform/fs/fs.h"

namespace {

// Entry numbers are unique within a run.
int g_nextEntryNumber = 1;

constexpr const wchar_t* kHistoryFileName = L"MyPlacesHistory.xml";
constexpr const wchar_t* kHistoryTempName = L"MyPlacesHistory.ooo";

// Raises a zero or negative limit to 1, so the newest entry has room and the casts to an unsigned
// size cannot turn a negative limit into a huge one.
int AtLeastOne(int limit) { return limit < 1 ? 1 : limit; }

// In menu text a single ampersand marks the access key and is not shown as itself, so names are
// escaped before they become menu items.
CString Ampersands(const CString& text) {
  CString out;
  EscapeAmpersands(text, out);
  return out;
}

template <class T>
void SortBySortOrder(std::vector<T>& items) {
  // Smallest order first; the sort is stable, so entries with equal orders, as a file may hold,
  // keep their relative positions.
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return a.GetSortOrder() < b.GetSortOrder(); });
}

}  // namespace

// ---- CHistoryPlace ----

UINT CHistoryPlace::GetMenuCommandId() const { return m_command ? m_command->GetID() : 0; }

// ---- CHistoryCity ----

void CHistoryCity::Reset() {
  m_sortOrder = 0;
  m_cityId = 0;
  m_adult = 0;
  m_type = kTypeEmpty;
  m_displayName.Empty();
  m_tooltip.Empty();
  m_address.Empty();
  m_subMenu = nullptr;
  m_entryNumber = 0;
  m_placeLimit = kDefaultHistoryLimit;
  m_command.reset();
}

// The shared end of both Init functions, run only after Reset and their checks. A refused entry
// therefore uses up no entry number and no menu command.
void CHistoryCity::Begin(const CString& name, bool adult) {
  m_displayName = name;
  m_adult = adult ? 1 : 0;
  m_sortOrder = 1;
  m_entryNumber = g_nextEntryNumber++;
  m_tooltip.Format(L"Goto %s", name.GetString());
  m_command = AcquireMenuCommand();
}

// A city is known by its id and a village by its address; the field that does not apply stays at
// its Reset value, which GetHeaderText relies on.
bool CHistoryCity::InitCity(const CString& name, int cityId, bool adult) {
  Reset();
  if (name.IsEmpty() || cityId == 0) return false;
  m_type = kTypeCity;
  m_cityId = cityId;
  Begin(name, adult);
  return true;
}

bool CHistoryCity::InitVillage(const CString& name, const CString& address, bool adult) {
  Reset();
  if (name.IsEmpty() || address.IsEmpty()) return false;
  m_type = kTypeVillage;
  m_address = address;
  Begin(name, adult);
  return true;
}

void CHistoryCity::SortPlaces() { SortBySortOrder(m_places); }

// Makes the place the newest of this city. A place is recognised by its quad id alone, so a known
// one moves to the front, and a new one may push out the oldest.
bool CHistoryCity::AddPlace(const CString& name, const CString& /*tooltip*/, int quadId) {
  SortPlaces();
  const auto match = std::find_if(m_places.begin(), m_places.end(),
                                  [&](const CHistoryPlace& p) { return p.m_quadId == quadId; });
  if (match != m_places.end()) {
    // With orders 1, 2, 3 and a match on the second, the bump gives 2, 3, 4 and the match then
    // becomes 1. Sorting yields 1, 2, 4, and the renumbering closes the gap to 1, 2, 3.
    for (CHistoryPlace& place : m_places)
      if (place.m_sortOrder != 0) ++place.m_sortOrder;
    match->m_sortOrder = 1;
    // An empty name does not wipe the one already known.
    if (!name.IsEmpty()) match->m_name = name;
    SortPlaces();
    std::uint32_t order = 1;
    for (CHistoryPlace& place : m_places) place.m_sortOrder = order++;
    return true;
  }
  // After the sort the last element has the highest order, so this drops the oldest place. It must
  // come before the new place is pushed to the back.
  if (!m_places.empty() && static_cast<int>(m_places.size()) >= AtLeastOne(m_placeLimit)) m_places.pop_back();
  for (CHistoryPlace& place : m_places)
    if (place.m_sortOrder != 0) ++place.m_sortOrder;
  CHistoryPlace place;
  place.m_name = name;
  place.m_quadId = quadId;
  place.m_sortOrder = 1;
  place.m_command = AcquireMenuCommand();
  m_places.push_back(std::move(place));
  SortPlaces();
  return true;
}

// Keeps the order given by the file and checks neither duplicates nor the limit; TrimPlaces cuts
// the list once loading is done.
bool CHistoryCity::AddPlaceFromXml(std::uint32_t sortOrder, const CString& name, const CString& /*tooltip*/,
                                   int quadId) {
  CHistoryPlace place;
  place.m_sortOrder = sortOrder;
  place.m_name = name;
  place.m_quadId = quadId;
  place.m_command = AcquireMenuCommand();
  m_places.push_back(std::move(place));
  SortPlaces();
  return true;
}

void CHistoryCity::TrimPlaces() {
  SortPlaces();
  const auto limit = static_cast<std::size_t>(AtLeastOne(m_placeLimit));
  if (m_places.size() > limit) m_places.resize(limit);
}

// Writes only the output that fits the type: the id for a city, the address for a village. The
// other one keeps the caller's value, so callers should set both to empty values first.
void CHistoryCity::GetTarget(int& cityId, CString& address, bool& adult) const {
  adult = m_adult != 0;
  if (m_type == kTypeCity) cityId = m_cityId;
  else if (m_type == kTypeVillage) address = m_address;
}

bool CHistoryCity::FindCommand(UINT command, int& cityId, CString& address, int& quadId, bool& adult) const {
  // An entry without a command reports id 0, so a search for 0 would otherwise match it.
  if (command == 0) return false;
  if (GetMenuCommandId() == command) {
    // Quad id 0 tells the caller that the city's own header item was chosen and not one of its
    // places.
    quadId = 0;
    GetTarget(cityId, address, adult);
    return true;
  }
  for (const CHistoryPlace& place : m_places) {
    if (place.GetMenuCommandId() != command) continue;
    quadId = place.m_quadId;
    GetTarget(cityId, address, adult);
    if (m_type != kTypeCity && m_type != kTypeVillage) quadId = 0;
    return true;
  }
  return false;
}

// Answers for the city's own header command only; the commands of its places return false.
bool CHistoryCity::GetMenuTip(UINT command, CString& text) const {
  if (command == 0 || GetMenuCommandId() != command) return false;
  text = m_tooltip;
  return true;
}

// The header offers a return to the start point when the user is already in this city or village,
// and otherwise a "go to" with its name. While a load is pending the location is not consulted,
// and the entry counts as not current.
void CHistoryCity::GetHeaderText(CString& text) const {
  const BookmarkServices& services = GetBookmarkServices();
  const bool pending = services.isLoadPending && services.isLoadPending();
  bool current = false;
  if (!pending) {
    const BookmarkLocation location = CurrentBookmarkLocation();
    // In a room only the address is compared. A city entry has an empty address, and the emptiness
    // test keeps it from matching a room whose address is empty too.
    if (location.inRoom) {
      current = !m_address.IsEmpty() && m_address.CompareNoCase(location.roomAddress.GetString()) == 0;
    } else {
      const int target = services.loadingTargetCityId ? services.loadingTargetCityId() : 0;
      // A village entry has city id 0, so the test for a non-zero target keeps it from matching
      // when no target city is known.
      current = target != 0 && target == m_cityId;
    }
  }
  if (current) {
    text.Format(L"%s", DialogStringById(kReturnToStartPointStringId).GetString());
  } else {
    text.Format(L"%s %s", DialogStringById(kGotoStringId).GetString(), m_displayName.GetString());
  }
}

UINT CHistoryCity::GetMenuCommandId() const { return m_command ? m_command->GetID() : 0; }

// The pointer leads into the place vector and is valid only until a place is added, sorted or
// trimmed; null for an index past the end.
const CString* CHistoryCity::GetPlaceName(std::size_t index) const {
  return index < m_places.size() ? &m_places[index].m_name : nullptr;
}

const int* CHistoryCity::GetPlaceQuadId(std::size_t index) const {
  return index < m_places.size() ? &m_places[index].m_quadId : nullptr;
}

// ---- CHistoryManager ----

void CHistoryManager::SetLimits(int cities, int walls) {
  m_cityLimit = AtLeastOne(cities);
  m_wallLimit = AtLeastOne(walls);
}

void CHistoryManager::Init() {
  Vekra::CGeneralUniParams& params = CUniverse::GetInstance()->GetGeneralParams();
  SetLimits(params.GetIntParam(static_cast<std::uint32_t>(Vekra::GUP_HistoryMenu_MaxCities)),
            params.GetIntParam(static_cast<std::uint32_t>(Vekra::GUP_HistoryMenu_MaxWalls)));
  // Comes after SetLimits, since AddCityFromXml copies the wall limit into each city and Trim cuts
  // to the city limit.
  Load();
}

void CHistoryManager::SortCities() { SortBySortOrder(m_cities); }

const CHistoryCity* CHistoryManager::GetCity(std::size_t index) const {
  return index < m_cities.size() ? &m_cities[index] : nullptr;
}

// Entry numbers start at 1, so 0 stands for no current entry. The manager remembers a number and
// not a pointer because sorting and erasing move the cities about in the vector.
CHistoryCity* CHistoryManager::FindCityByEntryNumber(int number) {
  if (number == 0) return nullptr;
  for (CHistoryCity& city : m_cities)
    if (city.GetEntryNumber() == number) return &city;
  return nullptr;
}

// Makes the city or village the newest and current entry. One that is already listed is only moved
// to the front: it keeps its places, its name and its adult flag, whatever was passed in. False
// means that the list is unchanged apart from sorting.
bool CHistoryManager::AddCity(int type, const CString& address, int cityId, const CString& name, bool adult) {
  if (type == CHistoryCity::kTypeVillage && address.IsEmpty()) return false;
  if (type != CHistoryCity::kTypeCity && type != CHistoryCity::kTypeVillage) return false;

  SortCities();
  const auto match = std::find_if(m_cities.begin(), m_cities.end(), [&](const CHistoryCity& c) {
    if (c.GetType() != type) return false;
    // Village addresses are compared without regard to case, so the same address in other capitals
    // does not make a second entry.
    return type == CHistoryCity::kTypeVillage ? c.GetAddress().CompareNoCase(address.GetString()) == 0
                                              : c.GetCityId() == cityId;
  });
  if (match != m_cities.end()) {
    for (CHistoryCity& city : m_cities) city.SetSortOrder(city.GetSortOrder() + 1);
    match->SetSortOrder(1);
    // Later places must go to this entry even though it was not newly made.
    m_currentEntry = match->GetEntryNumber();
    SortCities();
    std::uint32_t order = 1;
    for (CHistoryCity& city : m_cities) city.SetSortOrder(order++);
    return true;
  }

  // The new entry is made first, so a refused one evicts nothing.
  CHistoryCity entry;
  const bool made = type == CHistoryCity::kTypeVillage ? entry.InitVillage(name, address, adult)
                                                       : entry.InitCity(name, cityId, adult);
  if (!made) return false;

  if (!m_cities.empty() && static_cast<int>(m_cities.size()) >= m_cityLimit) {
    std::size_t victim = m_cities.size() - 1;
    // When adult content is off, the oldest adult entry goes first, as the menu hides it anyway.
    // With a limit of 3 and the list A, B (adult), C, B is erased and C stays. The search stops at
    // index 1, so the newest entry is not looked at, and without a match the last one goes.
    if (!CVekSettings::GetInstance()->IsAdult()) {
      for (std::size_t i = m_cities.size() - 1; i >= 1; --i) {
        if (m_cities[i].IsAdultEntry()) {
          victim = i;
          break;
        }
      }
    }
    m_cities.erase(m_cities.begin() + static_cast<std::ptrdiff_t>(victim));
  }

  entry.SetSortOrder(1);
  entry.SetPlaceLimit(m_wallLimit);
  // The new entry is not in the list yet, so only the older ones are bumped; the sort then brings
  // it from the back to the front.
  for (CHistoryCity& city : m_cities) city.SetSortOrder(city.GetSortOrder() + 1);
  m_currentEntry = entry.GetEntryNumber();
  m_cities.push_back(std::move(entry));
  SortCities();
  return true;
}

void CHistoryManager::AddCurrentCity() {
  // The user's present location replaces the city that Clear put aside, so DoAddPlace must not add
  // that one afterwards.
  m_pending.reset();
  const BookmarkLocation location = CurrentBookmarkLocation();
  const bool added = location.inRoom
                         ? AddCity(CHistoryCity::kTypeVillage, location.roomAddress, 0, location.displayName,
                                   location.adult)
                         : AddCity(CHistoryCity::kTypeCity, CString(), location.cityId, location.displayName,
                                   location.adult);
  if (added) RebuildMenu();
}

// Records a place under the current city. After a Clear the list is empty, so the city put aside
// is added again first; AddCity makes it current, and the lookup below then finds it. Without a
// current entry the place is dropped.
void CHistoryManager::DoAddPlace(const CString& name, const CString& tooltip, int quadId) {
  if (m_pending) {
    const std::unique_ptr<CHistoryCity> pending = std::move(m_pending);
    if (AddCity(pending->GetType(), pending->GetAddress(), pending->GetCityId(), pending->GetDisplayName(),
                pending->IsAdultEntry()))
      RebuildMenu();
  }
  CHistoryCity* city = FindCityByEntryNumber(m_currentEntry);
  if (!city) return;
  if (city->AddPlace(name, tooltip, quadId)) RebuildMenu();
}

// Unlike AddCity it looks for no duplicate and evicts nothing. It makes the new city current, so
// AddPlaceFromXml must be called for a city's places before the next city is added.
bool CHistoryManager::AddCityFromXml(std::uint32_t sortOrder, int type, const CString& address, int cityId,
                                     const CString& name, bool adult) {
  CHistoryCity entry;
  bool made = false;
  if (type == CHistoryCity::kTypeCity) made = entry.InitCity(name, cityId, adult);
  else if (type == CHistoryCity::kTypeVillage) made = entry.InitVillage(name, address, adult);
  if (!made) return false;
  entry.SetSortOrder(sortOrder);
  entry.SetPlaceLimit(m_wallLimit);
  m_currentEntry = entry.GetEntryNumber();
  m_cities.push_back(std::move(entry));
  SortCities();
  return true;
}

bool CHistoryManager::AddPlaceFromXml(int quadId, std::uint32_t sortOrder, const CString& name,
                                      const CString& tooltip) {
  CHistoryCity* city = FindCityByEntryNumber(m_currentEntry);
  return city && city->AddPlaceFromXml(sortOrder, name, tooltip, quadId);
}

// Finds the menu by position, counted from zero: the seventh item of the main menu's third
// submenu. A change in the menu's layout must be matched here.
HMENU CHistoryManager::FindHistoryMenu() const {
  const HMENU main = BookmarkMainMenu();
  if (!main) return nullptr;
  const HMENU third = GetSubMenu(main, 2);
  return third ? GetSubMenu(third, 6) : nullptr;
}

namespace {
std::function<void()> g_historyChanged;
}  // namespace

void SetHistoryChangedHook(std::function<void()> hook) { g_historyChanged = std::move(hook); }

void CHistoryManager::RebuildMenu() {
  // The hook runs on every rebuild, before the menu is touched, and so also when no history menu
  // can be found.
  if (g_historyChanged) g_historyChanged();
  // The remembered handle may belong to a menu destroyed since, hence the IsMenu test. Deleting
  // position 0 until nothing is left avoids skipping items as they move up, and DeleteMenu
  // destroys the submenus as well.
  if (m_historyMenu && IsMenu(m_historyMenu))
    while (GetMenuItemCount(m_historyMenu) > 0) DeleteMenu(m_historyMenu, 0, MF_BYPOSITION);
  // The old submenus went with their items, so the cities must not keep handles to them, even if
  // the function returns just below.
  for (CHistoryCity& city : m_cities) city.SetMenu(nullptr);
  m_historyMenu = FindHistoryMenu();
  if (!m_historyMenu) return;
  // A menu found for the first time may hold the template's placeholder items.
  while (GetMenuItemCount(m_historyMenu) > 0) DeleteMenu(m_historyMenu, 0, MF_BYPOSITION);

  SortCities();
  const bool adultAllowed = CVekSettings::GetInstance()->IsAdult();
  int shown = 0;
  for (CHistoryCity& city : m_cities) {
    // A hidden entry stays in the list and in the file; only the menu leaves it out. Positions
    // therefore come from the shown counter and not from the index in the list.
    if (city.IsAdultEntry() && !adultAllowed) continue;
    const HMENU sub = CreatePopupMenu();
    const CString name = Ampersands(city.GetDisplayName());
    InsertMenuW(m_historyMenu, static_cast<UINT>(shown), MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                name.GetString());
    MENUITEMINFOW info;
    info.fMask = MIIM_DATA;
    info.dwItemData = static_cast<ULONG_PTR>(shown);
    SetMenuItemInfoW(m_historyMenu, static_cast<UINT>(shown), TRUE, &info);
    city.SetMenu(sub);
    CString header;
    city.GetHeaderText(header);
    InsertMenuW(sub, 0, MF_BYPOSITION | MF_STRING, city.GetMenuCommandId(), Ampersands(header).GetString());
    // The header holds position 0, so the place with sort order 1 lands directly below it and the
    // older ones follow.
    for (const CHistoryPlace& place : city.GetPlaces())
      InsertMenuW(sub, place.GetSortOrder(), MF_BYPOSITION | MF_STRING, place.GetMenuCommandId(),
                  Ampersands(place.GetName()).GetString());
    ++shown;
  }
  m_listedCount = shown;
}

// The command ids are held by the entries, so the search also covers cities that the menu hides.
bool CHistoryManager::FindCommand(UINT command, int& cityId, CString& address, int& quadId, bool& adult) const {
  for (const CHistoryCity& city : m_cities)
    if (city.FindCommand(command, cityId, address, quadId, adult)) return true;
  return false;
}

bool CHistoryManager::GetMenuTipByCommand(UINT command, CString& text) const {
  for (const CHistoryCity& city : m_cities)
    if (city.GetMenuTip(command, text)) return true;
  return false;
}

// Drops cities that the universe does not list. Villages are kept, as they are known by address
// and have no city id to look up.
void CHistoryManager::RemoveUnknownCities() {
  const CUniverse* universe = CUniverse::GetInstance();
  std::erase_if(m_cities, [&](const CHistoryCity& c) {
    return c.GetType() == CHistoryCity::kTypeCity && !universe->HasCity(c.GetCityId());
  });
}

void CHistoryManager::Trim() {
  SortCities();
  if (m_cities.size() > static_cast<std::size_t>(m_cityLimit)) m_cities.resize(static_cast<std::size_t>(m_cityLimit));
  for (CHistoryCity& city : m_cities) city.TrimPlaces();
}

// An empty result means that there is no folder. File names are appended without a separator, so
// the folder has to end with one.
std::wstring CHistoryManager::HistoryFolder() {
  CString folder;
  if (!CVekSettings::GetUserProductFolder(folder, false)) return {};
  return folder.GetString();
}

std::wstring CHistoryManager::HistoryFilePath() {
  const std::wstring folder = HistoryFolder();
  return folder.empty() ? std::wstring() : folder + kHistoryFileName;
}

std::string CHistoryManager::BuildFileText() const {
  // Written as text on Windows: every line ends in CR LF.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n <!DOCTYPE History>\r\n";
  out += "<History Version=\"1\" Language=\"1\">\r\n";
  for (const CHistoryCity& city : m_cities) {
    out += "<HistoryItem";
    AppendXmlNumberAttribute(out, "SortOrder", std::to_string(city.GetSortOrder()));
    AppendXmlTextAttribute(out, "DisplayName", city.GetDisplayName());
    AppendXmlTextAttribute(out, "Tooltip", city.GetTooltip());
    // Type and city id are written as unsigned numbers, so a city id of -1 would appear as
    // 4294967295. Entry numbers and menu commands are not written, as both are handed out afresh
    // when the entries are made again.
    AppendXmlNumberAttribute(out, "Type", std::to_string(static_cast<std::uint32_t>(city.GetType())));
    if (city.GetType() == CHistoryCity::kTypeCity)
      AppendXmlNumberAttribute(out, "CityId", std::to_string(static_cast<std::uint32_t>(city.GetCityId())));
    else if (city.GetType() == CHistoryCity::kTypeVillage)
      AppendXmlTextAttribute(out, "URL", city.GetAddress());
    AppendXmlNumberAttribute(out, "IsAdult", city.IsAdultEntry() ? "1" : "0");
    out += ">\r\n";
    for (const CHistoryPlace& place : city.GetPlaces()) {
      out += "<HistoryQuad";
      AppendXmlNumberAttribute(out, "SortOrder", std::to_string(place.GetSortOrder()));
      AppendXmlNumberAttribute(out, "QuadId", std::to_string(place.GetQuadId()));
      AppendXmlTextAttribute(out, "DisplayName", place.GetName());
      AppendXmlTextAttribute(out, "Tooltip", place.GetTooltip());
      out += "/>\r\n";
    }
    out += "</HistoryItem>\r\n";
  }
  out += "</History>\r\n";
  return out;
}

void CHistoryManager::Save() {
  // Until Load or Clear has run, the list does not stand for what is on disk, and saving it would
  // replace the user's history with an empty one.
  if (!m_loaded) return;
  CString folder;
  if (!CVekSettings::GetUserProductFolder(folder, true) || folder.IsEmpty()) return;
  const std::wstring base = folder.GetString();
  (void)WriteFileReplacing(base + kHistoryFileName, base + kHistoryTempName, BuildFileText());
}

void CHistoryManager::Load() {
  // Set before the early returns, so a user without a history file can still have one saved later.
  m_loaded = true;
  const std::wstring folder = HistoryFolder();
  if (folder.empty()) return;
  const std::wstring path = PathToRead(folder + kHistoryFileName, folder + kHistoryTempName);
  if (path.empty()) return;
  // Reached only when there is a file to read; otherwise the list in memory stays as it is.
  m_cities.clear();
  m_currentEntry = 0;
  (void)ReadUserFileOrSetAside(path);
  // Unknown cities go before the trim, so they do not take up room that a known city could have.
  RemoveUnknownCities();
  Trim();
  RebuildMenu();
}

// Empties the history on disk and in the menu. The current city is copied to m_pending without its
// places, so the next DoAddPlace can list it again although the user has not moved.
void CHistoryManager::Clear() {
  if (const CHistoryCity* current = FindCityByEntryNumber(m_currentEntry)) {
    m_pending = std::make_unique<CHistoryCity>();
    m_pending->SetCityId(current->GetCityId());
    m_pending->SetAddress(current->GetAddress());
    m_pending->SetDisplayName(current->GetDisplayName());
    m_pending->SetType(current->GetType());
    if (current->IsAdultEntry()) m_pending->SetAdult(true);
  }
  m_cities.clear();
  m_currentEntry = 0;
  // Lets Save through even if Load has not run, because here the empty list is meant to replace
  // the file.
  m_loaded = true;
  Save();
  RebuildMenu();
}
