// The error box: a text of the program's text table followed by a major and a minor code, in a
// top-most, task-modal box captioned "Vek Error". Around the box the program is told that a
// modal box is open (high-level events 64 and 65), and the error is counted for the usage
// statistics unless the session is private.
//
// The box belongs to the user-interface thread. Called on another thread (the reply-parse
// thread), the whole routine is handed to the user-interface thread and the caller goes on: the
// event listeners run only there, and that thread may be waiting for the very parse that failed.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// Text indexes of the box's messages.
inline constexpr int kErrorTextCityData = 48;
inline constexpr int kErrorTextMissingFile = 50;
inline constexpr int kErrorTextUnexpected = 51;
inline constexpr int kErrorTextCacheVersion = 52;
inline constexpr int kErrorTextReceiving = 53;
inline constexpr int kErrorTextInvalidData = 56;
inline constexpr int kErrorTextRoomNotFound = 61;
inline constexpr int kErrorTextRoomFailed = 62;
inline constexpr int kErrorTextRoomFile = 74;
inline constexpr int kErrorTextTooBusy = 298;

// What start-up installs: the loader of the program's texts (unset: every text is empty, the
// codes still show) and the user-interface thread (0: the calling thread shows the box).
struct ErrorBoxHooks {
  bool (*loadStringByIndex)(int index, CString& text) = nullptr;
  DWORD userInterfaceThread = 0;
};
void SetErrorBoxHooks(const ErrorBoxHooks& hooks);

void ShowErrorBox(int textIndex, int major, int minor);
// The same with a second line of detail.
void ShowXmlErrorBox(int textIndex, int major, int minor, const CString& detail);
