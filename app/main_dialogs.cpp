/*
 * Runs the message boxes and dialogs of the main window: party choice, room file, upgrade,
 * connection problem, about with a machine description, and cache progress. The modal ones go
 * through ShowMainDialog, which registers the templates and blocks until the box's procedure ends
 * it. No start parameter is passed, so the procedures take their input from globals set beforehand
 * and leave answers in globals or in the dialog result. The cache box is different: only its
 * procedure is handed over here, and it draws its numbers from a replaceable progress source.
 */
#include "app/main_dialogs.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "core/system_info.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "net/texture_cache.h"
#include "net/universe.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialog.h"

extern char** environ;

// PartyRoomChoiceProc reads this when the box opens, so it must be set before ShowPartyRoomChoice.
bool PartyChoiceTargetIsRoom = false;
// Holds at most 255 characters and the terminator. OK overwrites it even with an empty name, so
// OpenNameGiven tells whether there is one to use.
wchar_t OpenNameBuffer[256] = {};
bool OpenNameGiven = false;
bool UpgradeAccepted = false;
bool UpgradeForced = false;
// Both point into the universe's upgrade entries and own nothing. They are null when no entry has
// the wanted language, and stay set after the box closes.
const CString* UpgradeMessage = nullptr;
const CString* UpgradeAddress = nullptr;
// The label's own text from the template, taken when the cache box opens and written back on each
// paint that shows progress.
CString CacheProgressLabel;
CString AboutText;

