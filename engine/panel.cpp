/*
 * Keeps a screen rectangle as four pretransformed vertices in a dynamic buffer, and moves, scales
 * or reshapes it over time. CreateQuad has to succeed first; until then the position and size
 * setters write no vertices and still report success. They all end in WriteQuad, which rewrites
 * the whole quad. Each of the three animations has its own duration, with zero meaning idle: the
 * step methods advance it by the elapsed time, and the finish methods stop it and place the panel
 * exactly at its end state.
 */
#include "engine/panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/material.h"

namespace {

// The size of the material's texture, which textured panels divide corner offsets by.
bool TextureSize(const C3DMaterial& material, UINT* width, UINT* height) {
  IDirect3DTexture8* texture = material.GetTexture();
  D3DSURFACE_DESC desc{};
  // Level 0 is the full-size image. On failure the outputs are left untouched, so callers must
  // check the result.
  if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc))) return false;
  *width = desc.Width;
  *height = desc.Height;
  return true;
}

// Position with RHW takes 16 bytes, the colour 4 and the texture coordinates 8. Strides of 20 and
// 28 and the offsets 16 and 20 in WriteQuad follow from this and must change with it.
constexpr DWORD kPlainFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kTexturedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr float kPlainUv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

// Half the difference of the two corner-pair sums along one axis. Callers hand the corners in
// rows (top-left, top-right, bottom-left, bottom-right: the pairs 1+3 and 0+2 split x, 2+3 and
// 0+1 split y) or in the quad's own columns (left-top, left-bottom, right-top, right-bottom: the
// other way round); along each axis the pairing that does not split it sums to the same on both
// sides, so the larger of the two spreads is the size in either order.
float PairSpread(float c0, float c1, float c2, float c3) {
  // For x values 10, 10, 50, 50 in column order, columns is 0 and rows is |100 - 20| = 80, so the
  // width is 40. In row order, 10, 50, 10, 50, the two swap and the result is the same.
  const float columns = std::fabs((c1 + c3) - (c0 + c2));
  const float rows = std::fabs((c2 + c3) - (c0 + c1));
  return std::max(columns, rows) / 2.0f;
}

}  // namespace

C3DInterfacePanel::C3DInterfacePanel(bool untextured) : m_untextured(untextured) {}

HRESULT C3DInterfacePanel::WriteQuad(const D3DXVECTOR3 positions[4], const D3DCOLOR colours[4],
                                     const float uv[4][2]) {
  if (m_vertexBuffer == nullptr) return S_OK;
  BYTE* data = nullptr;
  // Discarding the old contents is allowed because all four vertices are written again; a partial
  // update would leave the rest undefined.
  const HRESULT hr = m_vertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD);
  if (FAILED(hr) || data == nullptr) return FAILED(hr) ? hr : E_FAIL;
  for (int i = 0; i < 4; ++i) {
    // With an RHW of 1 the coordinates are used directly as screen pixels, without any matrix.
    float head[4] = {positions[i].x, positions[i].y, 0.0f, 1.0f};
    BYTE* vertex = data + i * m_vertexStride;
    std::memcpy(vertex, head, sizeof(head));
    std::memcpy(vertex + 16, &colours[i], sizeof(D3DCOLOR));
    if (!m_untextured) std::memcpy(vertex + 20, uv[i], 2 * sizeof(float));
  }
  m_vertexBuffer->Unlock();
  return S_OK;
}

HRESULT C3DInterfacePanel::WriteAroundCentre(float width, float height) {
  const float x = m_centre.x;
  const float y = m_centre.y;
  // Column order, left pair then right pair, matches kPlainUv and forms a triangle strip. Centre
  // (100, 50) and size 40 by 20 give (80, 40), (80, 60), (120, 40), (120, 60).
  m_corners[0] = D3DXVECTOR3(x - width / 2, y - height / 2, 0);
  m_corners[1] = D3DXVECTOR3(x - width / 2, y + height / 2, 0);
  m_corners[2] = D3DXVECTOR3(x + width / 2, y - height / 2, 0);
  m_corners[3] = D3DXVECTOR3(x + width / 2, y + height / 2, 0);
  const D3DCOLOR colours[4] = {m_colour, m_colour, m_colour, m_colour};
  return WriteQuad(m_corners, colours, kPlainUv);
}

