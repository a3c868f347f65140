#include "program/comm_layer_host.h"
#include "program/program_hooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "app/app.h"
#include "app/app_doc.h"
#include "app/app_form.h"
#include "app/app_services.h"
#include "app/file_commands.h"
#include "app/loading_state.h"
#include "app/party_handlers.h"
#include "app/main_dialogs.h"
#include "app/main_view_2d.h"
#include "app/main_view_state.h"
#include "app/menu_hooks.h"
#include "app/movement.h"
#include "app/party_chat.h"
#include "app/party_commands.h"
#include "app/password_dialogs.h"
#include "app/screenshots.h"
#include "app/vek_menu.h"
#include "app/view_switching.h"
#include "app/web_view_watch.h"
#include "avatars/avatar_emotes_mgr.h"
#include "city/village.h"
#include "city/city3d.h"
#include "controller/city_entry.h"
#include "controller/command_urls.h"
#include "controller/controller_host.h"
#include "controller/controller_input.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/hook_points.h"
#include "core/reuse_id.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "dialogs/bookmark_services.h"
#include "dialogs/folder_services.h"
#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "dialogs/other_dialogs.h"
#include "dialogs/preferences.h"
#include "engine/d3d_app.h"
#include "events/demo_input.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "if3d/interface_manager.h"
#include "net/login_mgr.h"
#include "net/request_layer.h"
#include "net/request_record.h"
#include "net/universe.h"
#include "platform/fs/fs.h"
#include "platform/ui/answerer.h"
#include "program/comm_layer_services.h"
#include "program/controller_host.h"
#include "program/startup_services.h"
#include "program/view_services.h"
#include "tests/support/test_support.h"
#include "webview/main_view_link.h"

namespace {

// Hooks whose implementers are not built yet. Whoever builds one installs it at start-up and
// takes it off this list.
const std::set<std::string> kNotBuiltYet = {};

TEST(ProgramStartup, InstallsEveryHookTheLibrariesDeclare) {
  InstallProgramHooks();
  const std::vector<VekHookPoint> points = GetDeclaredHookPoints();
  std::set<std::string> names;
  for (const VekHookPoint& point : points) {
    names.insert(point.name);
    EXPECT_EQ(point.isSet(), !kNotBuiltYet.count(point.name)) << point.name;
  }
  // The hooks of the parts the program uses today are among them (a module nothing uses is not
  // linked, and neither is its hook).
  for (const char* name : {"high-level event pump: group session", "high-level event pump: main view state",
                           "login: shell services", "login: dialogs", "login: group session",
                           "request layer: events and group user id", "universe: avatar emotes",
                           "universe: group settings table", "texture cache: the city's loaded records",
                           "texture cache: event delivery during a trim",
                           "group connection: frame-rate governor", "XML: document reader of the city",
                           "XML: element name tables of the city", "shell: main controller"})
    EXPECT_TRUE(names.count(name)) << name;
}

// The screenshots ask the program's view and windows: without a view there is no device and no
// frame is drawn; the avatar picture hides the creation window's rotation arrows (none open here);
// the groups window is hidden and shown again; the logo is the skin's.
TEST(ProgramStartup, TheScreenshotsAskTheProgramsViewAndWindows) {
  InstallProgramHooks();
  ScreenshotHost& shots = TheScreenshotHost();
  EXPECT_EQ(shots.ViewDevice(), nullptr);
  shots.RenderFrameNow();
  shots.ShowRotationArrows(false);
  shots.ShowRotationArrows(true);
  EXPECT_FALSE(shots.GroupsShown());
  shots.ShowGroups(true);
  EXPECT_TRUE(shots.GroupsShown());
  shots.ShowGroups(false);
  EXPECT_FALSE(shots.GroupsShown());
  EXPECT_EQ(shots.Logo(), SkinScreenshotLogo());
  C3DInterfaceManager::DestroyInstance();
}

// The driver box's Fix ends the run; a room's content warning is its disclaimer.
TEST(ProgramStartup, TheOtherDialogsAskTheProgram) {
  InstallProgramHooks();
  OtherDialogsHost& host = TheOtherDialogsHost();
  const bool exiting = GetApplicationExitFlag();
  SetApplicationExitFlag(false);
  host.SetDriverFixFlag();
  EXPECT_TRUE(GetApplicationExitFlag());
  SetApplicationExitFlag(exiting);
  const CString disclaimer = CurrentVillage().m_disclaimer;
  CurrentVillage().m_disclaimer = L"Members only";
  EXPECT_EQ(host.WarningText(true), CString(L"Members only"));
  CurrentVillage().m_disclaimer = disclaimer;
}

// A display mode switched at start-up asks the user, with the countdown dialog, whether to keep it.
TEST(ProgramStartup, TheDisplayModeQuestionIsTheCountdownDialog) {
  InstallProgramHooks();
  const KeepDisplaySettingsFn keep = GetKeepDisplaySettingsHook();
  ASSERT_NE(keep, nullptr);
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scope(answerer);
  answerer->QueueDialogAnswer(CDisplaySettingsWaitToKeep::IDC_YES);
  EXPECT_TRUE(keep(15000, 1000));
  answerer->QueueDialogAnswer(CDisplaySettingsWaitToKeep::IDC_NO);
  EXPECT_FALSE(keep(15000, 1000));
  const auto dialogs = answerer->Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].dialog.templateId, CDisplaySettingsWaitToKeep::kTemplateId);
}

