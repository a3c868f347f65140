#include "engine/light.h"

boost::shared_ptr<C3DLight>& GlobalLightHolder() {
  // Never destroyed: lights may still be read while the program's statics go.
  static auto* holder = new boost::shared_ptr<C3DLight>;
  return *holder;
}

C3DLight* GetGlobalLight() { return GlobalLightHolder().get(); }

void SetGlobalLight(C3DLight* light) { GlobalLightHolder() = boost::shared_ptr<C3DLight>(light, [](C3DLight*) {}); }

HRESULT C3DLight::FrameMove(IDirect3DDevice8* /*device*/, float /*elapsedSeconds*/) {
  UpdateMatrices();
  return S_OK;
}
