/*
 * Runs the Preferences dialog: a tab control with the General, Advanced and Performance pages,
 * plus the box that confirms clearing the cache. General and Advanced write to CVekSettings as
 * soon as a control changes, while Performance changes only the shared PreferencesValues, to which
 * all pages and the dialog hold a reference. CPreferences decides which tabs exist, and CMyTabCtrl
 * then creates and shows the pages. For a run opened because of a proxy, Advanced keeps a copy of
 * the proxy settings, which OK drops or restores and Cancel restores. Choosing Exit in the cache
 * box sets a flag that ends the whole dialog with IDOK.
 */
#include "dialogs/preferences.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/main_view_utils.h"
#include "core/settings.h"
#include "dialogs/dialog_template.h"
#include "dialogs/dialog_texts.h"
#include "dialogs/folder_services.h"
#include "events/hl_events_mgr.h"
#include "net/age_check.h"
#include "net/login_mgr.h"
#include "platform/time/time.h"

namespace {

constexpr std::int32_t kHLEStopLoading = 9;
constexpr int kFlagAdultStartPlace = 2;
// Ordered from the first part of the address to the last. Reading, restoring and storing the
// address all index this table, so the order must not change.
constexpr int kProxyAddressParts[] = {VS_ProxyAddress1, VS_ProxyAddress2, VS_ProxyAddress3, VS_ProxyAddress4};

CVekSettings& Settings() { return *CVekSettings::GetInstance(); }

// Settings are floats, so the flag word goes through int to change one bit: 5 becomes 7 for an
// adult start place, and 7 becomes 5 otherwise. A float holds whole numbers exactly up to
// 16,777,216, which limits how many flags can be kept this way.
void SetStartPlaceAdultFlag(bool adult) {
  int flags = static_cast<int>(Settings().GetValue(VS_Flags));
  flags = adult ? (flags | kFlagAdultStartPlace) : (flags & ~kFlagAdultStartPlace);
  Settings().SetValue(VS_Flags, static_cast<float>(flags));
}

void ShowItem(HWND page, int id, bool show) { ::ShowWindow(::GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE); }
void EnableItem(HWND page, int id, bool enable) { ::EnableWindow(::GetDlgItem(page, id), enable ? TRUE : FALSE); }

// At most 254 characters of the edit, read as a decimal number (0 when it does not start with one).
long long ReadNumber(HWND page, int id) {
  wchar_t text[255]{};
  ::GetDlgItemTextW(page, id, text, 255);
  // A number too long for long long comes back as the largest value instead of wrapping, so the
  // upper limit in OnCacheSizeChanged still catches it.
  return std::wcstoll(text, nullptr, 10);
}

// A slider group of the Performance page: what the slider sets, the slider between "Low" and
// "High", four marks of its scale below it and the scale's name (dialog units).
struct SliderGroup {
  const wchar_t* title;
  // Frame of the group. The explanation is placed relative to top, but sliderTop, marksTop and
  // scaleTop are positions on the page and must be changed along with it.
  short top, height;
  int explainId;
  const wchar_t* explain;
  int sliderId;
  short sliderTop;
  std::array<std::pair<const wchar_t*, short>, 4> marks;  // text, width
  short marksTop;
  const wchar_t* scale;
  short scaleX, scaleWidth, scaleTop;
};

void AddSliderGroup(std::vector<plat::DialogItemTemplate>& items, const SliderGroup& g) {
  // The slider is 18 units high and its labels 10, so starting 4 lower centres them on it.
  const short labelTop = static_cast<short>(g.sliderTop + 4);
  items.insert(items.end(), {
      {WC_BUTTON, g.title, IDC_STATIC, WS_VISIBLE | BS_GROUPBOX, 4, g.top, 272, g.height},
      {WC_STATIC, g.explain, g.explainId, WS_VISIBLE, 10, static_cast<short>(g.top + 10), 260, 10},
      {WC_STATIC, L"Low", IDC_STATIC, WS_VISIBLE, 10, labelTop, 20, 10},
      {TRACKBAR_CLASS, L"", g.sliderId, WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS, 32, g.sliderTop, 200, 18},
      {WC_STATIC, L"High", IDC_STATIC, WS_VISIBLE, 236, labelTop, 30, 10},
  });
  // The marks start at the slider's left edge and step by 50, giving 32, 82, 132 and 182, a
  // quarter of its 200 units each. The step ignores the text width, so a mark must stay narrower
  // than 50.
  short x = 32;
  for (const auto& [text, width] : g.marks) {
    items.push_back({WC_STATIC, text, IDC_STATIC, WS_VISIBLE, x, g.marksTop, width, 8});
    x = static_cast<short>(x + 50);
  }
  items.push_back({WC_STATIC, g.scale, IDC_STATIC, WS_VISIBLE, g.scaleX, g.scaleTop, g.scaleWidth, 8});
}

// Called from the CPreferences constructor, which comes before the tab control creates the pages
// and before the Advanced page can open the cache box.
void RegisterPreferencesTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;
    // Pages are children of the tab control and are created without WS_VISIBLE; CMyTabCtrl decides
    // which one is shown.
    constexpr DWORD kPage = WS_CHILD;
    constexpr DWORD kGroup = WS_VISIBLE | BS_GROUPBOX;
    constexpr DWORD kCheck = kButton | BS_AUTOCHECKBOX;
    RegisterDialogTemplate(CPreferences::kTemplateId, L"Preferences", 300, 250, {
        {WC_TABCONTROL, L"", CPreferences::IDC_TABS, WS_VISIBLE | WS_TABSTOP, 7, 7, 286, 214},
        {WC_BUTTON, L"OK", IDOK, kButton | BS_DEFPUSHBUTTON, 243, 228, 50, 14},
    });
    using G = CPreferencesTabGeneral;
    {
      // The pages are built by hand because RegisterDialogTemplate, as used for the other two
      // dialogs, takes no window style, and a page needs WS_CHILD.
      plat::DialogTemplate t;
      t.style = kPage;
      t.cx = 280;
      t.cy = 196;
      // "Allow adult content" is a plain BS_CHECKBOX, so a click does not change its mark.
      // OnBnClickedCheckAdult sets the mark itself once it knows whether the password was
      // accepted.
      t.items = {
          {WC_BUTTON, L"Set starting city", IDC_STATIC, kGroup, 4, 2, 272, 56},
          {WC_STATIC, L"You can select the city that loads when the browser starts", 1112, WS_VISIBLE, 10, 12, 260, 10},
          {WC_STATIC, L"Set &to:", 1114, WS_VISIBLE, 10, 26, 30, 10},
          {WC_COMBOBOX, L"", G::IDC_CITY_LIST, kButton | CBS_DROPDOWNLIST, 42, 24, 228, 14},
          {WC_BUTTON, L"Use &current", G::IDC_USE_CURRENT, kButton, 42, 40, 60, 14},
          {WC_BUTTON, L"Use &default", G::IDC_USE_DEFAULT, kButton, 106, 40, 60, 14},
          {WC_BUTTON, L"Use &blank", G::IDC_USE_BLANK, kButton, 170, 40, 60, 14},
          {WC_BUTTON, L"Interface", IDC_STATIC, kGroup, 4, 62, 272, 36},
          {WC_BUTTON, L"Show 3D movement buttons", G::IDC_MOVEMENT_BUTTONS, kCheck, 10, 72, 200, 10},
          {WC_BUTTON, L"Show wall numbers", G::IDC_WALL_NUMBERS, kCheck, 10, 84, 200, 10},
          {WC_BUTTON, L"History", IDC_STATIC, kGroup, 4, 102, 272, 34},
          {WC_STATIC, L"You can remove all history", 1115, WS_VISIBLE, 10, 114, 160, 10},
          {WC_BUTTON, L"Delete &history", G::IDC_DELETE_HISTORY, kButton, 190, 112, 80, 14},
          {WC_BUTTON, L"Content", G::IDC_CONTENT_GROUP, kGroup, 4, 140, 272, 50},
          {WC_STATIC, L"You can set adult content to be viewable with a password", G::IDC_CONTENT_TEXT, WS_VISIBLE, 10, 150,
           260, 10},
          {WC_BUTTON, L"Allow adult content", G::IDC_ALLOW_ADULT, kButton | BS_CHECKBOX, 10, 168, 120, 10},
          {WC_BUTTON, L"Set pass&word", G::IDC_SET_PASSWORD, kButton, 190, 166, 80, 14},
      };
      plat::RegisterDialogResource(G::kTemplateId, std::move(t));
    }
    using A = CPreferencesTabAdvanced;
    {
      plat::DialogTemplate t;
      t.style = kPage;
      t.cx = 280;
      t.cy = 196;
      // The proxy choices are plain BS_RADIOBUTTON controls, which do not switch each other off.
      // UncheckProxyRadios clears them and the handlers then mark the chosen one.
      t.items = {
          {WC_BUTTON, L"Cache", IDC_STATIC, kGroup, 4, 2, 272, 74},
          {WC_STATIC, L"Current &location:", 1119, WS_VISIBLE, 10, 12, 70, 10},
          // A long folder path wraps over up to three lines.
          {WC_STATIC, L"", A::IDC_CACHE_FOLDER, WS_VISIBLE, 82, 12, 188, 26},
          {WC_STATIC, L"Amount of di&sk space to use:", 1122, WS_VISIBLE, 10, 42, 110, 10},
          {WC_EDIT, L"", A::IDC_CACHE_SIZE, kButton | ES_NUMBER, 122, 40, 50, 13},
          {WC_STATIC, L"MB", IDC_STATIC, WS_VISIBLE, 176, 42, 20, 10},
          {WC_BUTTON, L"Clear &cache", A::IDC_CLEAR_CACHE, kButton, 10, 56, 70, 14},
          {WC_BUTTON, L"Set proxy", IDC_STATIC, kGroup, 4, 80, 272, 80},
          {WC_BUTTON, L"Do not use proxy", A::IDC_NO_PROXY, kButton | BS_RADIOBUTTON | WS_GROUP, 10, 90, 200, 10},
          {WC_BUTTON, L"Manual proxy configuration:", A::IDC_MANUAL_PROXY, kButton | BS_RADIOBUTTON, 10, 102, 200, 10},
          {WC_STATIC, L"Address", IDC_STATIC, WS_VISIBLE, 22, 116, 34, 10},
          {WC_IPADDRESS, L"", A::IDC_PROXY_ADDRESS, kButton, 58, 114, 90, 13},
          {WC_STATIC, L"Port", IDC_STATIC, WS_VISIBLE, 156, 116, 20, 10},
          {WC_EDIT, L"", A::IDC_PROXY_PORT, kButton | ES_NUMBER, 178, 114, 40, 13},
          {WC_BUTTON, L"Automatic proxy configuration URL:", A::IDC_AUTO_PROXY, kButton | BS_RADIOBUTTON, 10, 130, 200,
           10},
          {WC_EDIT, L"", A::IDC_PROXY_URL, kButton | ES_AUTOHSCROLL, 22, 142, 248, 13},
          {WC_BUTTON, L"Privacy", IDC_STATIC, kGroup, 4, 164, 272, 28},
          {WC_STATIC, L"Session anonymity", 1133, WS_VISIBLE, 10, 176, 100, 10},
          {WC_BUTTON, L"&Enable", A::IDC_PRIVACY, kButton, 190, 174, 80, 14},
      };
      plat::RegisterDialogResource(A::kTemplateId, std::move(t));
    }
    using P = CPreferencesTabGFX;
    {
      plat::DialogTemplate t;
      t.style = kPage;
      t.cx = 280;
      t.cy = 196;
      AddSliderGroup(t.items, {L"Display wall resolution", 2, 62, 1140,
                               L"Set higher to show more display walls in high resolution", P::IDC_RESOLUTION, 24,
                               {{{L"16 Mb", 30}, {L"32 Mb", 30}, {L"64 Mb", 30}, {L"More", 30}}}, 44,
                               L"Graphics card memory", 90, 90, 53});
      t.items.insert(t.items.end(), {
          {WC_BUTTON, L"Texture enhancements", IDC_STATIC, kGroup, 4, 66, 272, 30},
          {WC_STATIC, L"Use compressed textures", 1158, WS_VISIBLE, 10, 78, 120, 10},
          {WC_BUTTON, L"&Enable", P::IDC_COMPRESSED, kButton, 190, 76, 80, 14},
      });
      AddSliderGroup(t.items, {L"Display wall downloading", 98, 58, 1152,
                               L"Set higher to download more display walls simultaneously", P::IDC_NETWORK, 118,
                               {{{L"512 Kbps", 36}, {L"1 Mbps", 30}, {L"2 Mbps", 30}, {L"More", 30}}}, 137,
                               L"Network speed", 100, 70, 145});
      t.items.insert(t.items.end(), {
          {WC_BUTTON, L"Defaults", IDC_STATIC, kGroup, 4, 158, 272, 36},
          // Three lines of text beside the button.
          {WC_STATIC,
           L"If the software is not performing efficiently, try lowering the above settings a little at a time, or click "
           L"below to set to defaults",
           1153, WS_VISIBLE, 10, 168, 176, 24},
          {WC_BUTTON, L"Set to &defaults", P::IDC_DEFAULTS, kButton, 190, 170, 80, 14},
      });
      plat::RegisterDialogResource(P::kTemplateId, std::move(t));
    }
    // This template is run by ClearCacheProc instead of a dialog class, so its control ids are
    // bare numbers that must match the ones tested there. Item 1235 is empty until WM_INITDIALOG
    // fills it.
    RegisterDialogTemplate(A::kClearCacheTemplate, L"Clear cache", 240, 110, {
        {WC_STATIC,
         L"Ensure confidentiality\r\nClick Exit to clear the entire 3D cache and remove all traces of 3D places you "
         L"have visited. Your next visit may be slower to start.",
         1234, WS_VISIBLE, 7, 7, 226, 40},
        {WC_STATIC,
         L"(Also remember to clear the cache, history, and cookies in the Web view.) This option closes the program.",
         1236, WS_VISIBLE, 7, 50, 226, 24},
        {WC_STATIC, L"", 1235, WS_VISIBLE, 7, 78, 226, 10},
        {WC_BUTTON, L"&Exit", 1161, kButton | BS_DEFPUSHBUTTON, 60, 92, 50, 14},
        {WC_BUTTON, L"&Cancel", 1105, kButton, 130, 92, 50, 14},
    });
  });
}

}  // namespace