TEST(ProgramStartup, TheWebViewsNewsReachesTheMainViewsWatch) {
  InstallProgramHooks();
  const WebViewMainViewHooks hooks = GetWebViewMainViewHooks();
  ASSERT_TRUE(hooks.openFailed && hooks.hideMainWindow && hooks.mainWindowShownAgain && hooks.returnedFrom);
  // A played-back demo's return leaves the web view through the same watch.
  EXPECT_EQ(GetDemoViewHooks().resetWebViewState, &ResetWebViewStateForDemo);
  EXPECT_NE(GetDemoViewHooks().tooltipWindow, nullptr);
  hooks.openFailed(true);
  EXPECT_TRUE(WebViewOpenFailed);
  hooks.openFailed(false);
  EXPECT_FALSE(WebViewOpenFailed);
  WebViewHideRequested = MainWindowShownAgain = false;
  hooks.hideMainWindow();
  hooks.mainWindowShownAgain();
  EXPECT_TRUE(WebViewHideRequested.exchange(false));
  EXPECT_TRUE(MainWindowShownAgain.exchange(false));
  // A place far off every screen is brought back to the edge, as the controller's own return does.
  int x = 0, y = 0;
  for (const auto& [rect, wantX, wantY] : {std::tuple{RECT{100, 50, 900, 650}, 100, 50},
                                           std::tuple{RECT{5000, -900, 5800, 0}, 0, 0}}) {
    hooks.returnedFrom(rect);
    ASSERT_TRUE(WebViewLastPosition(x, y));
    EXPECT_EQ(x, wantX);
    EXPECT_EQ(y, wantY);
  }
}

TEST(ProgramStartup, TheUniversesAvatarEmoteSetFillsTheEmoteTable) {
  InstallProgramHooks();
  // What the universe document reader hands over for an "AvatarEmotes" parameter set.
  CUniverse universe;
  universe.BeginUniverseParams(L"AvatarEmotes");
  universe.AddUniverseParam(L"wave", L"waves hello");
  universe.AddUniverseParam(L"bow", L"bows");
  universe.EndUniverseParams();
  auto* emotes = dynamic_cast<Vekra::CAvatarEmotesMgr*>(universe.GetAvatarEmotesMgr());
  ASSERT_NE(emotes, nullptr);
  ASSERT_EQ(emotes->GetParams().size(), 2u);
  EXPECT_EQ(emotes->GetParams().at(L"wave"), L"waves hello");
  EXPECT_EQ(emotes->GetParams().at(L"bow"), L"bows");
}

TEST(ProgramStartup, TheDialogsReachTheControllersValuesThroughWhatTheProgramInstalls) {
  InstallProgramHooks();
  // The menu commands come from the controller's id pool.
  const auto savedPool = ControllerIdPool;
  ControllerIdPool = boost::shared_ptr<CReuseIDManager>(new CReuseIDManager(54020, 10980));
  const boost::shared_ptr<CReuseID> id = AcquireMenuCommand();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->GetID(), 54020u);
  ControllerIdPool = savedPool;
  EXPECT_FALSE(GetBookmarkServices().isLoadPending());
  EXPECT_EQ(GetBookmarkServices().loadingTargetCityId(), 0);

  // The place name is the loaded village's.
  CVillage::GetInstance()->m_displayName = L"Harbour & Sons";
  EXPECT_EQ(CurrentVillageName(), CString(L"Harbour & Sons"));
  CString name;
  EXPECT_TRUE(GetCurrentPlaceName(name, 9, true, L"City", L"Room"));
  EXPECT_EQ(name, CString(L"Harbour & Sons"));
  CVillage::GetInstance()->Clear();
}

// The place the history records carries the universe's adult mark of the city the user is in.
TEST(ProgramStartup, TheCurrentCityIsAdultWhereTheUniverseMarksIt) {
  InstallProgramHooks();
  ResetShellState();
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float savedLanguage = settings.GetValue(VS_LanguageLCID);
  settings.SetValue(VS_LanguageLCID, 1033);
  for (const bool adult : {false, true}) {
    CUniverseCity universeCity;
    universeCity.CityId = adult ? 46 : 45;
    universeCity.GatedType = adult ? 1 : 0;
    CCityLanguageData language;
    language.Language = 1033;
    language.IsValid = true;
    language.DisplayName = adult ? L"Night Market" : L"Harbour";
    universeCity.AddLanguageData(language);
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(universeCity));
    C3DCity city{1, [](CSkinInfo&, int, int, BYTE) { return false; }};
    city.SetCityId(universeCity.CityId);
    InCity = true;
    const BookmarkLocation location = GetBookmarkServices().currentLocation();
    InCity = false;
    EXPECT_FALSE(location.inRoom);
    EXPECT_EQ(location.cityId, universeCity.CityId) << "the city's name was not found";
    EXPECT_EQ(location.adult, adult) << universeCity.CityId;
  }
  settings.SetValue(VS_LanguageLCID, savedLanguage);
}

