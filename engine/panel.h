// C3DInterfacePanel: a screen-space quad of the in-scene interface, with its move, scale and
// corner animations and its show/hide memory.
#pragma once

#include <cstdint>

#include "engine/entity_object.h"

class C3DInterfacePanel : public C3DObject {
public:
  static constexpr std::uint32_t kDefaultRenderFlags = 0xB022;
  // C3DObject's draw paths for pretransformed coloured and coloured-textured strips.
  static constexpr int kPretransformedPath = 1;
  static constexpr int kPretransformedTexturedPath = 4;

  explicit C3DInterfacePanel(bool untextured);

  void SetDefaultRenderFlags() { m_renderFlags = kDefaultRenderFlags; }
  // Also gives the panel its draw path and makes it visible; a panel with a quad keeps it.
  HRESULT CreateQuad(IDirect3DDevice8* device, float width, float height);
  HRESULT SetSize(float width, float height);
  HRESULT SetCentre(float x, float y);
  // Top-left, top-right, bottom-left, bottom-right: the order of the strip.
  HRESULT SetCorners(const D3DXVECTOR3 corners[4], const D3DCOLOR colours[4], bool plainCoordinates);
  HRESULT SetCornerPositions(const D3DXVECTOR3 corners[4]);
  void StartMove(float duration, float x, float y, bool hideAfter);
  bool StepMove(float elapsed);
  void FinishMove();
  bool StepScaleAnimation(float elapsed);
  void FinishScaleAnimation();
  bool StepCornerAnimation(float elapsed);
  void FinishCornerAnimation(bool onlyIfRunning);
  void FinishAnimations();
  void SetShown(bool shown);

  D3DXVECTOR3 m_centre;
  D3DXVECTOR3 m_moveStart;
  D3DXVECTOR3 m_moveDirection;
  D3DXVECTOR3 m_moveTarget;
  float m_moveDuration = 0.0f;
  float m_moveElapsed = 0.0f;
  float m_moveLength = 0.0f;
  D3DXVECTOR3 m_corners[4];
  D3DXVECTOR3 m_startCorners[4];
  D3DXVECTOR3 m_cornerDeltas[4];
  float m_width = 0.0f;
  float m_height = 0.0f;
  float m_scaleDuration = 0.0f;
  float m_scaleElapsed = 0.0f;
  float m_scaleFactorX = 1.0f;
  float m_scaleFactorY = 1.0f;
  float m_baseWidth = 0.0f;
  float m_baseHeight = 0.0f;
  float m_cornerDuration = 0.0f;
  float m_cornerElapsed = 0.0f;
  float m_cornerSpeeds[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  bool m_hideAfterMove = false;
  bool m_hideAfterScale = false;
  bool m_hideAfterCorners = false;
  bool m_hiddenBefore = false;
  bool m_shown = true;
  bool m_untextured = false;
  D3DCOLOR m_colour = 0x00FFFFFF;

private:
  // Writes the four vertices: positions, one colour each and texture coordinates.
  HRESULT WriteQuad(const D3DXVECTOR3 positions[4], const D3DCOLOR colours[4], const float uv[4][2]);
  HRESULT WriteAroundCentre(float width, float height);
};
