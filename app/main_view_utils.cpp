/*
 * Gathers small services for the main view: program texts, event shortcuts, settings reads, file
 * and disk queries, a step timer and the cache window. A text index goes through one map to a
 * string id and through a second map to the text, and a miss in either gives an empty string. Free
 * disk space is asked of a replaceable reader, kept under a mutex, before the real disk is read.
 * The cache window is tracked by one atomic handle, which showing sets, closing clears and a
 * second show checks.
 */
#include "app/main_view_utils.h"

#include <sys/vfs.h>

#include <atomic>
#include <map>
#include <mutex>

#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "platform/fs/fs.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "platform/input/input.h"
#include "platform/ui/answerer.h"
#include "platform/ui/dialog.h"

namespace {

// The string table of the program's module.
const std::map<UINT, const wchar_t*>& StringTable() {
  // Built on the first call and kept for the life of the program. The texts are stored raw, so a
  // caller has to fill in placeholders such as %s itself. The order of the entries has no effect,
  // but if an id were listed twice the first entry would win without a warning.
  static const std::map<UINT, const wchar_t*> table = {
      {61016, L"Loading"},
      {61018, L"No city"},
      {61019, L"loaded"},
      {61048, L"Error With City or Room Data, please exit and retry to connect to city."},
      {61050, L"Error Missing File, suggest re-install to repair the application."},
      {61051,
       L"Error unexpected behavior, application is no longer running optimally, suggest restart and if errors "
       L"persists re-install."},
      {61052, L"Error cache version incompatibility."},
      {61053, L"Error receiving City or Room data."},
      {61056, L"Error City or Room data invalid."},
      {61061, L"Error room cannot be found, please try the File > Open."},
      {61062, L"Error room failed to load."},
      {61074, L"Error, unable to open room file."},
      {61298, L"Your computer was too busy to start Vek properly.\r\nVek will exit. Please try starting Vek again."},
      {61281, L"You are not registered/logged in so %s will exit now."},
      {61283, L"There was an error connecting %s registration server"},
      {61285, L"To register for %s please run Windows Update first. %s will exit"},
      {61286, L"Please wait for the server to register your details..."},
      {61287, L"Please wait for login confirmation..."},
      {61288, L"Please wait, server is sending you an email containing your password..."},
      {61033, L"The display settings have changed. %s will adjust its display to them."},
      {61060, L"There is insufficient free disk space for %s.\r\nPlease free up at least 500MB of space."},
      {61064, L"Internet connection to server failed. Using existing data.\r\nClick OK to continue."},
      {61098, L"The computer has resumed from a suspended state. If %s does not respond, please restart it."},
      {61099, L"Suspend warning"},
      {61125, L"%s Message"},
      {61276, L"Close %s"},
      {61277, L"%s does not support the changed display settings.\r\nClose %s and start %s again to adjust them."},
      {61026, L"Invalid password."},
      {61027, L"Password not correct. Please re-enter password."},
      {61028, L"Passwords do not match. Please re-enter password twice."},
      {61029, L"Password minimum eight characters. Please re-enter password."},
      {61030, L"Do not use password as hint. Please re-enter hint as a reminder only."},
      {61031, L"Forgot your password? A hint will remind you. Please enter hint."},
      {61081, L"UnknownError"},
      {61084, L"GenericReceivedDataError"},
      {61088, L"NoRouteToServer"},
      {61093, L"DataInadequateSecurity"},
      {61258, L"Some of your followers will be disconnected from party if you switch to a room.\nDo you want to continue?"},
      {61259, L"You are trying to load a room being in a party.\nDo you want to stop follow and open a room?"},
      {61199,
       L"If you open a room you will leave the party.\r\nSo you have a choice of either opening a room or continuing "
       L"in the party"},
      {61126, L"Room %s files (*%s)|*%s||"},
      {61111, L"A new version of %s is avaliable"},
      {61112, L"Later"},
      {61113, L"Exit %s"},
      {61296, L"Refresh room"},
      {61297, L"Refresh store/city"},
      {61118, L"in Room"},
      {61119, L"in"},
      {61302, L"Destination:"},
      {61303, L"Taxi to:"},
      {61304, L"Route shown to:"},
      {61306, L"Searching..."},
      {61307, L"Locations shown:"},
      {61308, L"No locations found:"},
      {61309, L"Landmark in "},
      {61310, L"Category locations in "},
      {61311, L"|"},
      {61312, L"Choose a destination on the map in order to start a taxi journey."},
      {61313, L" "},
      {61314, L"Opening application"},
      {61315, L"Select a city or room in Cities menu"},
      {61316, L"Loading"},
      {61317, L"Loading"},
      {61318, L"Loading"},
      {61319, L"Loading"},
      {61320, L"Loading"},
      {61321, L"Loaded"},
      {61322, L"Initializing City... "},
      {61323, L"Initializing City... "},
      {61324, L"Internet connection is slow"},
      {61325, L"Installation completing ..."},
      {61326, L"web page loading..."},
      {61327, L"This display wall is not clickable"},
      {61008, L"Search this city:"},
      {61009, L"Search this room:"},
      {61177, L"Party"},
      {61247, L"Do you really want to leave the party?"},
      {61289, L"This will clear your %s login setting on this machine, are you sure?"},
      {61294, L"to{%s} %s"},
      {61295, L"{%s} %s"},
      {61197, L"Opening a room file will remove some of your followers from party"},
      {61198, L"After opening a room file you will stop follow your leader"},
      {61202, L"Not all followers have access to adult content so they will leave the party.\nDo you want to continue?"},
      {61178, L"Party error"},
      {61180, L"You were disconnected from party:"},
      {61181, L"You were disconnected from party"},
      {61184, L"a party"},
      {61203, L"Hang out"},
      {61208, L"You didn't join the party because of a connection failure"},
      {61209, L"Please wait:\\njoining chat in progress"},
      {61210, L"Please wait, rejoining chat in progress"},
      {61211, L"Party you wanted to join doesn't exist"},
      {61212, L"This room is incompatible with parties"},
      {61213, L"You're about to join \"%s\" party, so you will leave \"%s\" party."},
      {61226, L"You're the new leader"},
      {61227, L"The former leader has agreed to you becoming the new leader"},
      {61228, L"You've been chosen for new leader"},
      {61236, L"Show &chat"},
      {61237, L"Hide &chat"},
      {61238, L"Stop following"},
      {61239, L"Start following"},
      {61240, L" Stop leading"},
      {61241, L"Create party"},
      {61242, L"Send invite"},
      {61257, L"The former leader has agreed to you becoming the new leader. They said:"},
      {61270, L"Become leader"},
      {62615, L"INITIALIZING..."},
      {62645, L"You can only upload your avatar image while in the avatar create screen."},
      {62616, L"CONNECTING..."},
      {62617, L"CONNECTED"},
      {62618, L"DOWNLOADING..."},
      {62619, L"DOWNLOAD COMPLETED"},
      {61001, L"Room"},
      {61121, L"City"},
      {61067, L"Room not found. Check Internet connection or \r\nselect a different city or room in Cities menu.\r\n"},
      {61072, L"City not refreshed. Viewing city offline.\r\n"},
      {61077, L"Your graphics card is not supported. %s will exit.\r\nFor assistance visit %s"},
      {61096, L"This room didn't load because adult content is disabled.\r\nThis setting can be found in the "
              L"Options|Preferences menu."},
      {61097, L"Cannot find City or Room to load."},
      {61102, L"Your computer  has insufficient memory to run %s properly\r\nPress OK to continue loading or Cancel "
              L"to exit (recommended)."},
      {61134, L"%s Cannot run since you do not have the needed language installed."},
      {61231, L"%s has greater graphics requirements than this machine's.\r\nSo %s will not run.\r\n\r\nTo find out "
              L"how to fix this:\r\n%s"},
      {61232, L"Your city connection failed.\r\nIf you press cancel you will stop following the party.\r\n"},
      {61233, L"Your city connection failed.\r\nIf you press cancel you will stop following the party\r\nand return "
              L"to the Airport\r\n"},
      {61234, L"Your city connection failed.\r\n"},
      {61235, L"Your city connection failed.\r\nIf you press cancel you will return to the Airport\r\n"},
      {61279, L"The proxy configuration has been changed.\nPlease restart %s"},
      {62639, L"Failed to send data please check internet connection and try again."},
  };
  return table;
}

// The first bank of the text index: text index -> string id.
const std::map<int, UINT>& TextIndex() {
  // Each pair adds 61000 to the index, so 16 leads to 61016. The map still decides which indexes
  // exist: 17 is not listed and counts as a miss. A new text that is to be found by index needs an
  // entry here as well as in StringTable.
  static const std::map<int, UINT> index = {
      {258, 61258}, {259, 61259}, {199, 61199}, {126, 61126}, {111, 61111}, {112, 61112}, {113, 61113},
      {81, 61081},  {84, 61084},  {88, 61088},  {93, 61093},
      {26, 61026},  {27, 61027},  {28, 61028},  {29, 61029},  {30, 61030},  {31, 61031},
      {16, 61016},  {18, 61018},  {19, 61019},  {33, 61033},  {60, 61060},  {64, 61064},  {98, 61098},
      {99, 61099},  {125, 61125}, {276, 61276}, {277, 61277}, {296, 61296}, {297, 61297},
      {48, 61048},  {50, 61050},  {51, 61051},  {52, 61052},  {53, 61053},  {56, 61056},
      {61, 61061},  {62, 61062},  {74, 61074},  {298, 61298}, {281, 61281}, {283, 61283}, {285, 61285}, {286, 61286}, {287, 61287}, {288, 61288},
      {8, 61008}, {9, 61009}, {177, 61177}, {202, 61202}, {197, 61197}, {198, 61198}, {294, 61294}, {295, 61295}, {247, 61247}, {289, 61289},
      {178, 61178}, {180, 61180}, {181, 61181}, {184, 61184}, {203, 61203}, {208, 61208}, {209, 61209}, {210, 61210}, {211, 61211}, {212, 61212}, {213, 61213}, {226, 61226}, {227, 61227}, {228, 61228}, {236, 61236}, {237, 61237}, {238, 61238}, {239, 61239}, {240, 61240}, {241, 61241}, {242, 61242}, {257, 61257}, {270, 61270},
      {118, 61118}, {119, 61119}, {302, 61302}, {303, 61303}, {304, 61304}, {306, 61306}, {307, 61307}, {308, 61308}, {309, 61309}, {310, 61310}, {311, 61311}, {312, 61312}, {313, 61313}, {314, 61314}, {315, 61315}, {316, 61316}, {317, 61317}, {318, 61318}, {319, 61319}, {320, 61320}, {321, 61321}, {322, 61322}, {323, 61323}, {324, 61324}, {325, 61325}, {326, 61326}, {327, 61327},
      {1, 61001}, {121, 61121}, {67, 61067}, {72, 61072}, {77, 61077}, {96, 61096}, {97, 61097}, {102, 61102},
      {134, 61134}, {231, 61231}, {232, 61232}, {233, 61233}, {234, 61234}, {235, 61235}, {279, 61279},
  };
  return index;
}

}  // namespace

