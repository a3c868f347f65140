// C3DVisibleEntity: the contract of everything the render queue keeps and draws. C3DEntity: the
// transform record (position, rotation, scale, the matrices made from them and an optional
// bounding volume) that placed things embed.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/geometry.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8math.h"

class C3DBounding;

class C3DVisibleEntity {
public:
  C3DVisibleEntity() = default;
  C3DVisibleEntity(const C3DVisibleEntity&) = default;
  C3DVisibleEntity& operator=(const C3DVisibleEntity&) = default;
  virtual ~C3DVisibleEntity() = default;

  virtual HRESULT OneTimeInit() { return S_OK; }
  // Lowers *nextEvent to this entity's own remaining time when that is smaller and above 0.
  virtual HRESULT PureFrameMove(float* /*elapsed*/, float* /*nextEvent*/) { return S_OK; }
  virtual HRESULT FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) { return S_OK; }
  virtual HRESULT Render(IDirect3DDevice8* /*device*/) { return S_OK; }
  virtual void ResetStateCache() {}
  virtual HRESULT Restore(IDirect3DDevice8* /*device*/) { return S_OK; }
  virtual HRESULT Invalidate(IDirect3DDevice8* /*device*/) { return S_OK; }
  virtual HRESULT Delete(IDirect3DDevice8* /*device*/) { return S_OK; }
  virtual void SetId(std::uint32_t /*id*/) {}
  virtual float GetSortDistance() { return 0.0f; }
  virtual bool IsAvailable() { return true; }
  virtual float GetDistanceTo(const D3DXVECTOR3& /*point*/) { return 0.0f; }

  std::uint32_t GetQueueId() const { return m_queueId; }
  std::uint32_t GetQueueKey() const { return m_queueKey; }
  // Written by the render queue when it adds the entity.
  void SetQueuePlace(std::uint32_t id, std::uint32_t key) {
    m_queueId = id;
    m_queueKey = key;
  }

private:
  std::uint32_t m_queueId = 0;
  std::uint32_t m_queueKey = 0;
};

class C3DEntity {
public:
  enum Flags : std::uint32_t {
    kVisible = 1,
    kPositionChanged = 4,
    kRotationChanged = 8,
    kScaleChanged = 16,
  };

  C3DEntity();

  void SetPosition(const D3DXVECTOR3& position);
  void SetScale(const D3DXVECTOR3& scale);
  void SetUniformScale(float scale);
  void SetRotationDegrees(const D3DXVECTOR3& degrees);
  void SetRotationMatrix(const CMatrix3x3& rotation);
  void SetDirty(std::uint32_t bits) { m_flags |= bits; }
  void ClearDirty(std::uint32_t bits) { m_flags &= ~bits; }
  void UpdateMatrices();
  bool IsInFrustum();

  // Moves on with every change of any entity's placement or of an object's vertex copy: what a
  // segment or vertex query of the octree finds can differ only once it has moved.
  static std::uint64_t GeometryStamp() { return s_geometryStamp.load(std::memory_order_relaxed); }
  static void TouchGeometry() { s_geometryStamp.fetch_add(1, std::memory_order_relaxed); }

  // Not owned; the volume follows the world matrix.
  C3DBounding* m_bounding = nullptr;
  std::uint32_t m_boundingId = 0;  // the volume's id in the manager of its kind
  std::uint32_t m_flags = 0;
  D3DXMATRIX m_world;
  D3DXMATRIX m_rotationWorld;
  D3DXVECTOR3 m_position;
  D3DXVECTOR3 m_scale;
  D3DXVECTOR3 m_spare;
  CMatrix3x3 m_rotation;
  CMatrix3x3 m_scaleMatrix;
  CMatrix3x3 m_scaleRotation;

private:
  static inline std::atomic<std::uint64_t> s_geometryStamp{0};
};
