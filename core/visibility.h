// The record of one line-of-sight test: from where, to where, and whether the way was clear.
#pragma once

#include "core/geometry.h"

class CVisibilityTest {
public:
  CVector3 source;
  CVector3 target;
  bool result = false;
};
