// Vertex shader tokens written by hand, for tests that must not depend on the assembler.
#pragma once

#include <vector>

#include "platform/d3d8/d3d8caps.h"
#include "platform/d3d8/d3d8types.h"

namespace shadertokens {

inline constexpr DWORD kVs11 = 0xFFFE0101;
inline constexpr DWORD kEnd = 0x0000FFFF;

inline DWORD Dst(DWORD type, DWORD number, DWORD mask = 0xF) {
  return 0x80000000u | (type << D3DSP_REGTYPE_SHIFT) | number | (mask << 16);
}
inline DWORD Src(DWORD type, DWORD number, DWORD swizzle = 0xE4, bool negate = false, bool relative = false) {
  return 0x80000000u | (type << D3DSP_REGTYPE_SHIFT) | number | (swizzle << D3DVS_SWIZZLE_SHIFT) |
         (negate ? D3DSPSM_NEG : 0u) | (relative ? D3DVS_ADDRMODE_RELATIVE : 0u);
}
inline DWORD R(DWORD n) { return Src(D3DSPR_TEMP, n); }
inline DWORD V(DWORD n) { return Src(D3DSPR_INPUT, n); }
inline DWORD C(DWORD n) { return Src(D3DSPR_CONST, n); }
inline DWORD OPos() { return Dst(D3DSPR_RASTOUT, D3DSRO_POSITION); }
inline DWORD OD(DWORD n) { return Dst(D3DSPR_ATTROUT, n); }
inline DWORD OT(DWORD n) { return Dst(D3DSPR_TEXCRDOUT, n); }

// m4x4 oPos, v0, c0 / mov oD0, v5 / mov oT0, v7: the textured transform of the fixed path.
inline std::vector<DWORD> TexturedTransform() {
  return {kVs11, D3DSIO_M4x4, OPos(), V(0), C(0), D3DSIO_MOV, OD(0), V(5), D3DSIO_MOV, OT(0), V(7), kEnd};
}

}  // namespace shadertokens
