/*
 * Runs a search over the city's quads and shows its outcome on the map, in the status line and,
 * when nothing is found, as an offered redirect page. A search goes in two steps: DoHLSearchTerm
 * puts the term in the box, reads it back into SearchedText and raises m_searchRequested;
 * DoStartSearch then searches for SearchedText and acts on the number of quads found. The city and
 * universe are reached only through g_searchServices, whose functions are tested before each call
 * because calling an empty std::function throws. The legend uses the same quad visitor to mark the
 * quads of a category.
 */
#include "app/city_search.h"

#include <algorithm>
#include <cwctype>

#include "app/app_form.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/status_line.h"
#include "app/map_painters.h"
#include "app/map_transform.h"
#include "app/app_services.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "platform/text/convert.h"

std::map<int, int> SearchHits;
CString SearchedText;

namespace {

AppSearchServices g_searchServices;
constexpr int kCategoryCount = 255;
constexpr Gdiplus::ARGB kPlainMarkColour = 0xFF000000;

CString Lower(const CString& text) {
  std::wstring s(text.GetString());
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return CString(s.c_str());
}

// An empty needle matches every text.
bool Holds(const CString& haystack, const CString& needle) {
  return needle.IsEmpty() || haystack.Find(needle.GetString()) != -1;
}

// The terms are already in lower case, so only the text is lowered here. For "new york" a text
// matches when it holds "new york" or " newyork"; the leading blank makes the joined form count
// only after a blank.
bool MatchesTerm(const CString& text, const SearchTerms& terms) {
  const CString lower = Lower(text);
  return Holds(lower, terms.plain) || Holds(lower, terms.behindBlank);
}

// Does nothing when the text is absent; later occurrences stay as they are.
void ReplaceFirst(CString& text, const wchar_t* what, const wchar_t* with) {
  const int at = text.Find(what);
  if (at < 0) return;
  text = text.Left(at) + with + text.Mid(at + static_cast<int>(std::wcslen(what)));
}

CString Without(const CString& text, wchar_t c) {
  std::wstring s(text.GetString());
  std::erase(s, c);
  return CString(s.c_str());
}

constexpr int kSearchTermLimit = 100;
constexpr int kSearchCityHint = 8;
constexpr int kSearchRoomHint = 9;
constexpr int kAdultFollowersText = 202;

// No result: the universe's redirect rules may offer a page elsewhere.
void OfferSearchRedirect(const CString& text) {
  CVekSettings* settings = CVekSettings::GetInstance();
  CString message, url;
  bool adult = false;
  const bool skipAdult = static_cast<int>(settings->GetValue(VS_DisableAdultSearchPopup)) == 1;
  if (!g_searchServices.matchSearch || !g_searchServices.matchSearch(text, skipAdult, message, url, adult)) return;
  bool dontShowAdult = false;
  // The InModalDialogOn and InModalDialogOff events must stay paired around each box; keep any
  // early return outside the pair.
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
  const bool go = g_searchServices.showRedirect && g_searchServices.showRedirect(message, url, adult, dontShowAdult);
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
  if (dontShowAdult) settings->SetValue(VS_DisableAdultSearchPopup, 1.0f);
  if (!go) return;
  // A leader with followers whose settings are adult is asked once more before the page is sent.
  // The second button is the default, so pressing Enter at once declines.
  if (g_searchServices.leadsFollowers && g_searchServices.leadsFollowers() && settings->IsAdult()) {
    DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
    const int answer = ::MessageBoxW(nullptr, ProgramText(kAdultFollowersText).GetString(),
                                     ProgramText(kPartyCaptionText).GetString(),
                                     MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TASKMODAL);
    DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
    if (answer != IDYES) return;
  }
  SendSearchUrlRequest(url);
}

// Tests run in a fixed order and stop at the first match. A quad without a skin can be found by
// its address only, and one whose skin has no page address never reaches the category test.
// Secondary categories play no part in a search.
bool QuadFound(const SearchQuad& quad, const SearchTerms& terms, const std::vector<bool>& categoryMatches) {
  if (!quad.address.IsEmpty() && MatchesTerm(quad.address, terms)) return true;
  if (quad.skinId == 0) return false;
  if (!quad.title.IsEmpty() && MatchesTerm(quad.title, terms)) return true;
  std::vector<CString> texts;
  if (g_searchServices.areaTexts && g_searchServices.areaTexts(quad.areaId, texts)) {
    for (const CString& text : texts)
      if (!text.IsEmpty() && MatchesTerm(text, terms)) return true;
  }
  CString skinUrl;
  if (!g_searchServices.skinUrl || !g_searchServices.skinUrl(quad.skinId, skinUrl)) return false;
  if (Holds(Lower(skinUrl), terms.skinPage)) return true;
  // Category 0 is passed over, so an unfilled slot never makes a quad match.
  for (std::uint8_t category : quad.primaryCategories)
    if (category != 0 && categoryMatches[category]) return true;
  return false;
}

}  // namespace

