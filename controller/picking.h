// Picking and the quad highlight's geometry: a screen point becomes a ray from the camera, a hit
// point on a quad becomes a pixel of its page picture, and the light frame around the quad the
// mouse rests on is built as a 10-vertex strip.
#pragma once

#include <array>
#include <cstdint>

#include "core/geometry.h"
#include "platform/base/base.h"
#include "platform/d3dx/d3dx8math.h"

// The ray through view client point (x, y) (16-bit values) of a back buffer of the size, from the
// camera's projection and view matrices; the direction is not normalised. False on the first
// column or row and outside the back buffer.
bool ComputePickRay(int x, int y, int width, int height, const D3DXMATRIX& projection, const D3DXMATRIX& view,
                    CVector3* direction, CVector3* origin);

// u and v of a hit point on a quad with corners c0 to c3 (c2 and c3 the bottom edge, c0 above c2):
// u = 1 − (x/z distance from c2) / width, v = y / height; 0 for a zero width or height.
void QuadHitUV(const CVector3 corners[4], const CVector3& hit, float* u, float* v);
// Where the ray from `origin` along `direction` meets the plane of the quad's corners (c0 to c3
// as above); false for a ray parallel to it, a plane behind the origin or degenerate corners.
bool RayQuadPlaneHit(const CVector3 corners[4], const CVector3& origin, const CVector3& direction, CVector3* hit);
// The pixel of a picture of the size at (u, v), truncated toward zero.
void QuadHitPixel(float u, float v, int width, int height, int* x, int* y);

struct CHighlightVertex {
  CVector3 position;
  CVector3 normal;
  DWORD diffuse = 0x00FFFFFFu;
  float tu = 0.0f;
  float tv = 0.0f;
};
// The frame's widening with the eye's x/z distance from the frame's centre: 1 within one unit,
// then distance / 2 + 1, at most 5.
float HighlightScale(const CVector3& eye, const CVector3& centre);
// The strip around the quad, lifted off the wall along `facing`.
std::array<CHighlightVertex, 10> BuildHighlightFrame(const CVector3 corners[4], const CVector3& facing,
                                                     const CVector3& eye);
// Whether the eye moved far enough (0.25 units in x and z) since the frame was built.
bool HighlightNeedsRebuild(const CVector3& builtAt, const CVector3& eye);
