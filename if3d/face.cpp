/*
 * Holds a table of looks per state and copies the entries of the state in force into the current
 * members that the getters return. The setters fill the table, and SetState does the copying,
 * using the Normal entries where a state has no live texture or font. Rectangles, formats and
 * colours have six entries, textures and fonts five, so Index and Slot are not interchangeable.
 * Set the Normal look and font before those of the other states, because both reset the colours of
 * every state.
 */
#include "if3d/face.h"

#include <cmath>

#include <boost/make_shared.hpp>

#include "engine/font.h"
#include "engine/material.h"

namespace {

CColorARGB FaceArgb(int a, int r, int g, int b) {
  CColorARGB c;
  c.Set(a, r, g, b);
  return c;
}

// Index into the six-entry tables. None gives 6, one past the end, so callers rule it out first.
int Index(FaceState state) { return static_cast<int>(state); }

}  // namespace

void CStateColors::SetAll(const CColorARGB& normal, const CColorARGB& disabled, const CColorARGB& hidden) {
  for (auto& c : states) c = normal;
  states[Index(FaceState::Disabled)] = disabled;
  states[Index(FaceState::Hidden)] = hidden;
  // SetNormalLook and SetStateFont replace this with the Normal colour when they put or keep the
  // face in Normal; otherwise a following FadeTo starts from the hidden colour.
  current = hidden;
}

void CStateColors::FadeTo(FaceState state, float elapsed, float base) {
  const int i = Index(state);
  if (i < 0 || i > 5) return;
  // With base 0.8, a frame of 1/30 s gives t = 0.2. One frame of 1/15 s gives 1 - 0.64 = 0.36, the
  // same as two short ones: 0.2 + 0.8 * 0.2.
  const float t = 1.0f - std::pow(base, elapsed * 30.0f);
  const CColorARGB& target = states[i];
  current.fa += (target.fa - current.fa) * t;
  current.fr += (target.fr - current.fr) * t;
  current.fg += (target.fg - current.fg) * t;
  current.fb += (target.fb - current.fb) * t;
  current.UpdateFromFloats();
}

// m_fontCopies is left out on purpose of ownership: the new face only observes the template's
// clones, and its font pointers expire when their last owner goes.
C3DInterfaceFace::C3DInterfaceFace(const C3DInterfaceFace& other)
    : m_imageColors(other.m_imageColors),
      m_textColors(other.m_textColors),
      m_controlKind(other.m_controlKind),
      m_texture(other.m_texture),
      m_font(other.m_font),
      m_sourceRect(other.m_sourceRect),
      m_format(other.m_format),
      m_state(other.m_state) {
  for (int i = 0; i < 5; ++i) {
    m_stateTextures[i] = other.m_stateTextures[i];
    m_stateFonts[i] = other.m_stateFonts[i];
  }
  for (int i = 0; i < 6; ++i) {
    m_stateSourceRects[i] = other.m_stateSourceRects[i];
    m_stateFormats[i] = other.m_stateFormats[i];
  }
  // Forced because the state already equals m_state. It also sets the current colours to the
  // state's own, so a fade under way in the template is not carried over.
  SetState(other.m_state, true);
}

// The slots skip Hidden, so the states after it sit one lower than their enum value: Focused 3 is
// slot 2, Pressed 5 is slot 4.
int C3DInterfaceFace::Slot(FaceState state) {
  switch (state) {
    case FaceState::Normal: return 0;
    case FaceState::Disabled: return 1;
    case FaceState::Focused: return 2;
    case FaceState::MouseOver: return 3;
    case FaceState::Pressed: return 4;
    default: return -1;
  }
}

boost::weak_ptr<C3DMaterial> C3DInterfaceFace::GetStateTexture(FaceState state) const {
  const int slot = Slot(state);
  if (slot < 0 || m_stateTextures[slot].expired()) return m_stateTextures[0];
  return m_stateTextures[slot];
}