bool LoadStringById(UINT id, CString& text) {
  const auto it = StringTable().find(id);
  if (it == StringTable().end()) {
    // Cleared on a miss so that a caller reusing its string does not go on showing the previous
    // text.
    text.Empty();
    return false;
  }
  text = it->second;
  return true;
}

// Two lookups in a row: index 16 gives id 61016, which gives "Loading". Index 17 stops at the
// first map, empties the text and returns false.
bool LoadStringByIndex(int index, CString& text) {
  const auto it = TextIndex().find(index);
  if (it == TextIndex().end()) {
    text.Empty();
    return false;
  }
  return LoadStringById(it->second, text);
}

CString ProgramText(int index) {
  CString text;
  (void)LoadStringByIndex(index, text);
  // The lookup's result is dropped, so an unknown index comes back as an empty string. A caller
  // that must tell the two apart uses LoadStringByIndex.
  return text;
}

void DispatchViewModalEvent(std::int32_t id) {
  // The event is handed over as a temporary unique_ptr, so nothing here can use it afterwards. The
  // trace receives this function's name and line, not those of the caller.
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::make_unique<Vekra::CHLEvent>(id), L"DispatchViewModalEvent",
                                                          __LINE__);
}

void DispatchEventNow(std::int32_t id) {
  // The event lives on this stack frame and is passed by address, so a handler must not keep the
  // pointer after the dispatch returns.
  Vekra::CHLEvent event(id);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

std::int32_t HLEventInt(const Vekra::CHLEvent* event, const wchar_t* name) {
  // Starts at 0 because the result of the read is ignored: a parameter that is not written reads
  // the same as one sent as 0.
  std::int32_t value = 0;
  (void)event->GetParamInt(name, &value);
  return value;
}

CString HLEventText(const Vekra::CHLEvent* event, const wchar_t* name) {
  // As with HLEventInt, a parameter that is not written and an empty one both come back as empty
  // text.
  CString text;
  (void)event->GetParamString(name, &text);
  return text;
}

// Only the exact value 1 turns recording off; 0 or 2, for example, leaves it on.
bool StatsRecorded() { return static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_SessionPrivate)) != 1; }