// Dialog procedure of the cache box. The caller's PreferencesValues pointer arrives as lParam and
// is kept in the window's user data; a button sets one flag in it and ends the box. The values
// must therefore outlive the box, which they do because it runs modally.
INT_PTR CALLBACK ClearCacheProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    CString text;
    // String 62690 is used as a format, and the product name is the one value given to it.
    text.Format(DialogStringById(62690).GetString(), kProductName);
    ::SetDlgItemTextW(dialog, 1235, text);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  // Null until WM_INITDIALOG has stored the pointer, which is why each flag is taken only if it is
  // there.
  auto* values = reinterpret_cast<PreferencesValues*>(::GetWindowLongPtrW(dialog, GWLP_USERDATA));
  bool* flag = nullptr;
  // IDCANCEL comes from Escape or the close button, and counts the same as the Cancel button,
  // 1105.
  if (id == IDCANCEL || id == 1105) flag = values ? &values->clearCacheCancelled : nullptr;
  else if (id == 1132) flag = values ? &values->clearCacheStay : nullptr;
  else if (id == 1161) flag = values ? &values->clearCacheExit : nullptr;
  else return FALSE;
  if (flag) *flag = true;
  ::EndDialog(dialog, id);
  return TRUE;
}

void AccountBirthDate(int& day, int& month, int& year) {
  const CLoginMgr* login = CLoginMgr::GetInstance();
  day = login->GetBirthDay();
  month = login->GetBirthMonth();
  year = login->GetBirthYear();
}

