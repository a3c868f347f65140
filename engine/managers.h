// The per-kind tables of engine resources. Bounding boxes, bounding spheres and lights are one
// table each for the whole process; the world holds the optimised-mesh, progressive-mesh,
// effect, font, sprite and bounding-outline tables; materials have their own registry
// (material_manager.h).
//
// Bounding volumes and lights draw nothing themselves and sprites are drawn by the render list,
// so those tables' render passes call no entry.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/singleton.h"
#include "engine/bounding.h"
#include "engine/dx_manager.h"
#include "engine/font.h"
#include "engine/light.h"
#include "engine/mesh_opt.h"
#include "engine/pmesh.h"
#include "engine/sprite.h"
#include "engine/vertex_shader.h"

class C3DBoundingBoxManager : public CTDxManager<C3DBoundingBox>, public CTVekSingleton<C3DBoundingBoxManager> {
public:
  C3DBoundingBoxManager() { Clear(); }
  ~C3DBoundingBoxManager() override { Clear(); }
  HRESULT RenderAll(IDirect3DDevice8* /*device*/) override { return S_OK; }
};

class C3DBoundingSphereManager : public CTDxManager<C3DBoundingSphere>,
                                 public CTVekSingleton<C3DBoundingSphereManager> {
public:
  C3DBoundingSphereManager() { Clear(); }
  ~C3DBoundingSphereManager() override { Clear(); }
  HRESULT RenderAll(IDirect3DDevice8* /*device*/) override { return S_OK; }
};

// The city description reader creates lights on its parse thread while the frame walks the
// table, so creating, fetching, removing and the device passes share one lock.
class C3DLightManager : public CTDxManager<C3DLight>, public CTVekSingleton<C3DLightManager> {
public:
  C3DLightManager() { Clear(); }
  ~C3DLightManager() override { Clear(); }
  HRESULT RenderAll(IDirect3DDevice8* /*device*/) override { return S_OK; }

  std::uint32_t CreateNew(C3DLight** out) override {
    std::scoped_lock hold(m_lock);
    return CTDxManager<C3DLight>::CreateNew(out);
  }
  std::uint32_t AddShared(const Ptr& object) override {
    std::scoped_lock hold(m_lock);
    return CTDxManager<C3DLight>::AddShared(object);
  }
  bool GetShared(std::uint32_t id, Ptr* out) override {
    std::scoped_lock hold(m_lock);
    return CTDxManager<C3DLight>::GetShared(id, out);
  }
  bool Remove(std::uint32_t id, DWORD extra = 0) override {
    std::scoped_lock hold(m_lock);
    return CTDxManager<C3DLight>::Remove(id, extra);
  }
  HRESULT FrameMoveAll(IDirect3DDevice8* device, float elapsedSeconds) override {
    std::scoped_lock hold(m_lock);
    return CTDxManager<C3DLight>::FrameMoveAll(device, elapsedSeconds);
  }
  HRESULT RestoreAll(IDirect3DDevice8* device) override {
    std::scoped_lock hold(m_lock);
    return CTDxManager<C3DLight>::RestoreAll(device);
  }
  HRESULT InvalidateAll(IDirect3DDevice8* device) override {
    std::scoped_lock hold(m_lock);
    return CTDxManager<C3DLight>::InvalidateAll(device);
  }
  HRESULT DeleteAll(IDirect3DDevice8* device) override {
    std::scoped_lock hold(m_lock);
    return CTDxManager<C3DLight>::DeleteAll(device);
  }
  // Emptying the table, also under the lock.
  void ClearLocked() {
    std::scoped_lock hold(m_lock);
    Clear();
  }

private:
  std::recursive_mutex m_lock;
};

class C3DOptMeshManager : public CTDxManager<C3DOptMesh> {
public:
  C3DOptMeshManager() { Clear(); }
  virtual ~C3DOptMeshManager() { Clear(); }
};

class C3DProMeshManager : public CTDxManager<C3DProMesh> {
public:
  C3DProMeshManager() { Clear(); }
  virtual ~C3DProMeshManager() { Clear(); }
};

class C3DVertexShaderManager : public CTDxManager<C3DVertexShader> {
public:
  C3DVertexShaderManager() { Clear(); }
  virtual ~C3DVertexShaderManager() { Clear(); }
};

class C2DFontManager : public CTDxManager<C2DFont> {
public:
  C2DFontManager() { Clear(); }
  virtual ~C2DFontManager() { Clear(); }
};

class C3DSpriteManager : public CTDxManager<C3DSprite> {
public:
  C3DSpriteManager() { Clear(); }
  virtual ~C3DSpriteManager() { Clear(); }
  HRESULT RenderAll(IDirect3DDevice8* /*device*/) override { return S_OK; }
};

class C3DBoundingRenderObjectManager : public CTDxManager<C3DBoundingRenderObject> {
public:
  C3DBoundingRenderObjectManager() { Clear(); }
  virtual ~C3DBoundingRenderObjectManager() { Clear(); }
};
