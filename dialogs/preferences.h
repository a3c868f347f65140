// The Preferences dialog: one tab control with the General, Advanced and Performance pages. The
// pages write the settings and the program-wide values below at once; a cancel takes back only
// the proxy that a run opened for the proxy set (see CPreferencesTabAdvanced). The caller (the controller's DoPreferences) fills PreferencesValues before the run, reads it back
// after; the program installs the PreferencesHost once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/host_slot.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/ui/afxwin.h"

// The program-wide values the pages read and write, owned by the controller.
struct PreferencesValues {
  int displayWallResolutionLevel = 0;  // 0 to 15
  int networkLevel = 0;                // 0 to 7
  bool compressedTextures = false;
  bool adapterOffersCompressedTextures = false;
  int graphicsMemoryClass = 1;  // 1, 5, 9, 12, 13 or 14
  bool openOnAdvanced = false;  // cleared when the tab control starts
  bool proxyMode = false;       // opened because a proxy is needed: only "Advanced"
  bool lowDiskMode = false;     // opened because the cache disk is short of space: only "Advanced"
  bool adultContentChanged = false;
  // Which button ended the clear-cache question (the page clears them before asking).
  bool clearCacheCancelled = false;
  bool clearCacheStay = false;
  bool clearCacheExit = false;
  // The machine description, for "Set to defaults".
  std::uint64_t physicalMemoryKB = 0;
  int processorMHz = 0;
};

// One entry of the universe's city list, in display order.
struct PreferencesCity {
  CString name;
  CString url;
  int id = 0;
  BYTE flags = 0;  // 1: addressed by its URL, 2: adult content
  BYTE hidden = 0;
};
inline constexpr BYTE kCityByUrl = 1;
inline constexpr BYTE kCityAdult = 2;

// What the pages ask of the rest of the program, which installs it at start-up.
class PreferencesHost {
public:
  // The universe's cities.
  virtual std::vector<PreferencesCity> Cities() = 0;
  // The city table: a city's URL and adult flag by id; false for an id it does not hold.
  virtual bool CityById(int id, CString& url, bool& adult) = 0;
  // The current city id; false while none is known.
  virtual bool CurrentCityId(int& id) = 0;
  virtual bool CityEnteredThisRun() = 0;
  // The loaded village file's URL; false when none is loaded.
  virtual bool VillageUrl(CString& url) = 0;
  virtual bool IsCurrentPlaceAdult() = 0;
  // The controller's default city of the user's language into DefaultCityID and its URL.
  virtual void SetDefaultCityFromLanguage() = 0;
  virtual bool IsHistoryEmpty() = 0;
  virtual void ClearHistory() = 0;
  // Dialog 230 for a stored adult password: true when the user gave it.
  virtual bool AskAdultPassword() = 0;
  // Dialogs 230 and 231: a new adult password and hint.
  virtual void SetAdultPassword() = 0;
  virtual void SetGroupAdultContent(bool adult) = 0;
  virtual void ClearCacheAndHistory() = 0;
  virtual void MarkProgramExit() = 0;
  // The account's birth date (0 = not given).
  virtual void BirthDate(int& day, int& month, int& year) = 0;

protected:
  ~PreferencesHost() = default;
};
inline PreferencesHost* InstallPreferencesHost(PreferencesHost& host) { return HostSlot<PreferencesHost>::Install(host); }
inline PreferencesHost& ThePreferencesHost() { return HostSlot<PreferencesHost>::Get("the Preferences"); }

// The login manager's account record of the birth date.
void AccountBirthDate(int& day, int& month, int& year);

// Whether the account's birth date makes the user an adult today. Today is the server's last time
// stamp (setting LastFromServer, milliseconds) when known, else the wall clock, as a local date.
bool IsPreferencesUserAdult(int birthDay, int birthMonth, int birthYear);

// Dialog 229, "Clear cache": the PreferencesValues passed in lParam get the flag of the button
// that ended it (IDCANCEL and 1105 cancelled, 1132 stay, 1161 exit); the box ends with that id.
INT_PTR CALLBACK ClearCacheProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

class CMyTabCtrl;

class CPreferencesPage : public CDialog {
public:
  explicit CPreferencesPage(UINT templateId, PreferencesValues& values) : CDialog(templateId), m_values(values) {}
  // Enter and Escape inside a page do nothing.
  void OnOK() override {}
  void OnCancel() override {}

protected:
  PreferencesValues& m_values;
  bool m_started = false;  // change notifications before the controls are filled are not the user's
};