// Works out today's date, then tests the birth date for 18 years. The last time received from the
// server is preferred, so changing the computer's clock has no effect while one is stored; the
// local date is the fallback.
bool IsPreferencesUserAdult(int birthDay, int birthMonth, int birthYear) {
  int day = 0, month = 0, year = 0;
  const auto last = static_cast<LONGLONG>(Settings().GetValue64(VS_LastFromServer));
  if (last != 0) {
    // The stored time is in milliseconds. tm_mon counts from 0 and tm_year from 1900, so 10 and
    // 123 become November 2023.
    const std::time_t seconds = static_cast<std::time_t>(last / 1000);
    std::tm local{};
    if (::localtime_r(&seconds, &local)) {
      day = local.tm_mday;
      month = local.tm_mon + 1;
      year = local.tm_year + 1900;
    }
  }
  // Year 0 covers both cases: no server time is stored, or it could not be converted.
  if (year == 0) {
    const SYSTEMTIME today = plat::LocalTime();
    day = today.wDay;
    month = today.wMonth;
    year = today.wYear;
  }
  return IsAtLeastYearsOld(18, birthDay, birthMonth, birthYear, day, month, year);
}

// ---- General ----

BEGIN_MESSAGE_MAP(CPreferencesTabGeneral, CDialog)
  ON_CBN_SELCHANGE(IDC_CITY_LIST, OnCitySelected)
  ON_BN_CLICKED(IDC_USE_CURRENT, OnUseCurrent)
  ON_BN_CLICKED(IDC_USE_DEFAULT, OnUseDefault)
  ON_BN_CLICKED(IDC_USE_BLANK, OnUseBlank)
  ON_BN_CLICKED(IDC_MOVEMENT_BUTTONS, OnMovementButtons)
  ON_BN_CLICKED(IDC_WALL_NUMBERS, OnWallNumbers)
  ON_BN_CLICKED(IDC_DELETE_HISTORY, OnDeleteHistory)
  ON_BN_CLICKED(IDC_ALLOW_ADULT, OnBnClickedCheckAdult)
  ON_BN_CLICKED(IDC_SET_PASSWORD, OnSetPassword)
END_MESSAGE_MAP()

std::vector<PreferencesCity> CPreferencesTabGeneral::ListedCities() const {
  // Builds the cities the user may choose, leaving out hidden ones and, unless adult content is
  // on, adult ones. The order matters: FillCityList and OnCitySelected each call this and rely on
  // element n being combo box entry n + 2.
  PreferencesHost& host = ThePreferencesHost();
  std::vector<PreferencesCity> listed;
  const bool adult = Settings().IsAdult();
  for (PreferencesCity& city : host.Cities()) {
    if (city.hidden) continue;
    if ((city.flags & kCityAdult) && !adult) continue;
    listed.push_back(std::move(city));
  }
  return listed;
}