// The My Places and history files are read by the city document reader; what it reads lands in
// the dialogs' lists.
TEST(ProgramStartup, MyPlacesAndHistoryElementsReachTheDialogsLists) {
  InstallProgramHooks();
  MyPlacesList& places = *MyPlacesList::GetInstance();
  const std::size_t placesBefore = places.places.size();
  ASSERT_TRUE(CVekXMLParser::GetInstance()->ParseBuffer(R"(<?xml version="1.0"?><MyPlace Version="1"><MyPlaceLabelList>
    <MyPlaceLabel SortOrder="3" CityId="7" DisplayName="Harbour" Flags="0" Popularity="5" URL="http://h.test/"/>
    </MyPlaceLabelList></MyPlace>)"));
  ASSERT_EQ(places.places.size(), placesBefore + 1);
  EXPECT_EQ(places.places.back().displayName, CString(L"Harbour"));
  EXPECT_EQ(places.places.back().address, CString(L"http://h.test/"));
  EXPECT_EQ(places.places.back().cityId, 7);

  CHistoryManager& history = *CHistoryManager::GetInstance();
  history.Clear();
  ASSERT_TRUE(CVekXMLParser::GetInstance()->ParseBuffer(R"(<?xml version="1.0"?><History>
    <HistoryItem SortOrder="1" Type="1" CityId="7" DisplayName="Harbour"/>
    <HistoryQuad SortOrder="2" QuadId="101" DisplayName="Hall" Tooltip="tip"/></History>)"));
  EXPECT_EQ(history.GetCityCount(), 1u);
  history.Clear();
}

// The cache folder is made the user's alone, or made so when it exists.
// A wall of the history in a city other than the current one is ridden to once that city is
// entered: the document's taxi request becomes the controller's pending taxi path. The city's own
// entry asks for no ride.
TEST(ProgramStartup, AHistoryWallInAnotherCityIsTheTaxiPathOfItsEntry) {
  ResetCommLayerProcessState();
  InstallProgramHooks();
  ShoppingMode = 0;
  InCity = false;
  const auto savedPool = ControllerIdPool;
  ControllerIdPool = boost::shared_ptr<CReuseIDManager>(new CReuseIDManager(54020, 10980));
  CHistoryManager& history = *CHistoryManager::GetInstance();
  history.Clear();
  ASSERT_TRUE(CVekXMLParser::GetInstance()->ParseBuffer(R"(<?xml version="1.0"?><History>
    <HistoryItem SortOrder="1" Type="1" CityId="7" DisplayName="Harbour"/>
    <HistoryQuad SortOrder="2" QuadId="101" DisplayName="Hall" Tooltip="tip"/></History>)"));
  const CHistoryCity* city = history.GetCity(0);
  ASSERT_NE(city, nullptr);
  ASSERT_EQ(city->GetPlaces().size(), 1u);

  struct Case {
    UINT command;
    bool ride;
    int quad;
  };
  const Case cases[] = {{city->GetPlaces()[0].GetMenuCommandId(), true, 101}, {city->GetMenuCommandId(), false, 0}};
  for (const Case& c : cases) {
    PendingTaxiPath = false;
    PendingTaxiPathQuadId = 0;
    CAppDoc doc;
    EXPECT_TRUE(doc.OnCmdMsg(c.command, static_cast<int>(CN_COMMAND), nullptr, nullptr)) << c.command;
    EXPECT_EQ(PendingTaxiPath, c.ride) << c.command;
    EXPECT_EQ(PendingTaxiPathQuadId, c.quad) << c.command;
  }
  PendingTaxiPath = false;
  PendingTaxiPathQuadId = 0;
  history.Clear();
  ControllerIdPool = savedPool;
  Vekra::CHLEventsMgr::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
}

TEST(ProgramStartup, TheCacheFolderIsTheUsersAlone) {
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser |
                                    CVekSettings::kLocalMachine);
  const std::filesystem::path cache = plat::NativePath(settings->GetText(VS_CacheFolder).str());
  ASSERT_FALSE(cache.empty());
  std::filesystem::remove_all(cache);
  const auto mode = [&] {
    struct stat st {};
    return ::stat(cache.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  PrepareStartupFolders();
  EXPECT_EQ(mode(), 0700);
  std::filesystem::permissions(cache, std::filesystem::perms::owner_all | std::filesystem::perms::group_all |
                                          std::filesystem::perms::others_read);
  PrepareStartupFolders();
  EXPECT_EQ(mode(), 0700);
}

bool QueuedProcessEvent(std::int32_t code) {
  return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
}

// The communication layer answers the shell's process events and its quit; the services the main
// view calls reach the layer and the controller.
TEST(ProgramStartup, TheCommunicationLayerTakesTheShellsOperations) {
  ResetCommLayerProcessState();
  InstallProgramHooks();
  ASSERT_NE(g_interfaceCommunicationLayer, nullptr);
  const std::int32_t slide = InstallerSlideCounter;
  EXPECT_TRUE(app::CL(CLOp::DoChangeInstallerSlide));
  EXPECT_EQ(InstallerSlideCounter, slide + 1);

  // The layer's quit empties the process-event queue (the shell's stand-in only closed the window).
  Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::CityRestart, false, 10.0f, 0.0f, Vekra::VEK_LIST_BOTH);
  ASSERT_TRUE(QueuedProcessEvent(Vekra::CityRestart));
  app::DoQuitApplication();
  EXPECT_FALSE(QueuedProcessEvent(Vekra::CityRestart));

  const AppCommunicationServices& communication = CommunicationServices();
  EXPECT_TRUE(communication.doHLGotoCity && communication.doHLGotoVillage && communication.showErrorBox &&
              communication.checkCacheSpace);
  // Not in shopping mode, the controller lets the user go; without a city there is no position.
  ShoppingMode = 0;
  EXPECT_TRUE(app::ConfirmExitShoppingMode());
  InCity = false;
  CVector3 position, lookAt;
  EXPECT_FALSE(app::UserPositionAndLookAt(position, lookAt));
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float renderers = settings.GetValue(VS_Xs);
  settings.SetValue(VS_Xs, 0);
  EXPECT_EQ(controller::TheProgramCommLayerHost().PageRendererCount(), 1);
  settings.SetValue(VS_Xs, 3);
  EXPECT_EQ(controller::TheProgramCommLayerHost().PageRendererCount(), 3);
  settings.SetValue(VS_Xs, renderers);
  Vekra::CVekEventMgr::DestroyInstance();
}

// The main view's party and loading-page questions reach the party manager and the 3D interface
// manager: outside a party every party question says no, the loading page is marked and its
// progress bar takes its value, an unknown interface slot does not open, and a loading page whose
// file is missing opens its slot empty, which shows no page (the view then draws its own picture).
TEST(ProgramStartup, ThePartyAndLoadingPageQuestionsReachTheirManagers) {
  ResetCommLayerProcessState();
  InstallProgramHooks();
  (void)Vekra::CGroups::GetInstance();
  (void)C3DInterfaceManager::GetInstance();
  for (const CLOp op : {CLOp::InParty, CLOp::PartyOnline, CLOp::PartyJoining, CLOp::AvatarSelectWindowOpen})
    EXPECT_FALSE(app::CL(op)) << CLOpName(op);
  EXPECT_TRUE(app::CL(CLOp::MarkLoadingPage));
  EXPECT_TRUE(app::CL(CLOp::ShowLoadingProgress, 500));
  EXPECT_FALSE(app::CL(CLOp::OpenInterfaceSlot, 99));
  // The loading page asks for the shopping splash first while the controller is shopping.
  ShoppingMode = 1;
  EXPECT_TRUE(app::CL(CLOp::ShoppingMode));
  ShoppingMode = 0;
  EXPECT_FALSE(app::CL(CLOp::ShoppingMode));
  {
    vektest::TempDir program;
    CVekSettings& settings = *CVekSettings::GetInstance();
    const CString folder = settings.GetText(VS_ProgramFolder);
    settings.SetText(VS_ProgramFolder, CString(program.path().wstring().c_str()) + L"/");
    EXPECT_FALSE(app::CL(CLOp::OpenInterfaceSlot, 5));
    EXPECT_TRUE(C3DInterfaceManager::GetInstance()->IsInterfaceSlotOpen(5));
    EXPECT_FALSE(app::CL(CLOp::OpenInterfaceSlot, 5)) << "nor once it is open";
    settings.SetText(VS_ProgramFolder, folder);
  }
  EXPECT_FALSE(AnswerPartyOrLoadingPageOp(CLOp::FocusQuadId, 0).has_value());
  // A modal in-scene window of either kind holds the menu options and the wheel back.
  EXPECT_FALSE(app::CL(CLOp::InterfaceModalOpen));
  C3DInterfaceManager::GetInstance()->SetModalWindowOpen(1, true);
  EXPECT_TRUE(app::CL(CLOp::InterfaceModalOpen));
  C3DInterfaceManager::GetInstance()->SetModalWindowOpen(1, false);
  EXPECT_TRUE(app::CL(CLOp::DestroySplashInterface));
  EXPECT_TRUE(app::CL(CLOp::HidePath));
  CMainController::DestroyInstance();
  C3DInterfaceManager::DestroyInstance();
  EXPECT_FALSE(app::CL(CLOp::MarkLoadingPage));
  EXPECT_FALSE(app::CL(CLOp::ShowLoadingProgress, 500));
  EXPECT_FALSE(app::CL(CLOp::DestroySplashInterface));
  EXPECT_FALSE(app::CL(CLOp::ShowCityInterface));
  EXPECT_FALSE(app::CL(CLOp::InterfaceModalOpen));
  Vekra::CGroups::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
}

// The questions the dialogs and the communication layer leave to the main view reach its boxes:
// the adult password (the current one first when one is stored), the party's room choice worded
// by its text index, and the new-version notice.
TEST(ProgramStartup, ThePasswordPartyAndUpgradeQuestionsShowTheirDialogs) {
  InstallProgramHooks();
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scope(answerer);
  CVekSettings& settings = *CVekSettings::GetInstance();
  const CString savedPassword = settings.GetText(VS_Password);
  // The General page's "Set password" button.
  struct GeneralPage : CPreferencesTabGeneral {
    using CPreferencesTabGeneral::CPreferencesTabGeneral;
    using CPreferencesTabGeneral::OnSetPassword;
  };
  PreferencesValues values;
  GeneralPage general(values);
  settings.SetText(VS_Password, L"");
  answerer->QueueDialogAnswer(IDCANCEL);
  general.OnSetPassword();
  settings.SetText(VS_Password, MakePasswordDigest(L"secret"));
  answerer->QueueDialogAnswer(IDCANCEL);
  general.OnSetPassword();
  settings.SetText(VS_Password, savedPassword);
  auto dialogs = answerer->Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].dialog.templateId, 231u) << "no password yet: a new one";
  EXPECT_EQ(dialogs[1].dialog.templateId, 230u) << "a stored password is asked for first";

  Vekra::CGroups::GetInstance()->SetUserId(5);
  const struct {
    int textIndex;
    INT_PTR button;
    bool open;
    const wchar_t* start;
  } rows[] = {{259, 1298, true, L"You are trying to load a room being in a party."},
              {199, IDCANCEL, false, L"If you open a room you will leave the party."}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.textIndex);
    answerer->QueueDialogAnswer(row.button);
    EXPECT_EQ(controller::TheProgramCommLayerHost().RunPartyRoomChoice(row.textIndex), row.open);
    EXPECT_EQ(answerer->Dialogs().back().dialog.shown.texts.at(L"1305").Find(row.start), 0);
  }
  PartyChoiceTargetIsRoom = false;

  // This client's version outside the universe's upgrade range: no notice, no upgrade.
  CUniverse::GetInstance()->GetHeader().MinVersion = 0;
  CUniverse::GetInstance()->GetHeader().MaxVersion = 0;
  const std::size_t shown = answerer->Dialogs().size();
  bool mandated = true;
  EXPECT_FALSE(controller::TheProgramCommLayerHost().AskNewVersion(1, &mandated));
  EXPECT_FALSE(mandated);
  EXPECT_EQ(answerer->Dialogs().size(), shown);
  // Inside a required upgrade's range: the notice, and the user's choice.
  CUniverseHeader& header = CUniverse::GetInstance()->GetHeader();
  header.MinVersion = header.MaxVersion = CUniverse::kClientVersion;
  header.IsMandated = 1;
  answerer->QueueDialogAnswer(1220);
  EXPECT_TRUE(controller::TheProgramCommLayerHost().AskNewVersion(1, &mandated));
  EXPECT_TRUE(mandated);
  EXPECT_EQ(answerer->Dialogs().size(), shown + 1);
  Vekra::CGroups::DestroyInstance();
  CUniverse::DestroyInstance();
}

