// C3DParticleSystem: many small camera-facing textured squares at fixed world positions, drawn
// back to front from one dynamic vertex buffer. Particles never move: the system only culls them
// between the near and far planes, orders them by distance and rebuilds their billboards when the
// camera moves. The controller fills one with markers along a walking route.
//
// The buffer lives in the default pool: Invalidate before a device reset, Restore after it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <forward_list>
#include <map>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "core/geometry.h"
#include "engine/entity.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"

class C3DCamera;
class C3DMaterial;

// Colours: 1.0 is full intensity (anything above counts as 1.0, so 255 does too). Age, life,
// the end colour and the second life are kept for the owner; the system reads none of them.
struct C3DParticle {
  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 startPosition{0, 0, 0};
  float age = 0.0f;
  float life = 0.0f;
  float color[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  float endColor[4] = {0, 0, 0, 0};
  float life2 = 0.0f;
  float distance = 0.0f;  // squared distance to the eye at the last rebuild
  D3DXVECTOR3 corners[4];  // top-left, top-right, bottom-left, bottom-right
};

// The buffer's vertex: position, normal (0, 1, 0), diffuse, one texture coordinate pair.
struct C3DParticleVertex {
  float x, y, z;
  float nx, ny, nz;
  DWORD color;
  float u, v;
};
static_assert(sizeof(C3DParticleVertex) == 36);

class C3DParticleSystem : public C3DVisibleEntity, public boost::enable_shared_from_this<C3DParticleSystem> {
public:
  static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  static constexpr std::uint32_t kMaxVertices = 2048;
  // Half the side of a particle's square in world units.
  static constexpr float kHalfSize = 0.02f;

  C3DParticleSystem();
  C3DParticleSystem(const C3DParticleSystem&) = delete;
  C3DParticleSystem& operator=(const C3DParticleSystem&) = delete;
  ~C3DParticleSystem() override;

  // Shows after the next rebuild, that is after the camera moves or after Clear.
  HRESULT AddParticle(const D3DXVECTOR3& position, const float color[4], const float endColor[4], float life);
  void Clear();
  HRESULT DrawParticles(IDirect3DDevice8* device);
  void SetRenderStates(IDirect3DDevice8* device);

  HRESULT OneTimeInit() override { return S_OK; }
  HRESULT PureFrameMove(float* /*elapsed*/, float* /*nextEvent*/) override { return S_OK; }
  // The rebuild: culls, sorts and makes the billboards when the camera moved.
  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed) override;
  HRESULT Render(IDirect3DDevice8* device) override;
  void ResetStateCache() override {}
  HRESULT Restore(IDirect3DDevice8* device) override;
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  HRESULT Delete(IDirect3DDevice8* /*device*/) override { return S_OK; }
  void SetId(std::uint32_t /*id*/) override {}
  float GetSortDistance() override { return 0.0f; }
  bool IsAvailable() override { return true; }
  float GetDistanceTo(const D3DXVECTOR3& /*point*/) override { return 0.0f; }
  boost::shared_ptr<C3DParticleSystem> GetShared() { return shared_from_this(); }

  std::uint32_t GetParticleCount() const { return m_particleCount; }
  std::size_t GetVisibleCount() const { return m_sorted.size(); }
  IDirect3DVertexBuffer8* GetVertexBuffer() const { return m_vertexBuffer; }

  // The owner sets these directly; none is owned.
  C3DMaterial* m_material = nullptr;
  bool m_depthTest = false;
  C3DCamera* m_camera = nullptr;

private:
  void ReleaseBuffer();

  IDirect3DVertexBuffer8* m_vertexBuffer = nullptr;
  D3DMATRIX m_worldMatrix;
  // Newest first.
  std::forward_list<C3DParticle> m_particles;
  std::forward_list<C3DParticle> m_spareParticles;
  std::uint32_t m_particleCount = 0;
  D3DXVECTOR3 m_eye{0, 0, 0};
  D3DXVECTOR3 m_direction{0, 0, 0};
  D3DXVECTOR3 m_lastEye{0, 0, 0};
  D3DXVECTOR3 m_lastDirection{0, 0, 0};
  // Visible particles by squared distance to the eye; drawn from the farthest.
  std::multimap<float, C3DParticle*> m_sorted;
};