// Rebuilds the combo box and works out which entry matches the stored start city. Entries 0 and 1
// are fixed, the listed cities follow, and the current village comes last if it is not among them.
// Besides filling the list it updates the adult bit of the stored flags, so it must be called
// again when the start city or the adult setting changes.
void CPreferencesTabGeneral::FillCityList() {
  PreferencesHost& host = ThePreferencesHost();
  CVekSettings& settings = Settings();
  const HWND list = ::GetDlgItem(m_hWnd, IDC_CITY_LIST);
  auto add = [list](const CString& text) {
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  };
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // These two must stay first: OnCitySelected treats entry 0 as the default and entry 1 as the
  // blank start.
  add(DialogTextByIndex(229));
  add(DialogTextByIndex(230));
  const bool userSelected = settings.GetValue(VS_UserSelectedDefaultCity) == 1.0f;
  const int defaultId = static_cast<int>(settings.GetValue(VS_DefaultCityID));
  const CString defaultUrl = settings.GetText(VS_DefaultCityURLPath);
  const CString startName = settings.GetText(VS_DefaultCityName);
  CString villageUrl;
  const bool village = host.VillageUrl(villageUrl);
  bool villageListed = false;
  // With a start chosen by the user but no city matching it, entry 1 remains, which is the state
  // OnUseBlank stores: user-selected, id 0 and no URL.
  int selection = userSelected ? 1 : 0;
  int position = 2;
  for (const PreferencesCity& city : ListedCities()) {
    bool match = false;
    // A stored id decides if there is one, and a city known by URL must then have the stored name
    // too. With id 0 only cities known by URL can match, by their URL, because OnCitySelected
    // stores those with id 0.
    if (!userSelected) selection = 0;
    else if (defaultId != 0) match = city.id == defaultId && (!(city.flags & kCityByUrl) || city.name == startName);
    else if (city.flags & kCityByUrl) match = city.url == defaultUrl;
    if (match) {
      // The loop does not stop at a match, so if several cities match, the last one is selected.
      selection = position;
      SetStartPlaceAdultFlag((city.flags & kCityAdult) != 0);
    }
    add(city.name);
    // A village that is also a listed city gets no second entry.
    if (village && villageUrl == city.url) villageListed = true;
    ++position;
  }
  // Added after the cities so that their positions do not shift. With three cities at 2 to 4,
  // position is 5 here.
  if (village && !villageListed) {
    if (selection == 0 && defaultUrl == villageUrl) selection = position;
    CString name;
    (void)GetCurrentPlaceName(name, static_cast<int>(settings.GetValue(VS_LanguageLCID)), true, DialogTextByIndex(121),
                              DialogTextByIndex(1));
    add(name);
    int current = 0;
    CString url;
    bool adult = false;
    // The bit is set only if the host knows the current city and reports it as adult; an unknown
    // city clears it.
    const bool known = host.CurrentCityId(current) && host.CityById(current, url, adult);
    SetStartPlaceAdultFlag(known && adult);
  }
  ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Fills the page from the settings and the host. The handlers that depend on the page being
// complete wait for m_started, which is set at the end.
BOOL CPreferencesTabGeneral::OnInitDialog() {
  CDialog::OnInitDialog();
  PreferencesHost& host = ThePreferencesHost();
  CVekSettings& settings = Settings();
  FillCityList();

  int day = 0, month = 0, year = 0;
  host.BirthDate(day, month, year);
  // For a user under 18 this does more than hide the controls: the adult setting is switched off
  // and the password erased, so opening the page changes stored settings.
  if (IsPreferencesUserAdult(day, month, year)) {
    ::CheckDlgButton(m_hWnd, IDC_ALLOW_ADULT, settings.IsAdult() ? BST_CHECKED : BST_UNCHECKED);
  } else {
    settings.SetAdult(false);
    settings.SetText(VS_Password, CString());
    ::CheckDlgButton(m_hWnd, IDC_ALLOW_ADULT, BST_UNCHECKED);
    ShowItem(m_hWnd, IDC_ALLOW_ADULT, false);
    EnableItem(m_hWnd, IDC_SET_PASSWORD, false);
    ShowItem(m_hWnd, IDC_SET_PASSWORD, false);
    ShowItem(m_hWnd, IDC_CONTENT_GROUP, false);
    ShowItem(m_hWnd, IDC_CONTENT_TEXT, false);
  }
  ::CheckDlgButton(m_hWnd, IDC_MOVEMENT_BUTTONS,
                   settings.GetValue(VS_Show3DMovementButtons) == 1.0f ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, IDC_WALL_NUMBERS, settings.GetValue(VS_ShowWallNumbers) == 1.0f ? BST_CHECKED : BST_UNCHECKED);

  CString villageUrl;
  const bool village = host.VillageUrl(villageUrl);
  const bool entered = host.CityEnteredThisRun();
  // In a village the button needs a village URL to store; elsewhere it needs a city that was
  // entered during this run.
  ShowItem(m_hWnd, IDC_USE_CURRENT, village ? !villageUrl.IsEmpty() : entered);

  const bool history = !host.IsHistoryEmpty();
  ShowItem(m_hWnd, IDC_DELETE_HISTORY, history);
  EnableItem(m_hWnd, IDC_DELETE_HISTORY, history);
  m_started = true;
  return TRUE;
}

void CPreferencesTabGeneral::OnCitySelected() {
  if (!m_started) return;
  // Gives -1 when nothing is selected, which passes the two tests below and is stopped by the
  // range check.
  const int index = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_CITY_LIST, CB_GETCURSEL, 0, 0));
  if (index == 0) {
    OnUseDefault();
    return;
  }
  if (index == 1) {
    OnUseBlank();
    return;
  }
  const std::vector<PreferencesCity> listed = ListedCities();
  // Entry 4 is listed[2]. The check also matters if the host's cities have changed since the list
  // was filled, as ListedCities is asked afresh.
  if (index < 2 || index - 2 >= static_cast<int>(listed.size())) return;  // the village's own entry
  const PreferencesCity& city = listed[static_cast<std::size_t>(index - 2)];
  CVekSettings& settings = Settings();
  settings.SetValue(VS_DefaultCityID, static_cast<float>(city.id));
  settings.SetValue(VS_UserSelectedDefaultCity, 1.0f);
  // A city known by URL is stored with id 0, because FillCityList looks at the URL only when the
  // id is 0. This undoes the id written just above.
  if (city.flags & kCityByUrl) {
    settings.SetValue(VS_DefaultCityID, 0.0f);
    settings.SetText(VS_DefaultCityURLPath, city.url);
    return;
  }
  PreferencesHost& host = ThePreferencesHost();
  CString url;
  bool adult = false;
  // If the host does not know the id, the URL stored earlier stays in place.
  if (host.CityById(city.id, url, adult)) settings.SetText(VS_DefaultCityURLPath, url);
}

void CPreferencesTabGeneral::OnUseCurrent() {
  PreferencesHost& host = ThePreferencesHost();
  int current = 0;
  // Without a current city nothing is written and the previous choice stands.
  if (!host.CurrentCityId(current)) return;
  CVekSettings& settings = Settings();
  const int language = static_cast<int>(settings.GetValue(VS_LanguageLCID));
  CString villageUrl;
  CString name;
  // A village is stored by URL and name with id 0, an ordinary city by id as well.
  if (host.VillageUrl(villageUrl)) {
    settings.SetText(VS_DefaultCityURLPath, villageUrl);
    (void)GetCurrentPlaceName(name, language, true, DialogTextByIndex(121), DialogTextByIndex(1));
    settings.SetText(VS_DefaultCityName, name);
    settings.SetValue(VS_DefaultCityID, 0.0f);
  } else {
    CString url;
    bool adult = false;
    // Checked before the first write, so a failed lookup cannot leave a mix of the old and the new
    // city.
    if (!host.CityById(current, url, adult)) return;
    settings.SetText(VS_DefaultCityURLPath, url);
    (void)GetCurrentPlaceName(name, language, false, DialogTextByIndex(121), DialogTextByIndex(1));
    settings.SetText(VS_DefaultCityName, name);
    settings.SetValue(VS_DefaultCityID, static_cast<float>(current));
  }
  settings.SetValue(VS_UserSelectedDefaultCity, 1.0f);
  FillCityList();
}

void CPreferencesTabGeneral::OnUseDefault() {
  CVekSettings& settings = Settings();
  settings.SetText(VS_DefaultCityURLPath, CString());
  settings.SetText(VS_DefaultCityName, CString());
  settings.SetValue(VS_UserSelectedDefaultCity, 0.0f);
  settings.SetValue(VS_DefaultCityID, 0.0f);
  PreferencesHost& host = ThePreferencesHost();
  // Runs after the four settings have been cleared, so what the host chooses for the language is
  // not wiped again. FillCityList then reads the outcome.
  host.SetDefaultCityFromLanguage();
  ::SendDlgItemMessageW(m_hWnd, IDC_CITY_LIST, CB_SETCURSEL, 0, 0);
  FillCityList();
}

void CPreferencesTabGeneral::OnUseBlank() {
  CVekSettings& settings = Settings();
  settings.SetText(VS_DefaultCityURLPath, CString());
  settings.SetText(VS_DefaultCityName, CString());
  settings.SetValue(VS_DefaultCityID, 0.0f);
  // User-selected with id 0 and no URL means a blank start; OnUseDefault differs by storing 0
  // here.
  settings.SetValue(VS_UserSelectedDefaultCity, 1.0f);
  ::SendDlgItemMessageW(m_hWnd, IDC_CITY_LIST, CB_SETCURSEL, 1, 0);
}

void CPreferencesTabGeneral::OnMovementButtons() {
  // The box is a BS_AUTOCHECKBOX, so it already has its new state when the click is reported.
  Settings().SetValue(VS_Show3DMovementButtons, ::IsDlgButtonChecked(m_hWnd, IDC_MOVEMENT_BUTTONS) ? 1.0f : 0.0f);
}

