// C3DLight: a placed light whose position, x scale and colours feed the light parameters of
// effects. The city description makes them and names at most one the global light, which it keeps
// in the holder below.
#pragma once

#include <boost/shared_ptr.hpp>

#include "core/color.h"
#include "engine/dx_manager.h"
#include "engine/entity.h"

class C3DLight : public C3DEntity, public CTDxEntry<C3DLight> {
public:
  C3DLight() = default;
  // Copies the transform and the three colours.
  C3DLight(const C3DLight& other) = default;
  C3DLight& operator=(const C3DLight&) = delete;
  virtual ~C3DLight() = default;

  // Brings the world matrix up to date; the light holds no device object.
  HRESULT FrameMove(IDirect3DDevice8* device, float elapsedSeconds) override;
  HRESULT Restore(IDirect3DDevice8* /*device*/) override { return S_OK; }
  HRESULT Invalidate(IDirect3DDevice8* /*device*/) override { return S_OK; }
  HRESULT Delete(IDirect3DDevice8* /*device*/) override { return S_OK; }

  // A box of edge 1 centred on the light, following its world matrix.
  void CreateUnitBounding();

  void SetDiffuse(const CColorARGB& colour) { m_diffuse = colour; }
  void SetAmbient(const CColorARGB& colour) { m_ambient = colour; }
  void SetSpecular(const CColorARGB& colour) { m_specular = colour; }

  CColorARGB m_diffuse;
  CColorARGB m_ambient;
  CColorARGB m_specular;
};

// The city's global light: the holder the city description fills; empty (no global light) until one
// is named. GetGlobalLight reads it; SetGlobalLight puts in a light the caller keeps owning.
boost::shared_ptr<C3DLight>& GlobalLightHolder();
C3DLight* GetGlobalLight();
void SetGlobalLight(C3DLight* light);