namespace {

constexpr int kHleShowBigSplash = 89;
constexpr std::int32_t kProcessEventUniverseRequest = 1;
constexpr std::int32_t kProcessEventProxySettings = 8;

// The texture cache counts one stage (its import or clear).
CacheProgressStages TextureCacheStages() {
  // Any further stage keeps its zero total, which CacheProgressProc takes as "no work".
  CacheProgressStages stages{};
  TextureCache::GetInstance()->GetProgress(stages[0].done, stages[0].total);
  return stages;
}

std::function<CacheProgressStages()> g_cacheProgressSource = &TextureCacheStages;

// Splits the parameters at spaces without regard to quotes: "/categories +all -loadedmodul"
// becomes three arguments after the program name, and double spaces add none. The result follows
// the ShellExecute convention, where a value above 32 means started.
INT_PTR LaunchSystemInfoTool(const CString& path, const CString& parameters) {
  const std::string file = plat::WideToUtf8(path.GetString());
  std::vector<std::string> args{file};
  std::string rest = plat::WideToUtf8(parameters.GetString());
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t end = rest.find(' ', at);
    const std::string word = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!word.empty()) args.push_back(word);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not grow or change until the spawn
  // is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // An argument vector, never a shell line: the registry's path is not interpreted.
  if (posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 2;
  // The tool runs on its own; its end is collected so that it leaves no zombie behind.
  std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
  return 33;
}

SystemInfoLauncher g_systemInfoLauncher = &LaunchSystemInfoTool;

// Null before a main window exists; the box then opens without an owner.
HWND MainDialogOwner() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

CString MainDialogText(int index) {
  CString text;
  (void)LoadStringByIndex(index, text);
  return text;
}

// One argument is passed on, so the pattern may hold no more than one string placeholder.
CString WithProduct(const wchar_t* pattern) { return CString(plat::Format(pattern, kProductName).c_str()); }

// Keeps the main window from being repainted by the system under the box.
void ValidateMainWindow() {
  if (HWND main = MainDialogOwner())
    ::RedrawWindow(main, nullptr, nullptr,
                   RDW_VALIDATE | RDW_NOINTERNALPAINT | RDW_NOERASE | RDW_NOCHILDREN | RDW_NOFRAME);
}

bool IsPaintMessage(UINT message) { return message == WM_PAINT || message == WM_ERASEBKGND; }

void RegisterTemplate(UINT id, const wchar_t* caption, short cx, short cy,
                      std::vector<plat::DialogItemTemplate> items) {
  plat::DialogTemplate dialog;
  dialog.caption = caption;
  dialog.cx = cx;
  dialog.cy = cy;
  dialog.items = std::move(items);
  plat::RegisterDialogResource(id, dialog);
}

void RegisterMainDialogTemplates() {
  // Each box shown comes through here, but the templates are registered only the first time.
  static std::once_flag once;
  std::call_once(once, [] {
    using Item = plat::DialogItemTemplate;
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    const DWORD label = WS_CHILD | WS_VISIBLE;

    // Cancel is the default button, so Enter does not open the room.
    RegisterTemplate(kPartyChoiceDialog, L"Party", 230, 80, {
        Item{WC_STATIC, L"", 1305, label, 7, 7, 216, 40},
        Item{WC_BUTTON, L"Open room", 1298, button, 110, 58, 55, 14},
        Item{WC_BUTTON, L"Cancel", 1299, button | BS_DEFPUSHBUTTON, 168, 58, 55, 14},
    });

    RegisterTemplate(kLoadRoomFileDialog, L"Load room file", 250, 80, {
        Item{WC_STATIC, L"", 1178, label, 7, 7, 236, 10},
        Item{WC_STATIC, L"Open", 1177, label, 7, 24, 24, 10},
        Item{WC_EDIT, L"", 1176, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 34, 22, 209, 14},
        Item{WC_BUTTON, L"OK", IDOK, button | BS_DEFPUSHBUTTON, 76, 58, 50, 14},
        Item{WC_BUTTON, L"Cancel", IDCANCEL, button, 134, 58, 50, 14},
        Item{WC_BUTTON, L"&Browse", 1132, button, 193, 58, 50, 14},
    });

    // The caption is registered with its placeholder; UpgradeProc writes the real title, the group
    // text and the wording of button 1221 as the box opens.
    RegisterTemplate(kUpgradeDialog, L"Upgrade %s", 240, 120, {
        Item{WC_BUTTON, L"", 1218, label | BS_GROUPBOX, 7, 7, 226, 84},
        Item{WC_EDIT, L"", 1219,
             WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 14, 20,
             212, 64},
        Item{WC_BUTTON, L"Upgrade now", 1220, button | BS_DEFPUSHBUTTON, 118, 98, 55, 14},
        Item{WC_BUTTON, L"", 1221, button, 178, 98, 55, 14},
    });

    RegisterTemplate(kConnectionProblemDialog, L"Connection problem", 230, 70, {
        Item{WC_STATIC, L"", 1333, label, 7, 7, 216, 10},
        Item{WC_STATIC, L"Please check your internet connection.", -1, label, 7, 22, 216, 10},
        Item{WC_BUTTON, L"&Try again", IDOK, button | BS_DEFPUSHBUTTON, 7, 48, 60, 14},
        Item{WC_BUTTON, L"&Proxy settings", 1251, button, 85, 48, 60, 14},
        Item{WC_BUTTON, L"&Exit", IDCANCEL, button, 163, 48, 60, 14},
    });

    // The placeholders in this caption are also filled by the procedure, with the product name and
    // the client version.
    RegisterTemplate(kAboutDialog, L"About %s - %s", 260, 170, {
        Item{WC_BUTTON, L"", 1182, label | BS_GROUPBOX, 7, 7, 246, 36},
        Item{WC_STATIC, L"Copyright (C) the Vek developers. All rights reserved.", 1183, label, 14, 20, 232, 16},
        Item{WC_EDIT, L"", 1188,
             WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 7, 50,
             246, 90},
        Item{WC_BUTTON, L"OK", IDOK, button | BS_DEFPUSHBUTTON, 146, 148, 50, 14},
        Item{WC_BUTTON, L"System Info", 1186, button, 203, 148, 50, 14},
    });

    // Item 1188 is also used in the about box; an id need only be unique within its own dialog.
    RegisterTemplate(kSystemInfoDialog, L"System Information", 260, 170, {
        Item{WC_EDIT, L"", 1188,
             WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 7, 7, 246, 133},
        Item{WC_BUTTON, L"OK", IDOK, button | BS_DEFPUSHBUTTON, 203, 148, 50, 14},
    });
  });
}

// Returns the id that the procedure gave to EndDialog. The templates must be registered first, or
// the id would name no resource.
INT_PTR ShowMainDialog(UINT id, DLGPROC proc) {
  RegisterMainDialogs();
  return ::DialogBoxParamW(nullptr, MAKEINTRESOURCEW(id), MainDialogOwner(), proc, 0);
}

}  // namespace

