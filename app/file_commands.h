// The File, View, Options and Help commands of the main view: open and save room files, stop
// loading, exit, refresh, the Preferences and the About box with its licence text.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// "<program folder>License.txt" as text of the system's code page, or "Error reading file <path>"
// when it is missing, does not open or reads short. The folder ends with a separator.
CString ReadAboutText(const CString& programFolder);

#include <functional>

// What the File, View and Options commands need of the controller, the village and the
// communication layer. The program registers them; an unset operation does nothing (a save
// fails).
struct AppFileServices {
  // The Preferences dialog of the communication layer.
  std::function<void()> doPreferences;
  // Writes the current room's description to a room file; false when it could not.
  std::function<bool(const CString& path)> saveRoomFile;
  // Runs a modal file dialog (tests answer it); unset, the platform's dialog. Fills the path and
  // answers IDOK when one was chosen.
  std::function<INT_PTR(const CString& filter, const CString& defaultExtension, const CString& initialName,
                        CString& path)>
      saveFileDialog;
};
void SetAppFileServices(AppFileServices services);

// A room document load was started by the Open command or an OpenFileOrUrl event.
extern bool RoomLoadStarted;

// The File and View menus' command ids.
inline constexpr UINT kCmdFileOpen = 164;
inline constexpr UINT kCmdFileSaveAs = 57604;
inline constexpr UINT kCmdSaveScreenshot = 165;
inline constexpr UINT kCmdStopLoading = 239;
inline constexpr UINT kCmdStopRecording = 249;
inline constexpr UINT kCmdExit = 57665;
inline constexpr UINT kCmdRefreshPlaces = 214;
inline constexpr UINT kCmdRefreshWall = 215;
inline constexpr UINT kCmdPreferences = 206;
inline constexpr UINT kCmdAbout = 208;

// The party's warning before a room file opens: text 197 for a leader with followers of old
// clients, 198 for a follower; no box otherwise.
void ShowPartyRoomFileWarning();
// Opens a path or address as a party invitation, a command document or a room document (a
// follower leaves the party first).
void DoOpenFileOrUrl(const CString& path);
// The About box with the licence text (the HLE path brackets it as a modal dialog).
void ShowAboutBox(bool modalEvents);
// Registers the high-level event handlers of the About box, OpenFileOrUrl and the upload requests.
void InstallFileCommandHandlers();