void CPreferencesTabGeneral::OnWallNumbers() {
  Settings().SetValue(VS_ShowWallNumbers, ::IsDlgButtonChecked(m_hWnd, IDC_WALL_NUMBERS) ? 1.0f : 0.0f);
}

void CPreferencesTabGeneral::OnDeleteHistory() {
  PreferencesHost& host = ThePreferencesHost();
  host.ClearHistory();
  // Disabled but still visible; it is hidden when the page is next opened with an empty history.
  EnableItem(m_hWnd, IDC_DELETE_HISTORY, false);
}

// Switches adult content for the settings and the group session, then refills the city list
// because the listed cities depend on it. Switching off needs no password; switching on asks for
// it if one is set.
void CPreferencesTabGeneral::OnBnClickedCheckAdult() {
  PreferencesHost& host = ThePreferencesHost();
  CVekSettings& settings = Settings();
  // Set on each click, before the password question, so it tells that the box was used and not
  // that the setting ended up different.
  m_values.adultContentChanged = true;
  if (settings.IsAdult()) {
    // Loading is stopped if the place shown is an adult one, since it is about to be disallowed.
    if (host.IsCurrentPlaceAdult())
      (void)Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::make_unique<Vekra::CHLEvent>(kHLEStopLoading),
                                                               L"CPreferencesTabGeneral::OnBnClickedCheckAdult",
                                                               __LINE__, 0);
    settings.SetAdult(false);
    host.SetGroupAdultContent(false);
    ::CheckDlgButton(m_hWnd, IDC_ALLOW_ADULT, BST_UNCHECKED);
    FillCityList();
    return;
  }
  if (!settings.GetText(VS_Password).IsEmpty() && !host.AskAdultPassword()) {
    ::CheckDlgButton(m_hWnd, IDC_ALLOW_ADULT, BST_UNCHECKED);
    return;
  }
  settings.SetAdult(true);
  host.SetGroupAdultContent(true);
  ::CheckDlgButton(m_hWnd, IDC_ALLOW_ADULT, BST_CHECKED);
  FillCityList();
}

void CPreferencesTabGeneral::OnSetPassword() {
  PreferencesHost& host = ThePreferencesHost();
  host.SetAdultPassword();
}

// ---- Advanced ----

BEGIN_MESSAGE_MAP(CPreferencesTabAdvanced, CDialog)
  ON_EN_CHANGE(IDC_CACHE_SIZE, OnCacheSizeChanged)
  ON_BN_CLICKED(IDC_CLEAR_CACHE, OnClearCache)
  ON_BN_CLICKED(IDC_NO_PROXY, OnNoProxy)
  ON_BN_CLICKED(IDC_MANUAL_PROXY, OnManualProxy)
  ON_BN_CLICKED(IDC_AUTO_PROXY, OnAutoProxy)
  ON_EN_CHANGE(IDC_PROXY_ADDRESS, OnAddressChanged)
  ON_EN_CHANGE(IDC_PROXY_PORT, OnPortChanged)
  ON_EN_CHANGE(IDC_PROXY_URL, OnUrlChanged)
  ON_BN_CLICKED(IDC_PRIVACY, OnPrivacy)
END_MESSAGE_MAP()

void CPreferencesTabAdvanced::UncheckProxyRadios() {
  // Leaves no choice marked and the three edits disabled. Callers must mark one choice afterwards
  // and enable the edits that belong to it.
  for (int id : {IDC_NO_PROXY, IDC_MANUAL_PROXY, IDC_AUTO_PROXY}) ::CheckDlgButton(m_hWnd, id, BST_UNCHECKED);
  for (int id : {IDC_PROXY_ADDRESS, IDC_PROXY_PORT, IDC_PROXY_URL}) EnableItem(m_hWnd, id, false);
}

// Shows the proxy mode found in the settings, so callers store the mode first. VS_UseProxy at 0
// means no proxy; otherwise VS_UseProxyConfigFileUrl tells the automatic mode from the manual one.
// In a run opened for a proxy it also writes settings, turning "no proxy" into an empty manual
// entry.
void CPreferencesTabAdvanced::ShowProxyMode() {
  CVekSettings& settings = Settings();
  // Setting an edit's text raises EN_CHANGE, and m_writing makes the change handlers ignore it.
  // The earlier value is put back at the end instead of false, so a caller that had set it keeps
  // it.
  const bool writing = std::exchange(m_writing, true);
  UncheckProxyRadios();
  if (settings.GetValue(VS_UseProxy) == 0.0f) {
    if (m_values.proxyMode) {
      // Opened because a proxy is needed: the manual choice, its address and port left to type.
      // The configuration-file flag goes with it, or the typed proxy would count as automatic,
      // and an earlier address is not kept behind the empty boxes.
      settings.SetValue(VS_UseProxy, 1.0f);
      settings.SetValue(VS_UseProxyConfigFileUrl, 0.0f);
      for (int part : kProxyAddressParts) settings.SetValue(part, 0.0f);
      settings.SetValue(VS_ProxyPort, 0.0f);
      ::CheckDlgButton(m_hWnd, IDC_MANUAL_PROXY, BST_CHECKED);
      EnableItem(m_hWnd, IDC_PROXY_ADDRESS, true);
      EnableItem(m_hWnd, IDC_PROXY_PORT, true);
      ::SendDlgItemMessageW(m_hWnd, IDC_PROXY_ADDRESS, IPM_CLEARADDRESS, 0, 0);
      ::SetDlgItemTextW(m_hWnd, IDC_PROXY_PORT, L"");
    } else {
      ::CheckDlgButton(m_hWnd, IDC_NO_PROXY, BST_CHECKED);
    }
  } else if (settings.GetValue(VS_UseProxyConfigFileUrl) != 0.0f) {
    ::CheckDlgButton(m_hWnd, IDC_AUTO_PROXY, BST_CHECKED);
    // Gives the URL an empty value if it has none. ReadProxySettings records whether one was set,
    // so a restore can return to having none.
    if (!settings.IsTextSet(VS_ProxyConfigFileUrl)) settings.SetText(VS_ProxyConfigFileUrl, CString());
    ::SetDlgItemTextW(m_hWnd, IDC_PROXY_URL, settings.GetText(VS_ProxyConfigFileUrl));
    EnableItem(m_hWnd, IDC_PROXY_URL, true);
  } else {
    ::CheckDlgButton(m_hWnd, IDC_MANUAL_PROXY, BST_CHECKED);
    EnableItem(m_hWnd, IDC_PROXY_ADDRESS, true);
    EnableItem(m_hWnd, IDC_PROXY_PORT, true);
    // MAKEIPADDRESS puts the first part in the highest byte: 192, 168, 0, 1 becomes 0xC0A80001.
    const auto byte = [&](int index) { return static_cast<BYTE>(settings.GetValue(index)); };
    ::SendDlgItemMessageW(m_hWnd, IDC_PROXY_ADDRESS, IPM_SETADDRESS, 0,
                          MAKEIPADDRESS(byte(VS_ProxyAddress1), byte(VS_ProxyAddress2), byte(VS_ProxyAddress3),
                                        byte(VS_ProxyAddress4)));
    // A stored 0 means that no port was chosen. The default is only displayed; m_writing is set,
    // so OnPortChanged does not store it.
    const int port = static_cast<int>(settings.GetValue(VS_ProxyPort));
    ::SetDlgItemInt(m_hWnd, IDC_PROXY_PORT, static_cast<UINT>(port == 0 ? kDefaultProxyPort : port), FALSE);
  }
  m_writing = writing;
}

