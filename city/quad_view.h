// Where a quad's page lies in its texture, and the frame drawn around a highlighted quad.
#pragma once

#include <array>
#include <cstdint>

#include "core/geometry.h"

// A quad's texture window: u0, v0 (top left) and u1, v1 (bottom right).
struct CQuadTexWindow {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// What the window of a quad depends on.
struct CQuadTexSource {
  int kind = 0;
  bool ownContent = false;
  CQuadTexWindow stored;  // the description's TUX, TUY, TVX, TVY
  int pageWidth = 0;
  int pageHeight = 0;
};

// Scenery with its own content keeps its stored window; other quads show their page centred in
// the page texture (top-aligned in the alternative mode) unless a map file gives the windows.
CQuadTexWindow QuadTextureCoordinates(const CQuadTexSource& quad, bool alternativeMode);
// The corners top left, top right, bottom left, bottom right as (u, v) pairs.
std::array<std::array<float, 2>, 4> QuadCornerCoordinates(const CQuadTexSource& quad, bool alternativeMode);
// For gateway quads (kind 1): a window of half-size 1024 / width / 2 by 512 / height / 2 around
// the centre of the quad's window. False for other kinds or an empty texture.
bool PageRectAround(const CQuadTexSource& quad, bool alternativeMode, int textureWidth, int textureHeight,
                    CQuadTexWindow& rect);

// The highlight frame: the centre of a quad is the midpoint of two opposite corners, and each
// frame corner moves `distance` along its direction from that centre (a corner on the centre
// stays).
CVector3 QuadHighlightCentre(const CVector3& first, const CVector3& second);
void OffsetHighlightCorners(std::array<CVector3, 4>& corners, const CVector3& centre, float distance);
// Posts the high-level event HLE_HighlightQuad with "QuadId" and "UIState".
void DoHLSignalHighlightOnQuad(std::int32_t quadId, std::int32_t uiState);