// Catch-up mode counts as following too, so a test of follower mode alone would give a different
// answer.
bool UserFollowsLeader() {
  const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  return groups->IsFollowerMode() || groups->IsCatchupMode();
}

// Both tests are needed: InCity alone would also report no place while a load is still under way.
bool ShowsNoPlace() { return !GetLoadingState().IsActive() && !InCity; }

// MessageBoxW blocks until the user answers, so the Off event goes out only once the box is gone.
// The two events must stay paired; a return between them would leave listeners believing that a
// dialog is still open. The box has no owner window, which is why it is made task modal.
void ShowVekErrorBox(const CString& text, UINT icon) {
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
  (void)::MessageBoxW(nullptr, text.GetString(), L"Vek Error", MB_OK | MB_TASKMODAL | MB_SETFOREGROUND | icon);
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
}

// The shifted index is looked up in the same TextIndex map, so a miss empties the text and returns
// false here too.
bool LoadSecondaryString(int index, CString& text) { return LoadStringByIndex(index + kSecondaryBank, text); }

bool FileExists(const CString& path) { return plat::FileExists(path.GetString()); }

void PostProcessEvent(std::int32_t code) {
  Vekra::CVekEventMgr::GetInstance()->PostEvent(code, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
}

DWORD FileSize(const CString& path) {
  std::uint64_t size = 0;
  // An unreadable file and an empty one both give 0; FileExists can tell a missing file from an
  // empty one. The result is 32 bits wide, so it is exact only for files below 4 GiB.
  if (!plat::FileSize(path.GetString(), size)) return 0;
  return static_cast<DWORD>(size);
}

namespace {

// File systems that are not a fixed local disk: network shares, removable media, memory and
// user-space file systems.
bool IsFixedDiskType(long type) {
  // The cast to unsigned matters where long has 32 bits: there 0xFF534D42 arrives as a negative
  // number and would otherwise not match its case.
  switch (static_cast<unsigned long>(type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x73717368:  // squashfs
      return false;
    // A type that is not listed counts as a fixed disk, so an unfamiliar local file system still
    // has its free space reported.
    default:
      return true;
  }
}

// The file system's type is checked before its space is read, so a network share reports 0 however
// much room it has. An empty native path and a failed query give 0 as well, and a caller cannot
// tell these cases from a full disk.
std::uint64_t ReadFreeDiskMB(const CString& path) {
  const std::string native = plat::NativePath(path.GetString());
  struct statfs fs {};
  if (native.empty() || ::statfs(native.c_str(), &fs) != 0) return 0;
  if (!IsFixedDiskType(static_cast<long>(fs.f_type))) return 0;
  plat::DiskSpace space;
  if (!plat::GetDiskSpace(path.GetString(), space)) return 0;
  // Shifting by 20 bits turns bytes into whole megabytes of 1,048,576 bytes, rounded down:
  // 524,288,000 gives 500, and 1,048,575 gives 0.
  return space.freeToCaller >> 20;
}

// Guards g_freeDiskReader, which one thread may replace while another is copying it.
std::mutex g_freeDiskLock;
FreeDiskReader g_freeDiskReader;

}  // namespace

std::uint64_t GetFreeDiskMB(const CString& path) {
  FreeDiskReader reader;
  {
    // The reader is copied under the lock and called after its release. A slow reader then holds
    // up no other caller, and one that itself calls SetFreeDiskReader does not deadlock on this
    // non-recursive mutex.
    std::scoped_lock lock(g_freeDiskLock);
    reader = g_freeDiskReader;
  }
  return reader ? reader(path) : ReadFreeDiskMB(path);
}

// Setting an empty reader brings back ReadFreeDiskMB. A call to GetFreeDiskMB that has already
// copied the old reader still finishes with it.
void SetFreeDiskReader(FreeDiskReader reader) {
  std::scoped_lock lock(g_freeDiskLock);
  g_freeDiskReader = std::move(reader);
}

// This id and the two below are read from the settings at each call and not cached here, so a
// changed setting shows at the next call.
LONGLONG GetBrowserId() { return CVekSettings::GetInstance()->GetValue64(VS_BrowserID); }
LONGLONG GetRuid() { return CVekSettings::GetInstance()->GetValue64(VS_RUID); }
LONGLONG GetSessionId() { return CVekSettings::GetInstance()->GetValue64(VS_SessionID); }
void SetSessionId(DWORD low, DWORD high) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 0x100000002, which is 4294967298.
  const ULONGLONG value = (static_cast<ULONGLONG>(high) << 32) | low;
  CVekSettings::GetInstance()->SetValue64(VS_SessionID, static_cast<LONGLONG>(value));
}

// Timing begins at construction and there is no stop, so ElapsedMs can be read repeatedly and
// measures from the same start each time.
StepTimer::StepTimer() : m_start(plat::PerformanceCounter()) {}

double StepTimer::ElapsedMs() const {
  const LONGLONG frequency = plat::PerformanceFrequency();
  // Keeps the division below away from a zero frequency; the elapsed time then reads as 0.
  if (frequency <= 0) return 0.0;
  // Dividing the frequency by 1000 gives ticks per millisecond. At 10,000,000 ticks per second, a
  // difference of 25,000 ticks is 25,000 / 10,000 = 2.5 ms.
  return static_cast<double>(plat::PerformanceCounter() - m_start) / (static_cast<double>(frequency) / 1000.0);
}

// ---- the cache window ----

namespace {

// Null means that no cache window is open. ShowCacheDialog and CloseCacheDialog both decide by
// this handle alone.
std::atomic<HWND> g_cacheWindow{nullptr};

void RegisterCacheDialog() {
  // The window may be shown and closed many times, but its template is registered once per
  // process.
  static std::once_flag once;
  std::call_once(once, [] {
    plat::DialogTemplate dialog;
    // The %s stays in the template and is replaced when DefaultCacheProgressProc handles
    // WM_INITDIALOG. A procedure set in its place has to write the title itself.
    dialog.caption = L"%s cache";
    dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    // The controls are laid out to this size: each starts at 8 and is 170 wide, ending at 178 and
    // leaving a margin of 8 on the right. The progress bar ends at 38 + 12 = 50 of the 62 in
    // height.
    dialog.cx = 186;
    dialog.cy = 62;
    dialog.items = {
        {WC_STATIC, L"Updating cache, please wait", kCacheLabelId, WS_CHILD | WS_VISIBLE, 8, 8, 170, 10},
        {WC_STATIC, L"", kCacheCountId, WS_CHILD | WS_VISIBLE, 8, 22, 170, 10},
        {PROGRESS_CLASS, L"", kCacheProgressId, WS_CHILD | WS_VISIBLE, 8, 38, 170, 12},
    };
    plat::RegisterDialogResource(kCacheDialogId, dialog);
  });
}

// Sets only the title. The count label and the progress bar keep their initial content unless
// another procedure updates them. FALSE leaves a message to the dialog's default handling.
INT_PTR CALLBACK DefaultCacheProgressProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetWindowTextW(dialog, plat::Format(L"%s cache", kProductName).c_str());
    return TRUE;
  }
  return FALSE;
}