// The Preferences pages reach the program: "Use default" takes the city of the user's language,
// adult content switched off clears the party's adult flag, and "Exit" in "Clear cache" ends the
// program through its main loop.
TEST(ProgramStartup, ThePreferencesPagesReachTheDefaultCityThePartyAndTheQuit) {
  InstallProgramHooks();
  ResetShellState();
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scope(answerer);
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float savedLanguage = settings.GetValue(VS_LanguageLCID);
  const bool savedAdult = settings.IsAdult();
  CUniverseCity city;
  city.CityId = 44;
  city.URL = L"http://cities/harbour.vkc";
  city.ShortName = L"Harbour";
  ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
  CUniverseLanguageData language;
  language.Language = 1033;
  language.DefaultCityId = 44;
  CUniverse::GetInstance()->AddLanguageData(language);
  settings.SetValue(VS_LanguageLCID, 1033);

  struct GeneralPage : CPreferencesTabGeneral {
    using CPreferencesTabGeneral::CPreferencesTabGeneral;
    using CPreferencesTabGeneral::OnUseDefault;
  };
  struct AdvancedPage : CPreferencesTabAdvanced {
    using CPreferencesTabAdvanced::CPreferencesTabAdvanced;
    using CPreferencesTabAdvanced::OnClearCache;
  };
  PreferencesValues values;
  GeneralPage general(values);
  general.OnUseDefault();
  EXPECT_EQ(settings.GetValue(VS_DefaultCityID), 44.0f);
  EXPECT_EQ(settings.GetText(VS_DefaultCityURLPath), CString(L"http://cities/harbour.vkc"));

  settings.SetAdult(true);
  Vekra::CGroups::GetInstance()->SetAdultContentAllowed(true);
  general.OnBnClickedCheckAdult();
  EXPECT_FALSE(settings.IsAdult());
  EXPECT_FALSE(Vekra::CGroups::GetInstance()->IsAdultContentAllowed());
  settings.SetText(VS_Password, L"");
  general.OnBnClickedCheckAdult();
  EXPECT_TRUE(Vekra::CGroups::GetInstance()->IsAdultContentAllowed());

  CPreferences preferences(values);  // the dialogs' templates
  AdvancedPage advanced(values);
  answerer->QueueDialogAnswer(1161);  // "&Exit"
  advanced.OnClearCache();
  EXPECT_TRUE(values.clearCacheExit);
  EXPECT_TRUE(g_quitFlag.load()) << "the main loop closes the program";

  settings.SetValue(VS_LanguageLCID, savedLanguage);
  settings.SetAdult(savedAdult);
  ResetShellState();
  Vekra::CGroups::DestroyInstance();
  CUniverse::DestroyInstance();
}

