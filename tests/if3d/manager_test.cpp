// The live interface manager and the default dialog on the window model: records and layers,
// dialog rectangles, lifetimes through the definitions' observer notices, routing of mouse and key
// messages between overlapping interfaces, the dialog-id pool and the default callback.
#include "if3d/manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "if3d/action_manager.h"
#include "if3d/default_dialog.h"
#include "if3d/image_manager.h"
#include "if3d/interface_manager.h"
#include "if3d/onload_events.h"
#include "if3d/text_manager.h"
#include "if3d/texture_manager.h"
#include "if3d/popup_menu.h"
#include "ifd/interface_mgr.h"
#include "ifd/timed_items.h"
#include "platform/input/input.h"

namespace {

using IF3D::CDefaultDialog;
using IF3D::CManager;

// Runs the interface manager against a plain window: definitions go in through the DoCreate
// family, the resulting dialogs are looked up by interface id, and the tests read their state or
// send messages to the view. Probe controls append their calls to one shared string, so the order
// of delivery across dialogs is part of what is compared. The test bodies own the definitions
// while the manager only refers to them, so the destruction of a definition is itself a step under
// test. The manager is a singleton and has to be destroyed between tests, before the window its
// dialogs are attached to.
LPARAM ManagerAt(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// Does nothing of its own: the dialogs see the view's messages because they hook the window, not
// because this procedure forwards them.
LRESULT CALLBACK ManagerViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A control that records what reaches it. The log is borrowed and must outlive the probe; the
// fixture's string does, since TearDown destroys the manager and its dialogs first.
class ManagerProbe : public C3DInterfaceControl {
public:
  ManagerProbe(std::string name, std::string* log) : m_name(std::move(name)), m_log(log) {}
  bool OnMouse(UINT message, int, int, WPARAM, LPARAM) override {
    *m_log += m_name + ".mouse" + std::to_string(message) + " ";
    return message != WM_MOUSEMOVE;  // a move nobody takes updates the hover
  }
  void OnMouseEnter() override {
    // The base class runs first because it keeps the hover state, which GetInterfaceDialogOfKind
    // is later asked about; the log is only an addition.
    C3DInterfaceControl::OnMouseEnter();
    *m_log += m_name + ".enter ";
  }
  void OnMouseLeave() override {
    C3DInterfaceControl::OnMouseLeave();
    *m_log += m_name + ".leave ";
  }
  void OnHotKey() override { *m_log += m_name + ".hot "; }

private:
  std::string m_name;
  std::string* m_log;
};

// The caller owns the result and must keep it alive as long as the interface is needed. A width or
// height left at 0 makes the dialog reach to the edge of the view.
std::unique_ptr<IFD::CInterfaceMgr> Definition(unsigned id, IFD::IFInterfaceType type, int x = 0, int y = 0,
                                               int w = 0, int h = 0) {
  auto d = std::make_unique<IFD::CInterfaceMgr>(id, type);
  d->PosX = x;
  d->PosY = y;
  d->Width = w;
  d->Height = h;
  return d;
}

// The shared pointer is released on return, so the result is borrowed and valid only while the
// manager keeps the dialog. It is null for an unknown id and for a dialog of another type.
CDefaultDialog* DialogOf(unsigned interfaceId) {
  boost::shared_ptr<C3DInterfaceDialog> dialog;
  if (!CManager::GetInstance()->GetDialog(interfaceId, dialog)) return nullptr;
  return dynamic_cast<CDefaultDialog*>(dialog.get());
}

class ManagerTest : public testing::Test {
protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ManagerViewProc;
    wc.lpszClassName = L"VekManagerTestView";
    // From the second test on the class already exists and the call fails, which does no harm; a
    // class that is really absent would show in the window check below.
    RegisterClassW(&wc);
    m_view = CreateWindowExW(0, L"VekManagerTestView", L"", WS_OVERLAPPED, 0, 0, 1024, 768, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(m_view, nullptr);
    plat::input::ResetInputState();
  }
  void TearDown() override {
    // The manager goes before the window so that its dialogs can unhook while the handle is still
    // valid. A test that destroyed the manager itself reaches this call with no instance left.
    CManager::DestroyInstance();
    if (IsWindow(m_view)) DestroyWindow(m_view);
  }

  // The probe joins the dialog's own render layer. The returned pointer is borrowed: the dialog's
  // control list keeps the probe alive.
  ManagerProbe* AddProbe(CDefaultDialog* dialog, const std::string& name, int x, int y, int w, int h) {
    auto probe = boost::make_shared<ManagerProbe>(name, &m_log);
    probe->m_dialog = dialog;
    probe->SetPosition(x, y);
    probe->SetSize(w, h);
    dialog->AddControl(probe, dialog->GetRenderLayer());
    return probe.get();
  }

  HWND m_view = nullptr;
  std::string m_log;
};

TEST_F(ManagerTest, RecordIdsAndRenderLayers) {
  CManager* m = CManager::GetInstance();
  // A null definition yields record id 0 and adds no record, so 0 can serve as the failure value.
  EXPECT_EQ(m->DoCreate(m_view, nullptr), 0u);
  EXPECT_EQ(m->GetDialogs().GetCount(), 0u);

  auto a = Definition(21, IFD::IFGeneric);
  a->Layer = 50;
  auto b = Definition(22, IFD::IFGeneric);
  // Record ids count from 1 and are separate from the interface ids 21 and 22. DoDestroy takes the
  // record id, DialogOf the interface id.
  EXPECT_EQ(m->DoCreate(m_view, a.get()), 1u);
  EXPECT_EQ(m->DoCreate(m_view, b.get()), 2u);
  EXPECT_TRUE(m->DoDestroy(2, true));
  EXPECT_FALSE(m->DoDestroy(2, true)) << "an unknown record";
  EXPECT_EQ(m->DoCreate(m_view, b.get()), 2u) << "the newest id is handed out again";
  ASSERT_NE(DialogOf(21), nullptr);
  // A generic dialog's layer is 3900 plus the definition's Layer: 3900 + 50 = 3950. The second
  // definition leaves Layer alone and stays at 3900.
  EXPECT_EQ(DialogOf(21)->GetRenderLayer(), 3950u);
  EXPECT_EQ(DialogOf(22)->GetRenderLayer(), 3900u);

  const struct {
    IFD::IFInterfaceType type;
    unsigned layer;
  } kept[] = {{IFD::IFSplashPage, 3000},
              {IFD::IFGroupChat, 4000},
              {IFD::IFBuddies, 3700},
              {IFD::IFAvatarCreate, 9000},
              {IFD::IFAvatarSelection, 9000}};
  // Holds the definitions until the end of the test, because destroying one would take its
  // interface down before the checks.
  std::vector<std::unique_ptr<IFD::CInterfaceMgr>> defs;
  unsigned id = 30;
  for (const auto& k : kept) {
    defs.push_back(Definition(++id, k.type));
    defs.back()->Layer = 50;  // ignored by the kept kinds
    switch (k.type) {
      case IFD::IFSplashPage: m->DoCreateSplash(m_view, defs.back().get()); break;
      case IFD::IFGroupChat: m->DoCreateGroups(m_view, defs.back().get()); break;
      case IFD::IFBuddies: m->DoCreateBuddies(m_view, defs.back().get()); break;
      // This call returns the interface id, unlike DoCreate, which returns a record id.
      case IFD::IFAvatarCreate: EXPECT_EQ(m->DoCreateAvatarCreate(m_view, defs.back().get()), id); break;
      default: m->DoCreateAvatarSelection(m_view, defs.back().get()); break;
    }
    CDefaultDialog* dialog = DialogOf(id);
    ASSERT_NE(dialog, nullptr) << k.type;
    EXPECT_EQ(dialog->GetRenderLayer(), k.layer) << k.type;
    C3DVisibleEntity* item = nullptr;
    // An entry is found only by item id and layer together, so this also shows that the dialog was
    // queued under the layer it reports.
    EXPECT_TRUE(C3DWorld::GetInstance()->GetRenderQueue().GetItem(dialog->GetRenderItemId(), k.layer, &item));
    EXPECT_EQ(item, dialog) << "the dialog is in the render list under its layer";
  }
  // Ids are counted up from 30 before each build, so the fourth entry of the table, avatar
  // creation, has 34.
  EXPECT_EQ(m->DoCreateAvatarCreate(m_view, nullptr), 34u) << "a null definition keeps the live one";
  ASSERT_TRUE(m->GetPopupMenu()) << "the first build made the popup menu";
  EXPECT_EQ(m->GetPopupMenu()->GetViewWindow(), m_view);
}

TEST_F(ManagerTest, DialogRectangles) {
  CManager* m = CManager::GetInstance();
  // A zero size extends to the view's edge, a given size is added to the position: with x 100,
  // width 0 ends at 1024 and width 200 at 300.
  const struct {
    int x, y, w, h;
    RECT rect;
  } cases[] = {{100, 40, 0, 0, {100, 40, 1024, 768}}, {100, 40, 200, 50, {100, 40, 300, 90}},
               {100, 50, 0, 0, {100, 50, 1024, 768}}};
  unsigned id = 40;
  std::vector<std::unique_ptr<IFD::CInterfaceMgr>> defs;
  for (const auto& c : cases) {
    defs.push_back(Definition(++id, IFD::IFGeneric, c.x, c.y, c.w, c.h));
    // The drag rectangle is built from its own position and size, 5 + 10 = 15 on the right, and is
    // not shifted by the dialog's 100.
    defs.back()->DragPosX = 5;
    defs.back()->DragWidth = 10;
    defs.back()->DragHeight = 20;
    defs.back()->MinPosX = -1;
    defs.back()->MaxPosY = 7;
    m->DoCreate(m_view, defs.back().get());
    CDefaultDialog* d = DialogOf(id);
    ASSERT_NE(d, nullptr);
    const RECT r = d->GetDialogRect();
    EXPECT_EQ(r.left, c.rect.left);
    EXPECT_EQ(r.top, c.rect.top);
    EXPECT_EQ(r.right, c.rect.right);
    EXPECT_EQ(r.bottom, c.rect.bottom);
    EXPECT_EQ(d->m_width, c.rect.right - c.rect.left);
    EXPECT_EQ(d->m_height, c.rect.bottom - c.rect.top);
    EXPECT_EQ(d->m_dragRect.left, 5);
    EXPECT_EQ(d->m_dragRect.right, 15);
    EXPECT_EQ(d->m_dragRect.bottom, 20);
    EXPECT_EQ(d->m_minX, -1);
    EXPECT_EQ(d->m_maxY, 7);
  }
  // Interface 43 is the third case: 1024 - 100 = 924 and 768 - 50 = 718.
  EXPECT_EQ(DialogOf(43)->m_width, 924);
  EXPECT_EQ(DialogOf(43)->m_height, 718);

  // The face template of kind 0: the dialog's font, black text, grey when disabled.
  boost::shared_ptr<C3DInterfaceFace> face;
  ASSERT_TRUE(DialogOf(43)->GetFaceTemplates().GetShared(1, face));
  EXPECT_EQ(face->m_controlKind, 0);
  // The face refers to the font weakly, hence the lock; it shares the dialog's font without
  // keeping it alive.
  EXPECT_EQ(face->GetFont().lock(), DialogOf(43)->GetFont());
  EXPECT_EQ(face->m_textColors.states[0].argb, 0xFF000000u);
  EXPECT_EQ(face->m_textColors.states[1].argb, 0xFFA8A8A8u);
  // Only the first two states are given colours; the third stays 0, and the current colour starts
  // out equal to the first.
  EXPECT_EQ(face->m_textColors.states[2].argb, 0u);
  EXPECT_EQ(face->m_textColors.current.argb, 0xFF000000u);
}

TEST_F(ManagerTest, CreateTwiceReplacesFontAndRenderEntry) {
  auto dialog = boost::make_shared<CDefaultDialog>();
  const RECT r{0, 0, 10, 10};
  dialog->Create(m_view, 3100, r, r, 0, 0, 0, 0);
  // A weak pointer watches the first font without prolonging its life; a shared copy here would
  // keep it from ever expiring.
  const boost::weak_ptr<C2DFont> font = dialog->GetFont();
  const std::uint32_t item = dialog->GetRenderItemId();
  ASSERT_NE(dialog->GetFontId(), 0u);
  dialog->Create(m_view, 3200, r, r, 0, 0, 0, 0);
  EXPECT_TRUE(font.expired()) << "the old font left the font manager";
  boost::shared_ptr<C2DFont> current;
  EXPECT_TRUE(C3DWorld::GetInstance()->GetFontManager().GetShared(dialog->GetFontId(), &current));
  EXPECT_EQ(current, dialog->GetFont());
  C3DVisibleEntity* entity = nullptr;
  // The old entry must be gone from layer 3100, or the queue would still refer to this dialog
  // under a layer it has left.
  EXPECT_FALSE(C3DWorld::GetInstance()->GetRenderQueue().GetItem(item, 3100, &entity));
  EXPECT_TRUE(C3DWorld::GetInstance()->GetRenderQueue().GetItem(dialog->GetRenderItemId(), 3200, &entity));
  EXPECT_EQ(dialog->GetHookedWindow(), m_view);
  dialog->Destroy();
  // Destroy sets both ids back to 0 and unhooks the window, so the dialog no longer names entries
  // that belong to the queue or the font manager.
  EXPECT_EQ(dialog->GetRenderItemId(), 0u);
  EXPECT_EQ(dialog->GetFontId(), 0u);
  EXPECT_EQ(dialog->GetHookedWindow(), nullptr);
}

TEST_F(ManagerTest, DefinitionsGoingAwayTakeTheirInterfaces) {
  CManager* m = CManager::GetInstance();
  auto shared = Definition(51, IFD::IFGeneric);
  auto other = Definition(52, IFD::IFGeneric);
  m->DoCreate(m_view, shared.get());
  // Creating twice from one definition makes two records, not a replacement, so a single notice
  // from it has to remove both.
  m->DoCreate(m_view, shared.get());
  m->DoCreate(m_view, other.get());
  ASSERT_EQ(m->GetDialogs().GetCount(), 3u);
  shared.reset();
  EXPECT_EQ(m->GetDialogs().GetCount(), 1u) << "both records of the destroyed definition are gone";
  EXPECT_EQ(m->GetInterfaceMgr(52), other.get());
  EXPECT_EQ(m->GetInterfaceMgr(51), nullptr);

  auto chat = Definition(60, IFD::IFGroupChat);
  m->DoCreateGroups(m_view, chat.get());
  EXPECT_EQ(m->GetInterfaceMgrByType(1), chat.get());
  chat.reset();
  EXPECT_EQ(m->GetInterfaceMgrByType(1), nullptr);
  EXPECT_EQ(m->GetInterfaceIdByType(1), 0u);

  // Rebuilding detaches the old definition: it shares the new one's id, so a notice from it would
  // take the new interface down.
  auto first = Definition(61, IFD::IFGroupChat);
  auto second = Definition(61, IFD::IFGroupChat);
  m->DoCreateGroups(m_view, first.get());
  m->DoCreateGroups(m_view, second.get());
  // Rebuilding from the definition already in use must leave the manager observing it. Were the
  // detach to come last, the reset of second below would go unnoticed.
  m->DoCreateGroups(m_view, second.get());
  first.reset();
  EXPECT_EQ(m->GetInterfaceMgrByType(1), second.get());
  EXPECT_NE(DialogOf(61), nullptr);
  second.reset();
  EXPECT_EQ(m->GetInterfaceMgrByType(1), nullptr);
}

TEST_F(ManagerTest, LookupsAndEditsByKind) {
  CManager* m = CManager::GetInstance();
  auto splash = Definition(70, IFD::IFSplashPage);
  m->DoCreateSplash(m_view, splash.get());
  EXPECT_EQ(m->GetInterfaceMgrByType(0), nullptr) << "the splash has a slot but no lookup by kind";
  EXPECT_EQ(m->GetInterfaceIdByType(0), 0u);
  EXPECT_EQ(m->GetInterfaceMgr(70), splash.get());
  // Show and hide do reach the splash by kind 0, although the lookups by kind above answer with
  // nothing for it.
  m->HideDialog(0);
  EXPECT_FALSE(DialogOf(70)->m_visible);
  m->ShowDialog(0);
  EXPECT_TRUE(DialogOf(70)->m_visible);
  m->DoUpdateByType(0);

  bool overEdit = true;
  EXPECT_FALSE(m->IsMouseOverInterface(2, &overEdit));
  EXPECT_FALSE(m->IsMouseOverInterface(6, &overEdit));
  EXPECT_FALSE(m->IsMouseOverInterface(7, &overEdit));

  // The alpha byte maps onto an opacity from 0 to 1, so 255 gives 1.0.
  m->SetDialogAlpha(70, 255);
  EXPECT_FLOAT_EQ(DialogOf(70)->GetOpacity(), 1.0f);
  m->SetDialogAlpha(70, 0);
  EXPECT_FLOAT_EQ(DialogOf(70)->GetOpacity(), 0.0f);
  // An unknown interface id is ignored; the call only has to return.
  m->SetDialogAlpha(99, 255);  // no such interface

  auto chat = Definition(71, IFD::IFGroupChat);
  m->DoCreateGroups(m_view, chat.get());
  m->SetMouseInputEnabled(false);
  EXPECT_FALSE(DialogOf(71)->m_mouseInput);
  EXPECT_TRUE(DialogOf(70)->m_mouseInput) << "the splash is left alone";

  ManagerProbe* p = AddProbe(DialogOf(71), "p", 0, 0, 10, 10);
  // Disable and restore work as a pair on the dialog's controls; the probe was enabled before, so
  // it has to be enabled again afterwards.
  EXPECT_TRUE(m->DisableDialogControls(71));
  EXPECT_FALSE(p->IsEnabled());
  EXPECT_TRUE(m->RestoreDialogControls(71));
  EXPECT_TRUE(p->IsEnabled());
  EXPECT_FALSE(m->DisableDialogControls(99));

  int calls = 0;
  m->SetDialogCallback([&calls](std::int32_t, void*, std::int32_t, C3DInterfaceControl*, std::uint32_t user) {
    // Adding the user value and not 1 also proves that it is passed through: two dialogs notify
    // once each, 2 * 5 = 10.
    calls += static_cast<int>(user);
    return 0;
  },
                       5);
  DialogOf(70)->Notify(3, nullptr, true, nullptr);
  DialogOf(71)->Notify(3, nullptr, true, nullptr);
  EXPECT_EQ(calls, 10);

  EXPECT_TRUE(m->DoUpdateById(71));
  EXPECT_FALSE(m->DoUpdateById(99));
  // The result speaks only for generic interfaces. False does not mean that nothing was destroyed,
  // as the next check shows.
  EXPECT_FALSE(m->DoDestroyById(71, true)) << "no generic interface had that id";
  EXPECT_EQ(DialogOf(71), nullptr) << "but the group chat went";
}

TEST_F(ManagerTest, TheDialogOfAKindUnderTheMouse) {
  CManager* m = CManager::GetInstance();
  auto chat = Definition(90, IFD::IFGroupChat);
  auto welcome = Definition(91, IFD::IFGeneric);
  auto question = Definition(92, IFD::IFGeneric);
  m->DoCreateGroups(m_view, chat.get());
  m->DoCreate(m_view, welcome.get());
  m->DoCreate(m_view, question.get());
  ManagerProbe* inChat = AddProbe(DialogOf(90), "c", 0, 0, 10, 10);
  AddProbe(DialogOf(91), "w", 0, 0, 10, 10);
  ManagerProbe* field = AddProbe(DialogOf(92), "q", 0, 0, 10, 10);
  // The kind alone decides whether a hovered control counts as an edit field, so a plain probe can
  // stand for one.
  field->m_kind = C3DInterfaceControl::kKindEditBox;

  // Starts as true so that the check below proves the flag is written even when the answer is
  // false.
  bool overEdit = true;
  EXPECT_FALSE(GetInterfaceDialogOfKind(6, &overEdit)) << "nothing hovered";
  EXPECT_FALSE(overEdit);
  // Hover is set on the control directly, without a window message. The field sits in the second
  // generic dialog, so the search must not stop at the first one.
  field->OnMouseEnter();
  struct Case {
    int kind;
    bool over;
    bool edit;
  } cases[] = {{6, true, true}, {1, false, false}, {0, false, false}, {5, false, false}, {2, false, false}};
  // The flag carries over from one round to the next: the first case leaves it true, and the
  // second must set it back to false.
  for (const Case& c : cases) {
    EXPECT_EQ(GetInterfaceDialogOfKind(c.kind, &overEdit), c.over) << c.kind;
    EXPECT_EQ(overEdit, c.edit) << c.kind;
  }
  field->OnMouseLeave();
  inChat->OnMouseEnter();
  EXPECT_TRUE(GetInterfaceDialogOfKind(1, &overEdit));
  EXPECT_FALSE(overEdit) << "a plain control";
  // A caller that does not need the edit flag may pass null.
  EXPECT_FALSE(GetInterfaceDialogOfKind(6, nullptr)) << "the groups window is not one of the generic ones";

  // The definitions are still alive here and are destroyed after the manager, the reverse of the
  // tests that leave it to TearDown.
  CManager::DestroyInstance();
  EXPECT_FALSE(GetInterfaceDialogOfKind(1, &overEdit)) << "no live manager";
}

TEST_F(ManagerTest, MouseGoesToTheTopInterfaceKeysToAll) {
  CManager* m = CManager::GetInstance();
  // The splash covers (0,0) to (400,300) and the chat (100,100) to (600,500). So (50,50) hits only
  // the splash, (150,150) both, and (500,400) only the chat.
  auto splash = Definition(80, IFD::IFSplashPage, 0, 0, 400, 300);
  auto chat = Definition(81, IFD::IFGroupChat, 100, 100, 500, 400);
  m->DoCreateSplash(m_view, splash.get());
  m->DoCreateGroups(m_view, chat.get());
  CDefaultDialog* lower = DialogOf(80);
  CDefaultDialog* upper = DialogOf(81);
  ManagerProbe* s = AddProbe(lower, "s", 0, 0, 400, 300);
  ManagerProbe* g = AddProbe(upper, "g", 0, 0, 500, 400);
  s->m_hotKey = 'K';
  g->m_hotKey = 'K';

  SendMessageW(m_view, WM_MOUSEMOVE, 0, ManagerAt(50, 50));
  // 512 is WM_MOUSEMOVE and 513 below is WM_LBUTTONDOWN. The probe declines the move, so the
  // dialog goes on to update the hover and the enter follows.
  EXPECT_EQ(m_log, "s.mouse512 s.enter ");
  m_log.clear();

  SendMessageW(m_view, WM_LBUTTONDOWN, 0, ManagerAt(150, 150));
  std::uint32_t top = 0;
  ASSERT_TRUE(m->GetTopDialogId(top));
  EXPECT_EQ(top, upper->GetDialogId());
  // No enter for the chat yet: the press was taken by its probe and hover changes with moves, so
  // the splash's probe still counts as hovered.
  EXPECT_EQ(m_log, "g.mouse513 ") << "only the group chat (4000) over the splash (3000)";
  m_log.clear();

  SendMessageW(m_view, WM_MOUSEMOVE, 0, ManagerAt(500, 400));
  EXPECT_EQ(m_log, "s.leave g.mouse512 g.enter ") << "the splash hears the mouse leave although the chat took the move";
  m_log.clear();

  SendMessageW(m_view, WM_KEYDOWN, 'K', 0);
  // The order is part of the check: the chat on the higher layer hears the key before the splash.
  EXPECT_EQ(m_log, "g.hot s.hot ") << "keys reach both dialogs";
  m_log.clear();

  // Hidden, the chat leaves the mouse to the splash below it.
  m->HideDialog(IFD::IFGroupChat);
  SendMessageW(m_view, WM_LBUTTONDOWN, 0, ManagerAt(150, 150));
  ASSERT_TRUE(m->GetTopDialogId(top));
  EXPECT_EQ(top, lower->GetDialogId());
  EXPECT_EQ(m_log, "s.mouse513 ");
  m_log.clear();
  m->ShowDialog(IFD::IFGroupChat);

  // With the popup open, only the interface it belongs to counts: here none.
  m->GetPopupMenu()->Show(true);
  EXPECT_FALSE(m->GetTopDialogId(top));
  m->GetPopupMenu()->Show(false);

  // Without a size both dialogs fill the view, so (200,200) lies in four dialogs at once; the two
  // at layer 9000 beat the splash and the chat.
  auto create = Definition(82, IFD::IFAvatarCreate);
  auto select = Definition(83, IFD::IFAvatarSelection);
  m->DoCreateAvatarCreate(m_view, create.get());
  m->DoCreateAvatarSelection(m_view, select.get());
  SendMessageW(m_view, WM_MOUSEMOVE, 0, ManagerAt(200, 200));
  ASSERT_TRUE(m->GetTopDialogId(top));
  EXPECT_EQ(top, DialogOf(82)->GetDialogId()) << "equal layers: avatar creation comes first";
  EXPECT_NE(DialogOf(82)->GetDialogId(), DialogOf(83)->GetDialogId());
}

TEST_F(ManagerTest, DialogIdsComeFromOnePool) {
  std::vector<boost::shared_ptr<CDefaultDialog>> all;
  std::vector<std::uint32_t> ids;
  // Takes ids until the pool is empty, which shows as a dialog with id 0. The count holds only if
  // no other default dialog is alive; the assertion ends the loop should the pool have no limit.
  for (;;) {
    all.push_back(boost::make_shared<CDefaultDialog>());
    if (all.back()->GetDialogId() == 0) break;
    ids.push_back(all.back()->GetDialogId());
    ASSERT_LE(ids.size(), 10000u);
  }
  EXPECT_EQ(ids.size(), 10000u) << "ids 1 to 10000, then 0";
  std::vector<std::uint32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted.front(), 1u);
  EXPECT_EQ(sorted.back(), 10000u);
  // In the sorted list equal ids would be neighbours, so finding no such pair proves that they are
  // unique.
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
  // With the other ids still taken, the freed one is the only one available, so the next dialog
  // must get it whatever order the pool uses. Releasing the dialog that holds 0 must not add 0 to
  // the pool.
  const std::uint32_t freed = all[17]->GetDialogId();
  all[17].reset();
  all.pop_back();  // the dialog holding 0
  EXPECT_EQ(boost::make_shared<CDefaultDialog>()->GetDialogId(), freed) << "the id came back to the pool";
}

TEST_F(ManagerTest, DefaultCallbackMovesThePopup) {
  CDefaultDialog standalone;
  EXPECT_EQ(standalone.OnDialogEvent(96, nullptr, 0, nullptr, 0), 0) << "no popup yet: nothing happens";

  CManager* m = CManager::GetInstance();
  auto def = Definition(90, IFD::IFGeneric);
  m->DoCreate(m_view, def.get());
  auto popup = m->GetPopupMenu();
  ASSERT_TRUE(popup);
  // Event 96 turns the popup one page on and 97 one page back: 0 to 1, then 0, and the second 97
  // stays at 0.
  DialogOf(90)->Notify(96, nullptr, true, nullptr);
  EXPECT_EQ(popup->GetPageIndex(), 1u);
  EXPECT_TRUE(popup->IsPageRebuildPending());
  DialogOf(90)->Notify(97, nullptr, true, nullptr);
  DialogOf(90)->Notify(97, nullptr, true, nullptr);
  EXPECT_EQ(popup->GetPageIndex(), 0u) << "never below the first page";
  // An event outside the paging pair leaves the page index alone.
  DialogOf(90)->Notify(50, nullptr, true, nullptr);
  EXPECT_EQ(popup->GetPageIndex(), 0u);
}

}  // namespace