// Takes the values as stored, without interpreting them, so that RestoreProxySettings can write
// back exactly what was there.
CPreferencesTabAdvanced::ProxySettings CPreferencesTabAdvanced::ReadProxySettings() {
  CVekSettings& settings = Settings();
  ProxySettings proxy;
  proxy.useProxy = settings.GetValue(VS_UseProxy);
  proxy.useConfigFileUrl = settings.GetValue(VS_UseProxyConfigFileUrl);
  for (std::size_t i = 0; i < proxy.address.size(); ++i) proxy.address[i] = settings.GetValue(kProxyAddressParts[i]);
  proxy.port = settings.GetValue(VS_ProxyPort);
  proxy.configFileUrlSet = settings.IsTextSet(VS_ProxyConfigFileUrl);
  proxy.configFileUrl = settings.GetText(VS_ProxyConfigFileUrl);
  return proxy;
}

void CPreferencesTabAdvanced::RestoreProxySettings() {
  if (!m_proxyBefore) return;
  // Taking the copy out empties m_proxyBefore, so a second call does nothing. There is a copy only
  // in a run opened for a proxy.
  const ProxySettings proxy = *std::exchange(m_proxyBefore, std::nullopt);
  CVekSettings& settings = Settings();
  settings.SetValue(VS_UseProxy, proxy.useProxy);
  settings.SetValue(VS_UseProxyConfigFileUrl, proxy.useConfigFileUrl);
  for (std::size_t i = 0; i < proxy.address.size(); ++i) settings.SetValue(kProxyAddressParts[i], proxy.address[i]);
  settings.SetValue(VS_ProxyPort, proxy.port);
  // A URL set to empty text and a URL not set at all are different states, so the second is
  // restored by clearing.
  if (proxy.configFileUrlSet) settings.SetText(VS_ProxyConfigFileUrl, proxy.configFileUrl);
  else settings.ClearText(VS_ProxyConfigFileUrl);
}

void CPreferencesTabAdvanced::KeepProxySettings() {
  CVekSettings& settings = Settings();
  // Manual mode with all four address parts at 0 means that no address was entered. The port is
  // not considered, so a port alone does not count as a proxy.
  const bool blankManual =
      settings.GetValue(VS_UseProxy) != 0.0f && settings.GetValue(VS_UseProxyConfigFileUrl) == 0.0f &&
      std::all_of(std::begin(kProxyAddressParts), std::end(kProxyAddressParts),
                  [&](int part) { return settings.GetValue(part) == 0.0f; });
  if (blankManual) {
    // Confirming with an empty address brings back the settings from before the dialog, so the
    // user does not end up with a proxy that has no address.
    RestoreProxySettings();
    return;
  }
  // The new proxy is accepted; with the copy gone, a later RestoreProxySettings has nothing to
  // undo.
  m_proxyBefore.reset();
}

// Fills the page, then narrows it to the task it was opened for. The disabling must come after
// ShowProxyMode, which enables edits itself.
BOOL CPreferencesTabAdvanced::OnInitDialog() {
  CDialog::OnInitDialog();
  CVekSettings& settings = Settings();
  m_writing = true;
  ::SetDlgItemTextW(m_hWnd, IDC_CACHE_FOLDER, settings.GetText(VS_CacheFolder));
  CString size;
  size.Format(L"%d", static_cast<int>(settings.GetValue(VS_CacheSizeLimit)));
  ::SetDlgItemTextW(m_hWnd, IDC_CACHE_SIZE, size);
  m_writing = false;
  // Must come before ShowProxyMode, which in this mode may overwrite the mode, the address and the
  // port that the copy is meant to keep.
  if (m_values.proxyMode) m_proxyBefore = ReadProxySettings();
  ShowProxyMode();
  // Opened for a proxy, the cache and privacy stay as they are; opened for disk space, only the
  // cache size may change.
  if (m_values.lowDiskMode)
    for (int id : {IDC_NO_PROXY, IDC_MANUAL_PROXY, IDC_AUTO_PROXY, IDC_PROXY_ADDRESS, IDC_PROXY_PORT, IDC_PROXY_URL,
                   IDC_CLEAR_CACHE, IDC_PRIVACY})
      EnableItem(m_hWnd, id, false);
  // Comes after the disk space case, so if both modes are set the proxy controls end up enabled
  // and the cache size disabled.
  if (m_values.proxyMode) {
    for (int id : {IDC_NO_PROXY, IDC_MANUAL_PROXY, IDC_AUTO_PROXY, IDC_PROXY_ADDRESS, IDC_PROXY_PORT})
      EnableItem(m_hWnd, id, true);
    for (int id : {IDC_CLEAR_CACHE, IDC_PRIVACY, IDC_CACHE_SIZE}) EnableItem(m_hWnd, id, false);
  }
  ::SetDlgItemTextW(m_hWnd, IDC_PRIVACY, DialogTextByIndex(settings.GetValue(VS_SessionPrivate) != 0.0f ? 6 : 5));
  m_started = true;
  return TRUE;
}

// Runs on each keystroke and stores a limit between 500 and 1000000 MB.
void CPreferencesTabAdvanced::OnCacheSizeChanged() {
  if (!m_started || m_writing) return;
  long long value = ReadNumber(m_hWnd, IDC_CACHE_SIZE);
  // The box is not corrected, so the user can go on typing: for 8000 the limit is stored as 500
  // after "8" and "80", then as 800 and finally as 8000.
  if (value < 500) value = 500;
  if (value > 1000000) {
    value = 1000000;
    // Replacing the text raises EN_CHANGE again; m_writing stops that nested call.
    m_writing = true;
    ::SetDlgItemTextW(m_hWnd, IDC_CACHE_SIZE, L"1000000");
    m_writing = false;
  }
  CVekSettings& settings = Settings();
  settings.SetValue(VS_CacheSizeLimit, static_cast<float>(value));
  // 15 percent of the limit: a limit of 1000 gives 150.
  settings.SetValue(VS_CacheSizeReduction, static_cast<float>(static_cast<double>(value) * 0.15));
  // A size typed by the user ends the automatic choice of the limit.
  settings.SetValue(VS_AutoSetCacheSizeLimit, 0.0f);
}

void CPreferencesTabAdvanced::OnClearCache() {
  // The values outlive the cache box, so the flags are cleared first; otherwise an earlier answer
  // could be taken for this one.
  m_values.clearCacheCancelled = false;
  m_values.clearCacheStay = false;
  m_values.clearCacheExit = false;
  CWnd* main = AfxGetMainWnd();
  (void)DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kClearCacheTemplate), main ? main->m_hWnd : nullptr, &ClearCacheProc,
                        reinterpret_cast<LPARAM>(&m_values));
  // Only Exit goes further; with the other answers the preferences stay open and the cache is
  // kept.
  if (!m_values.clearCacheExit) return;
  PreferencesHost& host = ThePreferencesHost();
  // The clearing and the exit mark come before the dialog is ended, so both are done by the time
  // its caller goes on.
  host.ClearCacheAndHistory();
  host.MarkProgramExit();
  // The page sits in the tab control inside the Preferences dialog.
  const HWND preferences = ::GetParent(::GetParent(m_hWnd));
  if (preferences) {
    // Hiding ends it (OnShowWindow); a dialog that was never on screen gets no show message, so
    // it is ended here as well.
    ::ShowWindow(preferences, SW_HIDE);
    ::EndDialog(preferences, IDOK);
    ::PostMessageW(preferences, WM_CLOSE, 0, 0);
  }
}