// The cache box is not opened through ShowMainDialog, so its procedure is handed over here along
// with the templates.
void RegisterMainDialogs() {
  RegisterMainDialogTemplates();
  SetCacheDialogProc(&CacheProgressProc);
}

void SetCacheProgressSource(std::function<CacheProgressStages()> source) {
  // An empty function would throw when called, so it is replaced by the texture cache's own
  // counter.
  g_cacheProgressSource = source ? std::move(source) : std::function<CacheProgressStages()>(&TextureCacheStages);
}

void SetSystemInfoLauncher(SystemInfoLauncher launcher) {
  g_systemInfoLauncher = launcher ? std::move(launcher) : SystemInfoLauncher(&LaunchSystemInfoTool);
}

// ---- dialog 19 ----

INT_PTR CALLBACK PartyRoomChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // Text 199 serves any target that is not a room. For a room, the party's leader gets text 258
    // and other users get 259.
    int index = 199;
    if (PartyChoiceTargetIsRoom) {
      Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
      index = groups->IsLeader(groups->GetUserId()) ? 258 : 259;
    }
    ::SetDlgItemTextW(dialog, 1305, MainDialogText(index));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  // Escape and the close button arrive as IDCANCEL, so a caller should take only 1298 as consent.
  if (id != IDCANCEL && id != 1298 && id != 1299) return FALSE;
  ::EndDialog(dialog, id);
  return TRUE;
}

INT_PTR ShowPartyRoomChoice() { return ShowMainDialog(kPartyChoiceDialog, &PartyRoomChoiceProc); }

// ---- dialog 232 ----

INT_PTR CALLBACK LoadRoomFileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (IsPaintMessage(message)) {
    ValidateMainWindow();
    // FALSE lets the dialog go on with its own painting.
    return FALSE;
  }
  if (message == WM_INITDIALOG) {
    ::SetDlgItemTextW(dialog, 1178,
                      plat::Format(L"Enter the file name or Internet address for a %s room", L".vkx").c_str());
    ::SetFocus(::GetDlgItem(dialog, 1176));
    // Cleared as the box opens, so a cancelled box leaves no earlier answer standing.
    OpenNameGiven = false;
    // FALSE keeps the focus set just above; TRUE would have the system move it to the first
    // control that can take it.
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDOK) {
    // A longer entry is cut to 255 characters. The box closes with IDOK even when the field is
    // empty.
    wchar_t name[256] = {};
    ::GetDlgItemTextW(dialog, 1176, name, 256);
    std::wmemcpy(OpenNameBuffer, name, 256);
    if (name[0] != L'\0') OpenNameGiven = true;
    ::EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (id == IDCANCEL) {
    ::EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (id != 1132) return FALSE;
  std::wstring filter = plat::Format(MainDialogText(126).GetString(), L"vkx", L".vkx", L".vkx");
  // The text resource divides its parts with '|', while the file dialog expects null characters.
  // The string's own terminator adds one more null, so a text ending in '|' gets the double null
  // that closes the list.
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  // Goes in as the pattern first shown and comes back as the chosen path.
  wchar_t file[MAX_PATH] = L"*.vkx";
  OPENFILENAMEW ofn;
  ofn.hwndOwner = MainDialogOwner();
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = L"vkx";
  // A choice only fills the edit field and moves the focus to OK; the room box stays open until
  // the user confirms. Cancelling the file dialog leaves the field as it was.
  if (::GetOpenFileNameW(&ofn)) {
    ::SetDlgItemTextW(dialog, 1176, file);
    ::SetFocus(::GetDlgItem(dialog, IDOK));
  }
  return TRUE;
}

INT_PTR ShowLoadRoomFileDialog() { return ShowMainDialog(kLoadRoomFileDialog, &LoadRoomFileProc); }

// ---- dialog 247 ----

bool ShowUpgradeDialog(std::int32_t languageId) {
  // Cleared before the early returns, so a call that shows nothing does not leave an old value
  // behind.
  UpgradeForced = false;
  CUniverse* universe = CUniverse::GetInstance();
  const CUniverseHeader& header = universe->GetHeader();
  const auto lowest = static_cast<std::uint32_t>(header.MinVersion);
  const auto highest = static_cast<std::uint32_t>(header.MaxVersion);
  // Two zeros mean that the header names no versions, so nothing is offered.
  if (lowest == 0 && highest == 0) return false;
  // The box is for clients inside the range, both ends included: with 100 to 200, a version 150
  // client is asked and a version 201 client is not.
  if (lowest > CUniverse::kClientVersion || highest < CUniverse::kClientVersion) return false;
  UpgradeForced = header.IsMandated == 1;
  UpgradeMessage = UpgradeAddress = nullptr;
  for (const CBrowserUpgradeLanguageData& entry : universe->GetBrowserUpgradeMessages()) {
    if (entry.Language != languageId) continue;
    // The first entry for the language wins. Its address is kept, not a copy, so the entries must
    // stay in place while the box is open.
    UpgradeMessage = &entry.Message;
    UpgradeAddress = &entry.URL;
    break;
  }
  // Refusal is the starting answer, so a box that fails to open counts as "no".
  UpgradeAccepted = false;
  (void)ShowMainDialog(kUpgradeDialog, &UpgradeProc);
  return UpgradeAccepted;
}

INT_PTR CALLBACK UpgradeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (IsPaintMessage(message)) {
    ValidateMainWindow();
    return FALSE;
  }
  if (message == WM_INITDIALOG) {
    const CString title = WithProduct(L"Upgrade %s");
    ::SetDlgItemTextW(dialog, 1218, title);
    ::SetWindowTextW(dialog, title);
    const CString text =
        UpgradeMessage ? *UpgradeMessage : CString(plat::Format(MainDialogText(111).GetString(), kProductName).c_str());
    ::SetDlgItemTextW(dialog, 1219, text);
    // A mandated upgrade changes only this button's wording. Refusing still closes the box with
    // false, and the caller has UpgradeForced to decide what follows.
    const CString later =
        UpgradeForced ? CString(plat::Format(MainDialogText(113).GetString(), kProductName).c_str()) : MainDialogText(112);
    ::SetDlgItemTextW(dialog, 1221, later);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == 1220) UpgradeAccepted = true;
  else if (id == IDCANCEL || id == 1221) UpgradeAccepted = false;
  else return FALSE;
  ::EndDialog(dialog, id);
  return TRUE;
}

