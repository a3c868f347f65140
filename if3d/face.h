// C3DInterfaceFace: the look of an in-scene control in each of its states (texture, source
// rectangle, font, draw format, image and text colour), and CStateColors, its colour tables.
// Textures and fonts belong to their managers; the face observes them, except the font copies
// CloneFonts makes for it. User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/color.h"
#include "platform/base/base.h"

class C3DMaterial;
class C2DFont;

enum class FaceState : std::int32_t {
  Normal = 0,
  Disabled = 1,
  Hidden = 2,
  Focused = 3,
  MouseOver = 4,
  Pressed = 5,
  None = 6,
};

class CStateColors {
public:
  // States 0..5 take `normal`; then Disabled takes `disabled`, Hidden and the current colour
  // `hidden`.
  void SetAll(const CColorARGB& normal, const CColorARGB& disabled, const CColorARGB& hidden);
  // Moves the current colour towards the state's by 1 − base^(elapsed × 30), so the speed does not
  // depend on the frame rate.
  void FadeTo(FaceState state, float elapsed, float base);

  CColorARGB states[6];
  CColorARGB current;
};

class C3DInterfaceFace {
public:
  // The control kind a new face is a template for; no control has it.
  static constexpr std::int32_t kNoKind = 13;

  C3DInterfaceFace() = default;
  // Observes the template's textures and fonts, without its font copies.
  C3DInterfaceFace(const C3DInterfaceFace& other);
  C3DInterfaceFace& operator=(const C3DInterfaceFace& other) = default;
  virtual ~C3DInterfaceFace() = default;

  boost::weak_ptr<C3DMaterial> GetTexture() const { return m_texture; }
  // The Normal texture for a state without a live one of its own.
  boost::weak_ptr<C3DMaterial> GetStateTexture(FaceState state) const;
  boost::weak_ptr<C2DFont> GetFont() const { return m_font; }
  std::int32_t GetFontHeight() const;
  // The image-file size of the current texture; 0 when it is gone or unset.
  std::int32_t GetTextureWidth() const;
  std::int32_t GetTextureHeight() const;

  void SetState(FaceState state, bool force);
  void SetNormalLook(const boost::shared_ptr<C3DMaterial>& texture, const RECT* source, const CColorARGB& colour);
  void SetDisabledLook(const boost::shared_ptr<C3DMaterial>& texture, const RECT* source, const CColorARGB& colour);
  void SetMouseOverLook(const boost::shared_ptr<C3DMaterial>& texture, const RECT* source, const CColorARGB& colour);
  void SetPressedLook(const boost::shared_ptr<C3DMaterial>& texture, const RECT* source, const CColorARGB& colour);
  void SetStateFont(const boost::shared_ptr<C2DFont>& font, DWORD format, const CColorARGB& textColour,
                    FaceState state);
  // Null means the whole image of the state's texture.
  void SetSourceRect(const RECT* source, FaceState state);
  void SetCurrentSourceRect(const RECT* source);
  void CloneFonts();

  FaceState GetState() const { return m_state; }
  const RECT& GetSourceRect() const { return m_sourceRect; }
  const RECT& GetStateSourceRect(FaceState state) const { return m_stateSourceRects[static_cast<int>(state)]; }
  DWORD GetFormat() const { return m_format; }
  DWORD GetStateFormat(FaceState state) const { return m_stateFormats[static_cast<int>(state)]; }

  CStateColors m_imageColors;
  CStateColors m_textColors;
  std::int32_t m_controlKind = kNoKind;

private:
  // Slot of a state in the texture and font arrays (Hidden has none); -1 for Hidden and None.
  static int Slot(FaceState state);
  void ApplyNormal();
  void SetLook(FaceState state, const boost::shared_ptr<C3DMaterial>& texture, const RECT* source,
               const CColorARGB& colour);

  boost::weak_ptr<C3DMaterial> m_texture;
  boost::weak_ptr<C3DMaterial> m_stateTextures[5];
  boost::weak_ptr<C2DFont> m_font;
  boost::weak_ptr<C2DFont> m_stateFonts[5];
  boost::shared_ptr<C2DFont> m_fontCopies[5];
  RECT m_sourceRect{0, 0, 0, 0};
  RECT m_stateSourceRects[6]{};
  DWORD m_format = 0;
  DWORD m_stateFormats[6]{};
  FaceState m_state = FaceState::None;
};