HRESULT C3DInterfacePanel::CreateQuad(IDirect3DDevice8* device, float width, float height) {
  // A panel that already has its buffer is left alone, and the new size is ignored.
  if (m_vertexBuffer != nullptr) return S_OK;
  if (device == nullptr) return E_FAIL;
  m_width = width;
  m_height = height;
  // The centre goes back to the origin, so a position has to be set after this call.
  m_centre = D3DXVECTOR3(0, 0, 0);
  m_vertexFormat = m_untextured ? kPlainFvf : kTexturedFvf;
  m_vertexStride = m_untextured ? 20 : 28;
  const HRESULT hr = device->CreateVertexBuffer(4 * m_vertexStride, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                m_vertexFormat, D3DPOOL_DEFAULT, &m_vertexBuffer);
  if (FAILED(hr)) {
    // A null buffer keeps the setters inactive and lets a later call try again.
    m_vertexBuffer = nullptr;
    return hr;
  }
  SetVertexCopy({});
  m_primitiveCount = 2;
  // The draw path of a filled pretransformed strip of the panel's vertex kind, and visible:
  // without them C3DObject::Render would skip the quad.
  m_renderPath = m_untextured ? kPretransformedPath : kPretransformedTexturedPath;
  m_flags |= C3DEntity::kVisible;
  return WriteAroundCentre(width, height);
}

HRESULT C3DInterfacePanel::SetSize(float width, float height) {
  // A size of zero or less is ignored and the last one stays, which also covers a scale step at
  // zero elapsed time.
  if (m_vertexBuffer == nullptr || width <= 0.0f || height <= 0.0f) return S_OK;
  m_width = width;
  m_height = height;
  return WriteAroundCentre(width, height);
}

HRESULT C3DInterfacePanel::SetCentre(float x, float y) {
  m_centre = D3DXVECTOR3(x, y, 0);
  if (m_vertexBuffer == nullptr) return S_OK;
  return WriteAroundCentre(m_width, m_height);
}

HRESULT C3DInterfacePanel::SetCornerPositions(const D3DXVECTOR3 corners[4]) {
  const D3DCOLOR colours[4] = {m_colour, m_colour, m_colour, m_colour};
  return SetCorners(corners, colours, true);
}

HRESULT C3DInterfacePanel::SetCorners(const D3DXVECTOR3 corners[4], const D3DCOLOR colours[4], bool plainCoordinates) {
  if (m_vertexBuffer == nullptr) return S_OK;
  // Centre and size are derived from the corners so that a later SetCentre or SetSize has values
  // to work from. Either call turns a skewed quad back into an upright rectangle.
  m_centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0f;
  m_centre.z = 0.0f;
  m_width = PairSpread(corners[0].x, corners[1].x, corners[2].x, corners[3].x);
  m_height = PairSpread(corners[0].y, corners[1].y, corners[2].y, corners[3].y);
  for (int i = 0; i < 4; ++i) m_corners[i] = corners[i];

  float uv[4][2];
  std::memcpy(uv, kPlainUv, sizeof(uv));
  UINT textureWidth = 0;
  UINT textureHeight = 0;
  if (!m_untextured && m_stage0 && !plainCoordinates && TextureSize(*m_stage0, &textureWidth, &textureHeight) &&
      textureWidth > 0 && textureHeight > 0) {
    // Offsets from the first corner, so the texture keeps its pixel size on the panel.
    for (int i = 0; i < 4; ++i) {
      // A corner 32 pixels right of the first on a texture 64 wide gets u = 0.5; beyond 64 pixels
      // u exceeds 1.
      uv[i][0] = (corners[i].x - corners[0].x) / static_cast<float>(textureWidth);
      uv[i][1] = (corners[i].y - corners[0].y) / static_cast<float>(textureHeight);
    }
  }
  return WriteQuad(corners, colours, uv);
}

void C3DInterfacePanel::StartMove(float duration, float x, float y, bool hideAfter) {
  m_moveTarget = D3DXVECTOR3(x, y, 0);
  const D3DXVECTOR3 delta = m_moveTarget - m_centre;
  m_moveElapsed = 0.0f;
  // A zero distance must not get past here, since the direction is found by dividing by the
  // length. Clearing the duration also cancels a move still running.
  if ((delta.x == 0.0f && delta.y == 0.0f) || duration <= 0.0f) {
    m_moveDuration = 0.0f;
    if (hideAfter) m_renderFlags |= C3DObjectRenderFlags::kHidden;
    if (duration == 0.0f) SetCentre(x, y);
    return;
  }
  m_moveLength = std::sqrt(delta.x * delta.x + delta.y * delta.y);
  m_moveDirection = delta / m_moveLength;
  m_hideAfterMove = hideAfter;
  m_moveDuration = duration;
  m_moveStart = m_centre;
}

