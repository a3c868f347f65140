/*
 * Turns high-level events into tooltips on screen and takes them down again. An event reaches
 * HandleEvent, which calls a Show routine; that builds a CTooltipData with text, size and place,
 * and ShowTooltip puts it in a slot that pairs the data with a reusable box window. Timed kinds
 * post a delayed cancel event that comes back through the same listener and hides by kind. Kind 4
 * has no slot: it is the wait box dialog, tracked by its window handle, so the show, hide and
 * query methods treat it apart. The parent window should be set before anything is shown, because
 * boxes are created under it and cursor positions are taken relative to it.
 */
#include "dialogs/tooltips_mgr.h"

#include <algorithm>

#include "app/main_view_utils.h"
#include "core/settings.h"
#include "dialogs/dialog_texts.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "groups/group_pkt.h"
#include "groups/group_user_data.h"
#include "groups/groups.h"
#include "net/universe.h"
#include "platform/input/input.h"
#include "platform/ui/dialog.h"

namespace Vekra {

namespace {

constexpr UINT kWaitBoxTemplate = 20;
constexpr int kStopFollowingButton = 1251;

// Created on first use and shared by the Tip helpers below. Each helper tests its own hook, so a
// partly filled set works: a null entry falls back to the live session while the others are
// replaced.
TooltipPartyQueries& PartyQueries() {
  static TooltipPartyQueries queries;
  return queries;
}

bool TipInParty() {
  return PartyQueries().inParty ? PartyQueries().inParty() : CGroups::GetInstance()->IsInGroup();
}
int TipOwnMode() { return PartyQueries().ownMode ? PartyQueries().ownMode() : CGroups::GetInstance()->GetOwnMode(); }
bool TipLeaderWithoutPlace() {
  return PartyQueries().isLeaderWithoutPlace ? PartyQueries().isLeaderWithoutPlace()
                                             : CGroups::GetInstance()->IsLeaderWithoutPlace();
}
bool TipFollowedIntoWebView() {
  return PartyQueries().isFollowedIntoWebView ? PartyQueries().isFollowedIntoWebView()
                                              : CGroups::GetInstance()->IsFollowedIntoWebView();
}
int TipConnectPurpose() {
  return PartyQueries().connectPurpose ? PartyQueries().connectPurpose()
                                       : CGroups::GetInstance()->GetConnectPurpose();
}
bool TipGetMember(int userId, CGroupUserData& out) {
  return PartyQueries().getMember ? PartyQueries().getMember(userId, out)
                                  : CGroups::GetInstance()->GetMember(userId, out);
}
// A parameter of zero or less gives 5000 ms. A value from the hook is returned as it is, without
// that fallback.
int TipUrlCmdDisplayMs() {
  if (PartyQueries().urlCmdDisplayMs) return PartyQueries().urlCmdDisplayMs();
  const int ms = CUniverse::GetInstance()->GetGeneralParams().GetIntParam(
      static_cast<std::uint32_t>(GUP_URLCmdMessageDisplayTime));
  return ms > 0 ? ms : 5000;
}

// Catching up counts as following, but a follower mode outside a party does not.
bool TipFollowing() {
  const int mode = TipOwnMode();
  return TipInParty() && (mode == Mode_Follower || mode == Mode_Catchup);
}

// Keeps the low 16 bits and reads them as signed, so 512 stays 512 but 40000 becomes -25536.
int TipCut16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

CString TipText(int index) { return DialogTextByIndex(index); }

// Replaces the first %s by plain text search and not by a format call, so other percent signs in
// the text stay untouched. Text without %s comes back unchanged.
CString TipWithProduct(const CString& format) {
  std::wstring s = format.GetString();
  const std::size_t at = s.find(L"%s");
  if (at != std::wstring::npos) s.replace(at, 2, kProductName);
  return CString(s.c_str());
}

void RegisterWaitBoxTemplate() {
  // The static initialiser runs the lambda once, so ShowWaitBox can call this each time without
  // registering the template again.
  static const bool registered = [] {
    plat::DialogTemplate t;
    t.caption = L"Party";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    t.cx = 154;
    t.cy = 42;
    // Both items are centred in the width of 154: 7 + 140 + 7 for the text and 47 + 60 + 47 for
    // the button.
    t.items = {
        {WC_STATIC, L"Please wait - leader is still in Webview.", -1, WS_CHILD | WS_VISIBLE | SS_CENTER, 7, 7, 140, 10},
        {WC_BUTTON, L"Stop following", kStopFollowingButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 47, 21, 60, 14},
    };
    plat::RegisterDialogResource(kWaitBoxTemplate, std::move(t));
    return true;
  }();
  (void)registered;
}

// TRUE marks a command as handled; FALSE leaves the message to the default dialog handling.
INT_PTR WaitBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  // The system menu's close command arrives here as IDCANCEL. Closing through the manager clears
  // its stored handle along with the window.
  if (id == IDCANCEL) {
    (void)CTooltipsMgr::GetInstance()->CloseWaitBox();
    (void)dialog;
    return TRUE;
  }
  // Only posts the request, with a 10 ms delay. The box stays open until kind 4 is hidden or the
  // box is closed.
  if (id == kStopFollowingButton) {
    (void)CHLEventsMgr::GetInstance()->PostEventTraced(std::make_unique<CHLEvent>(HLE_Int_TryStopFollowing),
                                                      L"CTooltipsMgr::WaitBoxProc", __LINE__, 10);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Replaces the whole set, so passing a default-constructed struct brings back the live session for
// all the queries.
void SetTooltipPartyQueries(const TooltipPartyQueries& queries) { PartyQueries() = queries; }

// The kind indexes the table without a check here, so it must be 0 to 20. The Create methods test
// it first or pass a constant.
CTooltipData::CTooltipData(int kind_, const CString& text_)
    : kind(kind_), layout(kGroupTooltipKinds[kind_].layout), text(text_), lines(SplitTooltipLines(text_)) {}

// m_demoBox keeps a raw pointer to the main box, which works because m_mainBox is declared, and so
// initialised, before it. The main box gets its window later, through DoCreateWindow.
CTooltipsMgr::CTooltipsMgr() : m_mainBox(std::make_unique<CTooltipBoxDlg>()), m_demoBox(m_mainBox.get()) {
  CHLEventsMgr::GetInstance()->AddListenerForAll(&CTooltipsMgr::OnHLEvent, false);
}

CTooltipsMgr::~CTooltipsMgr() {
  // The listener goes first so that no event arrives while the boxes are being torn down. The
  // events manager may already be gone, hence the check.
  if (CHLEventsMgr::HasInstance()) CHLEventsMgr::GetInstance()->RemoveListener(&CTooltipsMgr::OnHLEvent);
  HideAll(false);
  (void)CloseWaitBox();
  m_mainBox.reset();
}

CDemoTooltipWindow* CTooltipsMgr::DemoTooltipBox() {
  if (!m_mainBox || !m_mainBox->IsCreated() || !m_mainBox->GetSafeHwnd()) return nullptr;
  return &m_demoBox;
}

CDemoTooltipWindow* DemoTooltipWindow() {
  return CTooltipsMgr::HasInstance() ? CTooltipsMgr::GetInstance()->DemoTooltipBox() : nullptr;
}

// ---- data ----

std::unique_ptr<CTooltipData> CTooltipsMgr::CreateCenteredData(int kind, const CString& text) {
  // Sizes the bubble from character counts, not measured text: 8 per character of the longest
  // line. One line of 20 characters in layout 0 gives width 160, height 2 + 28 = 30 and left 512 -
  // 80 = 432; two lines give height 2 + 48 = 50. Empty text or an unknown kind gives null, which
  // callers take as nothing to show.
  if (kind < 0 || kind >= kTooltipKindCount || text.IsEmpty()) return nullptr;
  auto data = std::make_unique<CTooltipData>(kind, text);
  std::size_t longest = 0;
  for (const CString& line : data->lines) longest = std::max<std::size_t>(longest, line.GetLength());
  const int n = static_cast<int>(data->lines.size());
  const int topMargin = TooltipLayout(data->layout).topMargin;
  data->width = TipCut16(static_cast<int>(8 * longest));
  data->height = TipCut16(n == 1 ? topMargin + 28 : topMargin + 24 * n);
  const int half = data->width / 2;
  // From a width of 1024 on, half the width reaches 512 and left stays 0 instead of going
  // negative.
  data->left = half >= 512 ? 0 : TipCut16(512 - half);
  data->top = 238;
  data->pointer = 0;
  return data;
}

std::unique_ptr<CTooltipData> CTooltipsMgr::CreateDataFromTextIndex(int kind, int index) {
  const CString text = TipText(index);
  if (text.IsEmpty()) return nullptr;
  return CreateCenteredData(kind, text);
}

// Unlike the centred variant, this measures the text with the layout's font settings through the
// box class and places the bubble at the mouse.
std::unique_ptr<CTooltipData> CTooltipsMgr::CreateDataAtCursor(int kind, const CString& text) {
  if (kind < 0 || kind >= kTooltipKindCount || text.IsEmpty()) return nullptr;
  auto data = std::make_unique<CTooltipData>(kind, text);
  const TooltipLayoutType& layout = TooltipLayout(data->layout);
  int w = 0, h = 0;
  CTooltipBoxDlg::MeasureLines(data->lines, data->layout, &w, &h);
  const int n = static_cast<int>(data->lines.size());
  data->width = TipCut16(w + 2 * layout.leftMargin);
  // With layout 2, two lines measured 28 high in total give 28 + 2 + 4 = 34: one gap and two
  // margins.
  data->height = TipCut16(h + (n - 1) * layout.lineGap + 2 * layout.topMargin);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // The rectangle stays zero without a parent window, which leaves the position in screen
  // coordinates.
  RECT main{};
  if (m_parent && m_parent->m_hWnd) ::GetWindowRect(m_parent->m_hWnd, &main);
  data->left = TipCut16(cursor.x - main.left);
  // Subtracting the height puts the bubble's bottom edge at the cursor: cursor 500, window top 100
  // and height 18 give top 382.
  data->top = TipCut16(cursor.y - main.top - data->height);
  return data;
}

// Always builds kind 12 and takes the position as given. The user id is stored so that FindShown
// can later match the bubble to a member.
std::unique_ptr<CTooltipData> CTooltipsMgr::CreateDataAt(int x, int y, const CString& text, int userId) {
  if (text.IsEmpty()) return nullptr;
  auto data = std::make_unique<CTooltipData>(12, text);
  const TooltipLayoutType& layout = TooltipLayout(data->layout);
  int w = 0, h = 0;
  CTooltipBoxDlg::MeasureLines(data->lines, data->layout, &w, &h);
  const int n = static_cast<int>(data->lines.size());
  data->width = TipCut16(w + 2 * layout.leftMargin);
  data->height = TipCut16(h + (n - 1) * layout.lineGap + 2 * layout.topMargin);
  data->left = TipCut16(x);
  data->top = TipCut16(y);
  data->userId = userId;
  return data;
}

// ---- showing and hiding ----

bool CTooltipsMgr::DoCreateWindow(CWnd* parent, CTooltipBoxDlg* box) {
  // An existing window is kept. The result comes from the box's created state, not from what
  // DoCreate returns.
  if (!box) return false;
  if (!box->IsCreated()) (void)box->DoCreate(parent);
  return box->IsCreated();
}

void CTooltipsMgr::CloseBox(CTooltipBoxDlg* box) {
  if (!box) return;
  // Closing is allowed before WM_CLOSE is sent, and SendMessage returns after the message is
  // handled, so the created state is cleared last. DoCreateWindow can then build the window again.
  box->AllowClose();
  if (box->m_hWnd) box->SendMessage(WM_CLOSE);
  box->ClearCreated();
}

// Boxes are reused across kinds, so each attribute is set on each use; a skipped one would keep
// the previous tooltip's look.
void CTooltipsMgr::ApplyToBox(const CTooltipData& data, CTooltipBoxDlg& box) {
  const TooltipLayoutType& layout = TooltipLayout(data.layout);
  box.SetText(data.text);
  box.SetColors(layout.fill, layout.text, layout.border);
  box.SetTextAlignment(layout.alignment);
  box.SetTopMargin(layout.topMargin);
  box.SetLeftMargin(layout.leftMargin);
  box.SetLineGap(layout.lineGap);
  box.SetFont(layout.fontFamily, layout.fontSize);
  box.SetTextRect(POINT{data.left, data.top}, SIZE{data.width, data.height});
  box.SetPointerVisible(data.pointer != 0);
}

// Takes ownership of the data. It does not look for a tooltip of the same kind already up, so
// callers that want a single one must test IsShown or hide the old one first.
bool CTooltipsMgr::ShowTooltip(std::unique_ptr<CTooltipData> data) {
  if (!data) return false;
  VisibleTooltip* slot = nullptr;
  // A slot without data is free. Its box may still hold a hidden window, which is reused instead
  // of creating another.
  for (auto& s : m_visible)
    if (!s->data) {
      slot = s.get();
      break;
    }
  if (!slot) {
    m_visible.push_back(std::make_unique<VisibleTooltip>());
    slot = m_visible.back().get();
  }
  if (!slot->box) slot->box = std::make_unique<CTooltipBoxDlg>();
  // The data moves into the slot only after the window exists, so a failed creation leaves the
  // slot free for the next call.
  if (!DoCreateWindow(m_parent, slot->box.get())) return false;
  if (slot->box->IsWindowVisible()) slot->box->DoHide();
  slot->data = std::move(data);
  ApplyToBox(*slot->data, *slot->box);
  slot->box->DoShow();
  return slot->box->IsWindowVisible() != FALSE;
}

bool CTooltipsMgr::IsShown(int kind) const {
  // The wait box counts as shown as soon as its handle is set; other kinds need both data and a
  // visible window.
  if (kind == 4 && m_waitBox) return true;
  for (const auto& s : m_visible)
    if (s->data && s->data->kind == kind && s->box && s->box->IsWindowVisible()) return true;
  return false;
}

bool CTooltipsMgr::IsLayoutShown(int layout) const {
  // Kind 4 has layout 0 in the table, so an open wait box counts as a visible group tooltip.
  if (layout == kGroupTooltipKinds[4].layout && m_waitBox) return true;
  for (const auto& s : m_visible)
    if (s->data && s->data->layout == layout && s->box && s->box->IsWindowVisible()) return true;
  return false;
}

// The returned pointer belongs to the slot and dangles once that tooltip is hidden. Kind 4 gives
// null because the wait box carries no data.
const CTooltipData* CTooltipsMgr::FindShown(int kind, int userId) const {
  if (kind == 4) return nullptr;
  for (const auto& s : m_visible)
    if (s->data && s->data->kind == kind && s->data->userId == userId && s->box && s->box->IsWindowVisible())
      return s->data.get();
  return nullptr;
}

// Hides all slots of the kind, not just the first. Dropping the data frees the slot, while the
// hidden box stays for reuse.
void CTooltipsMgr::HideTooltip(int kind) {
  if (kind == 4) (void)CloseWaitBox();
  for (auto& s : m_visible)
    if (s->data && s->data->kind == kind) {
      s->data.reset();
      if (s->box) s->box->DoHide();
    }
}

// The set names the kinds that stay. For layout 0 the wait box closes too unless 4 is in the set.
void CTooltipsMgr::HideLayoutExcept(int layout, const std::set<int>& kinds) {
  for (auto& s : m_visible)
    if (s->data && s->data->layout == layout && !kinds.count(s->data->kind)) {
      s->data.reset();
      if (s->box) s->box->DoHide();
    }
  if (!kinds.count(4) && kGroupTooltipKinds[4].layout == layout) (void)CloseWaitBox();
}

void CTooltipsMgr::DoHideAllGroupTooltips() {
  HideLayoutExcept(0, {});
  // The location tooltip has layout 1, so the call above does not reach it.
  HideTooltip(12);
}

void CTooltipsMgr::DoHideGroupTooltips() {
  // The notices for lost leadership and for the village file disconnect stay up. Kind 4 is not in
  // the set, so the wait box closes.
  HideLayoutExcept(0, {7, 11});
  HideTooltip(12);
}

void CTooltipsMgr::DoHideGroupLayoutTooltips() { HideLayoutExcept(0, {}); }

void CTooltipsMgr::DoHideGroupJoinTooltips() {
  // In a party just the joining and creating notices go. Outside one, the group layout is cleared
  // except 7 and 11, but with a connect purpose other than 0 nothing is hidden.
  if (TipInParty()) {
    HideTooltip(2);
    HideTooltip(1);
  } else if (TipConnectPurpose() == 0) {
    HideLayoutExcept(0, {7, 11});
  }
}

void CTooltipsMgr::HideAll(bool closeWindows) {
  for (auto& s : m_visible) {
    s->data.reset();
    if (!s->box) continue;
    s->box->DoHide();
    if (closeWindows) {
      CloseBox(s->box.get());
      s->box.reset();
    }
  }
  // With closeWindows false, the boxes are hidden and then destroyed here along with their slots,
  // without a WM_CLOSE.
  m_visible.clear();
  // The main box loses its window but the object stays, so DoCreateWindow can give it a new one.
  // The wait box is not touched here.
  if (closeWindows && m_mainBox) CloseBox(m_mainBox.get());
}

void CTooltipsMgr::Reposition() {
  for (auto& s : m_visible)
    if (s->data && s->box) s->box->DoMoveToPlace();
  if (m_mainBox) m_mainBox->DoMoveToPlace();
  PositionWaitBox();
}

// ---- the Show routines ----

void CTooltipsMgr::PostAutoHide(int kind, std::int64_t delayMs) {
  // The posted event carries the kind back to HandleEvent after the delay, where the cancel branch
  // hides it.
  auto event = std::make_unique<CHLCancelTooltipEvent>();
  (void)event->SetTooltipType(kind);
  (void)CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), L"CTooltipsMgr::PostAutoHide", __LINE__,
                                                    delayMs);
}

// True means the text was found and handed to ShowTooltip, not that a window became visible.
// Callers start the hide delay on it.
bool CTooltipsMgr::ShowIndexed(int kind, int index) {
  auto data = CreateDataFromTextIndex(kind, index);
  if (!data) return false;
  (void)ShowTooltip(std::move(data));
  return true;
}

bool CTooltipsMgr::ShowCentred(int kind, const CString& text) {
  auto data = CreateCenteredData(kind, text);
  if (!data) return false;
  (void)ShowTooltip(std::move(data));
  return true;
}

void CTooltipsMgr::ShowGroupJoiningTooltip(const CString* name) {
  // The separator is a backslash followed by the letter n, two characters, and not a line break
  // character.
  const CString text = name ? TipText(210) + L"\\n" + *name : TipText(209);
  (void)ShowCentred(1, text);
}

// No hide event is posted for kinds 2 and 3, which have 0 seconds in the table; they stay until
// something hides them.
void CTooltipsMgr::ShowGroupCreatingTooltip() { (void)ShowIndexed(2, 220); }
void CTooltipsMgr::ShowWaitingForLoadingLeaderTooltip() { (void)ShowIndexed(3, 185); }

void CTooltipsMgr::ShowIdleWarningTooltip() {
  // Meant for the party's leader alone; the text depends on whether the leader has a place at the
  // moment.
  if (!TipInParty() || TipOwnMode() != Mode_Leader) return;
  (void)ShowIndexed(5, TipLeaderWithoutPlace() ? 188 : 187);
}

void CTooltipsMgr::ShowLeaderNotRespondingTooltip() {
  if (TipFollowing()) (void)ShowIndexed(6, 189);
}

void CTooltipsMgr::ShowLeadershipLostTooltip(bool timedOut) {
  // Kind 7 has 15 seconds in the table, so the cancel event is posted with 15000 ms.
  if (ShowIndexed(7, timedOut ? 194 : 193)) PostAutoHide(7, kGroupTooltipKinds[7].seconds * 1000);
}

void CTooltipsMgr::ShowFollowerInactiveInterfaceWarningTooltip() {
  if (!TipFollowing()) return;
  // The catch-up text is used as it stands, while the plain follower's text has the product name
  // filled in.
  const bool shown = TipOwnMode() == Mode_Catchup ? ShowIndexed(8, 192) : ShowCentred(8, TipWithProduct(TipText(191)));
  if (shown) PostAutoHide(8, kGroupTooltipKinds[8].seconds * 1000);
}

void CTooltipsMgr::ShowLeaderOutOfFocusTooltip() {
  if (TipFollowing()) (void)ShowCentred(9, TipWithProduct(TipText(190)));
}

void CTooltipsMgr::ShowDisconnectedOnVillageFileTooltip() {
  if (ShowIndexed(11, 195)) PostAutoHide(11, kGroupTooltipKinds[11].seconds * 1000);
}

void CTooltipsMgr::ShowLocationTooltip(int x, int y, const CString& text, int userId) {
  if (!TipInParty()) return;
  // The old bubble and its pending cancel event go first; otherwise the earlier 5 second delay
  // would cut the new tooltip short. Location tooltips have their own cancel event, so cancelling
  // by event id leaves the other kinds' delays alone. With empty text the old bubble is still
  // removed and nothing replaces it.
  HideTooltip(12);
  (void)CHLEventsMgr::GetInstance()->CancelEvents(HLE_Int_CancelLocationTooltip);
  auto data = CreateDataAt(x, y, text, userId);
  if (!data) return;
  (void)ShowTooltip(std::move(data));
  (void)CHLEventsMgr::GetInstance()->PostEventTraced(std::make_unique<CHLEvent>(HLE_Int_CancelLocationTooltip),
                                                    L"CTooltipsMgr::ShowLocationTooltip", __LINE__,
                                                    kGroupTooltipKinds[12].seconds * 1000);
}

void CTooltipsMgr::RefreshLocationTooltip(int userId) {
  if (userId == 0 || !IsShown(12)) return;
  const CTooltipData* found = FindShown(12, userId);
  if (!found) return;
  CGroupUserData member;
  if (!TipGetMember(userId, member)) return;
  CString text;
  ComposeLocationText(member, text);
  // ShowLocationTooltip hides kind 12 and so frees the data behind found. The position is copied
  // first and found must not be used after the call. The refresh also restarts the 5 seconds.
  const int left = found->left, top = found->top;
  ShowLocationTooltip(left, top, text, userId);
}

void CTooltipsMgr::ShowDetachedTooltip() {
  if (ShowIndexed(13, 255)) PostAutoHide(13, kGroupTooltipKinds[13].seconds * 1000);
}

void CTooltipsMgr::ShowCatchupCancelUserInNonCityStateTooltip() {
  if (ShowIndexed(14, 256)) PostAutoHide(14, kGroupTooltipKinds[14].seconds * 1000);
}

void CTooltipsMgr::ShowNewLeaderTooltip(const CString* text) {
  // While one is visible, a new text is ignored and the first one runs out its time.
  if (!text || text->IsEmpty() || IsShown(15)) return;
  if (ShowCentred(15, *text)) PostAutoHide(15, kGroupTooltipKinds[15].seconds * 1000);
}

void CTooltipsMgr::ShowNonWindowQuad() {
  auto data = CreateDataAtCursor(16, TipText(278));
  if (!data) return;
  (void)ShowTooltip(std::move(data));
  PostAutoHide(16, kGroupTooltipKinds[16].seconds * 1000);
}

void CTooltipsMgr::ShowUpDownKeyInGroupEditTooltip(const CString* text) {
  if (!text || text->IsEmpty() || IsShown(17)) return;
  auto data = CreateCenteredData(17, *text);
  if (!data) return;
  // Moves the bubble 200 below the usual centred place: 238 + 200 = 438.
  data->top = TipCut16(data->top + 200);
  (void)ShowTooltip(std::move(data));
  PostAutoHide(17, kGroupTooltipKinds[17].seconds * 1000);
}

void CTooltipsMgr::ShowQuadMouseOverTooltip(const CHLEvent* event) {
  if (!event) return;
  CString msg;
  (void)event->GetParamString(L"Msg", &msg);
  std::int32_t posX = 0, posY = 0;
  (void)event->GetParamInt(L"PosX", &posX);
  (void)event->GetParamInt(L"PosY", &posY);
  // Used here for its measured size; the cursor position it sets is overwritten below. An event
  // without Msg leaves the text empty, which ends the call.
  auto data = CreateDataAtCursor(18, msg);
  if (!data) return;
  std::int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  int x = posX, y = posY;
  // Clamping needs all four bounds; if one is missing, the event's position is used unchanged.
  if (event->GetParamInt(L"MinScreenX", &minX) && event->GetParamInt(L"MinScreenY", &minY) &&
      event->GetParamInt(L"MaxScreenX", &maxX) && event->GetParamInt(L"MaxScreenY", &maxY)) {
    x = std::max(posX, minX);
    y = std::max(posY, minY);
    // With a right bound of 800, a width of 100 and x at 760, x becomes 700. These steps come
    // after the minimum, so the right and bottom bounds win when the bubble does not fit.
    if (maxX < x + data->width) x = maxX - data->width;
    if (maxY < y + data->height) y = maxY - data->height;
  }
  data->left = TipCut16(x);
  data->top = TipCut16(y);
  (void)ShowTooltip(std::move(data));
}

void CTooltipsMgr::ShowUrlCmdTooltip(const CString& text) {
  if (text.IsEmpty()) return;
  // The delay comes from the universe parameter or its hook, not from the table's seconds.
  if (ShowCentred(19, text)) PostAutoHide(19, TipUrlCmdDisplayMs());
}

void CTooltipsMgr::ShowCannotLoadWebPage() {
  if (ShowCentred(20, TipText(kSecondaryBank + 27))) PostAutoHide(20, kGroupTooltipKinds[20].seconds * 1000);
}

// Builds nickname, connector and place. An unknown view value leaves the view empty, and the " / "
// part is then dropped.
void CTooltipsMgr::ComposeLocationText(const CGroupUserData& member, CString& text) {
  const CGroupUserStatus& status = member.m_currentStatus;
  CString view;
  switch (status.view) {
    case 0: view = TipText(262); break;
    case 1: view = TipText(263); break;
    case 2:
    case 3:
    case 64: view = TipText(261); break;
    default: break;
  }
  CString connector = status.loading ? L" loading " : L" in ";
  CString place;
  // City id 0 with a location URL means a room, named by the room name. The view is added only to
  // a non-empty place, so an empty one can still be recognised below.
  if (member.m_cityId == 0 && !member.m_locationUrl.IsEmpty()) {
    place = member.m_roomName;
    if (!view.IsEmpty() && !place.IsEmpty()) place += L" / " + view;
    // A room without a name reads "Ann is loading a room. " whatever the loading flag says.
    if (place.IsEmpty()) {
      connector = L" is loading ";
      place = L"a room. ";
    }
  } else if (member.m_cityId == 0) {
    place = TipText(260);
    connector = L" in ";
  } else {
    (void)CUniverse::GetInstance()->GetCityDisplayName(static_cast<std::int32_t>(member.m_cityId), place);
    if (!view.IsEmpty() && !place.IsEmpty()) place += L" / " + view;
  }
  // Reached with an empty place when the city lookup yields no name. The text then matches the
  // case without city and URL, and the view is left out.
  if (place.IsEmpty()) {
    place = TipText(260);
    connector = L" in ";
  }
  text = member.m_nickName + connector + place;
}

bool CTooltipsMgr::IsUserInputBlocked() {
  // The first call with no group tooltip up shows the warning, if the user is following, and still
  // returns false. Later calls return true while that warning or another layout 0 tooltip is
  // visible.
  if (IsLayoutShown(0) || IsShown(8)) return true;
  ShowFollowerInactiveInterfaceWarningTooltip();
  return false;
}

// ---- the wait box ----

bool CTooltipsMgr::ShowWaitBox() {
  // A live box is left alone and reported as false. A stored handle whose window is gone is
  // replaced.
  if (m_waitBox && ::IsWindow(m_waitBox)) return false;
  // The template must be registered before the dialog is created from its id.
  RegisterWaitBoxTemplate();
  HWND owner = m_parent ? m_parent->m_hWnd : nullptr;
  m_waitBox = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kWaitBoxTemplate), owner, &WaitBoxProc, 0);
  if (!m_waitBox) return false;
  // Placed while still hidden, so the box does not jump after it appears.
  PositionWaitBox();
  ::ShowWindow(m_waitBox, SW_SHOWNOACTIVATE);
  ::RedrawWindow(m_waitBox, nullptr, nullptr, RDW_UPDATENOW | RDW_INVALIDATE);
  return true;
}