// ---- dialog 4 ----

INT_PTR CALLBACK DoQueryUserConnectionProblem(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (IsPaintMessage(message)) {
    ValidateMainWindow();
    return FALSE;
  }
  if (message == WM_INITDIALOG) {
    ::SetDlgItemTextW(dialog, 1333, WithProduct(L"%s is unable to connect to the internet"));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDOK) {
    Vekra::CHLEvent splash(kHleShowBigSplash);
    // The splash event is a local and is dispatched at once, while the universe request is posted
    // to the process queue.
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&splash);
    PostProcessEvent(kProcessEventUniverseRequest);
  } else if (id == IDCANCEL) {
    // Escape takes this way too. Only the flag is raised here; the box then closes as usual.
    g_quitFlag = true;
  } else if (id == 1251) {
    PostProcessEvent(kProcessEventProxySettings);
  } else {
    return FALSE;
  }
  ::EndDialog(dialog, id);
  return TRUE;
}

// The result is true whatever the user chose, since the procedure has already acted on the answer.
bool ShowConnectionProblemDialog() {
  (void)ShowMainDialog(kConnectionProblemDialog, &DoQueryUserConnectionProblem);
  return true;
}

// ---- dialog 238 ----

bool FindSystemInfoTool(CString& path) {
  path.Empty();
  std::wstring value;
  plat::RegKey key;
  // This key gives the full path of the tool. The second one, tried when this fails, gives only a
  // folder, so the file name is added to it.
  if (key.Open(plat::Hive::LocalMachine, L"Software\\Microsoft\\Shared Tools\\MSInfo") == ERROR_SUCCESS &&
      key.QueryString(L"Path", value, MAX_PATH * sizeof(wchar_t)) == ERROR_SUCCESS) {
    path = value.c_str();
  } else {
    plat::RegKey location;
    if (location.Open(plat::Hive::LocalMachine, L"Software\\Microsoft\\Shared Tools Location") != ERROR_SUCCESS ||
        location.QueryString(L"MSInfo", value, MAX_PATH * sizeof(wchar_t)) != ERROR_SUCCESS)
      return false;
    // A folder "/opt/tools" becomes "/opt/tools/MSInfo32.exe"; one that already ends in either
    // kind of slash gets no second.
    if (!value.empty() && value.back() != L'\\' && value.back() != L'/') value += L'/';
    value += L"MSInfo32.exe";
    if (value.size() >= MAX_PATH) return false;
    path = value.c_str();
  }
  // The registry may name a tool that is no longer there, so the file itself is looked for. After
  // false the path may still hold text and should not be used.
  return !path.IsEmpty() && FileExists(path);
}