class CPreferencesTabGeneral : public CPreferencesPage {
public:
  static constexpr UINT kTemplateId = 224;
  enum : int {
    IDC_CITY_LIST = 1135,
    IDC_USE_CURRENT = 1110,
    IDC_USE_DEFAULT = 1111,
    IDC_USE_BLANK = 1132,
    IDC_MOVEMENT_BUTTONS = 1268,
    IDC_WALL_NUMBERS = 1269,
    IDC_DELETE_HISTORY = 1251,
    IDC_CONTENT_GROUP = 1231,
    IDC_CONTENT_TEXT = 1113,
    IDC_ALLOW_ADULT = 1334,
    IDC_SET_PASSWORD = 1116,
  };
  explicit CPreferencesTabGeneral(PreferencesValues& values) : CPreferencesPage(kTemplateId, values) {}
  void OnBnClickedCheckAdult();
  // Refills the start-place list and applies its selection.
  void FillCityList();

protected:
  BOOL OnInitDialog() override;
  void OnCitySelected();
  void OnUseCurrent();
  void OnUseDefault();
  void OnUseBlank();
  void OnMovementButtons();
  void OnWallNumbers();
  void OnDeleteHistory();
  void OnSetPassword();
  DECLARE_MESSAGE_MAP()

private:
  std::vector<PreferencesCity> ListedCities() const;
};

class CPreferencesTabAdvanced : public CPreferencesPage {
public:
  static constexpr UINT kTemplateId = 225;
  static constexpr UINT kClearCacheTemplate = 229;
  enum : int {
    IDC_CACHE_FOLDER = 1120,
    IDC_CACHE_SIZE = 1136,
    IDC_CLEAR_CACHE = 1125,
    IDC_NO_PROXY = 1249,
    IDC_MANUAL_PROXY = 1306,
    IDC_AUTO_PROXY = 1307,
    IDC_PROXY_ADDRESS = 1129,
    IDC_PROXY_PORT = 1130,
    IDC_PROXY_URL = 1308,
    IDC_PRIVACY = 1132,
  };
  static constexpr int kDefaultProxyPort = 3128;
  explicit CPreferencesTabAdvanced(PreferencesValues& values) : CPreferencesPage(kTemplateId, values) {}

  // A run opened for the proxy turns the proxy on when none is set, so that the user can type
  // one; cancelled, the proxy settings go back to what they were when the page started (an
  // empty manual proxy would otherwise be saved, and every connection would fail).
  void RestoreProxySettings();
  // Ended with OK: what the page set stays, except a manual proxy left without an address, which
  // goes back as on a cancel.
  void KeepProxySettings();

protected:
  BOOL OnInitDialog() override;
  void OnCacheSizeChanged();
  void OnClearCache();
  void OnNoProxy();
  void OnManualProxy();
  void OnAutoProxy();
  void OnAddressChanged();
  void OnPortChanged();
  void OnUrlChanged();
  void OnPrivacy();
  DECLARE_MESSAGE_MAP()

private:
  void ShowProxyMode();
  void UncheckProxyRadios();
  bool m_writing = false;  // the page's own writes into its edits are not typing

  struct ProxySettings {
    float useProxy = 0;
    float useConfigFileUrl = 0;
    std::array<float, 4> address{};
    float port = 0;
    bool configFileUrlSet = false;
    CString configFileUrl;
  };
  static ProxySettings ReadProxySettings();
  std::optional<ProxySettings> m_proxyBefore;  // taken when the run is for the proxy
};

class CPreferencesTabGFX : public CPreferencesPage {
public:
  static constexpr UINT kTemplateId = 228;
  enum : int {
    IDC_COMPRESSED = 1132,
    IDC_RESOLUTION = 1138,
    IDC_NETWORK = 1139,
    IDC_DEFAULTS = 1159,
  };
  explicit CPreferencesTabGFX(PreferencesValues& values) : CPreferencesPage(kTemplateId, values) {}
  // The highest display-wall resolution level the graphics memory class allows.
  static int ResolutionCap(int memoryClass);

protected:
  BOOL OnInitDialog() override;
  void OnCompressed();
  void OnHScroll(UINT code, UINT pos, CWnd* bar);
  void OnDefaults();
  DECLARE_MESSAGE_MAP()

private:
  void LabelCompressed();
};

class CMyTabCtrl : public CTabCtrl {
public:
  static constexpr int kPageCount = 3;

  ~CMyTabCtrl() override;
  // Creates the pages inside the control, shows the current one and places them.
  void Start(PreferencesValues& values);
  CPreferencesPage* GetPage(int index) const { return m_pages[static_cast<std::size_t>(index)].get(); }
  int GetCurrentPage() const { return m_nCurrent; }
  // Tab item i stands for page m_itemPages[i] (only "Advanced" in the proxy and low-disk modes).
  std::vector<int> m_itemPages;

protected:
  void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

private:
  void PlacePages();
  void ShowCurrent();

  std::array<std::unique_ptr<CPreferencesPage>, kPageCount> m_pages;
  int m_nCurrent = 0;
  int m_nCount = kPageCount;
};

class CPreferences : public CDialog {
public:
  static constexpr UINT kTemplateId = 223;
  static constexpr int IDC_TABS = 1106;

  explicit CPreferences(PreferencesValues& values);

  CMyTabCtrl m_tabCtrl;

protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnShowWindow(BOOL show, UINT status);
  DECLARE_MESSAGE_MAP()

private:
  // Null before the tab control starts.
  CPreferencesTabAdvanced* AdvancedPage() const;
  PreferencesValues& m_values;
};
