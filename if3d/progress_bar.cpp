/*
 * Cuts a strip of face 0 to the current fraction and draws it with an optional caption.
 * SetFraction works out the texture source and the screen rectangle, FrameMove moves the face's
 * colours, and Render only draws what those two left behind. Without face 0 none of them has any
 * effect, so the face must be set before the first fraction.
 */
#include "if3d/progress_bar.h"

#include "if3d/dialog.h"

namespace {

// 30 % of the remaining way per 1/30 s.
constexpr float kProgressFadeBase = 0.7f;

}  // namespace

C3DProgressBar::C3DProgressBar(C3DInterfaceDialog* dialog) {
  m_kind = kKindProgressBar;
  m_dialog = dialog;
}

void C3DProgressBar::SetFraction(float fraction) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(fraction >= 0.0f && fraction <= 1.0f) || !m_face0) return;
  m_fraction = fraction;
  if (m_firstFraction) {
    m_firstFraction = false;
    m_fullSource = m_face0->GetSourceRect();
  }
  if (m_fullSource.right < m_fullSource.left) return;
  // Truncated to whole texels: a 150-texel strip at 0.25 gives 37. The same number serves as the
  // width on screen, so the strip is cut off, not squeezed.
  const int width = static_cast<int>(static_cast<float>(m_fullSource.right - m_fullSource.left) * fraction);
  const RECT source{m_fullSource.left, m_fullSource.top, m_fullSource.left + width, m_fullSource.bottom};
  m_face0->SetCurrentSourceRect(&source);
  m_fillRect = m_rect;
  m_fillRect.right = m_rect.left + width;
}

HRESULT C3DProgressBar::FrameMove(IDirect3DDevice8* /*device*/, float elapsed) {
  if (!m_face0) return S_OK;
  FaceState target = FaceState::Normal;
  // A hovered bar takes the hover colours even while it is disabled.
  if (m_hovered)
    target = FaceState::MouseOver;
  else if (!m_enabled)
    target = FaceState::Disabled;
  m_face0->m_imageColors.FadeTo(target, elapsed, kProgressFadeBase);
  m_face0->m_textColors.FadeTo(target, elapsed, kProgressFadeBase);
  return S_OK;
}

HRESULT C3DProgressBar::Render(IDirect3DDevice8* device) {
  if (!m_visible || !m_face0 || m_dialog == nullptr) return S_OK;
  if (!m_face0->GetTexture().expired())
    m_dialog->DrawFace(device, m_face0.get(), &m_fillRect);
  else
    m_dialog->DrawColorRect(device, &m_fillRect, m_face0->m_imageColors.current);
  if (!m_caption.IsEmpty()) m_dialog->DrawText(device, m_caption, m_face0.get(), &m_captionRect, false);
  return S_OK;
}

void C3DProgressBar::ApplyHiddenColors() {
  C3DInterfaceControl::ApplyHiddenColors();
  if (!m_face0) return;
  const int state = static_cast<int>(CurrentState());
  m_face0->m_imageColors.current = m_face0->m_imageColors.states[state];
  m_face0->m_textColors.current = m_face0->m_textColors.states[state];
}
