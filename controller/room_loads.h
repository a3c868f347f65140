// Room loads: a load target named by a path or an address becomes a URL-command document, a room
// file or a room URL; the room reader fills the pending load data, and the layer then shows a web
// page, joins a group or requests the room's template city. User-interface thread only, except
// the reader mode, which the reader's thread resets when it finishes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/text/cstring.h"

// What the room reader leaves for the layer; the three texts may be absent (null).
struct CPendingLoadData {
  // A command URL to run; an empty text asks to restart the city at the saved position.
  std::unique_ptr<CString> commandUrl;
  // An address to open in the web view after the load.
  std::unique_ptr<CString> webViewUrl;
  // An address the main view opens at start in the web view.
  std::unique_ptr<CString> secondWebViewUrl;
  bool commandPresent = false;
};
extern CPendingLoadData PendingLoadData;
void ClearPendingLoadData();

// The flags the reader sets beside the block; the layer clears them as it acts on them.
struct CRoomLoadFlags {
  bool joinGroup = false;
  bool openWebView = false;
  bool webViewTarget = false;
  bool templateCity = false;
  bool groupFollow = false;
};
extern CRoomLoadFlags RoomLoadFlags;

// The room reader's mode: what it reads now; it goes back to kRoomReaderIdle when it finishes.
inline constexpr int kRoomReaderIdle = 0;
inline constexpr int kRoomReaderRoom = 1;
inline constexpr int kRoomReaderUrlCommand = 2;
inline constexpr int kRoomReaderUserGroup = 6;
extern std::atomic<int> RoomReaderMode;

// The room being loaded: its name (the file or the address) and whether it came from a file.
extern CString CurrentRoomName;
extern bool RoomDocumentFromFile;
// Set by a room command that wants the web view opened once the city has been entered.
extern bool OpenWebViewAfterEntry;

// How long DoParseCommandDocument waits for the reader before it gives up.
inline constexpr int kCommandDocumentWaitMs = 30000;
inline constexpr int kCommandDocumentPollMs = 100;

// The room reader and the room object as the room loads use them; the program wires the city's
// reader. Unset: no reader (busy false, start refused), and the room answers with nothing.
struct CRoomLoadLinks {
  std::function<bool()> readerBusy;
  std::function<bool()> readerHasParser;
  std::function<void()> resetReader;
  // Starts the reader on the document with the controller's city as target (in RoomReaderMode).
  std::function<bool(const std::string& document)> startReader;
  // The controller keeps a copy of the room and clears the room object; the room takes it back
  // when that copy has an address. Unset: CMainController::ReloadVillage and RestoreKeptRoom.
  std::function<void()> keepRoomCopy;
  std::function<void()> restoreRoomCopy;
  // Starts the download of the room address; unset: the controller's village request slot.
  std::function<bool(const std::wstring& url)> sendVillageRequest;
  // The room's facts once read.
  std::function<CString()> roomUrl;
  std::function<CString()> roomName;
  std::function<bool()> roomIsAdult;
  std::function<std::int32_t()> roomTemplateCityId;
  // The view shows adult content for the room.
  std::function<void(bool)> setAdultDisplay;
  // The room warning dialog: true when the user enters; unset: the dialog of the 2D interface.
  std::function<bool()> showRoomWarning;
  // The statistics of the city left behind.
  std::function<void()> postPreviousCityStats;
  // The main view takes an address to open (a room command's web page).
  std::function<void(const CString&)> openInWebView;
  // The room's name goes to the group.
  std::function<void(const CString&)> sendRoomNameToGroup;
  // The polling wait of the command document; unset: a real sleep.
  std::function<void(int ms)> sleep;
};
extern CRoomLoadLinks RoomLoadLinks;

// Every value above back to its start (tests).
void ResetRoomLoadState();

// The room reader: the city's document reader, run on a thread of its own on a room, URL-command
// or user-group document (as RoomReaderMode says). When it ends, what it read goes into
// PendingLoadData and RoomLoadFlags, then the mode goes back to idle. Installs the reader's links
// of RoomLoadLinks and the room's facts from the village; links already set are kept.
void InstallRoomReader();
// Waits for the reader's thread (tests, shut-down); true when it has ended.
bool WaitForRoomReader(int ms);
// The running read, if any, leaves no results: its caller stopped waiting for them.
void DropRoomReaderResults();
// Starts the reader on a document in `mode`. Refused while it reads another document, whose mode
// stays; on failure the mode is idle.
bool StartRoomRead(int mode, const std::string& document);
// Polls every `pollMs` until the read in `mode` ends, at most kCommandDocumentWaitMs; a read given
// up on leaves no results.
bool WaitForRoomRead(int mode, int pollMs);
// What the reader leaves after a document of the mode: the URL command of the city's reply
// reader, a user group's join, a room's template city.
void TakeRoomReaderResults(int mode);
