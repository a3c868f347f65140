/*
 * Ties a dialog to the world for as long as it is live: Create makes the font, lists the dialog in
 * the render queue, hooks the window and installs the callback, and Destroy undoes the listing,
 * the font and the hook. Both rest on two helpers that zero the ids they release, so teardown can
 * run twice. Window messages come in through the base class, which asks AcceptsMessage whether
 * this dialog may have them. Dialog ids come from one pool shared by all instances.
 * ApplyColorChange stands apart and rewrites a face's colour table.
 */
#include "if3d/default_dialog.h"

#include "ifd/items.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "core/reuse_id.h"
#include "engine/font.h"
#include "if3d/manager.h"
#include "if3d/popup_menu.h"

namespace IF3D {

boost::shared_ptr<CReuseIDManager> CDefaultDialog::s_idPool;

namespace {

// Link ids the default callback answers.
constexpr std::int32_t kLinkPopupMenu = 61;
constexpr std::int32_t kLinkShowPullRight = 95;
constexpr std::int32_t kLinkPopupNext = 96;
constexpr std::int32_t kLinkPopupPrev = 97;

CColorARGB DialogArgb(int a, int r, int g, int b) {
  CColorARGB colour;
  colour.Set(a, r, g, b);
  return colour;
}

}  // namespace

void AddPlainItemFace(C3DInterfaceDialog& dialog, const boost::shared_ptr<C2DFont>& font) {
  const CColorARGB white = DialogArgb(255, 255, 255, 255);
  dialog.SetCornerColors(white, white, white, white);

  C3DInterfaceFace face;
  face.SetStateFont(font, font->GetFormat(), white, FaceState::Normal);
  face.m_controlKind = C3DInterfaceControl::kKindItem;
  face.SetNormalLook(boost::shared_ptr<C3DMaterial>(), nullptr, white);
  const CColorARGB black = DialogArgb(255, 0, 0, 0);
  face.m_textColors.states[static_cast<int>(FaceState::Normal)] = black;
  face.m_textColors.states[static_cast<int>(FaceState::Disabled)] = DialogArgb(255, 168, 168, 168);
  face.m_textColors.states[static_cast<int>(FaceState::Hidden)] = DialogArgb(0, 0, 0, 0);
  face.m_textColors.states[static_cast<int>(FaceState::Focused)] = black;
  face.m_textColors.states[static_cast<int>(FaceState::MouseOver)] = black;
  face.m_textColors.states[static_cast<int>(FaceState::Pressed)] = black;
  // The table was written directly, so the current colour is picked from it again; otherwise it
  // could still hold what was set before the black went in. None is not used as an index.
  const FaceState state = face.GetState();
  if (state != FaceState::None) face.m_textColors.current = face.m_textColors.states[static_cast<int>(state)];
  (void)dialog.AddFaceTemplate(1, face);
}

CDefaultDialog::CDefaultDialog() : C3DInterfaceDialog(nullptr) {
  // The first dialog built makes the pool; later ones draw from the same range, which keeps the
  // ids of live dialogs distinct.
  if (!s_idPool) s_idPool = boost::make_shared<CReuseIDManager>(kFirstDialogId, kDialogIdCount);
  m_dialogId = s_idPool->AcquireID();
}

CDefaultDialog::~CDefaultDialog() {
  // Takes the ids as they stand, so it comes before Destroy, which sets them to zero.
  ForgetListedRenderEntry(m_renderItemId, m_renderLayer, m_fontId);
  Destroy();
  m_dialogId.reset();
  m_font.reset();
}

std::uint32_t CDefaultDialog::GetDialogId() const { return m_dialogId ? m_dialogId->GetID() : 0; }

void CDefaultDialog::ReleaseFont() {
  if (m_fontId != 0) {
    // A dialog outliving the world at exit finds its font already gone.
    if (C3DWorld::HasInstance()) C3DWorld::GetInstance()->GetFontManager().Remove(m_fontId);
    m_fontId = 0;
    m_font.reset();
  }
}

void CDefaultDialog::LeaveRenderList() {
  // Zeroed ids mark the dialog as unlisted, so a second call, as when the destructor follows an
  // explicit Destroy, leaves the queue alone.
  if (m_renderItemId != 0 && m_renderLayer != 0) {
    if (C3DWorld::HasInstance()) C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(m_renderItemId, m_renderLayer);
    m_renderItemId = 0;
    m_renderLayer = 0;
  }
}

void CDefaultDialog::Create(HWND view, std::uint32_t layer, const RECT& dialogRect, const RECT& dragRect,
                            std::int32_t minX, std::int32_t maxX, std::int32_t minY, std::int32_t maxY) {
  C3DWorld* world = C3DWorld::GetInstance();
  // A repeated Create drops the old font first; overwriting m_fontId without this would leave the
  // old font in the manager with no id to remove it by.
  ReleaseFont();
  m_font = boost::make_shared<C2DFont>();
  m_fontId = world->GetFontManager().AddShared(m_font);
  if (IDirect3DDevice8* device = world->GetDevice())
    m_font->Create(device, CString(L"Microsoft Sans Serif"), 14, 700, 0, 0, 0);
  m_font->Invalidate();
  m_font->SetVCenter();
  m_font->SetWordEllipsis();
  m_font->SetSingleLine();

  m_dialogRect = dialogRect;

  LeaveRenderList();
  m_renderLayer = layer;
  m_renderItemId = world->GetRenderQueue().AddItem(GetShared(), layer);

  Attach(world->GetDevice(), view);
  world->GetRenderQueue().SetLayerFrameMove(layer, true);

  m_x = dialogRect.left;
  m_y = dialogRect.top;
  m_width = dialogRect.right - dialogRect.left;
  m_height = dialogRect.bottom - dialogRect.top;
  m_minX = minX;
  m_maxX = maxX;
  m_minY = minY;
  m_maxY = maxY;
  m_dragRect = dragRect;

  SetCallback(
      [this](std::int32_t event, void* data, std::int32_t value, C3DInterfaceControl* control, std::uint32_t user) {
        return OnDialogEvent(event, data, value, control, user);
      },
      0);
  AddPlainItemFace(*this, m_font);
}

void CDefaultDialog::Destroy() {
  LeaveRenderList();
  ReleaseFont();
  Unhook();
}

bool CDefaultDialog::AcceptsMessage(HWND /*window*/, UINT message, WPARAM wParam, LPARAM lParam) {
  CManager* manager = CManager::GetInstance();
  // Tracking runs before the decision, so it happens even for messages this dialog then refuses. A
  // refusal is not the end in MsgProc: a running drag still goes on, and the focus may be dropped.
  manager->TrackMouseOverDialogs(message, wParam, lParam);
  std::uint32_t top = 0;
  if (manager->GetTopDialogId(top) && top == GetDialogId()) return true;
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

std::int32_t CDefaultDialog::OnDialogEvent(std::int32_t event, void* /*data*/, std::int32_t /*value*/,
                                           C3DInterfaceControl* /*control*/, std::uint32_t /*user*/) {
  const boost::shared_ptr<CPopupMenu> popup = CManager::GetInstance()->GetPopupMenu();
  if (!popup) return 0;
  switch (event) {
    case kLinkPopupMenu:
    case kLinkShowPullRight:
      popup->SetStartVisible();
      return 0;
    case kLinkPopupNext:
      return popup->ShowNextPage() ? 1 : 0;
    case kLinkPopupPrev:
      return popup->ShowPreviousPage() ? 1 : 0;
    default:
      return 0;
  }
}

void ApplyColorChange(CStateColors& colours, int faceState, const IFD::CColor& colour, int operation) {
  const CColorARGB& normal = colours.states[static_cast<int>(FaceState::Normal)];
  // The channels are copied out first because the reference points into the table that is cleared
  // below. They are ints so that a sum can pass 255 before the clamp: red 200 plus 100 gives 300,
  // stored as 255.
  int a = normal.a, r = normal.r, g = normal.g, b = normal.b;
  if (operation == kOperationAdd) {
    if (colour.AlphaSet) a += colour.Alpha;
    if (colour.RedSet) r += colour.Red;
    if (colour.GreenSet) g += colour.Green;
    if (colour.BlueSet) b += colour.Blue;
  } else {
    if (colour.AlphaSet) a = colour.Alpha;
    if (colour.RedSet) r = colour.Red;
    if (colour.GreenSet) g = colour.Green;
    if (colour.BlueSet) b = colour.Blue;
  }
  const CColorARGB transparent = Argb(0, 0, 0, 0);
  for (CColorARGB& state : colours.states) state = transparent;
  colours.states[static_cast<int>(FaceState::Normal)] =
      Argb(std::clamp(a, 0, 255), std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
  // Only Normal survives the clearing, so a face in another state, or an index outside 0 to 5,
  // ends with a transparent current colour, which the dialog's draw calls skip.
  colours.current = faceState >= 0 && faceState < 6 ? colours.states[faceState] : transparent;
}

}  // namespace IF3D