std::int32_t C3DInterfaceFace::GetFontHeight() const {
  const boost::shared_ptr<C2DFont> font = m_font.lock();
  if (!font) return 0;
  SIZE size{0, 0};
  // The font's own height is not published; a one-line measurement gives it.
  if (!font->MeasureText(CString(L"Ag"), &size)) return 0;
  return size.cy;
}

// Leaves m_state and the colours alone; callers set those themselves.
void C3DInterfaceFace::ApplyNormal() {
  m_texture = m_stateTextures[0];
  m_font = m_stateFonts[0];
  m_sourceRect = m_stateSourceRects[Index(FaceState::Normal)];
  m_format = m_stateFormats[Index(FaceState::Normal)];
}

// Without `force`, repeating the state in force does nothing, which lets a fade under way
// continue. A forced None shows the Normal texture and font but leaves the current colours as they
// are.
void C3DInterfaceFace::SetState(FaceState state, bool force) {
  if (!force && (state == m_state || state == FaceState::None)) return;
  m_state = state;
  if (state != FaceState::None) {
    m_imageColors.current = m_imageColors.states[Index(state)];
    m_textColors.current = m_textColors.states[Index(state)];
  }
  switch (state) {
    case FaceState::Normal:
    case FaceState::None:
      ApplyNormal();
      break;
    // Only the colours change; the last texture, rectangle, font and format stay current.
    case FaceState::Hidden:
      break;
    default: {
      const int slot = Slot(state);
      if (slot < 0) break;
      // Texture and rectangle fall back as a pair, since a rectangle made for one image would cut
      // the wrong part out of another. Font and format form a second pair, so a state can show the
      // Normal image with its own font.
      if (!m_stateTextures[slot].expired()) {
        m_texture = m_stateTextures[slot];
        m_sourceRect = m_stateSourceRects[Index(state)];
      } else {
        m_texture = m_stateTextures[0];
        m_sourceRect = m_stateSourceRects[Index(FaceState::Normal)];
      }
      if (!m_stateFonts[slot].expired()) {
        m_font = m_stateFonts[slot];
        m_format = m_stateFormats[Index(state)];
      } else {
        m_font = m_stateFonts[0];
        m_format = m_stateFormats[Index(FaceState::Normal)];
      }
      break;
    }
  }
}

void C3DInterfaceFace::SetNormalLook(const boost::shared_ptr<C3DMaterial>& texture, const RECT* source,
                                     const CColorARGB& colour) {
  m_stateTextures[0] = texture;
  SetSourceRect(source, FaceState::Normal);
  // Overwrites the image colours of all six states: a pressed colour set earlier would be lost,
  // though its texture would stay.
  m_imageColors.SetAll(colour, FaceArgb(200, 128, 128, 128), FaceArgb(0, 0, 0, 0));
  if (m_state == FaceState::Normal || m_state == FaceState::None) {
    m_state = FaceState::Normal;
    m_imageColors.current = m_imageColors.states[0];
    m_textColors.current = m_textColors.states[0];
    ApplyNormal();
  }
}

void C3DInterfaceFace::SetLook(FaceState state, const boost::shared_ptr<C3DMaterial>& texture, const RECT* source,
                               const CColorARGB& colour) {
  const int slot = Slot(state);
  if (slot < 0) return;
  m_stateTextures[slot] = texture;
  // The texture must be stored first, because a null `source` is measured from it.
  SetSourceRect(source, state);
  m_imageColors.states[Index(state)] = colour;
  // A face still in None adopts the first state given a look: SetPressedLook on a new face leaves
  // it in Pressed.
  if (m_state == state || m_state == FaceState::None) SetState(state, true);
}

void C3DInterfaceFace::SetDisabledLook(const boost::shared_ptr<C3DMaterial>& texture, const RECT* source,
                                       const CColorARGB& colour) {
  SetLook(FaceState::Disabled, texture, source, colour);
}

