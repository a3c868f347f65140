// The solid that culling tests run against: eight corners, six inward-facing planes, twelve
// edges and six faces, numbered as the bounding box numbers its own (c0 is the minimum corner;
// bit 0 of the corner index is x, bit 1 y, bit 2 z). The camera fills one for its view each
// frame; the box uses the same record for the box-against-box test.
#pragma once

#include "platform/d3dx/d3dx8math.h"

struct C3DFrustum {
  D3DXVECTOR3 corners[8];
  D3DXPLANE planes[6];
  D3DXVECTOR3 edges[12][2];
  D3DXVECTOR3 faces[6][4];

  // Planes, edges and faces from the eight corners. Returns false, and keeps the old plane, for
  // each plane whose three corners are not all distinct.
  bool BuildFromCorners();
};

// Corner triples of the six planes, in plane order; a point on the non-negative side of all six
// lies inside.
inline constexpr int kBoxPlaneCorners[6][3] = {{0, 1, 2}, {6, 7, 5}, {2, 6, 4}, {7, 3, 5}, {2, 3, 6}, {1, 0, 4}};
// The four corners of each face, in plane order.
inline constexpr int kBoxFaceCorners[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                                              {1, 3, 7, 5}, {2, 6, 7, 3}, {0, 1, 5, 4}};
// The twelve edges: four along x, four along y, four along z.
inline constexpr int kBoxEdgeCorners[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                               {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The frustum the culling tests use now; null means no frustum (every volume counts as inside).
// The world points it at its camera's frustum.
C3DFrustum* GetCurrentFrustum();
void SetCurrentFrustum(C3DFrustum* frustum);