namespace {

// The image and texture managers are singletons of their own, yet they must not outlive the
// interface manager. Each one is created first, so that its absence afterwards means something.
TEST(ManagerLifetimeTest, TheManagerTakesItsItemManagersWithIt) {
  IF3D::CManager::GetInstance();
  IF3D::CImageManager::GetInstance();
  IF3D::CTextureManager::GetInstance();
  IF3D::CManager::DestroyInstance();
  EXPECT_FALSE(IF3D::CImageManager::HasInstance());
  EXPECT_FALSE(IF3D::CTextureManager::HasInstance());
}

}  // namespace

namespace {

// A whole interface through the live manager: every item manager's share is built with it and
// gone with it.
TEST(ManagerBuildTest, BuildAndTeardownReachEveryItemManager) {
  auto def = std::make_unique<IFD::CInterfaceMgr>(31, IFD::IFGroupChat);
  auto image = std::make_unique<IFD::CImage>();
  image->Id = 1;
  def->AddImage(std::move(image));
  auto text = std::make_unique<IFD::CText>();
  text->Id = 2;
  text->String = L"chat";
  def->AddText(std::move(text));
  auto action = std::make_unique<IFD::CAction>();
  action->Id = 3;
  auto frame = std::make_unique<IFD::CFrame>();
  frame->Loop = 1;
  frame->AddItem(std::make_unique<IFD::CImageChange>());
  action->AddStartItem(std::move(frame));
  def->AddAction(std::move(action));
  auto event = std::make_unique<IFD::CLoadEvent>();
  event->Id = 1;
  // The load event names the action by id; this link is what starts action 3 when the interface is
  // built.
  event->ActionId = 3;
  def->AddLoadEvent(std::move(event));

  IF3D::CManager* m = IF3D::CManager::GetInstance();
  // Has to come before the build, because the images are made during it.
  m->DisableDefaultImageTexture();
  m->DoCreateGroups(nullptr, def.get());
  EXPECT_NE(m->GetImage(31, 1), nullptr) << "registered, faceless without a texture";
  ASSERT_NE(m->GetTextByType(1, 2), nullptr);
  EXPECT_EQ(m->GetText(31, 2)->GetDefinition()->String, L"chat");
  EXPECT_EQ(IF3D::CActionManager::GetInstance()->GetActiveCount(31), 1u) << "the on-load action runs";
  EXPECT_EQ(IF3D::COnLoadEventManager::GetInstance()->GetEvents().size(), 1u);

  // Building it again replaces everything of the first build.
  m->DoCreateGroups(nullptr, def.get());
  // A second build that failed to clear the first would show here as 2 active actions and 2
  // events.
  EXPECT_EQ(IF3D::CActionManager::GetInstance()->GetActiveCount(31), 1u);
  EXPECT_EQ(IF3D::COnLoadEventManager::GetInstance()->GetEvents().size(), 1u);

  // Removal goes beyond the live item: the text also leaves the definition, so a later build from
  // it would not bring the text back.
  EXPECT_TRUE(m->RemoveInterfaceText(31, 2, true));
  EXPECT_FALSE(def->HasText(2));
  EXPECT_TRUE(m->RemoveInterfaceAction(31, 3, true));
  EXPECT_FALSE(def->HasAction(3));
  // Removing the action also stops the run that the load event had started.
  EXPECT_EQ(IF3D::CActionManager::GetInstance()->GetActiveCount(31), 0u);

  m->DoDestroyGroups(true);
  EXPECT_EQ(m->GetImage(31, 1), nullptr);
  EXPECT_TRUE(IF3D::COnLoadEventManager::GetInstance()->GetEvents().empty());
  EXPECT_FALSE(IF3D::CTextManager::GetInstance()->HasInterface(31));
  EXPECT_FALSE(IF3D::CActionManager::GetInstance()->HasTemplates(31));
  IF3D::CManager::DestroyInstance();
  // The on-load and text managers are destroyed explicitly, so that no state of theirs reaches a
  // later test.
  IF3D::COnLoadEventManager::DestroyInstance();
  IF3D::CTextManager::DestroyInstance();
}

}  // namespace

