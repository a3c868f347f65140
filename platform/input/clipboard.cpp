/*
 * Keeps a clipboard for the process behind the Win32 calls and exchanges its Unicode text with the
 * system clipboard through SDL. A thread opens it, then empties, sets or reads it, and closes it;
 * these calls fail on a thread that has not opened it. Changed text goes out to SDL on closing,
 * and text from other programs comes in when text is asked for. One Store under one mutex holds
 * the state.
 */
#include <SDL2/SDL.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/input.h"
#include "platform/text/convert.h"

namespace {

struct Store {
  std::mutex mutex;
  std::map<UINT, HGLOBAL> formats;  // blocks the clipboard holds: GlobalFree refuses them
  std::map<std::wstring, UINT> names;
  UINT nextFormat = 0xC000;
  bool open = false;
  std::thread::id opener;
  bool failOpen = false;
  bool textChanged = false;  // CF_UNICODETEXT replaced since the clipboard was opened
  std::string lastSentText;  // what we gave the X11 clipboard last, in UTF-8
};

// The store is never deleted, so clipboard calls made while static objects are destroyed at exit
// still find it.
Store& St() {
  static Store* store = new Store();
  return *store;
}

// Callers hold the mutex. Sets the last error itself, so they can simply return their failure
// value.
bool OpenedHere(Store& s) {
  if (s.open && s.opener == std::this_thread::get_id()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void Drop(Store& s, UINT format) {
  auto it = s.formats.find(format);
  if (it == s.formats.end()) return;
  // The hold must be lifted first, or GlobalFree would refuse the block.
  plat::SetGlobalBlockHeld(it->second, false);
  GlobalFree(it->second);
  s.formats.erase(it);
}

// A block's bytes, copied out.
std::string BytesOf(HGLOBAL block) {
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  std::string copy = bytes ? std::string(bytes, GlobalSize(block)) : std::string();
  GlobalUnlock(block);
  return copy;
}

bool SdlVideo() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// With a window on screen, text written by another program replaces ours on the next read.
void TakeSystemText(Store& s) {
  if (!SdlVideo() || !SDL_HasClipboardText()) return;
  char* text = SDL_GetClipboardText();
  if (!text) return;
  const std::string utf8 = text;
  SDL_free(text);
  // Text equal to the last exchange is already known. Leaving early keeps the stored block, so a
  // handle given out earlier stays valid.
  if (utf8.empty() || utf8 == s.lastSentText) return;
  s.lastSentText = utf8;
  const std::string utf16 = plat::WideToUtf16LeBytes(plat::Utf8ToWide(utf8));
  // GHND fills the block with zeros, so the 2 extra bytes become the terminator.
  HGLOBAL block = GlobalAlloc(GHND, utf16.size() + 2);
  if (!block) return;
  auto* bytes = static_cast<char*>(GlobalLock(block));
  std::copy(utf16.begin(), utf16.end(), bytes);
  GlobalUnlock(block);
  // The old text is dropped only once its replacement is filled.
  Drop(s, CF_UNICODETEXT);
  plat::SetGlobalBlockHeld(block, true);
  s.formats[CF_UNICODETEXT] = block;
}

void GiveSystemText(Store& s) {
  if (!SdlVideo()) return;
  auto it = s.formats.find(CF_UNICODETEXT);
  if (it == s.formats.end()) return;
  const std::string bytes = BytesOf(it->second);
  // Steps by whole UTF-16 units to the first one with both bytes zero, or to the end of the block,
  // which may be larger than its text. The bytes 41 00 00 00 give n = 2.
  std::size_t n = 0;
  while (n + 1 < bytes.size() && (bytes[n] || bytes[n + 1])) n += 2;
  const std::string utf8 = plat::WideToUtf8(plat::Utf16LeBytesToWide(std::string_view(bytes.data(), n)));
  s.lastSentText = utf8;
  SDL_SetClipboardText(utf8.c_str());
}

}  // namespace

BOOL OpenClipboard(HWND) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  // The thread that holds the clipboard may open it again; another is refused until it is closed.
  if (s.failOpen || (s.open && s.opener != std::this_thread::get_id())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open = true;
  s.opener = std::this_thread::get_id();
  s.textChanged = false;
  return TRUE;
}

BOOL CloseClipboard() {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  if (!OpenedHere(s)) return FALSE;
  // Only changed text is sent, so opening the clipboard just to read does not overwrite another
  // program's text.
  if (s.textChanged) GiveSystemText(s);
  s.open = false;
  s.textChanged = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  if (!OpenedHere(s)) return FALSE;
  while (!s.formats.empty()) Drop(s, s.formats.begin()->first);
  return TRUE;
}

// On success the block belongs to the clipboard and the caller must not free it; on a null result
// it stays the caller's.
HANDLE SetClipboardData(UINT format, HANDLE data) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  if (!OpenedHere(s)) return nullptr;
  const auto block = reinterpret_cast<HGLOBAL>(data);
  if (!plat::IsGlobalBlock(block) || format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Setting the same block again must not drop it, as that would free the data being stored.
  if (s.formats.count(format) && s.formats[format] != block) Drop(s, format);
  s.formats[format] = block;
  plat::SetGlobalBlockHeld(block, true);
  if (format == CF_UNICODETEXT) s.textChanged = true;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  if (!OpenedHere(s)) return nullptr;
  // Text set since opening has not reached the system yet, so fetching here would replace it with
  // older text.
  if (format == CF_UNICODETEXT && !s.textChanged) TakeSystemText(s);
  auto it = s.formats.find(format);
  // The clipboard keeps the block; the handle is good until the format is replaced or emptied.
  return it == s.formats.end() ? nullptr : reinterpret_cast<HANDLE>(it->second);
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  // Needs no open clipboard.
  if (format == CF_UNICODETEXT && !(s.open && s.textChanged)) TakeSystemText(s);
  return s.formats.count(format) ? TRUE : FALSE;
}

int CountClipboardFormats() {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  return static_cast<int>(s.formats.size());
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring key = name;
  // Names are compared without regard to case, so "Foo" and "FOO" share one number.
  for (auto& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  // A known name keeps its number and uses up no new one: the first name gets 0xC000, the second
  // 0xC001.
  auto [it, added] = s.names.try_emplace(key, s.nextFormat);
  if (added) ++s.nextFormat;
  return it->second;
}

namespace plat::input {

void SetClipboardFailure(bool fail) {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  s.failOpen = fail;
}

// Lifts the hold on the blocks and frees them, whichever thread had the clipboard open. The
// setting made by SetClipboardFailure stays.
void ResetClipboard() {
  Store& s = St();
  std::scoped_lock lock(s.mutex);
  while (!s.formats.empty()) Drop(s, s.formats.begin()->first);
  s.names.clear();
  s.nextFormat = 0xC000;
  s.open = false;
  s.textChanged = false;
  s.lastSentText.clear();
}

}  // namespace plat::input

namespace plat {

// The calling thread must have opened the clipboard, since SetClipboardData checks for that.
bool SetClipboardUnicodeText(std::wstring_view text) {
  const std::u16string units = WideToUtf16(text);
  // One unit more than the text holds the terminator: "hi" takes 6 bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (units.size() + 1) * sizeof(char16_t));
  if (!block) return false;
  bool taken = false;
  if (auto* bytes = static_cast<char16_t*>(GlobalLock(block))) {
    std::copy(units.begin(), units.end(), bytes);
    bytes[units.size()] = u'\0';
    GlobalUnlock(block);
    taken = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  }
  // A block that was not taken is still ours to free.
  if (!taken) GlobalFree(block);
  return taken;
}

}  // namespace plat