bool C3DInterfacePanel::StepMove(float elapsed) {
  if (m_moveDuration == 0.0f) return false;
  m_moveElapsed += elapsed;
  // Checked before interpolating, so the panel can't overshoot. True is returned only by the step
  // that completes the move.
  if (m_moveElapsed >= m_moveDuration) {
    FinishMove();
    return true;
  }
  // From (0, 0) to (30, 40) in 2 seconds, the length is 50 and the direction (0.6, 0.8); after 0.5
  // seconds the panel has gone 12.5 and stands at (7.5, 10).
  const D3DXVECTOR3 at = m_moveStart + m_moveDirection * (m_moveLength * (m_moveElapsed / m_moveDuration));
  SetCentre(at.x, at.y);
  return false;
}

void C3DInterfacePanel::FinishMove() {
  if (m_moveDuration == 0.0f) return;
  m_moveDuration = 0.0f;
  if (m_hideAfterMove) m_renderFlags |= C3DObjectRenderFlags::kHidden;
  SetCentre(m_moveTarget.x, m_moveTarget.y);
}

bool C3DInterfacePanel::StepScaleAnimation(float elapsed) {
  if (m_scaleDuration == 0.0f) return false;
  m_scaleElapsed += elapsed;
  if (m_scaleElapsed < m_scaleDuration) {
    const float part = m_scaleElapsed / m_scaleDuration;
    // Grows from nothing to base size times factor: with base width 100 and factor 1.5, half the
    // time gives 75.
    SetSize(part * m_baseWidth * m_scaleFactorX, part * m_baseHeight * m_scaleFactorY);
    return false;
  }
  FinishScaleAnimation();
  return true;
}

void C3DInterfacePanel::FinishScaleAnimation() {
  if (m_scaleDuration == 0.0f) return;
  m_scaleDuration = 0.0f;
  if (m_hideAfterScale) m_renderFlags |= C3DObjectRenderFlags::kHidden;
  SetSize(m_baseWidth * m_scaleFactorX, m_baseHeight * m_scaleFactorY);
}

bool C3DInterfacePanel::StepCornerAnimation(float elapsed) {
  if (m_cornerDuration == 0.0f || elapsed < 0.0f) return false;
  m_cornerElapsed += elapsed;
  if (m_cornerElapsed >= m_cornerDuration) {
    FinishCornerAnimation(false);
    return true;
  }
  D3DXVECTOR3 corners[4];
  const float part = m_cornerElapsed / m_cornerDuration;
  // Every corner has its own speed: at speed 2 it has covered half its delta after a quarter of
  // the time.
  for (int i = 0; i < 4; ++i) corners[i] = m_startCorners[i] + m_cornerDeltas[i] * (part * m_cornerSpeeds[i]);
  SetCornerPositions(corners);
  return false;
}

void C3DInterfacePanel::FinishCornerAnimation(bool onlyIfRunning) {
  // FinishAnimations passes true, so a panel whose corner animation is idle isn't pulled to the
  // end corners of an old one.
  if (onlyIfRunning && m_cornerDuration == 0.0f) return;
  if (m_hideAfterCorners) m_renderFlags |= C3DObjectRenderFlags::kHidden;
  m_cornerDuration = 0.0f;
  D3DXVECTOR3 corners[4];
  for (int i = 0; i < 4; ++i) corners[i] = m_startCorners[i] + m_cornerDeltas[i];
  SetCornerPositions(corners);
}

void C3DInterfacePanel::FinishAnimations() {
  FinishMove();
  FinishScaleAnimation();
  // Comes last, so the corners of a running corner animation replace the rectangle written by the
  // move and the scaling.
  FinishCornerAnimation(true);
}

void C3DInterfacePanel::SetShown(bool shown) {
  // A repeated hide must stop here, or it would record its own hidden flag as the earlier state.
  if (shown == m_shown) return;
  m_shown = shown;
  if (shown) {
    // A panel that was already hidden before SetShown(false) stays hidden when shown again.
    if (!m_hiddenBefore) m_renderFlags &= ~C3DObjectRenderFlags::kHidden;
  } else {
    m_hiddenBefore = (m_renderFlags & C3DObjectRenderFlags::kHidden) != 0;
    m_renderFlags |= C3DObjectRenderFlags::kHidden;
  }
}
