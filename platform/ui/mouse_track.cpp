/*
 * Keeps one pending request per window in a mutex-guarded map and answers it with posted messages.
 * TrackMouseEvent adds, queries or cancels flags; a hover then ends in the timer callback
 * HoverDue, a leave in NoteMouseMove or NotePointerLeft. An answer clears its flag before it is
 * posted, and an entry whose flags reach zero is erased, so a window must ask again for the next
 * notice.
 */
#include "platform/ui/mouse_track.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/window.h"

namespace {

// The hover wait uses a window timer under an id no program timer takes.
constexpr UINT_PTR kHoverTimerId = 0xFFFF7ACE;
constexpr DWORD kDefaultHoverMs = 400;

struct Request {
  DWORD flags = 0;
  DWORD hoverMs = kDefaultHoverMs;
};

struct Tracking {
  std::mutex mutex;
  std::map<HWND, Request> requests;
};

// Allocated once and never freed, so calls during static destruction still find a live mutex and
// map.
Tracking& Track() {
  static auto* tracking = new Tracking();
  return *tracking;
}

LPARAM ClientPoint(HWND hwnd) {
  POINT p{0, 0};
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

void CALLBACK HoverDue(HWND hwnd, UINT, UINT_PTR, DWORD) {
  // A window timer repeats until killed; stopping it first makes every path below one-shot.
  KillTimer(hwnd, kHoverTimerId);
  POINT p{0, 0};
  GetCursorPos(&p);
  {
    Tracking& t = Track();
    std::scoped_lock lock(t.mutex);
    auto it = t.requests.find(hwnd);
    if (it == t.requests.end() || !(it->second.flags & TME_HOVER)) return;
    // A pointer gone elsewhere gets no hover; the leave follows.
    if (WindowFromPoint(p) != hwnd) return;
    // Only the hover bit goes: a request for both keeps waiting for its leave.
    it->second.flags &= ~TME_HOVER;
    if (it->second.flags == 0) t.requests.erase(it);
  }
  PostMessageW(hwnd, WM_MOUSEHOVER, 0, ClientPoint(hwnd));
}

// Takes the leave requests of every window `keep` is not, for posting.
std::vector<HWND> TakeLeaves(HWND keep) {
  Tracking& t = Track();
  std::scoped_lock lock(t.mutex);
  std::vector<HWND> leaving;
  for (auto it = t.requests.begin(); it != t.requests.end();) {
    if (it->first == keep || !(it->second.flags & TME_LEAVE)) {
      ++it;
      continue;
    }
    leaving.push_back(it->first);
    // A leave also drops a hover still pending on that window; PostLeaves then stops its timer.
    it->second.flags &= ~(TME_LEAVE | TME_HOVER);
    it = it->second.flags == 0 ? t.requests.erase(it) : std::next(it);
  }
  return leaving;
}

void PostLeaves(const std::vector<HWND>& leaving) {
  for (HWND h : leaving) {
    if (!IsWindow(h)) continue;
    KillTimer(h, kHoverTimerId);
    PostMessageW(h, WM_MOUSELEAVE, 0, 0);
  }
}

}  // namespace

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT request) {
  if (!request || !IsWindow(request->hwndTrack)) return FALSE;
  HWND hwnd = request->hwndTrack;
  Tracking& t = Track();
  std::unique_lock lock(t.mutex);
  if (request->dwFlags & TME_QUERY) {
    auto it = t.requests.find(hwnd);
    request->dwFlags = it == t.requests.end() ? 0 : it->second.flags;
    request->dwHoverTime = it == t.requests.end() ? 0 : it->second.hoverMs;
    return TRUE;
  }
  const DWORD named = request->dwFlags & (TME_HOVER | TME_LEAVE);
  if (request->dwFlags & TME_CANCEL) {
    auto it = t.requests.find(hwnd);
    if (it != t.requests.end()) {
      it->second.flags &= ~named;
      if (it->second.flags == 0) t.requests.erase(it);
    }
    lock.unlock();
    if (named & TME_HOVER) KillTimer(hwnd, kHoverTimerId);
    return TRUE;
  }
  // Flags add up over calls: asking for hover, then for leave, keeps both.
  Request& r = t.requests[hwnd];
  r.flags |= named;
  if (named & TME_HOVER) r.hoverMs = request->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverMs : request->dwHoverTime;
  // Copied because the reference is invalid once the entry is erased, and unguarded after the
  // unlock.
  const DWORD hoverMs = r.hoverMs;
  if (r.flags == 0) t.requests.erase(hwnd);
  lock.unlock();
  // Setting the same timer id again replaces the running timer, so a repeated request restarts the
  // wait.
  if (named & TME_HOVER) SetTimer(hwnd, kHoverTimerId, hoverMs, &HoverDue);
  return TRUE;
}

namespace plat::detail {

void NoteMouseMove(HWND hwnd) { PostLeaves(TakeLeaves(hwnd)); }

void NotePointerLeft() { PostLeaves(TakeLeaves(nullptr)); }

}  // namespace plat::detail