// After start-up the next frame asks for the universe, once; changed Preferences levels bring one
// notice that they take effect at the next start.
TEST(ProgramStartup, TheStartAsksForTheUniverseAndTheFrameShowsTheRestartNotice) {
  ResetCommLayerProcessState();
  InstallProgramHooks();
  Vekra::CVekEventMgr::DestroyInstance();
  app::AfterStartUp();
  EXPECT_FALSE(QueuedProcessEvent(Vekra::RequestUniverse));
  DoCommLayerFrameStep();
  EXPECT_TRUE(QueuedProcessEvent(Vekra::RequestUniverse));
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::RequestUniverse);
  DoCommLayerFrameStep();
  EXPECT_FALSE(QueuedProcessEvent(Vekra::RequestUniverse));

  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scope(answerer);
  PreferencesRestartNeeded = true;
  DoCommLayerFrameStep();
  DoCommLayerFrameStep();
  const auto boxes = answerer->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].box.caption, CString(L"Vek Message"));
  EXPECT_EQ(boxes[0].box.text, CString(L"The changes made to 'Display wall resolution' and 'Display wall downloading' "
                                       L"will only take effect next time you run Vek"));
  Vekra::CVekEventMgr::DestroyInstance();
}

// The city's build steps and frame reach the scene city the loader fills; without a city they
// change nothing and succeed.
TEST(ProgramStartup, TheCityBuildAndFrameReachTheSceneCity) {
  ResetCityEntryState();
  InstallProgramHooks();
  EXPECT_TRUE(CityBuildLinks.cityStep && CityBuildLinks.computeBoundingBox && CityBuildLinks.stepGraphics &&
              CityBuildLinks.enterCityView && CityBuildLinks.finishPlaceLoad);
  controller::Host& links = controller::TheHost();
  EXPECT_NE(dynamic_cast<controller::ProgramHost*>(&links), nullptr);
  ASSERT_EQ(C3DCity::Current(), nullptr);
  EXPECT_TRUE(CityBuildLinks.computeBoundingBox());
  EXPECT_TRUE(CityBuildLinks.cityStep(1, nullptr));
  EXPECT_EQ(links.CurrentCityId(), 0);
  EXPECT_EQ(links.FindQuad(5), nullptr);
  CVector3 low, high;
  EXPECT_FALSE(links.CityBounds(low, high));
  ResetCityEntryState();
}

