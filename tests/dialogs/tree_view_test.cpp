/*
 * Exercises the tree view control through the window messages a dialog would send it, covering
 * insertion order, navigation, selection, deletion and painting. A small parent window receives
 * the control's notifications and records them in two global lists, which the selection test
 * compares with the steps it took. The fixture builds a new parent and tree for each test, and its
 * helpers wrap the messages so that tests can work with item handles and plain strings.
 */
#include "platform/ui/tree_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input.h"

namespace {

std::vector<LPARAM> g_selections;  // the new item's parameter of each TVN_SELCHANGEDW, 0 for none
// Filled together with g_selections, so equal indexes describe the same notice.
std::vector<UINT> g_actions;

// Keeps notices from control 77 and passes everything except WM_NOTIFY to the default procedure.
// The values are copied out at once because the structure belongs to the sender.
LRESULT CALLBACK TreeParentProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* notice = reinterpret_cast<const NMTREEVIEWW*>(lParam);
    if (notice->hdr.code == TVN_SELCHANGEDW && notice->hdr.idFrom == 77) {
      g_selections.push_back(notice->itemNew.hItem ? notice->itemNew.lParam : 0);
      g_actions.push_back(notice->action);
    }
    return 0;
  }
  return DefWindowProcW(h, message, wParam, lParam);
}

class TreeViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The lists are globals and would otherwise still hold the notices of the previous test.
    g_selections.clear();
    g_actions.clear();
    plat::EnsureTreeViewClass();
    // A window class can be registered once per process under a given name. The static makes later
    // tests reuse the first result instead of failing on a second registration.
    static const bool registered = [] {
      WNDCLASSW wc;
      wc.lpfnWndProc = TreeParentProc;
      wc.lpszClassName = L"TreeViewTestParent";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    parent = CreateWindowExW(0, L"TreeViewTestParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                             nullptr, nullptr);
    // For a child window the menu argument carries the control id. The 77 given here comes back as
    // idFrom in the notices, which is what the parent filters on.
    tree = CreateWindowExW(0, WC_TREEVIEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), nullptr, nullptr);
    ASSERT_TRUE(tree);
  }
  // Destroying the parent also destroys the tree, its child.
  void TearDown() override { DestroyWindow(parent); }

  HTREEITEM Insert(HTREEITEM under, HTREEITEM after, const wchar_t* text, LPARAM param) {
    TVINSERTSTRUCTW in;
    in.hParent = under;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT | TVIF_PARAM;
    // pszText is a pointer to non-const characters, so the text is copied into a buffer that lives
    // until SendMessageW has returned.
    std::wstring copy = text;
    in.item.pszText = copy.data();
    in.item.lParam = param;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
  }
  // The relation goes in wParam and the starting item in lParam. The root and the selection need
  // no starting item, hence the null default.
  HTREEITEM Next(WPARAM code, HTREEITEM from = nullptr) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
  }
  // The buffer holds seven characters and the terminator, so longer names come back cut. A refused
  // request gives "?", which keeps a failure visible in the compared string.
  std::wstring Text(HTREEITEM item) {
    wchar_t text[8] = {};
    TVITEMW info;
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = text;
    info.cchTextMax = 8;
    return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info)) ? std::wstring(text) : L"?";
  }
  // Puts a space after every name, the last one included, so expected strings end in a space.
  std::wstring Children(HTREEITEM under) {
    std::wstring out;
    for (HTREEITEM i = Next(TVGN_CHILD, under); i; i = Next(TVGN_NEXT, i)) out += Text(i) + L" ";
    return out;
  }

  HWND parent = nullptr;
  HWND tree = nullptr;
};