CString MachineDescriptionText() {
  std::wstring text;
  // An empty value drops its whole line. Lines end in a carriage return and a line feed, as a
  // multi-line edit control needs.
  const auto line = [&text](const wchar_t* name, const std::wstring& value) {
    if (!value.empty()) text += std::wstring(name) + L": " + value + L"\r\n";
  };
  struct utsname system {};
  if (::uname(&system) == 0) {
    line(L"System", plat::Utf8ToWide(std::string(system.sysname) + " " + system.release + " " + system.machine));
  }
  line(L"Computer name", plat::ComputerName());
  line(L"User name", plat::UserName());
  // The processor and disk lines appear only if the system information object exists by now.
  if (CSystemInfo::HasInstance()) {
    const CSystemInfo* info = CSystemInfo::GetInstance();
    line(L"Processor vendor", info->processorVendor.str());
    line(L"Processor", info->processorName.str());
    if (info->processorMHz > 0.0f) line(L"Processor speed", plat::Format(L"%.0f MHz", info->processorMHz));
    // Kilobytes become megabytes: 2097152 KB is shown as 2048 MB. Zero leaves the line out.
    if (info->freeSpaceKB != 0) line(L"Free space of the cache disk", plat::Format(L"%llu MB", info->freeSpaceKB / 1024));
  }
  // The standard library may answer 0 when it cannot tell, and the line then shows 0.
  line(L"Processors", std::to_wstring(std::thread::hardware_concurrency()));
  plat::MemoryStatus memory;
  if (plat::GetMemoryStatus(memory)) {
    // A shift by 20 turns bytes into megabytes: 8589934592 becomes 8192.
    line(L"Physical memory", plat::Format(L"%llu MB", static_cast<unsigned long long>(memory.totalPhysical >> 20)));
    line(L"Available memory", plat::Format(L"%llu MB", static_cast<unsigned long long>(memory.availablePhysical >> 20)));
  }
  int index = 0;
  for (const plat::VideoAdapter& adapter : plat::ListVideoAdapters()) {
    // Adapters are numbered from 1 in the order listed, so several can be told apart in the text.
    ++index;
    const std::wstring prefix = L"Graphics adapter " + std::to_wstring(index);
    line(prefix.c_str(), adapter.adapterCompatibility.empty() ? adapter.name : adapter.adapterCompatibility + L" " + adapter.name);
    line((prefix + L" device").c_str(), adapter.pnpDeviceId);
    // Without a section name the line is dropped, and the driver version with it.
    line((prefix + L" driver").c_str(), adapter.infSection.empty() ? std::wstring()
                                                                   : adapter.infSection + L" " + adapter.driverVersion);
    if (adapter.memoryBytes != 0)
      line((prefix + L" memory").c_str(),
           plat::Format(L"%llu MB", static_cast<unsigned long long>(adapter.memoryBytes >> 20)));
  }
  return CString(text.c_str());
}