// Every event the main view routes to a handler finds one once the program has installed its
// services and the shell its own at start-up. The avatar creation (35) and the party questions
// (51, 91, 93, 98) have listeners of their own; 161 waits for its request-progress step.
TEST(ProgramStartup, EveryRoutedMainViewEventHasItsHandler) {
  InstallProgramHooks();
  InstallMainViewHandlers();
  for (int id = 0; id < 180; ++id) {
    if (id == 35 || id == 51 || id == 91 || id == 93 || id == 98 || id == 161) continue;
    if (!IsMainViewHLEventHandled(id) || IsMainViewHLEventHandledInline(id)) continue;
    EXPECT_NE(FindMainViewHLHandler(id), nullptr) << id;
  }
  EXPECT_NE(GetInterfaceManagerHooks().hasCurrentQuad, nullptr);
  EXPECT_NE(GetInterfaceManagerHooks().currentQuadId, nullptr);
  // No city loaded: no start quad to report.
  EXPECT_FALSE(GetInterfaceManagerHooks().hasCurrentQuad());
  EXPECT_EQ(GetInterfaceManagerHooks().currentQuadId(), 0);
}

// The view's focus and avatar operations reach the city, the controller and the interface
// manager; without a city or an interface manager they fail rather than pretend.
TEST(ProgramStartup, TheFocusAndAvatarOperationsReachTheirOwners) {
  InstallProgramHooks();
  CMainController::DestroyInstance();
  C3DInterfaceManager::DestroyInstance();
  EXPECT_FALSE(app::CL(CLOp::SetFocusQuad, 7));
  EXPECT_FALSE(app::CL(CLOp::SetAvatarVisibility, 65));
  int opacity = -1;
  EXPECT_FALSE(CommunicationServices().handle(CLOp::AvatarOpacity, 0, &opacity));
  (void)C3DInterfaceManager::GetInstance();
  EXPECT_TRUE(CommunicationServices().handle(CLOp::AvatarOpacity, 0, &opacity));
  EXPECT_EQ(opacity, C3DInterfaceManager::GetInstance()->GetOwnAvatarAlpha());
  (void)CMainController::GetInstance();
  EXPECT_TRUE(app::CL(CLOp::DoActionOnActionKey));
  EXPECT_FALSE(AnswerFocusOrAvatarOp(CLOp::FocusQuadId, 0, nullptr).has_value());
  CMainController::DestroyInstance();
  C3DInterfaceManager::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
}

// The party hears the room being entered by the village's own address and name, ahead of the
// loading record's address.
TEST(ProgramStartup, ThePartyIsToldTheLoadedVillagesAddressAndName) {
  InstallProgramHooks();
  CVillage& village = CurrentVillage();
  village.m_refreshUrl = L"https://rooms.example/lobby.xml";
  village.m_displayName = L"Lobby";
  GetLoadingState().SetType2RoomId(12);
  PartyLocation room = CurrentPartyLocation();
  EXPECT_TRUE(room.room);
  EXPECT_EQ(room.url, CString(L"https://rooms.example/lobby.xml"));
  EXPECT_EQ(room.roomName, CString(L"Lobby"));
  village.Clear();
  GetLoadingState().EndLoad();
  GetLoadingState().Clear();
  Vekra::CVekEventMgr::DestroyInstance();
}

// The room shown now is the kept village's address, and only while a place is shown.
TEST(ProgramStartup, TheCurrentRoomIsTheKeptVillagesAddressWhileAPlaceIsShown) {
  InstallProgramHooks();
  CVillage& village = CurrentVillage();
  CString url;
  InCity = true;
  EXPECT_FALSE(app::CurrentRoomUrl(url));
  EXPECT_TRUE(url.IsEmpty());
  ASSERT_TRUE(MenuServices().inRoom);
  EXPECT_FALSE(MenuServices().inRoom());
  village.m_refreshUrl = L"https://rooms.example/lobby.xml";
  EXPECT_TRUE(app::CurrentRoomUrl(url));
  EXPECT_EQ(std::wstring(url.GetString()), L"https://rooms.example/lobby.xml");
  EXPECT_TRUE(MenuServices().inRoom()) << "Bookmark this room is offered";
  InCity = false;
  EXPECT_FALSE(app::CurrentRoomUrl(url));
  village.Clear();
}

