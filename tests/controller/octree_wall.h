// A wall in the plane z = 10 from x 8 to 12 and height 0 to 2, put into the world's real octree.
#pragma once

#include "city/world.h"
#include "engine/entity_object.h"
#include "engine/octree.h"

inline void InsertOctreeWall(C3DObject& wall) {
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  tree.Create(0, 20, 0, 4, 0, 20);
  tree.SetLimitsFromBounds();
  tree.Prebuild(0, 4);
  wall.SetVertexCopy({{8, 0, 10}, {8, 2, 10}, {12, 0, 10}, {12, 2, 10}});
  wall.m_renderPath = 0;
  const float box[6] = {8, 0, 10, 12, 2, 10};
  tree.Insert(&wall, box, 0);
}