void SetAppSearchServices(AppSearchServices services) { g_searchServices = std::move(services); }

void SendSearchUrlRequest(const CString& url) {
  if (g_searchServices.sendUrlRequest) g_searchServices.sendUrlRequest(url);
}

SearchTerms NormaliseSearchTerm(const CString& text) {
  CString term = Lower(text);
  const bool hasDot = term.Find(L'.') != -1;
  ReplaceFirst(term, L"http://", L"*******");
  ReplaceFirst(term, L"www.", L"****");
  term = Without(term, L'*');
  SearchTerms terms;
  terms.plain = term;
  terms.compact = Without(term, L' ');
  terms.behindBlank = CString(L" ") + terms.compact;
  terms.skinPage = hasDot ? terms.compact : terms.compact + L".com";
  return terms;
}

// Replaces the previous marks and hits and returns the number of distinct quad ids found, since a
// quad visited twice overwrites its own entry.
int CAppForm::SearchCityQuads(const CString& searchText) {
  SearchMarks.clear();
  SearchHits.clear();
  const SearchTerms terms = NormaliseSearchTerm(searchText);
  // Category names are compared once per search, not once per quad; QuadFound then only looks up
  // the result by category id.
  std::vector<bool> categoryMatches(kCategoryCount, false);
  if (g_searchServices.categoryName) {
    for (int id = 0; id < kCategoryCount; ++id) {
      CString name;
      if (g_searchServices.categoryName(id, name)) categoryMatches[id] = Holds(Lower(name), terms.compact);
    }
  }
  if (g_searchServices.forEachQuad) {
    // The visitor captures locals by reference, so forEachQuad has to finish all its visits before
    // it returns.
    g_searchServices.forEachQuad([&](const SearchQuad& quad) {
      if (quad.kind == 2 || !QuadFound(quad, terms, categoryMatches)) return;
      MapMark mark;
      SearchMarks[quad.quadId] = InitMapMarkRecord(mark, quad.quadId, quad.quadId, 1, false, kPlainMarkColour, false);
      SearchHits[quad.quadId] = quad.quadId;
    });
  }
  const int count = static_cast<int>(SearchMarks.size());
  if (StatsRecorded()) {
    CStatsManager* stats = CStatsManager::GetInstance();
    {
      std::scoped_lock guard(stats->State().lock);
      stats->State().searchKind = static_cast<SHORT>(count);
    }
    stats->AddSearch(plat::WideToUtf8(searchText.GetString()));
  }
  return count;
}

// Returns true only when this call left the district map. With a district width of 100, a user at
// x 250 and a quad at x 290 share column 2; if the rows agree too, the map goes back to the user's
// district. A quad at x 310 lies in column 3, so the district map is closed, as it is for a quad
// whose centre is unknown.
bool CAppForm::SelectSearchResultOnMap(int quadId) {
  if (!DistrictMapShown) return false;
  float x = 0.0f, z = 0.0f;
  const auto& centre = ViewServices().quadCentre;
  const bool known = centre && centre(quadId, x, z);
  const int userX = static_cast<int>(UserPosition.x / DistrictWidth);
  const int userZ = static_cast<int>(UserPosition.z / DistrictDepth);
  const bool stats = StatsRecorded();
  // The starting key needs the old offsets, so it is taken before they may be reset below; the
  // target key is built afterwards from the new ones.
  if (stats) StatsMapFromKey = DistrictKey(userX + MapDistrictOffsetX, userZ + MapDistrictOffsetZ);
  if (known && static_cast<int>(x / DistrictWidth) == userX && static_cast<int>(z / DistrictDepth) == userZ) {
    MapDistrictOffsetX = MapDistrictOffsetZ = 0;
  } else {
    DistrictMapShown = false;
  }
  MapRepaintNow = MiniMapDirty = MapDirty = ViewChangePending = true;
  if (stats) {
    StatsMapToKey = DistrictKey(userX + MapDistrictOffsetX, userZ + MapDistrictOffsetZ);
    StatsMapChangeReason = 3;
    StatsMapZoomCode = DistrictMapShown ? 5 : 7;
    CStatsManager::GetInstance()->AddMapChange();
    Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::SendStatsNowIfReady, false, 0.0f, 0.0f,
                                                  Vekra::VEK_LIST_BOTH);
  }
  return !DistrictMapShown;
}

