// Room loads: a load target named by a path or an address becomes a URL-command document, a room
// file or a room URL; the room reader fills the pending load data, and the layer then shows a web
// page, joins a group or requests the room's template city. User-interface thread only, except
// the reader mode, which the reader's thread resets when it finishes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/host_slot.h"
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
// The message of the last URL command read: shown, and emptied, once the place it leads to shows.
extern CString PendingUrlCommandTooltip;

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

namespace controller {

// The room reader, the room object, the view and the party as the room loads use them. The program
// answers every method (program/room_load_host.h); the reader and the room are the controller's
// own (RoomLoadOwn).
class RoomLoadHost {
public:
  // ---- the room reader ----
  virtual bool ReaderBusy() = 0;
  virtual bool ReaderHasParser() = 0;
  virtual void ResetReader() = 0;
  // Starts the reader on the document with the controller's city as target (in RoomReaderMode);
  // false when it cannot start (or there is no reader).
  virtual bool StartReader(const std::string& document) = 0;
  // The polling wait of the command document.
  virtual void Sleep(int ms) = 0;
  // ---- the room ----
  // The controller keeps a copy of the room and clears the room object; the room takes it back
  // when that copy has an address.
  virtual void KeepRoomCopy() = 0;
  virtual void RestoreRoomCopy() = 0;
  // Starts the download of the room address.
  virtual bool SendVillageRequest(const std::wstring& url) = 0;
  // The room's facts once read.
  virtual CString RoomUrl() = 0;
  virtual CString RoomName() = 0;
  virtual bool RoomIsAdult() = 0;
  virtual std::int32_t RoomTemplateCityId() = 0;
  // ---- the view, the statistics, the party ----
  // The view shows adult content for the room.
  virtual void SetAdultDisplay(bool adult) = 0;
  // The room warning dialog: true when the user enters.
  virtual bool ShowRoomWarning() = 0;
  // The statistics of the city left behind.
  virtual void PostPreviousCityStats() = 0;
  // The main view takes an address to open (a room command's web page).
  virtual void OpenInWebView(const CString& url) = 0;
  // The room's name goes to the group.
  virtual void SendRoomNameToGroup(const CString& name) = 0;

protected:
  ~RoomLoadHost() = default;
};

inline RoomLoadHost* InstallRoomLoadHost(RoomLoadHost& host) { return HostSlot<RoomLoadHost>::Install(host); }
inline RoomLoadHost& TheRoomLoadHost() { return HostSlot<RoomLoadHost>::Get("the room loads"); }

// The controller's own reader and room, for the hosts that leave them to it.
namespace RoomLoadOwn {
// The room reader's thread.
bool ReaderBusy();
// The main parser always exists, so a busy reader always has one.
bool ReaderHasParser();
// The running read, if any, leaves no results.
void ResetReader();
bool StartReader(const std::string& document);
void Sleep(int ms);
// The controller's village copy (CMainController::ReloadVillage, RestoreKeptRoom; nothing without
// a controller) and its village request slot.
void KeepRoomCopy();
void RestoreRoomCopy();
bool SendVillageRequest(const std::wstring& url);
// The facts of the room read last: the parse's village until the controller takes it over.
CString RoomUrl();
CString RoomName();
bool RoomIsAdult();
std::int32_t RoomTemplateCityId();
// The dialog of the 2D interface.
bool ShowRoomWarning();
}  // namespace RoomLoadOwn

}  // namespace controller

// Every value above back to its start (tests).
void ResetRoomLoadState();

// The room reader (RoomLoadOwn::StartReader) is the city's document reader, run on a thread of its
// own on a room, URL-command or user-group document (as RoomReaderMode says). When it ends, what it
// read goes into PendingLoadData and RoomLoadFlags, then the mode goes back to idle.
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