namespace {

// The description is collected anew at each opening, so memory figures are those of that moment.
INT_PTR CALLBACK SystemInfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    ::SetWindowTextW(dialog, plat::Format(L"%s System Information", kProductName).c_str());
    ::SetDlgItemTextW(dialog, 1188, MachineDescriptionText());
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    ::EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    ::SetWindowTextW(dialog, plat::Format(L"About %s - %u", kProductName, CUniverse::kClientVersion).c_str());
    ::SetDlgItemTextW(dialog, 1188, AboutText);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDOK || id == IDCANCEL) {
    ::EndDialog(dialog, id);
    return TRUE;
  }
  // Only the System Info button is left; it keeps the about box open.
  if (id != 1186) return FALSE;
  CString tool;
  const wchar_t* warning = nullptr;
  if (FindSystemInfoTool(tool)) {
    // 32 or less means that the tool did not start: LaunchSystemInfoTool answers 2 for a failed
    // spawn and 33 for a started one.
    if (g_systemInfoLauncher(tool, L"/categories +all -loadedmodul") <= 32)
      warning = L"Error Executing \"MsInfo32.exe\" !";
  } else {
    // This system has no such tool: the machine description the program collects stands in.
    (void)::DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kSystemInfoDialog), dialog, &SystemInfoProc, 0);
  }
  if (warning) (void)::MessageBoxW(dialog, warning, L"Vek Warning", MB_OK | MB_ICONWARNING | MB_TASKMODAL);
  // Set once the inner box or the warning has closed, or right after the tool was launched.
  RedrawNeeded = true;
  return TRUE;
}

INT_PTR ShowAboutDialog() { return ShowMainDialog(kAboutDialog, &AboutProc); }

// ---- dialog 6 ----

INT_PTR CALLBACK CacheProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // Messages without use for the counts leave here, so the progress source is not called for each
  // one.
  if (message != WM_INITDIALOG && !IsPaintMessage(message) && message != WM_COMMAND) return FALSE;
  const CacheProgressStages stages = g_cacheProgressSource();
  if (message == WM_INITDIALOG) {
    const CacheProgressStage* active = nullptr;
    // The first stage with work sets the range of the bar. With none, the bar and the count are
    // hidden until a paint finds a total.
    for (const CacheProgressStage& stage : stages)
      if (stage.total != 0) {
        active = &stage;
        break;
      }
    HWND bar = ::GetDlgItem(dialog, kCacheProgressId);
    if (active) {
      ::SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(active->total));
      ::SendMessageW(bar, PBM_SETPOS, 0, 0);
    } else {
      ::ShowWindow(::GetDlgItem(dialog, kCacheCountId), SW_HIDE);
      ::ShowWindow(bar, SW_HIDE);
    }
    wchar_t label[256] = {};
    ::GetDlgItemTextW(dialog, kCacheLabelId, label, 256);
    CacheProgressLabel = label;
    ::SetWindowTextW(dialog, WithProduct(L"%s cache"));
    return TRUE;
  }
  if (IsPaintMessage(message)) {
    // Progress moves only when the box is painted, so it must be invalidated for new counts to
    // show. All stages share the same controls, so with several at work the last one is what the
    // user sees.
    for (const CacheProgressStage& stage : stages) {
      if (stage.total == 0) continue;
      // The box opens before the cache has counted its work: the bar takes the total as it comes.
      HWND bar = ::GetDlgItem(dialog, kCacheProgressId);
      ::SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(stage.total));
      ::ShowWindow(bar, SW_SHOW);
      ::ShowWindow(::GetDlgItem(dialog, kCacheCountId), SW_SHOW);
      ::SetDlgItemTextW(dialog, kCacheCountId, plat::Format(L"%u / %u", stage.done, stage.total).c_str());
      ::SetDlgItemTextW(dialog, kCacheLabelId, CacheProgressLabel);
      ::SendDlgItemMessageW(dialog, kCacheProgressId, PBM_SETPOS, stage.done, 0);
    }
    return FALSE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // If CloseCacheDialog answers false, the window is destroyed directly. EndDialog is meant for
    // modal boxes and is not used here.
    if (!CloseCacheDialog()) ::DestroyWindow(dialog);
    return TRUE;
  }
  return FALSE;
}

// ---- the two plain boxes ----

bool AskClearLoginSetting() {
  const CString text = plat::Format(MainDialogText(281).GetString(), kProductName).c_str();
  // Cancel is the default button, so a hasty Enter does not agree to the clearing. Closing the box
  // also counts as "no".
  return ::MessageBoxW(nullptr, text, L"Vek Warning", MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING) == IDOK;
}

void ShowWindowsUpdateRequired() {
  // The product name is passed twice, so text 285 may hold two placeholders for it.
  const CString text = plat::Format(MainDialogText(285).GetString(), kProductName, kProductName).c_str();
  (void)::MessageBoxW(nullptr, text, L"Vek Error", MB_OK | MB_ICONERROR);
}
