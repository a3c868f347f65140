#include "platform/ui/over_children.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/ui/window.h"

namespace plat::detail {
namespace {

struct OverStamps {
  std::mutex mutex;
  std::map<HWND, std::uint64_t> drawnAt;
  std::set<HWND> frames;  // windows a device presents into
  std::atomic<std::uint64_t> next{1};
};

OverStamps& OverSt() {
  static auto* stamps = new OverStamps();
  return *stamps;
}

thread_local std::vector<DWORD> t_spareBefore;
std::atomic<std::uint64_t> g_overChildren{0};

std::uint64_t NextSequence() { return OverSt().next.fetch_add(1); }

void Stamp(HWND hwnd, std::uint64_t sequence) {
  OverStamps& s = OverSt();
  std::scoped_lock lock(s.mutex);
  s.drawnAt[hwnd] = sequence;
  // Handles are never reused: the dead ones' entries only take room.
  if (s.drawnAt.size() > 512)
    std::erase_if(s.drawnAt, [](const auto& e) { return !IsWindow(e.first); });
}

std::vector<HWND> AllWithin(HWND hwnd) {
  std::vector<HWND> all;
  EnumChildWindows(hwnd, [](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&all));
  return all;
}

bool ShowsDeviceFrame(HWND hwnd) {
  std::vector<HWND> within = AllWithin(hwnd);
  within.push_back(hwnd);
  OverStamps& s = OverSt();
  std::scoped_lock lock(s.mutex);
  return std::any_of(within.begin(), within.end(), [&s](HWND h) { return s.frames.count(h) != 0; });
}

// The parts of `r` outside every rectangle of `taken` appended to `out`.
void AddOutsideOf(const RECT& r, const std::vector<RECT>& taken, std::vector<RECT>& out) {
  std::vector<RECT> parts{r};
  for (const RECT& cut : taken) parts = SubtractRect(parts, cut);
  out.insert(out.end(), parts.begin(), parts.end());
}

}  // namespace

std::vector<RECT> SubtractRect(const std::vector<RECT>& rects, const RECT& cut) {
  std::vector<RECT> out;
  for (const RECT& r : rects) {
    if (cut.left >= r.right || cut.right <= r.left || cut.top >= r.bottom || cut.bottom <= r.top) {
      out.push_back(r);
      continue;
    }
    const LONG top = std::max(r.top, cut.top), bottom = std::min(r.bottom, cut.bottom);
    if (r.top < top) out.push_back(RECT{r.left, r.top, r.right, top});
    if (bottom < r.bottom) out.push_back(RECT{r.left, bottom, r.right, r.bottom});
    if (r.left < cut.left) out.push_back(RECT{r.left, top, cut.left, bottom});
    if (cut.right < r.right) out.push_back(RECT{cut.right, top, r.right, bottom});
  }
  return out;
}

std::vector<HWND> ShownChildren(HWND hwnd) {
  std::vector<HWND> children = AllWithin(hwnd);
  std::erase_if(children, [hwnd](HWND c) { return GetParent(c) != hwnd || !IsWindowVisible(c); });
  return children;
}

void NoteDrawn(HWND hwnd) { Stamp(hwnd, NextSequence()); }

void NoteParentPainted(HWND hwnd) {
  for (HWND c : ShownChildren(hwnd))
    if (!ShowsDeviceFrame(c)) NoteDrawn(c);
}

void NoteDeviceFrame(HWND hwnd, bool shown) {
  const std::uint64_t sequence = NextSequence();
  OverStamps& s = OverSt();
  std::scoped_lock lock(s.mutex);
  if (!shown) {
    s.frames.erase(hwnd);
    return;
  }
  s.frames.insert(hwnd);
  s.drawnAt[hwnd] = sequence;
}

std::uint64_t LastDrawnWithin(HWND hwnd) {
  std::vector<HWND> within = AllWithin(hwnd);
  within.push_back(hwnd);
  OverStamps& s = OverSt();
  std::scoped_lock lock(s.mutex);
  std::uint64_t newest = 0;
  for (HWND h : within)
    if (auto it = s.drawnAt.find(h); it != s.drawnAt.end()) newest = std::max(newest, it->second);
  return newest;
}

std::uint64_t DcDrawingsOverChildren() { return g_overChildren.load(); }

void BeginDcDrawing(HWND hwnd, const std::shared_ptr<WindowSurface>& surface, DcDrawing& drawing,
                    const RECT* bounds) {
  drawing = DcDrawing{};
  drawing.window = hwnd;
  if (!hwnd || !surface || surface->width <= 0 || surface->height <= 0) return;
  if (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & WS_CLIPCHILDREN) return;
  const std::vector<HWND> children = ShownChildren(hwnd);
  if (children.empty()) return;
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  std::vector<RECT> areas;
  for (HWND c : children) {
    RECT r;
    GetWindowRect(c, &r);
    RECT clipped{std::max<LONG>(r.left - origin.x, 0), std::max<LONG>(r.top - origin.y, 0),
                 std::min<LONG>(r.right - origin.x, surface->width),
                 std::min<LONG>(r.bottom - origin.y, surface->height)};
    // Only what the call can reach is copied and compared.
    if (bounds)
      clipped = RECT{std::max(clipped.left, bounds->left), std::max(clipped.top, bounds->top),
                     std::min(clipped.right, bounds->right), std::min(clipped.bottom, bounds->bottom)};
    if (clipped.left < clipped.right && clipped.top < clipped.bottom) AddOutsideOf(clipped, areas, areas);
  }
  if (areas.empty()) return;
  std::size_t count = 0;
  for (const RECT& r : areas) count += static_cast<std::size_t>(r.right - r.left) * (r.bottom - r.top);
  // The thread's last buffer, so that no call pays for fresh pages. Allocated before the surface
  // is taken: without memory the call goes untracked rather than leaving the surface taken.
  drawing.before.swap(t_spareBefore);
  try {
    drawing.before.resize(count);
  } catch (const std::bad_alloc&) {
    t_spareBefore.swap(drawing.before);
    return;
  }
  // One call at a time finds what it draws; another one drawing meanwhile goes under the children.
  if (surface->overBusy.exchange(true)) {
    t_spareBefore.swap(drawing.before);
    return;
  }
  g_overChildren.fetch_add(1);
  drawing.surface = surface;
  drawing.areas = std::move(areas);
  // Each pixel there is changed in its lowest bit, which blends invisibly: whatever the call
  // leaves different from that is what it drew, even where it draws the pixel as it was.
  DWORD* kept = drawing.before.data();
  for (const RECT& r : drawing.areas)
    for (LONG y = r.top; y < r.bottom; ++y) {
      DWORD* row = surface->pixels.data() + static_cast<std::size_t>(y) * surface->width + r.left;
      const LONG n = r.right - r.left;
      for (LONG x = 0; x < n; ++x) {
        kept[x] = row[x];
        row[x] ^= 1u;
      }
      kept += n;
    }
}

void EndDcDrawing(DcDrawing& drawing) noexcept {
  const std::uint64_t sequence = NextSequence();
  // Runs in a destructor: without memory for the bookkeeping the drawing goes under the children.
  try {
    if (drawing.window) Stamp(drawing.window, sequence);
  } catch (...) {
  }
  if (!drawing.surface) return;
  WindowSurface& surface = *drawing.surface;
  {
    std::scoped_lock lock(surface.overMutex);
    bool drew = false, untracked = false;
    const DWORD* kept = drawing.before.data();
    for (const RECT& r : drawing.areas)
      for (LONG y = r.top; y < r.bottom; ++y) {
        DWORD* row = surface.pixels.data() + static_cast<std::size_t>(y) * surface.width;
        const LONG n = r.right - r.left;
        // Most rows are left alone: they get their pixels back whole.
        DWORD differs = 0;
        for (LONG x = 0; x < n; ++x) differs |= (row[r.left + x] ^ kept[x] ^ 1u) & 0xFFFFFFu;
        if (!differs) {
          std::copy(kept, kept + n, row + r.left);
          kept += n;
          continue;
        }
        for (LONG x = r.left; x < r.right; ++x, ++kept) {
          if (((row[x] ^ *kept ^ 1u) & 0xFFFFFFu) == 0) {
            row[x] = *kept;
            continue;
          }
          if (!untracked && surface.over.empty()) {
            try {
              surface.over.assign(static_cast<std::size_t>(surface.width) * surface.height, 0);
            } catch (const std::bad_alloc&) {
              untracked = true;
            }
          }
          if (untracked) continue;
          surface.over[static_cast<std::size_t>(y) * surface.width + x] = sequence;
          drew = true;
        }
      }
    if (drew) surface.overNewest = sequence;
  }
  surface.overBusy.store(false);
  t_spareBefore.swap(drawing.before);
  drawing = DcDrawing{};
}

}  // namespace plat::detail