// Never null, because SetCacheDialogProc turns null into the default; ShowCacheDialog can
// therefore pass it on unchecked.
DLGPROC g_cacheProc = &DefaultCacheProgressProc;
HWND (*g_splashWindow)() = nullptr;

}  // namespace

// The procedure is handed over when the window is created, so a change affects the next window and
// not one already open.
void SetCacheDialogProc(DLGPROC proc) { g_cacheProc = proc ? proc : &DefaultCacheProgressProc; }
// Keeps a function and not a handle, so the splash window is looked up when the cache window is
// shown. Null is allowed and leaves the cache window where it was created.
void SetCacheDialogSplashWindow(HWND (*splashWindow)()) { g_splashWindow = splashWindow; }

// Opens the window without waiting for it to close. False means either that one is already open or
// that creation failed; in both cases the stored handle is unchanged.
bool ShowCacheDialog() {
  if (g_cacheWindow.load()) return false;
  RegisterCacheDialog();
  HWND window = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kCacheDialogId), nullptr, g_cacheProc, 0);
  if (!window) return false;
  // Stored only after creation, so while the procedure handles WM_INITDIALOG CacheDialogWindow
  // does not return this window yet. The procedure must use the handle it is given.
  g_cacheWindow.store(window);
  ShowWindow(window, SW_SHOW);
  if (HWND splash = g_splashWindow ? g_splashWindow() : nullptr) {
    RECT splashRect{};
    RECT own{};
    if (GetWindowRect(splash, &splashRect) && GetWindowRect(window, &own)) {
      // Only the top edge changes: with the splash window's bottom at 400, this window starts at
      // 405. MoveWindow takes a width and height, hence the differences of the edges.
      MoveWindow(window, own.left, splashRect.bottom + 5, own.right - own.left, own.bottom - own.top, TRUE);
    }
  }
  // Paints at once, so that the text is visible even if the caller starts long work before
  // messages are handled again.
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  return true;
}

bool CloseCacheDialog() {
  // The exchange takes the handle and clears it in one step, so of two calls only one destroys the
  // window and the other returns false. It also means CacheDialogWindow already gives null while
  // the window is being destroyed.
  HWND window = g_cacheWindow.exchange(nullptr);
  if (!window) return false;
  DestroyWindow(window);
  return true;
}

// Null when no window is open. The handle is only good until CloseCacheDialog runs, so fetch it
// afresh for each use.
HWND CacheDialogWindow() { return g_cacheWindow.load(); }