// A primary match gives the mark its slot number as kind, so the third slot gives 3; a secondary
// match gives 1. Marks are keyed by quad id and the secondary slots come last, so a category found
// in both ends up with kind 1. Without `clear`, new marks join those already in the set.
void CAppForm::MarkCategoryQuads(MapMarkSet& marks, int category, bool clear, bool useColour,
                                 const Gdiplus::ARGB* colour, bool suppressed) {
  if (clear) marks.clear();
  // A colour counts only when it is both asked for and supplied; otherwise the marks are plain,
  // and a null `colour` is never read.
  const bool coloured = useColour && colour;
  const auto add = [&](int quadId, std::uint8_t kind) {
    MapMark mark;
    marks[quadId] =
        InitMapMarkRecord(mark, quadId, quadId, kind, coloured, coloured ? *colour : kPlainMarkColour, suppressed);
  };
  if (!g_searchServices.forEachQuad) return;
  g_searchServices.forEachQuad([&](const SearchQuad& quad) {
    for (int i = 0; i < 4; ++i) {
      if (quad.primaryCategories[i] != category) continue;
      // A coloured marking counts the first slot only.
      if (!coloured || i == 0) add(quad.quadId, static_cast<std::uint8_t>(i + 1));
      break;
    }
    for (std::uint8_t secondary : quad.secondaryCategories) {
      if (secondary != category) continue;
      add(quad.quadId, 1);
      break;
    }
  });
}

// Besides answering, this refreshes SearchedText from the box, and callers rely on that.
// SearchedText ends up empty when there is no box or the box shows one of the two hints.
bool CAppForm::IsSearchHint() {
  SearchedText.Empty();
  if (m_searchEdit.GetSafeHwnd()) m_searchEdit.GetWindowText(SearchedText);
  if (SearchedText == ProgramText(kSearchCityHint) || SearchedText == ProgramText(kSearchRoomHint)) {
    SearchedText.Empty();
    return true;
  }
  return false;
}

void CAppForm::FocusSearchBox() {
  if (!m_searchEdit.GetSafeHwnd()) return;
  m_searchEdit.SetWindowText(L"");
  // DoHLSearchTerm leaves the box disabled, and a disabled window cannot take the keyboard focus,
  // so enabling comes before SetFocus.
  m_searchEdit.EnableWindow(TRUE);
  m_searchEdit.SetFocus();
}

void CAppForm::DoHLSearch() {
  // IsSearchHint must run before the event is filled, because it loads the SearchedText that is
  // sent.
  if (SearchText().IsEmpty() || IsSearchHint()) return;
  auto term = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_SearchTerm);
  term->SetParamString(L"SearchText", SearchedText.GetString());
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(term), L"DoHLSearch", __LINE__, 0);
  StatsMapChangeReason = 3;
  DoHLSwitchToMapCity();
}