// What the view, its menus, its overlay and its window focus ask of the controller reaches the
// controller's own answers; none of them makes a controller that is not there.
TEST(ProgramStartup, TheViewsQuestionsAreTheControllers) {
  InstallProgramHooks();
  InstallMainViewHandlers();
  CMainController::DestroyInstance();
  using Linkable = bool (*)();
  using OpenAddress = int (*)(int, const CString&, bool, CString&);
  ASSERT_TRUE(MenuServices().focusQuadLinkable && OverlayServices().focusQuadLinkable);
  EXPECT_EQ(*MenuServices().focusQuadLinkable.target<Linkable>(), &FocusQuadLinkable);
  EXPECT_EQ(*OverlayServices().focusQuadLinkable.target<Linkable>(), &FocusQuadLinkable);
  ASSERT_TRUE(ViewServices().openAddress);
  EXPECT_EQ(*ViewServices().openAddress.target<OpenAddress>(), &OpenAddressForView);
  EXPECT_EQ(GetInterfaceManagerHooks().clearInputFlag0, &ClearControllerInputFlag0);
  ASSERT_TRUE(ViewServices().hasFocusQuadUrl);
  EXPECT_FALSE(ViewServices().hasFocusQuadUrl());
  EXPECT_FALSE(FocusQuadLinkable());
  const MainViewHLHandler* focusIn = FindMainViewHLHandler(Vekra::HLE_Int_InFocus);
  const MainViewHLHandler* focusOut = FindMainViewHLHandler(Vekra::HLE_Int_OutOfFocus);
  ASSERT_NE(focusIn, nullptr);
  ASSERT_NE(focusOut, nullptr);
  Vekra::CHLEvent in(Vekra::HLE_Int_InFocus);
  Vekra::CHLEvent out(Vekra::HLE_Int_OutOfFocus);
  (*focusIn)(&in);
  (*focusOut)(&out);
  EXPECT_FALSE(CMainController::HasInstance());

  // The window's loss marks the controller inactive; its return starts the keys afresh.
  CMainController* controller = CMainController::GetInstance();
  EXPECT_FALSE(controller->IsInputResetPending());
  EXPECT_FALSE(controller->IsInactive());
  (*focusOut)(&out);
  EXPECT_FALSE(controller->IsInputResetPending());
  EXPECT_TRUE(controller->IsInactive());
  (*focusIn)(&in);
  EXPECT_TRUE(controller->IsInputResetPending());
  EXPECT_FALSE(controller->IsInactive());

  // HLE 161 of the upload's own request, code 4, ends the upload's record.
  vektest::TempDir dir;
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString savedCache = settings->GetText(VS_CachePath);
  settings->SetText(VS_CachePath, CString((dir.path().wstring() + L"/").c_str()));
  EXPECT_EQ(controller->SendScreenshotUpload(L"http://127.0.0.1:1/s", L"png"), -1);
  CRequestRecord* record = FindRequestRecord(controller->UploadHandle());
  ASSERT_NE(record, nullptr);
  record->SetRequestId(5);
  Vekra::CHLEvent progress(Vekra::HLE_Int_SimpleRequestOnProgress);
  progress.AddParamInt(L"RequestID", 5);
  progress.AddParamInt(L"Code", 4);
  const MainViewHLHandler* onProgress = FindMainViewHLHandler(Vekra::HLE_Int_SimpleRequestOnProgress);
  ASSERT_NE(onProgress, nullptr);
  (*onProgress)(&progress);
  EXPECT_TRUE(record->IsDone());
  controller->CloseUploadRequest();
  settings->SetText(VS_CachePath, savedCache);

  // The render step hands the controller the view's frame and device texts.
  auto* view = new CAppForm;
  controller->SetDeviceDescription(L"old", L"old");
  (void)app::ControllerRender(nullptr);
  EXPECT_EQ(controller->GetFrameStatsText(), view->GetFrameStats());
  EXPECT_EQ(controller->GetDeviceDescription(), view->GetDeviceStats());
  delete view;
  CMainController::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
}

// A party join asked for while logged out waits for the login instead of being dropped; the
// view's other requests reach the dialogs manager and the focus quad.
TEST(ProgramStartup, AJoinWhileLoggedOutRunsAfterTheLogin) {
  InstallProgramHooks();
  const bool accepted = UniverseAccepted;
  UniverseAccepted = true;  // start-up complete
  ASSERT_NE(CLoginMgr::GetInstance()->GetLoginState(), LS_LoggedIn);
  ASSERT_FALSE(CLoginMgr::GetInstance()->HasPendingEvent());
  ASSERT_TRUE(ViewServices().loggedIn);
  EXPECT_FALSE(ViewServices().loggedIn());
  Vekra::CHLEvent join(Vekra::HLE_Int_JoinGroupAvailable);
  DoProcessIntHLEvent_JoinGroupAvailable(&join);
  EXPECT_TRUE(CLoginMgr::GetInstance()->HasPendingEvent()) << "kept for after the login";

  CCityQuad quad;
  FocusQuad = &quad;
  ASSERT_TRUE(ViewServices().addFocusQuadFlags);
  ViewServices().addFocusQuadFlags(0x80);
  EXPECT_EQ(quad.flags, 0x80u);
  FocusQuad = nullptr;
  RoomLoadStarted = false;
  ASSERT_TRUE(ViewServices().roomLoadStarted);
  ViewServices().roomLoadStarted();
  EXPECT_TRUE(RoomLoadStarted);
  RoomLoadStarted = false;
  EXPECT_TRUE(ViewServices().hideDialog);
  UniverseAccepted = accepted;
  (void)CLoginMgr::GetInstance()->ExecuteAfterLogin(PendingHLEvent(nullptr, nullptr));  // nothing kept
  Vekra::CHLEventsMgr::DestroyInstance();
}