// The address, port and URL settings are left alone, so they show up again when the user returns
// to a proxy mode.
void CPreferencesTabAdvanced::OnNoProxy() {
  UncheckProxyRadios();
  Settings().SetValue(VS_UseProxy, 0.0f);
  Settings().SetValue(VS_UseProxyConfigFileUrl, 0.0f);
  ::CheckDlgButton(m_hWnd, IDC_NO_PROXY, BST_CHECKED);
}

void CPreferencesTabAdvanced::OnManualProxy() {
  UncheckProxyRadios();
  Settings().SetValue(VS_UseProxy, 1.0f);
  // The mode is stored before ShowProxyMode, which reads it back to mark the choice and enable the
  // address and port.
  Settings().SetValue(VS_UseProxyConfigFileUrl, 0.0f);
  ShowProxyMode();
}

void CPreferencesTabAdvanced::OnAutoProxy() {
  UncheckProxyRadios();
  Settings().SetValue(VS_UseProxy, 1.0f);
  // With both settings at 1, ShowProxyMode takes its automatic branch and enables the URL edit.
  Settings().SetValue(VS_UseProxyConfigFileUrl, 1.0f);
  ShowProxyMode();
}

void CPreferencesTabAdvanced::OnAddressChanged() {
  if (!m_started || m_writing) return;
  DWORD address = 0;
  ::SendDlgItemMessageW(m_hWnd, IDC_PROXY_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  // Parts from the first, the address's highest byte.
  for (int i = 0; i < 4; ++i)
    Settings().SetValue(kProxyAddressParts[i], static_cast<float>((address >> (24 - 8 * i)) & 0xFF));
}

void CPreferencesTabAdvanced::OnPortChanged() {
  if (!m_started || m_writing) return;
  // An emptied box stores 0, which ShowProxyMode later displays as the default port.
  Settings().SetValue(VS_ProxyPort, static_cast<float>(ReadNumber(m_hWnd, IDC_PROXY_PORT)));
}

// Typing a URL also stores the automatic mode, so the settings cannot hold a new URL while another
// mode is in force.
void CPreferencesTabAdvanced::OnUrlChanged() {
  if (!m_started || m_writing) return;
  CString url;
  GetDlgItemText(IDC_PROXY_URL, url);
  CVekSettings& settings = Settings();
  settings.SetText(VS_ProxyConfigFileUrl, url);
  settings.SetValue(VS_UseProxy, 1.0f);
  settings.SetValue(VS_UseProxyConfigFileUrl, 1.0f);
}

void CPreferencesTabAdvanced::OnPrivacy() {
  CVekSettings& settings = Settings();
  // `on` is the new state: a session that is not private becomes private. Text 6 goes with on and
  // text 5 with off, the same pair OnInitDialog uses.
  const bool on = settings.GetValue(VS_SessionPrivate) == 0.0f;
  settings.SetValue(VS_SessionPrivate, on ? 1.0f : 0.0f);
  ::SetDlgItemTextW(m_hWnd, IDC_PRIVACY, DialogTextByIndex(on ? 6 : 5));
}

// ---- Performance ----

BEGIN_MESSAGE_MAP(CPreferencesTabGFX, CDialog)
  ON_BN_CLICKED(IDC_COMPRESSED, OnCompressed)
  ON_WM_HSCROLL()
  ON_BN_CLICKED(IDC_DEFAULTS, OnDefaults)
END_MESSAGE_MAP()

int CPreferencesTabGFX::ResolutionCap(int memoryClass) {
  // Highest resolution level allowed for a memory class: 3 gives 8, 7 gives 9, 11 gives 12, and
  // from 12 up the whole slider range to 15 is open.
  if (memoryClass < 4) return 8;
  if (memoryClass < 8) return 9;
  if (memoryClass < 12) return 12;
  return 15;
}

// Called at the start and after each switch, so the button agrees with the values. An adapter
// without compressed textures gets text 23 and a disabled button.
void CPreferencesTabGFX::LabelCompressed() {
  if (m_values.adapterOffersCompressedTextures) {
    EnableItem(m_hWnd, IDC_COMPRESSED, true);
    ::SetDlgItemTextW(m_hWnd, IDC_COMPRESSED, DialogTextByIndex(m_values.compressedTextures ? 6 : 5));
  } else {
    ::SetDlgItemTextW(m_hWnd, IDC_COMPRESSED, DialogTextByIndex(23));
    EnableItem(m_hWnd, IDC_COMPRESSED, false);
  }
}

BOOL CPreferencesTabGFX::OnInitDialog() {
  CDialog::OnInitDialog();
  LabelCompressed();
  // The range goes in before the position, because a trackbar forces a position into its current
  // range. Only the last message asks for a redraw.
  auto setUp = [this](int id, int high, int tick, int pos) {
    ::SendDlgItemMessageW(m_hWnd, id, TBM_SETRANGEMIN, FALSE, 0);
    ::SendDlgItemMessageW(m_hWnd, id, TBM_SETRANGEMAX, FALSE, high);
    ::SendDlgItemMessageW(m_hWnd, id, TBM_SETTICFREQ, static_cast<WPARAM>(tick), 0);
    ::SendDlgItemMessageW(m_hWnd, id, TBM_SETPOS, TRUE, pos);
  };
  // Levels run from 0 to 15 with a tick every 4, in line with the four memory marks below the
  // slider.
  setUp(IDC_RESOLUTION, 15, 4, m_values.displayWallResolutionLevel);
  setUp(IDC_NETWORK, 7, 1, m_values.networkLevel);
  m_started = true;
  return TRUE;
}

void CPreferencesTabGFX::OnCompressed() {
  if (!m_values.adapterOffersCompressedTextures) return;
  m_values.compressedTextures = !m_values.compressedTextures;
  LabelCompressed();
}

// Both sliders report here. After each report the resolution is held to its cap and both positions
// are copied into the values, whichever slider moved.
void CPreferencesTabGFX::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  const HWND resolution = ::GetDlgItem(m_hWnd, IDC_RESOLUTION);
  const HWND network = ::GetDlgItem(m_hWnd, IDC_NETWORK);
  if (!bar || (bar->m_hWnd != resolution && bar->m_hWnd != network)) return;
  // Keys and clicks have moved the slider already; a thumb report carries where it was dropped.
  if (static_cast<int>(code) == TB_THUMBPOSITION || static_cast<int>(code) == TB_THUMBTRACK)
    ::SendMessageW(bar->m_hWnd, TBM_SETPOS, TRUE, static_cast<LPARAM>(pos));
  // With memory class 5 the cap is 9, so a slider dragged to 14 springs back to 9 before its
  // position is read.
  const int cap = ResolutionCap(m_values.graphicsMemoryClass);
  if (::SendMessageW(resolution, TBM_GETPOS, 0, 0) > cap) ::SendMessageW(resolution, TBM_SETPOS, TRUE, cap);
  m_values.displayWallResolutionLevel = static_cast<int>(::SendMessageW(resolution, TBM_GETPOS, 0, 0));
  m_values.networkLevel = static_cast<int>(::SendMessageW(network, TBM_GETPOS, 0, 0));
}