void CTooltipsMgr::ShowWaitBoxIfLeaderInWebView() {
  if (TipFollowing() && TipFollowedIntoWebView()) (void)ShowWaitBox();
}

bool CTooltipsMgr::CloseWaitBox() {
  if (!m_waitBox) return false;
  HWND box = m_waitBox;
  // The handle is cleared before the window is destroyed, so code run by messages during
  // destruction already sees no wait box and a nested close returns false.
  m_waitBox = nullptr;
  if (::IsWindow(box)) ::DestroyWindow(box);
  return true;
}

void CTooltipsMgr::PositionWaitBox() {
  if (!m_waitBox || !::IsWindow(m_waitBox) || !m_parent || !m_parent->m_hWnd) return;
  RECT main{}, box{};
  ::GetWindowRect(m_parent->m_hWnd, &main);
  ::GetWindowRect(m_waitBox, &box);
  // Centres the box across the main window and puts its top a third of the way down. A 1000 x 600
  // window at 100, 50 and a box 240 wide give left 100 + 500 - 120 = 480 and top 50 + 200 = 250.
  const int mainW = main.right - main.left, mainH = main.bottom - main.top;
  const int boxW = box.right - box.left, boxH = box.bottom - box.top;
  ::MoveWindow(m_waitBox, main.left + mainW / 2 - boxW / 2, main.top + mainH / 3, boxW, boxH, TRUE);
}

