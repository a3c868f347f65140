// Beside the 3D interface manager: the resource-memory report shown in the group chat and the
// groups help page.
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "city/group_object_map.h"
#include "city/screen.h"
#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "if3d/buddies_interface.h"
#include "if3d/group_chat.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "platform/fs/fs.h"

// Handed to posix_spawnp, so the opener inherits this process's environment.
extern char** environ;

// Walks the digits from the left and puts a comma wherever the number of digits still to come is a
// multiple of three. For 1234567 that happens at index 1 (six left) and index 4 (three left),
// giving 1,234,567. The sign is added after the grouping, so it never counts as a digit.
CString FormatByteCount(LONGLONG bytes) {
  const std::wstring digits = std::to_wstring(bytes < 0 ? -bytes : bytes);
  std::wstring grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += L',';
    grouped += digits[i];
  }
  if (bytes < 0) grouped.insert(grouped.begin(), L'-');
  return CString(grouped.c_str());
}

// Listener for the memory report, registered beside the main listener; null events and other ids
// are ignored. Two lambdas split the work: show prints a figure, line prints it and adds it to the
// total.
void C3DInterfaceManager::DoLogResourceMemory(Vekra::CHLEvent* event) {
  if (event == nullptr || event->GetId() != Vekra::HLE_Int_LogInMemory) return;
  C3DInterfaceManager* self = GetInstance();
  const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
  LONGLONG total = 0;
  auto show = [&](LONGLONG bytes, const wchar_t* format) {
    CString text;
    text.Format(format, FormatByteCount(bytes).GetString());
    CGroupChat::GetInstance()->AddGroupChatLine(text);
  };
  auto line = [&](LONGLONG bytes, const wchar_t* format) {
    total += bytes;
    show(bytes, format);
  };
  // A definition without its resource holder ends the report before the total.
  auto definition = [&](const IFD::CInterfaceMgr* mgr, const wchar_t* label, const wchar_t* format) {
    // A definition that does not exist is skipped without a line and the report goes on.
    if (mgr == nullptr) return true;
    if (mgr->GetRMI() == nullptr) return false;
    // Starts at zero for each definition, so a holder that adds nothing is reported as 0.
    LONGLONG bytes = 0;
    const CString name(label);
    mgr->GetRMI()->DoLogInMemory(&name, &bytes);
    line(bytes, format);
    return true;
  };
  // The chain fixes the order of the lines in the chat, and its short circuit stops at the first
  // definition that returns false.
  if (!definition(self->m_avatarSelect, L"AvatarSelectMgr", L"%s Avatar select screen res mem") ||
      !definition(self->m_avatarCreate, L"AvatarCreateMgr", L"%s Avatar create screen res mem") ||
      !definition(self->m_splash, L"SplashMgr", L"%s Splash screen res mem") ||
      !definition(self->m_mainOptions, L"MainOptionsIMgr", L"%s MainOptions res mem") ||
      !definition(self->m_objectEditing, L"ObjectEditingQuestionMgr", L"%s ObjectEditingQuestion res mem") ||
      !definition(IF3D::CManager::GetInstance()->GetInterfaceMgrByType(IFD::IFGroupChat), L"GroupsMgr",
                  L"%s Groups screen res mem"))
    return;
  LONGLONG bytes = 0;
  // The avatar line appears only when the hook exists and reports success; the city line further
  // down is printed in either case, with 0 if there is no hook.
  if (hooks.avatarDataMemory != nullptr && hooks.avatarDataMemory(L"AvatarDataManager", &bytes))
    line(bytes, L"%s Avatar res mem");
  // Reset because the avatar hook may have written into it, and that figure must not reappear as
  // the city's.
  bytes = 0;
  if (hooks.cityMemory != nullptr) hooks.cityMemory(L"City/Village", &bytes);
  line(bytes, L"%s City / Village res mem");
  // Uses show rather than line, which would add the total to itself.
  show(total, L"%s Total in res mem");
}

