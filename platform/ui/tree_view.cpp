/*
 * Keeps one tree of text items per window handle in a map behind a single mutex and answers the
 * tree-view messages from it. Callers hold items as opaque handles, which are turned back into map
 * keys on the way in. Painting, clicks and the arrow keys all use the same flattened list of
 * lines, so the row drawn and the row hit agree. Changes are made under the lock; redrawing and
 * the selection notice follow after it is released, because the parent may query the tree from its
 * handler. The class has to be registered before a window of it can be created.
 */
#include "platform/ui/tree_view.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/paint.h"

namespace {
namespace tree {

// Links run both ways: a node names its parent, and the parent's children (or the roots) list the
// node in display order. Insert and Erase keep the two sides in step.
struct Node {
  std::wstring text;
  LPARAM param = 0;
  ULONG_PTR parent = 0;  // 0: top level
  std::vector<ULONG_PTR> children;
};

// nodes holds the items themselves, while roots and the children vectors hold only keys. A caret
// of 0 means that nothing is selected.
struct TreeState {
  std::map<ULONG_PTR, Node> nodes;
  std::vector<ULONG_PTR> roots;
  ULONG_PTR next = 1;  // handles are never reused
  ULONG_PTR caret = 0;
};

constexpr LRESULT kWantArrows = 0x0001;  // DLGC_WANTARROWS: Up and Down stay in the tree

std::mutex g_mutex;
std::map<HWND, TreeState>& States() {
  static auto* states = new std::map<HWND, TreeState>();
  return *states;
}

// f runs with g_mutex held and the mutex is not recursive, so f must not call Update or Select or
// send messages. Data needed afterwards is copied out by f.
template <typename F>
auto Update(HWND h, F f) {
  std::scoped_lock lock(g_mutex);
  return f(States()[h]);
}

// A handle is just the key's number cast to a pointer type and is never dereferenced. Key 0 and
// the null handle correspond.
ULONG_PTR Key(HTREEITEM item) { return reinterpret_cast<ULONG_PTR>(item); }
HTREEITEM Handle(ULONG_PTR key) { return reinterpret_cast<HTREEITEM>(key); }

// A parent other than 0 must exist, since operator[] would otherwise add an empty node for it.
std::vector<ULONG_PTR>& Siblings(TreeState& s, ULONG_PTR parent) {
  return parent == 0 ? s.roots : s.nodes[parent].children;
}

// The shown lines in order, with their depth.
void Flatten(const TreeState& s, const std::vector<ULONG_PTR>& level, int depth,
             std::vector<std::pair<ULONG_PTR, int>>& out) {
  // Parents come before their children: a root A with child B, followed by a root C, gives (A, 0),
  // (B, 1), (C, 0). The index in this list is the row on screen.
  for (ULONG_PTR key : level) {
    out.emplace_back(key, depth);
    const auto it = s.nodes.find(key);
    if (it != s.nodes.end()) Flatten(s, it->second.children, depth + 1, out);
  }
}

void Erase(TreeState& s, ULONG_PTR key) {
  const auto it = s.nodes.find(key);
  if (it == s.nodes.end()) return;
  // A copy, because each recursive call removes its child from the vector in the node.
  const std::vector<ULONG_PTR> children = it->second.children;
  for (ULONG_PTR child : children) Erase(s, child);
  auto& siblings = Siblings(s, s.nodes[key].parent);
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  // Deleting the selected item leaves no selection, and no TVN_SELCHANGEDW is sent for it.
  if (s.caret == key) s.caret = 0;
  s.nodes.erase(key);
}

// Writes the handle and then only the fields named in the mask. The caller holds the lock.
void FillItem(const TreeState& s, ULONG_PTR key, TVITEMW& item) {
  item.hItem = Handle(key);
  const auto it = s.nodes.find(key);
  if (it == s.nodes.end()) return;
  if (item.mask & TVIF_PARAM) item.lParam = it->second.param;
  if (item.mask & TVIF_STATE) item.state = (s.caret == key ? TVIS_SELECTED : 0) | TVIS_EXPANDED;
  if (item.mask & TVIF_CHILDREN) item.cChildren = it->second.children.empty() ? 0 : 1;
  if ((item.mask & TVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    // One place is kept for the terminator: with cchTextMax 5, "Folder" is returned as "Fold".
    const std::size_t n = std::min<std::size_t>(it->second.text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
    std::wmemcpy(item.pszText, it->second.text.c_str(), n);
    item.pszText[n] = 0;
  }
}

// Moves the caret and tells the parent; nothing when it does not change.
BOOL Select(HWND h, ULONG_PTR key, UINT action) {
  NMTREEVIEWW notice{};
  const bool changed = Update(h, [&](TreeState& s) {
    if (key != 0 && !s.nodes.count(key)) return false;
    if (s.caret == key) return false;
    notice.itemOld.mask = notice.itemNew.mask = TVIF_PARAM | TVIF_STATE;
    // Filled before the caret moves, so the old item still reports TVIS_SELECTED; the new item is
    // filled after the move and reports it too.
    if (s.caret) FillItem(s, s.caret, notice.itemOld);
    s.caret = key;
    if (key) FillItem(s, key, notice.itemNew);
    return true;
  });
  // An unchanged caret has two causes: an unknown item returns FALSE here, while an item already
  // selected returns TRUE below. Key 0 clears the selection.
  if (key != 0 && !changed && !Update(h, [&](TreeState& s) { return s.nodes.count(key) != 0; })) return FALSE;
  if (!changed) return TRUE;
  InvalidateRect(h, nullptr, FALSE);
  if (HWND parent = GetParent(h)) {
    notice.hdr.hwndFrom = h;
    notice.hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(h, GWLP_ID));
    notice.hdr.code = TVN_SELCHANGEDW;
    notice.action = action;
    SendMessageW(parent, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
  }
  return TRUE;
}

LRESULT Insert(HWND h, const TVINSERTSTRUCTW* in) {
  if (!in) return 0;
  const ULONG_PTR key = Update(h, [&](TreeState& s) -> ULONG_PTR {
    const ULONG_PTR parent = (in->hParent == nullptr || in->hParent == TVI_ROOT) ? 0 : Key(in->hParent);
    // An unknown parent adds nothing, and the caller receives a null handle.
    if (parent != 0 && !s.nodes.count(parent)) return 0;
    const ULONG_PTR key = s.next++;
    Node node;
    node.parent = parent;
    if ((in->item.mask & TVIF_TEXT) && in->item.pszText) node.text = in->item.pszText;
    if (in->item.mask & TVIF_PARAM) node.param = in->item.lParam;
    s.nodes.emplace(key, std::move(node));
    auto& siblings = Siblings(s, parent);
    if (in->hInsertAfter == TVI_FIRST) {
      siblings.insert(siblings.begin(), key);
    } else {
      // A handle that is not among the siblings, such as null or an item under another parent,
      // appends like TVI_LAST.
      const auto after = std::find(siblings.begin(), siblings.end(), Key(in->hInsertAfter));
      if (in->hInsertAfter == TVI_LAST || after == siblings.end())
        siblings.push_back(key);
      else
        siblings.insert(after + 1, key);
    }
    return key;
  });
  if (key) InvalidateRect(h, nullptr, FALSE);
  return reinterpret_cast<LRESULT>(Handle(key));
}

LRESULT NextItem(HWND h, WPARAM code, HTREEITEM from) {
  return Update(h, [&](TreeState& s) -> LRESULT {
    const ULONG_PTR key = Key(from);
    auto sibling = [&](int step) -> ULONG_PTR {
      if (!s.nodes.count(key)) return 0;
      const auto& siblings = Siblings(s, s.nodes[key].parent);
      const auto it = std::find(siblings.begin(), siblings.end(), key);
      // For siblings 3, 7, 9 a step of 1 from 7 finds 9. From 9 it leaves the list and gives 0,
      // which the caller sees as a null handle.
      const auto index = (it - siblings.begin()) + step;
      return index >= 0 && index < static_cast<long>(siblings.size()) ? siblings[static_cast<std::size_t>(index)] : 0;
    };
    ULONG_PTR result = 0;
    switch (code) {
      case TVGN_ROOT: result = s.roots.empty() ? 0 : s.roots.front(); break;
      case TVGN_CARET: result = s.caret; break;
      case TVGN_NEXT: result = sibling(1); break;
      case TVGN_PREVIOUS: result = sibling(-1); break;
      case TVGN_PARENT: result = s.nodes.count(key) ? s.nodes[key].parent : 0; break;
      case TVGN_CHILD: {
        if (from == nullptr || from == TVI_ROOT) {
          result = s.roots.empty() ? 0 : s.roots.front();
        } else if (s.nodes.count(key) && !s.nodes[key].children.empty()) {
          result = s.nodes[key].children.front();
        }
        break;
      }
      default: break;
    }
    return reinterpret_cast<LRESULT>(Handle(result));
  });
}

void Paint(HWND h) {
  const auto surface = plat::GetWindowSurface(h);
  if (!surface) return;
  std::vector<std::pair<ULONG_PTR, int>> lines;
  std::map<ULONG_PTR, std::wstring> texts;
  ULONG_PTR caret = 0;
  // Lines, texts and caret are copied together, so the drawing works on one consistent state
  // without holding the lock.
  Update(h, [&](TreeState& s) {
    Flatten(s, s.roots, 0, lines);
    for (const auto& [key, depth] : lines) texts[key] = s.nodes[key].text;
    caret = s.caret;
    return 0;
  });
  std::fill(surface->pixels.begin(), surface->pixels.end(), 0x00FFFFFFu);
  std::vector<plat::ui::TextRun> runs;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int top = static_cast<int>(i) * kTreeViewRowHeight;
    // Rows start at the top of the window and there is no scrolling. A surface 100 high gets rows
    // 0 to 6, the last one starting at 96 and cut off.
    if (top >= surface->height) break;
    const bool selected = lines[i].first == caret;
    if (selected)
      for (int y = top; y < std::min(top + kTreeViewRowHeight, surface->height); ++y)
        for (int x = 0; x < surface->width; ++x)
          surface->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->width) +
                          static_cast<std::size_t>(x)] = 0x000078D7u;
    plat::ui::TextRun run;
    // Each level indents by 16 pixels, so depth 2 starts at x 36.
    run.x = 4 + lines[i].second * 16;
    run.y = top + 1;
    run.text = texts[lines[i].first];
    run.colour = selected ? RGB(255, 255, 255) : RGB(0, 0, 0);
    runs.push_back(std::move(run));
  }
  const RECT box{0, 0, surface->width, surface->height};
  plat::ui::DrawRuns(surface->pixels.data(), surface->width, surface->height, box, runs);
}

LRESULT CALLBACK TreeViewProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TVM_INSERTITEMW: return Insert(h, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
    case TVM_DELETEITEM: {
      const auto item = reinterpret_cast<HTREEITEM>(lParam);
      const BOOL done = Update(h, [&](TreeState& s) {
        // Null or TVI_ROOT empties the tree. The key counter is not reset, so handles from before
        // stay unknown.
        if (item == nullptr || item == TVI_ROOT) {
          s.nodes.clear();
          s.roots.clear();
          s.caret = 0;
          return TRUE;
        }
        if (!s.nodes.count(Key(item))) return FALSE;
        Erase(s, Key(item));
        return TRUE;
      });
      if (done) InvalidateRect(h, nullptr, FALSE);
      return done;
    }
    case TVM_GETCOUNT: return Update(h, [](TreeState& s) { return static_cast<LRESULT>(s.nodes.size()); });
    case TVM_GETNEXTITEM: return NextItem(h, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_SELECTITEM:
      if (wParam != TVGN_CARET) return FALSE;
      return Select(h, Key(reinterpret_cast<HTREEITEM>(lParam)), TVC_UNKNOWN);
    case TVM_GETITEMW: {
      auto* item = reinterpret_cast<TVITEMW*>(lParam);
      if (!item) return FALSE;
      return Update(h, [&](TreeState& s) {
        if (!s.nodes.count(Key(item->hItem))) return FALSE;
        FillItem(s, Key(item->hItem), *item);
        return TRUE;
      });
    }
    case TVM_SETITEMW: {
      const auto* item = reinterpret_cast<const TVITEMW*>(lParam);
      if (!item) return FALSE;
      const BOOL done = Update(h, [&](TreeState& s) {
        const auto it = s.nodes.find(Key(item->hItem));
        if (it == s.nodes.end()) return FALSE;
        if ((item->mask & TVIF_TEXT) && item->pszText) it->second.text = item->pszText;
        if (item->mask & TVIF_PARAM) it->second.param = item->lParam;
        return TRUE;
      });
      if (done) InvalidateRect(h, nullptr, FALSE);
      return done;
    }
    case TVM_EXPAND:
    case TVM_ENSUREVISIBLE:
      // Every item shows its children: an existing item is already expanded and in view.
      return Update(h, [&](TreeState& s) { return s.nodes.count(Key(reinterpret_cast<HTREEITEM>(lParam))) ? 1 : 0; });
    case WM_LBUTTONDOWN: {
      // A click at y 35 falls in row 2. A row past the last line selects nothing, but the tree
      // still takes the focus.
      const int row = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))) / kTreeViewRowHeight;
      std::vector<std::pair<ULONG_PTR, int>> lines;
      Update(h, [&](TreeState& s) {
        Flatten(s, s.roots, 0, lines);
        return 0;
      });
      SetFocus(h);
      if (row >= 0 && row < static_cast<int>(lines.size()))
        (void)Select(h, lines[static_cast<std::size_t>(row)].first, TVC_BYMOUSE);
      return 0;
    }
    case WM_KEYDOWN: {
      if (wParam != VK_UP && wParam != VK_DOWN) break;
      std::vector<std::pair<ULONG_PTR, int>> lines;
      ULONG_PTR caret = 0;
      Update(h, [&](TreeState& s) {
        Flatten(s, s.roots, 0, lines);
        caret = s.caret;
        return 0;
      });
      if (lines.empty()) return 0;
      // With no selection the index stays -1, and both keys then select the first line. At either
      // end the index stays put, and Select sends no notice for an unchanged caret.
      long index = -1;
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].first == caret) index = static_cast<long>(i);
      index = wParam == VK_UP ? std::max(0L, index - 1) : std::min(static_cast<long>(lines.size()) - 1, index + 1);
      (void)Select(h, lines[static_cast<std::size_t>(index)].first, TVC_BYKEYBOARD);
      return 0;
    }
    case WM_GETDLGCODE: return kWantArrows;
    case WM_PAINT:
      Paint(h);
      // Ends the update request; otherwise the message loop would pick this window for painting
      // again and again.
      ValidateRect(h, nullptr);
      return 0;
    case WM_NCDESTROY: {
      std::scoped_lock lock(g_mutex);
      States().erase(h);
      break;
    }
    default: break;
  }
  return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace tree
}  // namespace

namespace plat {

void EnsureTreeViewClass() {
  static std::once_flag once;
  // Registering a second time would fail with ERROR_CLASS_ALREADY_EXISTS.
  std::call_once(once, [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = tree::TreeViewProc;
    wc.lpszClassName = WC_TREEVIEW;
    RegisterClassW(&wc);
  });
}

}  // namespace plat