// A null event counts as an empty term. The order matters: the box receives its final text first,
// and only then does IsSearchHint read it back into SearchedText.
void CAppForm::DoHLSearchTerm(Vekra::CHLEvent* event) {
  CString text;
  if (event) (void)event->GetParamString(L"SearchText", &text);
  const bool box = m_searchEdit.GetSafeHwnd() != nullptr;
  if (box) m_searchEdit.SetWindowText(text.Left(kSearchTermLimit));
  (void)app::CL(CLOp::StopUserMovement);
  (void)app::CL(CLOp::ClearTaxiDestination);
  CString pending;
  // A waiting term replaces the event's term. It is taken, and so used up, even when there is no
  // box to show it.
  if (g_searchServices.takePendingSearch && g_searchServices.takePendingSearch(pending) && box)
    m_searchEdit.SetWindowText(pending.Left(kSearchTermLimit));
  KeyboardFocusTarget = 0;
  // The focus moves to the viewport before the box is disabled, so that keys do not go to a window
  // that ignores them.
  if (m_viewport) ::SetFocus(m_viewport);
  if (box) m_searchEdit.EnableWindow(FALSE);
  (void)IsSearchHint();
  m_searchRequested = true;
  StatusLineState = 6;
  // Stores the address of the global, so the status line follows later changes of SearchedText.
  StatusTargetText = &SearchedText;
  SearchKeepsMarks = true;
}

// No result may lead to a redirect offer, one result becomes the destination, and several close
// the district map so that all the marks can be shown.
void CAppForm::DoStartSearch() {
  SelectedResultIndex = 0;
  ResultSelectionPending = true;
  LocationsShownCount = 0;
  if (SearchedText.IsEmpty()) {
    StatusLineState = 8;
  } else {
    switch (SearchCityQuads(SearchedText)) {
      case 0: {
        Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
        // No redirect is offered while following or catching up with a group.
        if (!groups->IsFollowerMode() && !groups->IsCatchupMode()) OfferSearchRedirect(SearchedText);
        StatusLineState = 8;
        break;
      }
      case 1: {
        const int quadId = SearchMarks.begin()->second.quadId;
        // Half the taxi button's width is subtracted so that the button is centred on the map
        // origin.
        const auto halfWidth = static_cast<std::uint16_t>(TaxiButtonWidth() / 2);
        const int x = static_cast<std::uint16_t>(MapLeft + MapOriginX - halfWidth);
        // DistrictMapShown has to be read here, because SelectSearchResultOnMap below may clear
        // it.
        const int y = TaxiButtonHeight() + MapWindowTop + 2 + (DistrictMapShown ? MapInset : 0);
        SetDestination(quadId, x, y);
        (void)SelectSearchResultOnMap(quadId);
        StatusLineState = 7;
        SearchMarksShown = true;
        break;
      }
      default:
        DistrictMapShown = false;
        if (CurrentView != 2) ViewChangePending = SearchKeepsMarks = true;
        StatusLineState = 7;
        SearchMarksShown = true;
        break;
    }
  }
  MiniMapDirty = true;
  LocationsShownCount = static_cast<int>(SearchMarks.size());
  MapRepaintNow = MapDirty = true;
}

// Also sets the legend's height, so asking for the count has a side effect. With 12 categories, 2
// extra rows and a font height of 13 there are 17 rows of 16, and the height is 25 + 16 * 16 =
// 281. An empty group gives up one further row, and the height stops growing at 20 rows.
int CAppForm::CountLegendRows() {
  const int categories = g_searchServices.cityCategoryCount ? g_searchServices.cityCategoryCount() : 0;
  const int extra = g_searchServices.extraLegendRows ? g_searchServices.extraLegendRows() : 0;
  int rows = categories + extra + 3;
  if (categories == 0) --rows;
  if (extra == 0) --rows;
  const int rowHeight = (g_searchServices.legendFontHeight ? g_searchServices.legendFontHeight() : 0) + 3;
  const int height = 25 + rowHeight * (std::min(rows, 20) - 1);
  if (g_searchServices.setLegendHeight) g_searchServices.setLegendHeight(height);
  return rows;
}

// The legend's items are the map view's category and landmark list, whose row 0 stands for none.
int CAppForm::FindLegendItem(int category, int& item) {
  if (LegendResults.empty()) return 0;
  const std::size_t rows = static_cast<std::size_t>(std::max(0, CountLegendRows()));
  for (std::size_t i = 0; i < LegendResults.size() && i < rows; ++i) {
    if (LegendResults[i].categoryId == category) {
      item = LegendResults[i].categoryId;
      return static_cast<int>(i);
    }
  }
  return 0;
}