void C3DInterfaceFace::SetMouseOverLook(const boost::shared_ptr<C3DMaterial>& texture, const RECT* source,
                                        const CColorARGB& colour) {
  SetLook(FaceState::MouseOver, texture, source, colour);
}

void C3DInterfaceFace::SetPressedLook(const boost::shared_ptr<C3DMaterial>& texture, const RECT* source,
                                      const CColorARGB& colour) {
  SetLook(FaceState::Pressed, texture, source, colour);
}

void C3DInterfaceFace::SetStateFont(const boost::shared_ptr<C2DFont>& font, DWORD format,
                                    const CColorARGB& textColour, FaceState state) {
  const int i = Index(state);
  if (i < 0 || i > 5) return;
  m_stateFormats[i] = format;
  if (state == FaceState::Normal) m_textColors.SetAll(textColour, FaceArgb(200, 128, 128, 128), FaceArgb(0, 0, 0, 0));
  m_textColors.states[i] = textColour;
  // Hidden has no font slot, so its font goes into Normal's and becomes current at once.
  if (state == FaceState::Normal || state == FaceState::Hidden) {
    m_stateFonts[0] = font;
    m_font = font;
  } else if (const int slot = Slot(state); slot >= 0) {
    m_stateFonts[slot] = font;
  }
  // Unlike SetNormalLook, this puts the face in Normal whatever state was in force.
  if (state == FaceState::Normal) {
    m_state = FaceState::Normal;
    m_imageColors.current = m_imageColors.states[0];
    m_textColors.current = m_textColors.states[0];
    ApplyNormal();
  }
}

void C3DInterfaceFace::SetSourceRect(const RECT* source, FaceState state) {
  const int i = Index(state);
  if (i < 0 || i > 5) return;
  if (source) {
    m_stateSourceRects[i] = *source;
    return;
  }
  // A 256 by 64 image gives {0, 0, 256, 64}; with no live texture the rectangle stays empty. The
  // size is taken now and does not follow a later change of texture.
  RECT whole{0, 0, 0, 0};
  if (const boost::shared_ptr<C3DMaterial> texture = GetStateTexture(state).lock()) {
    whole.right = static_cast<LONG>(texture->GetImageInfo().Width);
    whole.bottom = static_cast<LONG>(texture->GetImageInfo().Height);
  }
  m_stateSourceRects[i] = whole;
}

void C3DInterfaceFace::SetCurrentSourceRect(const RECT* source) {
  if (m_state == FaceState::None) return;
  SetSourceRect(source, m_state);
  m_sourceRect = m_stateSourceRects[Index(m_state)];
}

void C3DInterfaceFace::CloneFonts() {
  static constexpr FaceState kOrder[] = {FaceState::Disabled, FaceState::Focused, FaceState::MouseOver,
                                         FaceState::Normal, FaceState::Pressed};
  for (FaceState state : kOrder) {
    const int slot = Slot(state);
    const boost::shared_ptr<C2DFont> font = m_stateFonts[slot].lock();
    if (!font) continue;
    // m_stateFonts only observes, so m_fontCopies must own the clone or it would be destroyed at
    // once. `font` keeps an earlier copy alive while a second call replaces it.
    m_fontCopies[slot] = boost::make_shared<C2DFont>(*font);
    m_stateFonts[slot] = m_fontCopies[slot];
  }
  // m_font may still observe the original font; applying the state again needs `force`, since the
  // state itself has not changed.
  SetState(m_state, true);
}

std::int32_t C3DInterfaceFace::GetTextureWidth() const {
  const boost::shared_ptr<C3DMaterial> texture = m_texture.lock();
  return texture ? static_cast<std::int32_t>(texture->GetImageInfo().Width) : 0;
}

std::int32_t C3DInterfaceFace::GetTextureHeight() const {
  const boost::shared_ptr<C3DMaterial> texture = m_texture.lock();
  return texture ? static_cast<std::int32_t>(texture->GetImageInfo().Height) : 0;
}
