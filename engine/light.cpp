#include "engine/light.h"

namespace {
C3DLight* g_globalLight = nullptr;
}  // namespace

C3DLight* GetGlobalLight() { return g_globalLight; }
void SetGlobalLight(C3DLight* light) { g_globalLight = light; }

HRESULT C3DLight::FrameMove(IDirect3DDevice8* /*device*/, float /*elapsedSeconds*/) {
  UpdateMatrices();
  return S_OK;
}