void CPreferencesTabGFX::OnDefaults() {
  // The memory class serves directly as the default level; for classes up to 15 it stays within
  // ResolutionCap.
  m_values.displayWallResolutionLevel = m_values.graphicsMemoryClass;
  // Less than 500001 KB of memory gives level 1 whatever the processor. With more, 1600 MHz gives
  // 2 and 1700 MHz gives 3.
  if (m_values.physicalMemoryKB < 500001) m_values.networkLevel = 1;
  else m_values.networkLevel = m_values.processorMHz >= 1700 ? 3 : 2;
  ::SendDlgItemMessageW(m_hWnd, IDC_RESOLUTION, TBM_SETPOS, TRUE, m_values.displayWallResolutionLevel);
  ::SendDlgItemMessageW(m_hWnd, IDC_NETWORK, TBM_SETPOS, TRUE, m_values.networkLevel);
}

// ---- the tab control and the dialog ----

BEGIN_MESSAGE_MAP(CMyTabCtrl, CTabCtrl)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMyTabCtrl::~CMyTabCtrl() {
  for (auto& page : m_pages) page.reset();
}

// Creates the pages and shows the first one. The tabs and m_itemPages must be in place before,
// because the starting page and the page area are derived from them.
void CMyTabCtrl::Start(PreferencesValues& values) {
  m_nCurrent = values.openOnAdvanced ? 1 : 0;
  // The request to open on Advanced holds for one run only, so it is cleared once used.
  values.openOnAdvanced = false;
  // With a single tab its page is the only sensible start, whatever was asked for.
  if (m_itemPages.size() == 1) m_nCurrent = m_itemPages.front();
  // All three pages are made even if only one has a tab. The index is the page number used in
  // m_itemPages and by AdvancedPage, so the order is fixed.
  m_pages[0] = std::make_unique<CPreferencesTabGeneral>(values);
  m_pages[1] = std::make_unique<CPreferencesTabAdvanced>(values);
  m_pages[2] = std::make_unique<CPreferencesTabGFX>(values);
  m_nCount = kPageCount;
  for (auto& page : m_pages) {
    page->Create(page->m_nIDHelp, this);
    page->ShowWindow(SW_HIDE);
  }
  PlacePages();
}

// Puts each page under the tab row, with 4 pixels left free at the right and bottom. With a tab at
// left 2 and bottom 20 in a 400 by 300 control, the page starts at 2, 21 and measures 394 by 275.
void CMyTabCtrl::PlacePages() {
  RECT item{};
  GetItemRect(0, &item);
  RECT client{};
  GetClientRect(&client);
  for (auto& page : m_pages)
    if (page && page->m_hWnd)
      page->MoveWindow(item.left, item.bottom + 1, client.right - item.left - 4, client.bottom - item.bottom - 5);
  ShowCurrent();
}

void CMyTabCtrl::ShowCurrent() {
  for (auto& page : m_pages)
    if (page && page->m_hWnd) page->ShowWindow(SW_HIDE);
  CPreferencesPage* current = m_pages[static_cast<std::size_t>(m_nCurrent)].get();
  if (!current || !current->m_hWnd) return;
  current->ShowWindow(SW_SHOW);
  current->SetFocus();
  // Translates the page number into a tab position: if Advanced is the only tab, page 1 is tab 0.
  const auto item = std::find(m_itemPages.begin(), m_itemPages.end(), m_nCurrent);
  if (item != m_itemPages.end()) SetCurSel(static_cast<int>(item - m_itemPages.begin()));
}

void CMyTabCtrl::OnLButtonDown(UINT, CPoint) {
  // The control must handle the click first; only then does GetCurFocus report the tab that was
  // clicked.
  Default();
  const int focus = GetCurFocus();
  // No focused tab gives -1, which must not be used as an index.
  if (focus < 0 || focus >= static_cast<int>(m_itemPages.size())) return;
  const int page = m_itemPages[static_cast<std::size_t>(focus)];
  if (page == m_nCurrent) return;
  if (CPreferencesPage* old = m_pages[static_cast<std::size_t>(m_nCurrent)].get(); old && old->m_hWnd)
    old->ShowWindow(SW_HIDE);
  m_nCurrent = page;
  CPreferencesPage* shown = m_pages[static_cast<std::size_t>(m_nCurrent)].get();
  shown->ShowWindow(SW_SHOW);
  shown->SetFocus();
}

BEGIN_MESSAGE_MAP(CPreferences, CDialog)
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CPreferences::CPreferences(PreferencesValues& values) : CDialog(kTemplateId), m_values(values) { RegisterPreferencesTemplates(); }

// Order matters here: the control is attached before tabs are inserted, and m_itemPages is filled
// to match the tabs before Start uses both.
BOOL CPreferences::OnInitDialog() {
  CDialog::OnInitDialog();
  m_tabCtrl.SubclassDlgItem(IDC_TABS, this);
  if (m_values.proxyMode || m_values.lowDiskMode) {
    m_tabCtrl.InsertItem(0, DialogTextByIndex(3));
    // A run opened for a proxy or for disk space offers the Advanced page alone.
    m_tabCtrl.m_itemPages = {1};
  } else {
    m_tabCtrl.InsertItem(0, DialogTextByIndex(2));
    m_tabCtrl.InsertItem(1, DialogTextByIndex(3));
    m_tabCtrl.InsertItem(2, DialogTextByIndex(4));
    m_tabCtrl.m_itemPages = {0, 1, 2};
  }
  m_tabCtrl.Start(m_values);
  return TRUE;
}

// The cast holds because Start puts the Advanced page at index 1. Callers test the result for
// null.
CPreferencesTabAdvanced* CPreferences::AdvancedPage() const {
  return static_cast<CPreferencesTabAdvanced*>(m_tabCtrl.GetPage(1));
}

void CPreferences::OnOK() {
  // Done before the base class closes the dialog: an empty manual proxy is rolled back, and a
  // filled one becomes final.
  if (CPreferencesTabAdvanced* advanced = AdvancedPage()) advanced->KeepProxySettings();
  CDialog::OnOK();
}

void CPreferences::OnCancel() {
  // The close message that follows "Exit" keeps the run's result.
  if (m_values.clearCacheExit) {
    EndDialog(IDOK);
    return;
  }
  // Cancel undoes only the proxy settings of a run opened for a proxy. Other changes on General
  // and Advanced were stored as they were made and remain.
  if (CPreferencesTabAdvanced* advanced = AdvancedPage()) advanced->RestoreProxySettings();
  CDialog::OnCancel();
}

void CPreferences::OnShowWindow(BOOL, UINT) {
  Default();
  // Hiding the dialog after Exit ends it here; in ordinary showing and hiding the flag is false
  // and nothing more happens.
  if (m_values.clearCacheExit) EndDialog(IDOK);
}
