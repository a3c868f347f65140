/*
 * Puts one line of text into a dialog, as a control, and into the world's render queue, as an item
 * on a layer. Create registers it in both, builds its font and face, and applies the definition's
 * position and colour; later changes and effects go through the same position, colour and sizing
 * helpers. The definition is borrowed, must outlive its use here, and is written to as well as
 * read. Drawing goes through the dialog, and DoReleaseResources undoes the registrations.
 */
#include "if3d/text.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "core/debug_log.h"
#include "engine/font.h"
#include "ifd/items.h"
#include "ifd/timed_items.h"

namespace IF3D {

namespace {

CColorARGB TextArgb(int a, int r, int g, int b) {
  CColorARGB colour;
  colour.Set(a, r, g, b);
  return colour;
}

}  // namespace

// Both objects point to the same definition, so SetText on one also changes what the other draws,
// without resizing it.
CText::CText(const CText& other)
    : CInterfaceItem(other), m_definition(other.m_definition), m_baseLayer(other.m_baseLayer) {}

CText::~CText() {
  // Still queued means the render list itself is letting go (the world's reset or end): its
  // tables may be half gone, so nothing of the world is touched.
  if (m_renderItemId != 0) {
    // Zero ids make DoReleaseResources skip the render queue and the font manager; a dialog that
    // still exists still has the control removed.
    m_renderItemId = 0;
    m_fontId = 0;
  }
  DoReleaseResources();
}

// m_dialog does not keep the dialog alive; the weak pointer tells whether it may still be used.
C3DInterfaceDialog* CText::LiveDialog() const { return m_ownerDialog.expired() ? nullptr : m_dialog; }

void CText::Create(C3DInterfaceDialog* dialog, IFD::CText* definition, std::uint32_t layer) {
  if (dialog == nullptr || definition == nullptr) return;
  m_definition = definition;
  m_ownerDialog = dialog->weak_from_this();
  m_dialog = dialog;
  dialog->AddControl(GetSharedControl(), m_renderLayer);
  // The dialog keys the control by the id AddControl gave it; the text id goes to the link id.
  m_linkId = static_cast<std::int32_t>(definition->Id);
  m_face = std::make_unique<C3DInterfaceFace>();
  m_face->SetNormalLook(boost::shared_ptr<C3DMaterial>(), nullptr, TextArgb(255, 255, 255, 255));
  m_baseLayer = layer;
  m_currentLayer = layer;
  // Both layers must be set first, since the position's layer counts from the base. With no item
  // id yet, this call also queues the text, even if the position sets nothing.
  ApplyPosition(definition->GetPosition(), 0);
  SetVisible(definition->Show != 0);

  C3DWorld* world = C3DWorld::GetInstance();
  auto font = boost::make_shared<C2DFont>();
  m_fontId = world->GetFontManager().AddShared(font);
  // A weak reference, so AutoSize and the release check that the font still exists.
  m_font = font;
  const IFD::CFont& spec = definition->Font;
  const std::int32_t weight = spec.BoldSet && spec.Bold != 0 ? 700 : 400;
  const std::int32_t italic = spec.ItalicSet && spec.Italic != 0 ? 1 : 0;
  const std::int32_t underline = spec.UnderlineSet && spec.Underline != 0 ? 1 : 0;
  // A set size of 1 becomes 2 and 500 becomes 200; an unset one takes the default.
  const std::int32_t height = spec.SizeSet ? std::clamp(spec.Size, 2, 200) : kDefaultHeight;
  const CString face = spec.NameSet ? CString(spec.Name.c_str()) : CString(L"Microsoft Sans Serif");
  font->Create(world->GetDevice(), face, height, weight, italic, underline, 0);
  font->Invalidate();
  font->SetVCenter();
  font->SetWordEllipsis();
  font->SetSingleLine();
  m_face->SetStateFont(font, font->GetFormat(), TextArgb(255, 0, 0, 0), FaceState::Normal);
  // A copy of a colour counts all four channels as set.
  ApplyColor(definition->GetColor(), 0);
  m_face->SetState(FaceState::Normal, false);
  AutoSize();
}

void CText::SetText(const CString& text) {
  if (m_definition != nullptr) m_definition->SetString(text.GetString());
  AutoSize();
}

void CText::AutoSize() {
  const boost::shared_ptr<C2DFont> font = m_font.lock();
  if (!font || m_definition == nullptr) return;
  SIZE size{0, 0};
  // A failed measurement gives a size of 0 by 0 instead of keeping the old one.
  if (!font->MeasureText(CString(m_definition->String.c_str()), &size)) size = SIZE{0, 0};
  SetSize(size.cx, size.cy);
}

// Only 1 shows the text; 0, 2 and other values hide it.
void CText::SetShow(int show) {
  if (m_definition != nullptr) m_definition->Show = static_cast<std::uint8_t>(show);
  SetVisible(show == 1);
}

void CText::ApplyTextChange(const IFD::CTextChange& change) {
  // The definition's Show stays as it was, so a stored 2 still keeps Render from drawing.
  if (change.ShowSet) SetVisible(change.Show != 0);
  if (change.StringSet && m_definition != nullptr) {
    m_definition->String = change.String;
    AutoSize();
  }
}

void CText::ApplyEffect(const IFD::CEffect& effect) {
  if (effect.Position.AnySet()) ApplyPosition(effect.GetPosition(), effect.Operation);
  if (effect.Color.AnySet()) ApplyColor(effect.GetColor(), effect.Operation);
}

// Unset fields keep their current values. With base layer 10, current layer 12 and a Layer of 3,
// adding gives 15, while any other operation gives 13.
void CText::ApplyPosition(const IFD::CPosition& position, int operation) {
  int x = m_x;
  int y = m_y;
  std::uint32_t layer = m_currentLayer;
  if (operation == kOperationAdd) {
    if (position.XSet) x += static_cast<int>(position.X);
    if (position.YSet) y += static_cast<int>(position.Y);
    if (position.LayerSet) layer = m_currentLayer + static_cast<std::uint32_t>(position.Layer);
  } else {
    if (position.XSet) x = static_cast<int>(position.X);
    if (position.YSet) y = static_cast<int>(position.Y);
    if (position.LayerSet) layer = m_baseLayer + static_cast<std::uint32_t>(position.Layer);
  }
  SetPosition(x, y);
  if (m_renderItemId != 0 && layer == m_currentLayer) return;
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  // Removal needs the layer the item was queued under, so it comes before m_currentLayer changes.
  if (m_renderItemId != 0) queue.RemoveItem(m_renderItemId, m_currentLayer);
  m_currentLayer = layer;
  m_renderItemId = queue.AddItem(GetShared(), layer);
  queue.SetLayerFrameMove(layer, true);
}

void CText::ApplyColor(const IFD::CColor& colour, int operation) {
  if (m_face) ApplyColorChange(m_face->m_textColors, static_cast<int>(m_face->GetState()), colour, operation);
}

// Ids, layers and pointers are cleared only after the removals that need them, so a second call
// finds nothing left to undo.
void CText::DoReleaseResources() {
  if (C3DInterfaceDialog* dialog = LiveDialog()) dialog->RemoveControl(m_id, m_renderLayer);
  m_dialog = nullptr;
  m_ownerDialog.reset();
  m_definition = nullptr;
  const bool world = C3DWorld::HasInstance();
  if (m_renderItemId != 0 && world) C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(m_renderItemId, m_currentLayer);
  m_renderItemId = 0;
  m_currentLayer = 0;
  m_baseLayer = 0;
  if (m_fontId != 0 && !m_font.expired() && world) C3DWorld::GetInstance()->GetFontManager().Remove(m_fontId);
  m_fontId = 0;
  m_font.reset();
  m_face.reset();
}

HRESULT CText::FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) {
  // Visibility is copied to the face each time, so Hidden is undone once the text is visible
  // again.
  if (m_face) m_face->SetState(m_visible ? FaceState::Normal : FaceState::Hidden, false);
  return S_OK;
}

HRESULT CText::Render(IDirect3DDevice8* device) {
  C3DInterfaceDialog* dialog = LiveDialog();
  if (m_definition == nullptr || !m_visible || m_definition->Show == 2 || dialog == nullptr ||
      m_definition->String.empty())
    return S_OK;
  dialog->DrawText(device, CString(m_definition->String.c_str()), m_face.get(), &m_rect, false);
  return S_OK;
}

}  // namespace IF3D
