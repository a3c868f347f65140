#include "program/startup_services.h"

#include <filesystem>
#include <system_error>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/password_dialogs.h"
#include "city/city3d.h"
#include "city/city_description_reader.h"
#include "city/page_slots.h"
#include "city/reply_documents.h"
#include "city/village.h"
#include "controller/controller_messages.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "controller/due_hl_events.h"
#include "controller/interface_comm_layer.h"
#include "core/debug_log.h"
#include "core/reuse_id.h"
#include "core/settings.h"
#include "dialogs/bookmark_services.h"
#include "dialogs/folder_services.h"
#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "dialogs/other_dialogs.h"
#include "engine/d3d_app.h"
#include "dialogs/preferences.h"
#include "groups/groups.h"
#include "net/universe.h"
#include "platform/fs/fs.h"
#include "platform/ui/afxwin.h"

namespace {

// A universe city counts as adult content when its gate type is 1.
constexpr std::int32_t kAdultGatedType = 1;

CString UniverseCityName(std::int32_t cityId) {
  CString name;
  (void)CUniverse::GetInstance()->GetCityDisplayName(cityId, name);
  return name;
}

std::vector<PreferencesCity> UniverseCities() {
  std::vector<PreferencesCity> cities;
  for (const auto& [id, city] : CUniverse::GetInstance()->GetCities()) {
    PreferencesCity entry;
    entry.id = id;
    entry.name = UniverseCityName(id);
    entry.url = city.URL;
    if (!city.URL.IsEmpty()) entry.flags |= kCityByUrl;
    if (city.GatedType == kAdultGatedType) entry.flags |= kCityAdult;
    cities.push_back(entry);
  }
  return cities;
}

class ProgramPreferencesHost final : public PreferencesHost {
public:
  std::vector<PreferencesCity> Cities() override { return UniverseCities(); }
  bool CityById(int id, CString& url, bool& adult) override {
    const auto& cities = CUniverse::GetInstance()->GetCities();
    const auto found = cities.find(id);
    if (found == cities.end()) return false;
    url = found->second.URL;
    adult = found->second.GatedType == kAdultGatedType;
    return true;
  }
  bool CurrentCityId(int& id) override {
    id = app::CurrentCityId();
    return id != 0;
  }
  bool CityEnteredThisRun() override { return FirstCityVisibleOfRun(); }
  // A room's village: its address, which may be empty.
  bool VillageUrl(CString& url) override {
    if (!InCity || !RoomMode) return false;
    url = CurrentVillage().m_refreshUrl;
    return true;
  }
  bool IsCurrentPlaceAdult() override {
    if (!InCity) return false;
    if (RoomMode) return CurrentVillage().m_isAdult != 0;
    const auto& cities = CUniverse::GetInstance()->GetCities();
    const auto found = cities.find(app::CurrentCityId());
    return found != cities.end() && found->second.GatedType == kAdultGatedType;
  }
  void SetDefaultCityFromLanguage() override { DoApplyDefaultCity(); }
  bool IsHistoryEmpty() override { return CHistoryManager::GetInstance()->IsEmpty(); }
  void ClearHistory() override { CHistoryManager::GetInstance()->Clear(); }
  bool AskAdultPassword() override { return ShowEnterPasswordDialog(); }
  void SetAdultPassword() override { OnSetPassword(); }
  void SetGroupAdultContent(bool adult) override { Vekra::CGroups::GetInstance()->SetAdultContentAllowed(adult); }
  // The caches stopped and the history cleared, the controller stops the pages and the loads and
  // removes the cache's files; the program then ends, as it can no longer show the city.
  void ClearCacheAndHistory() override {
    (void)::ClearCacheAndHistory();
    CMainController::GetInstance()->DoClearCache();
  }
  // The main loop ends the program at its next idle pass.
  void MarkProgramExit() override { g_quitFlag = true; }
  void BirthDate(int& day, int& month, int& year) override { AccountBirthDate(day, month, year); }
};

void InstallPreferencesServices() {
  static ProgramPreferencesHost host;
  InstallPreferencesHost(host);
}

void InstallBookmarkServices() {
  BookmarkServices services;
  // The place the user is in, for the history and My Places: a room by its address and the
  // village's own name (its address when it has none), else the city.
  services.currentLocation = [] {
    BookmarkLocation location;
    CString roomUrl;
    if (app::CurrentRoomUrl(roomUrl)) {
      const CVillage& room = CurrentVillage();
      location.inRoom = true;
      location.cityId = app::CurrentCityId();
      location.roomAddress = roomUrl;
      location.displayName = room.m_displayName.IsEmpty() ? roomUrl : room.m_displayName;
      location.adult = room.m_isAdult != 0;
      return location;
    }
    location.cityId = app::CurrentCityId();
    if (location.cityId != 0 && !CUniverse::GetInstance()->GetCityDisplayName(location.cityId, location.displayName))
      location.cityId = 0;
    // A city is adult content as the universe marks it, so its history entry hides with the rest.
    location.adult = CUniverse::GetInstance()->IsGatedCity(location.cityId);
    return location;
  };
  services.isLoadPending = [] { return GetLoadingState().IsActive(); };
  services.loadingTargetCityId = [] {
    const CLoadingState& state = GetLoadingState();
    return state.Type() == CLoadingState::kCityId ? state.CityId() : 0;
  };
  services.acquireCommandId = [] {
    return ControllerIdPool ? ControllerIdPool->AcquireID() : boost::shared_ptr<CReuseID>();
  };
  services.mainMenu = []() -> HMENU {
    CWnd* main = AfxGetMainWnd();
    CMenu* menu = main ? main->GetMenu() : nullptr;
    return menu ? menu->GetSafeHmenu() : nullptr;
  };
  services.redrawMenuBar = [] {
    if (CWnd* main = AfxGetMainWnd()) main->DrawMenuBar();
  };
  services.mainWindow = []() -> HWND {
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
  };
  SetBookmarkServices(std::move(services));
}

void InstallCityHooks() {
  InstallCityDocumentReader();
  PageSlotHooks slots;
  slots.inGroup = [] { return Vekra::CGroups::GetInstance()->IsInGroup(); };
  slots.deliverDueEventsOfId = [](std::int32_t id) { DoProcessDueEventsOfId(id); };
  SetPageSlotHooks(slots);
  CityReplyHooks replies;
  replies.setJoinTarget = [](const CString& address, std::uint16_t port, const CString& name, std::int32_t groupId,
                             std::int32_t joinUid) {
    Vekra::CGroups::GetInstance()->SetJoinTarget(address, port, name, groupId, joinUid);
  };
  SetCityReplyHooks(replies);
  // The My Places and history files are city documents too: their elements land in the dialogs'
  // lists.
  CityDocumentHooks documents;
  documents.addMyPlaceLabel = [](const CMyPlaceLabelRecord& label) {
    CMyPlace place;
    place.displayName = label.displayName;
    place.address = label.url;
    place.sortOrder = static_cast<std::uint32_t>(label.sortOrder);
    place.cityId = label.cityId;
    place.flags = label.flags;
    place.popularity = label.popularity;
    AddMyPlaceFromXml(place);
  };
  documents.addHistoryItem = [](std::uint32_t sortOrder, int type, const CString& url, int cityId,
                                const CString& displayName, bool isAdult) {
    (void)CHistoryManager::GetInstance()->AddCityFromXml(sortOrder, type, url, cityId, displayName, isAdult);
  };
  documents.addHistoryQuad = [](int quadId, std::uint32_t sortOrder, const CString& displayName,
                                const CString& tooltip) {
    (void)CHistoryManager::GetInstance()->AddPlaceFromXml(quadId, sortOrder, displayName, tooltip);
  };
  SetCityDocumentHooks(documents);
}

}  // namespace