// What a command URL asked for once the place shows: a named demo starts through its handler's
// event, else a random party is joined; the join is taken, so a restart does not join again.
TEST(ProgramStartup, TheCommandUrlsDemoOrPartyStartsOnceThePlaceShows) {
  InstallProgramHooks();
  auto* view = new CAppForm;
  RecorderMode = 0;
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  PendingJoinRandom = 1;
  PendingAfterEntryAction = true;
  EXPECT_TRUE(view->ProcessEvent(Vekra::EnterCity3DVisible));
  EXPECT_TRUE(events->CancelEvents(Vekra::HLE_Int_JoinRandom));
  EXPECT_EQ(PendingJoinRandom, 0);
  EXPECT_FALSE(PendingAfterEntryAction);
  EXPECT_TRUE(view->ProcessEvent(Vekra::EnterCity3DVisible));
  EXPECT_FALSE(events->CancelEvents(Vekra::HLE_Int_JoinRandom)) << "once";

  PendingRunDemo = true;
  PendingDemoNumber = 3;
  PendingJoinRandom = 1;
  EXPECT_TRUE(view->ProcessEvent(Vekra::EnterCity3DVisible));
  EXPECT_TRUE(events->CancelEvents(Vekra::HLE_Int_StartDemoIfAvailable));
  EXPECT_FALSE(events->CancelEvents(Vekra::HLE_Int_JoinRandom)) << "the demo goes first";
  int demo = 0;
  EXPECT_TRUE(CMainController::TakeNamedDemo(demo));
  EXPECT_EQ(demo, 3) << "left for the demo's handler";
  PendingJoinRandom = 0;
  PendingDemoNumber = 0;
  delete view;
  CMainController::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
  Vekra::CHLEventsMgr::DestroyInstance();
}

// The view's focus-quad status request is the controller's status text; the video graph's
// notices reach the world's player (none playing: nothing happens).
TEST(ProgramStartup, TheFocusQuadStatusAndVideoNoticesReachTheController) {
  InstallProgramHooks();
  ASSERT_TRUE(ViewServices().showFocusQuadStatus && ViewServices().videoGraphEvents);
  EXPECT_FALSE(ViewServices().showFocusQuadStatus()) << "no controller yet";
  (void)CMainController::GetInstance();
  StatusCode = 0;
  EXPECT_TRUE(ViewServices().showFocusQuadStatus());
  EXPECT_EQ(StatusCode, 13);
  ViewServices().videoGraphEvents();
  // A replayed or followed view change moves the user to the position it carries.
  ASSERT_TRUE(ViewServices().moveUserTo);
  ViewServices().moveUserTo(CVector3(3, 1, 4), CVector3(3, 1, 9));
  CVector3 position, lookAt;
  ASSERT_TRUE(CMainController::GetInstance()->GetPendingUserTarget(&position, &lookAt));
  EXPECT_EQ(position.z, 4.0f);
  EXPECT_EQ(lookAt.z, 9.0f);
  CMainController::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
}

// A power suspend reaches the renderer bridge, which holds the network for its users; a bridge
// whose application is not running refuses at once.
TEST(ProgramStartup, PowerNoticesReachTheRendererBridge) {
  InstallProgramHooks();
  ASSERT_TRUE(HookServices().preSuspend && HookServices().endSuspend);
  EXPECT_FALSE(HookServices().preSuspend(0)) << "no renderers: nothing to hold";
  HookServices().endSuspend();
}

// The watch's questions reach the controller: a failed page in a city goes back to its wall
// instead of stopping the load, a return that keeps the place tells the controller, and a return
// that resets the input marks the controller's keys.
TEST(ProgramStartup, TheWebViewWatchsQuestionsReachTheController) {
  ResetShellState();
  InstallProgramHooks();
  CMainController* controller = CMainController::GetInstance();
  auto* view = new CAppForm;
  Vekra::CVekEventMgr::DestroyInstance();  // only what this watch queues
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();

  InCity = true;
  WebViewOpen = true;
  WebViewOpenFailed = true;
  WebViewReturnRequested = false;
  view->DoWebViewWatch();
  EXPECT_TRUE(WebViewReturnRequested.load()) << "the page stays on its wall: back to the 3D view";
  EXPECT_FALSE(events->FindEvent(Vekra::StopLoading, nullptr, nullptr, Vekra::VEK_LIST_BOTH));

  // The return that follows keeps the user's place and starts the keys afresh.
  WebViewReturnKeepsPosition = true;
  WebViewReturnSecondOption = false;
  WebViewInputResetOnReturn = true;
  EXPECT_FALSE(controller->IsInputResetPending());
  view->DoWebViewWatch();
  EXPECT_FALSE(WebViewOpen);
  EXPECT_TRUE(controller->IsInputResetPending());
  EXPECT_TRUE(controller->TakeKeepPosition());

  delete view;
  CMainController::DestroyInstance();
  Vekra::CHLEventsMgr::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
  ResetShellState();
}

}  // namespace