// ---- the listener ----

void CTooltipsMgr::OnHLEvent(CHLEvent* event) {
  // The listener is static, so it first checks that a manager exists to handle the event.
  if (event && HasInstance()) GetInstance()->HandleEvent(event);
}

void CTooltipsMgr::HandleEvent(CHLEvent* event) {
  switch (event->GetId()) {
    case HLE_ReturnFromWebView:
      // Closes the wait box only when the return came from the group and this user is following.
      if (TipFollowing() && event->GetOrigin() == HLE_ORIGIN_GROUP) HideTooltip(4);
      break;
    case HLE_Int_ShowNonWindowQuad:
      // Here and in the similar cases below, a repeated event is ignored while the kind is
      // visible, so its text and delay are not restarted.
      if (!IsShown(16)) ShowNonWindowQuad();
      break;
    case HLE_Int_ShowLeaderIdleWarning:
      if (!IsShown(5)) ShowIdleWarningTooltip();
      break;
    case HLE_Int_ShowFollowerInactiveInterfaceWarning:
      // Tests the whole layout, so any visible group tooltip, or the wait box, suppresses this
      // warning.
      if (!IsLayoutShown(0)) ShowFollowerInactiveInterfaceWarningTooltip();
      break;
    case HLE_Int_CancelTooltip: {
      std::int32_t type = 0;
      (void)event->GetParamInt(L"TooltipType", &type);
      // The idle warning has no hide delay of its own, so the cancel for lost leadership takes it
      // down too.
      if (type == 7) {
        HideTooltip(5);
        HideTooltip(7);
      } else {
        HideTooltip(type);
      }
      break;
    }
    case HLE_Int_CancelLocationTooltip: HideTooltip(12); break;
    case HLE_Int_ShowLeaderNotResponding:
      if (!IsShown(6)) ShowLeaderNotRespondingTooltip();
      break;
    case HLE_Int_ShowLeaderOutOfFocus:
      if (!IsShown(9)) ShowLeaderOutOfFocusTooltip();
      break;
    case HLE_Int_ShowLeadershipLostBecauseOfIdle:
      if (!IsShown(7)) ShowLeadershipLostTooltip(false);
      break;
    case HLE_Int_ShowLeadershipLostTimeOuted:
      if (!IsShown(7)) ShowLeadershipLostTooltip(true);
      break;
    case HLE_Int_ShowDisconnectedOnVillageFile:
      if (!IsShown(11)) ShowDisconnectedOnVillageFileTooltip();
      break;
    // Clears the joining and creating notices with the rest of layout 0, and closes the wait box
    // because nothing is exempted.
    case HLE_Int_GroupEstablished: HideLayoutExcept(0, {}); break;
    case HLE_Int_ShowUserLocationTooltip: {
      if (!TipInParty()) break;
      std::int64_t id64 = 0;
      const auto param = event->GetParam(L"UserID");
      if (param) {
        std::int32_t id32 = 0;
        // The id may be stored as 64 or 32 bits, so the wider read is tried first. If neither
        // works it stays 0 and the case ends below.
        if (!param->GetInt64(&id64) && param->GetInt(&id32)) id64 = id32;
      }
      const int userId = static_cast<int>(id64);
      CGroupUserData member;
      if (userId == 0 || !TipGetMember(userId, member)) break;
      CString text;
      ComposeLocationText(member, text);
      std::int32_t posX = 0, posY = 0;
      int x = 0, y = 0;
      // Both coordinates are needed. They are relative to the 3D viewport, so its start and the
      // window frame are added: start 10, frame 3 and position 200 give x = 213. For y, the
      // caption and menu heights are added as well.
      if (event->GetParamInt(L"PosX", &posX) && event->GetParamInt(L"PosY", &posY)) {
        CVekSettings* settings = CVekSettings::GetInstance();
        x = static_cast<int>(settings->GetValue(VS_3DViewportStartX)) + GetSystemMetrics(SM_CXDLGFRAME) + posX;
        y = static_cast<std::int16_t>(GetSystemMetrics(SM_CYDLGFRAME)) +
            static_cast<std::int16_t>(GetSystemMetrics(SM_CYCAPTION)) +
            static_cast<std::int16_t>(GetSystemMetrics(SM_CYMENUSIZE)) +
            static_cast<int>(settings->GetValue(VS_3DViewportStartY)) + posY;
      } else {
        // Without a position in the event the cursor is used, relative to the main window, or to
        // the screen when there is none.
        POINT cursor{};
        ::GetCursorPos(&cursor);
        RECT main{};
        if (m_parent && m_parent->m_hWnd) ::GetWindowRect(m_parent->m_hWnd, &main);
        x = cursor.x - main.left;
        y = cursor.y - main.top;
      }
      ShowLocationTooltip(x, y, text, userId);
      break;
    }
    case HLE_Int_ShowDetachedInfo:
      if (!IsShown(13)) ShowDetachedTooltip();
      break;
    case HLE_Int_ShowCatchupCancelUserInNonCityState:
      if (!IsShown(14)) ShowCatchupCancelUserInNonCityStateTooltip();
      break;
    case ShowQuadTooltip: ShowQuadMouseOverTooltip(event); break;
    default: break;
  }
}

}  // namespace Vekra