namespace {

// The graphics-driver box of the view's driver check.
class ProgramDriverCheckHost final : public DriverCheckHost {
public:
  void ShowDriverCheckBox(const CString& message, const CString& link, bool canGoOn, int below) override {
    CDriverCheckDlg dialog;
    dialog.SetMessage(message.GetString());
    dialog.SetFixTarget(link.GetString());
    dialog.SetShowOk(canGoOn ? 1 : 0);
    dialog.SetOffset(0, below);
    (void)dialog.DoModal();
  }
};

ProgramDriverCheckHost& TheDriverCheckBox() {
  static ProgramDriverCheckHost host;
  return host;
}

// The driver check's Fix ends the program once the help page is open; addresses keep the dialogs'
// own way; a village's warning is its disclaimer, a city's its disclaimer in the user's language.
class ProgramOtherDialogsHost final : public OtherDialogsHost {
public:
  void SetDriverFixFlag() override { SetApplicationExitFlag(true); }
  bool OpenAddress(const CString& address) override { return OpenAddressOnDesktop(address); }
  CString WarningText(bool village) override {
    if (village) return CurrentVillage().m_disclaimer;
    const C3DCity* city = C3DCity::Current();
    const auto language = static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
    const CString* text = city != nullptr ? city->GetLanguageText(language) : nullptr;
    return text != nullptr ? *text : CString();
  }
};

}  // namespace

void InstallDialogAndCityServices() {
  InstallPreferencesServices();
  static ProgramOtherDialogsHost otherDialogs;
  InstallOtherDialogsHost(otherDialogs);
  InstallDriverCheckHost(TheDriverCheckBox());
  // A display mode switched at start-up stays only when the user keeps it within the countdown.
  SetKeepDisplaySettingsHook([](DWORD timeoutMs, DWORD tickMs) {
    CDisplaySettingsWaitToKeep dialog(static_cast<int>(timeoutMs), static_cast<int>(tickMs));
    (void)dialog.DoModal();
    return dialog.m_bKeep;
  });
  InstallBookmarkServices();
  InstallCityHooks();
}

void PrepareStartupFolders() {
  const CString cache = CVekSettings::GetInstance()->GetText(VS_CacheFolder);
  if (!cache.IsEmpty()) {
    const std::filesystem::path folder = plat::NativePath(cache.str());
    std::error_code ignored;
    // The folders above the cache come first, so that the cache itself is made the user's alone.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ignored);
    DWORD error = CreateSecureFolder(cache);
    if (error == ERROR_ALREADY_EXISTS) error = ApplySecureFolderAcl(cache);
    // Without the owner-only mode the folder is still made: the browser cannot run without it.
    if (error != 0) std::filesystem::create_directories(folder, ignored);
  }
  LoadMyPlaces();
}