// Returns the full path of the help page, or an empty string when the program folder is not set or
// the file is not there. Folder and file name are joined without a separator, so the setting has
// to end with one.
CString GetGroupsHelpPage() {
  const CString folder = CVekSettings::GetInstance()->GetText(VS_ProgramFolder);
  if (folder.IsEmpty()) return CString();
  CString page;
  page.Format(L"%s%s", folder.GetString(), L"help/groups_general.html");
  return plat::FileExists(page.GetString()) ? page : CString();
}

void C3DInterfaceManager::DoShowGroupsHelp() {
  // The chat gives up its capture first, even if no help page is found afterwards.
  CGroupChat::GetInstance()->DoReleaseCapture();
  const CString page = GetGroupsHelpPage();
  if (page.IsEmpty()) return;
  // Must stay alive until posix_spawnp returns, because argv points into its buffer.
  const std::string file = plat::NativePath(page.GetString());
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  // The opener may run the viewer in the foreground: the program does not wait for it, and a
  // thread of its own collects its exit so no zombie stays.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0)
    std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
}

// Tells whether the mouse is over the interface of that kind. HasInstance is asked first so that a
// mere query does not create the manager. The edit box answer is optional and is true only
// together with the result itself.
bool GetInterfaceDialogOfKind(int kind, bool* overEditBox) {
  bool overEdit = false;
  const bool over = IF3D::CManager::HasInstance() && IF3D::CManager::GetInstance()->IsMouseOverInterface(kind, &overEdit);
  if (overEditBox != nullptr) *overEditBox = over && overEdit;
  return over;
}

// The order matters: the focus is moved only after the groups window is known to be open, and the
// result is whether the chat's edit box took it.
bool InterfaceTakesEnter() {
  return C3DInterfaceManager::HasInstance() && C3DInterfaceManager::GetInstance()->IsGroupsWindowOpen() &&
         IF3D::CManager::HasInstance() && IF3D::CManager::GetInstance()->FocusGroupChatEdit();
}

void FillInterfaceManagerOwnHooks(InterfaceManagerHooks& hooks) {
  // The partners one chats with and those who whispered share one map of recent partners.
  hooks.rememberPartner = [](std::int32_t userId, const CString& name) {
    CGroupObjectMap::GetInstance()->Add(userId, name);
  };
  // Copies the function assigned just above, so this line has to follow it.
  hooks.recordWhisperName = hooks.rememberPartner;
  // The darkened still of the view behind the avatar windows goes with them; the next opening
  // captures the view afresh.
  hooks.clearFullScreenPicture = [] {
    // With no screen object there is no picture to drop, and none is created for the purpose.
    if (!C3DScreenCurrent::HasInstance()) return;
    C3DScreenCurrent* screen = C3DScreenCurrent::GetInstance();
    screen->Clear();
    screen->m_captureShown = false;
  };
  hooks.findPartnerName = [](std::int32_t userId, CString& name) {
    CNamedPtrRecord* record = nullptr;
    // On failure the caller's name is left as it was.
    if (!CGroupObjectMap::GetInstance()->Get(userId, record) || record == nullptr) return false;
    name = record->name;
    return true;
  };
  hooks.recentPartners = [](std::vector<std::pair<std::int32_t, CString>>& out) {
    CGroupObjectMap* partners = CGroupObjectMap::GetInstance();
    // GetNth counts from 1, hence the inclusive bound. Entries are appended to the caller's list,
    // which is not cleared here, and a null record ends the walk early.
    for (std::uint32_t n = 1; n <= partners->GetCount(); ++n) {
      CNamedPtrRecord* record = nullptr;
      partners->GetNth(static_cast<std::int32_t>(n), record);
      if (record == nullptr) break;
      out.emplace_back(record->userId, record->name);
    }
  };
  hooks.findBuddyName = [](std::int32_t buddyId, CString& name) {
    return CBuddiesInterface::GetInstance()->GetBuddyName(static_cast<std::uint32_t>(buddyId), name);
  };
  hooks.findPlayerName = [](std::int32_t userId, CString& name) {
    if (!C3DInterfaceManager::HasInstance()) return false;
    // The player is held by a shared pointer while its name is copied, so it cannot vanish in
    // between.
    boost::shared_ptr<CGroupPlayer> player = C3DInterfaceManager::GetInstance()->GetPlayer(static_cast<std::uint32_t>(userId));
    if (!player) return false;
    name = player->name;
    return true;
  };
}
