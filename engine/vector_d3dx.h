// The program's vector and the 3D library's, converted where the two meet.
#pragma once

#include "core/geometry.h"
#include "platform/d3dx/d3dx8math.h"

inline D3DXVECTOR3 ToD3DX(const CVector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }
inline CVector3 FromD3DX(const D3DXVECTOR3& v) { return CVector3(v.x, v.y, v.z); }
