// The small dialogs of the main window: the party's room choice, the cache progress box, "Load
// room file", the upgrade notice, the connection problem and the About box, with the globals that
// carry their results to the callers. The clear-cache question belongs to the Preferences
// (dialogs/preferences).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/ui/dialog.h"

inline constexpr UINT kPartyChoiceDialog = 19;
inline constexpr UINT kLoadRoomFileDialog = 232;
inline constexpr UINT kUpgradeDialog = 247;
inline constexpr UINT kConnectionProblemDialog = 4;
inline constexpr UINT kAboutDialog = 238;
// The machine description the About box's "System Info" shows where the system has no tool.
inline constexpr UINT kSystemInfoDialog = 2380;

// Set by the party check before dialog 19: the address leads to a room.
extern bool PartyChoiceTargetIsRoom;
// "Load room file": the typed or browsed name, and whether OK ended it with one.
extern wchar_t OpenNameBuffer[256];
extern bool OpenNameGiven;
// The upgrade notice: accepted, required by the universe, and the entry of the user's language.
extern bool UpgradeAccepted;
extern bool UpgradeForced;
extern const CString* UpgradeMessage;
extern const CString* UpgradeAddress;
// The text of the cache box's label at its creation.
extern CString CacheProgressLabel;
// Filled by the About command before the box and cleared after it.
extern CString AboutText;

// The machine as the program describes it: system, processor, memory and graphics adapters,
// one "name: value" line each.
CString MachineDescriptionText();

// Registers the templates of the dialogs above and installs the cache box's procedure.
void RegisterMainDialogs();

INT_PTR CALLBACK PartyRoomChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LoadRoomFileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UpgradeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DoQueryUserConnectionProblem(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CacheProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The cache's three stages (done, total); the first with a non-zero total is the active one.
struct CacheProgressStage {
  std::uint32_t done = 0;
  std::uint32_t total = 0;
};
using CacheProgressStages = std::array<CacheProgressStage, 3>;
// Where the box reads the stages from (the texture cache); empty gives no active stage.
void SetCacheProgressSource(std::function<CacheProgressStages()> source);

// Dialog 19 owned by the main window: 1298 "Open room", 1299 or IDCANCEL.
INT_PTR ShowPartyRoomChoice();
// Dialog 232; OpenNameGiven and OpenNameBuffer tell the result.
INT_PTR ShowLoadRoomFileDialog();
// The upgrade notice when this client's version lies in the universe's upgrade range; gives
// UpgradeAccepted (false without a box).
bool ShowUpgradeDialog(std::int32_t languageId);
// Dialog 4; always true.
bool ShowConnectionProblemDialog();
// Dialog 238.
INT_PTR ShowAboutDialog();

// The system-information tool named by the machine hive; true when a file is at the path.
bool FindSystemInfoTool(CString& path);
// Starts the tool with its parameters; a result of 32 or less is a failure (as the shell's open).
using SystemInfoLauncher = std::function<INT_PTR(const CString& path, const CString& parameters)>;
void SetSystemInfoLauncher(SystemInfoLauncher launcher);

// "Vek Warning" with text 281, OK and Cancel (Cancel the default); true for OK.
bool AskClearLoginSetting();
// "Vek Error" with text 285.
void ShowWindowsUpdateRequired();
