// The program's own texts: its string table by string id, and the text index that names the
// string id of each text the program refers to by number. "%s" in these texts stands for the
// product name, which callers put in themselves.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/text/cstring.h"
#include "platform/ui/dialog.h"

// The product name that the program's texts are formatted with.
inline constexpr const wchar_t* kProductName = L"Vek";

// False, with `text` emptied, when the table holds no string of that id.
bool LoadStringById(UINT id, CString& text);
// False, with `text` emptied, when the index names no string.
bool LoadStringByIndex(int index, CString& text);
// The text of an index, empty when the table has none.
CString ProgramText(int index);
// Delivers a bodiless high-level event at once (the modal-dialog brackets 64 and 65).
void DispatchViewModalEvent(std::int32_t id);
// Delivers a bodiless high-level event at once, untraced.
void DispatchEventNow(std::int32_t id);
// A task-modal "Vek Error" box in front, bracketed by the modal-dialog events.
void ShowVekErrorBox(const CString& text, UINT icon);
// The second bank of the text index starts this many entries after the first.
inline constexpr int kSecondaryBank = 300;
bool LoadSecondaryString(int index, CString& text);

// Whether anything (a file or a folder) is at the path.
bool FileExists(const CString& path);

// Posts a process event to the view's queue and the pending list.
void PostProcessEvent(std::int32_t code);
// The size of the file, 0 when there is none.
DWORD FileSize(const CString& path);
// Free megabytes of the fixed local disk that holds the path; 0 for a network, removable, memory
// or user-space file system, and when the space cannot be read.
std::uint64_t GetFreeDiskMB(const CString& path);
// Replaces the reading above (tests); an empty reader restores it.
using FreeDiskReader = std::function<std::uint64_t(const CString&)>;
void SetFreeDiskReader(FreeDiskReader reader);

// The 64-bit identity settings.
LONGLONG GetBrowserId();
LONGLONG GetRuid();
LONGLONG GetSessionId();
// Stored for the session only, not saved.
void SetSessionId(DWORD low, DWORD high);

// Milliseconds since construction, on the performance counter.
class StepTimer {
public:
  StepTimer();
  double ElapsedMs() const;

private:
  LONGLONG m_start;
};

// The modeless "Updating cache" box (dialog 6). False when it is open already.
inline constexpr UINT kCacheDialogId = 6;
inline constexpr int kCacheLabelId = 1256;
inline constexpr int kCacheCountId = 1269;
inline constexpr int kCacheProgressId = 1270;
bool ShowCacheDialog();
// False when none is open.
bool CloseCacheDialog();
HWND CacheDialogWindow();
// The box's procedure (the dialogs of the main window install theirs; null restores the plain one)
// and where the running splash window is, so the box opens under it.
void SetCacheDialogProc(DLGPROC proc);
void SetCacheDialogSplashWindow(HWND (*splashWindow)());

namespace Vekra {
class CHLEvent;
}

// A high-level event's integer or text parameter; 0 or empty when it has none.
std::int32_t HLEventInt(const Vekra::CHLEvent* event, const wchar_t* name);
CString HLEventText(const Vekra::CHLEvent* event, const wchar_t* name);
// Whether the session's statistics are recorded (the session is not a private one).
bool StatsRecorded();
// Whether the user follows the group's leader (follower or catch-up mode).
bool UserFollowsLeader();
// Neither a place loads nor is the user in a city: the view shows the out-of-city screen.
bool ShowsNoPlace();
// The caption of the party's message boxes (a text index).
inline constexpr int kPartyCaptionText = 177;

// A service hook that may be unset: an unset action does nothing, an unset question answers no.
inline void CallHook(const std::function<void()>& hook) {
  if (hook) hook();
}
inline bool CallHook(const std::function<bool()>& hook) { return hook && hook(); }
