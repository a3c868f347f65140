// The vertex shader assembler of the utility library: vs.1.1 text to the device's tokens.
//
// The text starts with "vs.1.1" (or "vs.1.0"); ";" and "//" start comments; one instruction a
// line, operands separated by commas; registers r0-r11, v0-v15, c0-c95, c[a0.x + n], a0.x,
// oPos, oFog, oPts, oD0-oD1, oT0-oT7, with write masks, swizzles and "-". "def cN, x, y, z, w"
// goes to the constants buffer as a D3DVSD_CONST token and its four values, for the declaration.
// Each mistake is one line "line N: ..." in the error buffer; any mistake gives
// D3DXERR_INVALIDDATA and no tokens.
#pragma once

#include "platform/d3dx/d3dx8mesh.h"

// `constants` and `errors` may be null; a buffer not made is set to null.
[[nodiscard]] HRESULT D3DXAssembleShader(LPCVOID srcData, UINT srcDataLen, DWORD flags, ID3DXBuffer** constants,
                                         ID3DXBuffer** compiledShader, ID3DXBuffer** compilationErrors);