namespace {

// Parameter lookups through the trigger areas, and the group chat's edit focus.
TEST_F(ManagerTest, TriggerParameterLookupsAndChatFocus) {
  CManager* m = CManager::GetInstance();
  EXPECT_FALSE(m->FocusGroupChatEdit()) << "no group chat";
  // A null definition gives a null result even before an interface has been built.
  EXPECT_EQ(m->GetTriggerParamText(nullptr, L"x", L"y", nullptr), nullptr);

  m->DisableDefaultImageTexture();
  auto chat = Definition(95, IFD::IFGroupChat, 0, 0, 400, 300);
  auto text = std::make_unique<IFD::CText>();
  text->Id = 3;
  chat->AddText(std::move(text));
  auto image = std::make_unique<IFD::CImage>();
  image->Id = 4;
  chat->AddImage(std::move(image));
  auto area = std::make_unique<IFD::CTriggerArea>();
  area->Id = 7;
  area->Width = area->Height = 10;
  auto trigger = std::make_unique<IFD::CTrigger>();
  trigger->Type = IFD::TriggerLeftMouseClick;
  auto link = boost::make_shared<IFD::CLink>();
  link->SetName(L"lnk");
  auto byText = std::make_unique<IFD::Param>();
  byText->SetValue(L"default_text");
  // The id is paired with a flag that marks it as set; the parameter's value serves as the name it
  // is looked up by.
  byText->TextId = 3;
  byText->TextIdSet = true;
  link->AddOwnedParam(std::move(byText));
  auto byImage = std::make_unique<IFD::Param>();
  byImage->SetValue(L"pic");
  byImage->ImageId = 4;
  byImage->ImageIdSet = true;
  link->AddOwnedParam(std::move(byImage));
  trigger->Links.push_back(link);
  area->AddTrigger(trigger);
  chat->AddTriggerArea(std::move(area));
  // The definition is complete before this call: texts, images and trigger areas are built from it
  // here, and the lookups below need the live items.
  m->DoCreateGroups(m_view, chat.get());

  IF3D::CTriggerArea* found = nullptr;
  // Without a parameter name the text lookup falls back to the one called "default_text", follows
  // its TextId 3 to the live text, and hands back the area that holds the link.
  EXPECT_EQ(m->GetTriggerParamTextByType(1, L"lnk", nullptr, &found), m->GetText(95, 3)) << "default_text";
  EXPECT_EQ(found, m->GetTriggerArea(95, 7));
  // The same link is searched by an explicit name; "pic" leads through ImageId 4 to the live
  // image, and the area output may be null.
  EXPECT_EQ(m->GetTriggerParamImage(chat.get(), L"lnk", L"pic", nullptr), m->GetImage(95, 4));
  EXPECT_EQ(m->GetTriggerParamImageByType(1, L"lnk", nullptr, nullptr), nullptr) << "no default_image parameter";
  // Only the parameter name has a fallback; a null link name finds nothing.
  EXPECT_EQ(m->GetTriggerParamImage(chat.get(), nullptr, L"pic", nullptr), nullptr);
  EXPECT_FALSE(m->FocusGroupChatEdit()) << "a group chat without its edit box";
}

}  // namespace