// The handles are inserted out of order on purpose: b, then a in front, then c after b, then ab
// after a. The result must read a, ab, b, c, which shows that the position argument decides and
// not the time of insertion.
TEST_F(TreeViewTest, ItemsGoWhereTheyAreInsertedAndWalkInOrder) {
  const HTREEITEM root = Insert(TVI_ROOT, TVI_LAST, L"Rooms", 0);
  const HTREEITEM b = Insert(root, TVI_LAST, L"b", 2);
  const HTREEITEM a = Insert(root, TVI_FIRST, L"a", 1);
  const HTREEITEM c = Insert(root, b, L"c", 3);
  Insert(root, a, L"ab", 4);
  ASSERT_TRUE(root && a && b && c);
  EXPECT_EQ(Children(root), L"a ab b c ");
  EXPECT_EQ(Next(TVGN_ROOT), root);
  EXPECT_EQ(Next(TVGN_CHILD, TVI_ROOT), root);
  EXPECT_EQ(Next(TVGN_PARENT, c), root);
  EXPECT_EQ(Next(TVGN_PREVIOUS, a), nullptr);
  EXPECT_EQ(Next(TVGN_NEXT, c), nullptr);
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 5);
  // A long text is cut to the buffer; an unknown parent is refused.
  const HTREEITEM longer = Insert(root, TVI_LAST, L"abcdefghij", 9);
  EXPECT_EQ(Text(longer), L"abcdefg");
  EXPECT_EQ(Insert(reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(9999)), TVI_LAST, L"x", 0), nullptr);

  TVITEMW info;
  info.mask = TVIF_PARAM | TVIF_CHILDREN;
  info.hItem = c;
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(info.lParam, 3);
  EXPECT_EQ(info.cChildren, 0);
  info.hItem = root;
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info)));
  // A flag and not a count: the root has five children by now and still reports 1.
  EXPECT_EQ(info.cChildren, 1);
}

// Three ways of selecting are tried in turn, by message, by mouse and by keyboard, and each must
// arrive with its own action code.
TEST_F(TreeViewTest, SelectionIsReportedAndDeletionTakesChildren) {
  const HTREEITEM root = Insert(TVI_ROOT, TVI_LAST, L"Rooms", 0);
  const HTREEITEM a = Insert(root, TVI_LAST, L"a", 1);
  const HTREEITEM b = Insert(root, TVI_LAST, L"b", 2);
  Insert(b, TVI_LAST, L"b1", 21);

  ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
  EXPECT_EQ(Next(TVGN_CARET), a);
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));  // no change: no notice
  // Lines: Rooms, a, b, b1; a click on the fourth line selects b1.
  SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 3 * kTreeViewRowHeight + 2));
  SendMessageW(tree, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(Next(TVGN_CARET), b);
  // Four steps give three notices because selecting a again changes nothing. From b1 the up key
  // moves to the line above, which is its parent b.
  EXPECT_EQ(g_selections, (std::vector<LPARAM>{1, 21, 2}));
  EXPECT_EQ(g_actions, (std::vector<UINT>{TVC_UNKNOWN, TVC_BYMOUSE, TVC_BYKEYBOARD}));

  // Deleting the selected item takes its child and the selection with it.
  ASSERT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(b)));
  // The selection becomes empty and does not jump to a neighbour.
  EXPECT_EQ(Next(TVGN_CARET), nullptr);
  EXPECT_EQ(Children(root), L"a ");
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 2);
  // The handle is dead after the first deletion, so a second attempt is refused.
  EXPECT_FALSE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(b)));
  ASSERT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(Next(TVGN_ROOT), nullptr);
  // Handles are not reused.
  const HTREEITEM again = Insert(TVI_ROOT, TVI_LAST, L"new", 0);
  // A stale handle kept by a caller therefore can't end up naming a newer item.
  EXPECT_NE(again, root);
  EXPECT_NE(again, a);
}

TEST_F(TreeViewTest, TheSelectedLineIsDrawnHighlighted) {
  const HTREEITEM root = Insert(TVI_ROOT, TVI_LAST, L"Rooms", 0);
  const HTREEITEM a = Insert(root, TVI_LAST, L"Alpha", 1);
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
  // Painting is requested directly, so the pixels are up to date when the surface is read below.
  SendMessageW(tree, WM_PAINT, 0, 0);
  const auto surface = plat::GetWindowSurface(tree);
  ASSERT_TRUE(surface);
  // Pixels are stored row by row, so the index is y times the width plus x.
  auto at = [&](int x, int y) {
    return surface->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->width) +
                           static_cast<std::size_t>(x)];
  };
  // Column 190 of 200 lies far right of the short text, so this also shows that the band runs
  // across the line and not just behind the name.
  EXPECT_EQ(at(190, kTreeViewRowHeight + 2), 0x000078D7u);  // the selected line's band
  EXPECT_EQ(at(190, 2), 0x00FFFFFFu);                       // the root's line
  // Looks at the unselected first line, whose background is white. A low colour byte under 0x80
  // can therefore come from the text but not from the background.
  int dark = 0;
  for (int y = 0; y < kTreeViewRowHeight; ++y)
    for (int x = 0; x < 100; ++x)
      if ((at(x, y) & 0xFF) < 0x80) ++dark;
  EXPECT_GT(dark, 10);  // "Rooms" in black
}

}  // namespace
