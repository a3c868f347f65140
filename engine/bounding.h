// Bounding volumes that follow an entity's world matrix: an oriented box and a sphere. They
// answer where a segment first meets them (picking, collision), whether they lie in the current
// frustum (culling) and whether they meet another volume. Both are also entries of their own
// resource tables. C3DBoundingRenderObject draws a volume's outline through the world's line
// manager for inspection.
#pragma once

#include <cstdint>

#include "engine/dx_manager.h"
#include "engine/frustum.h"
#include "platform/d3dx/d3dx8math.h"

class C3DLineManager;

class C3DBounding {
public:
  enum Kind : int { kBox = 0, kSphere = 1, kBase = 3 };
  // Flag bits. Without kTested a volume counts as inside every frustum; kFacesValid tells that
  // every face plane of a box could be built.
  static constexpr std::uint8_t kTested = 1;
  static constexpr std::uint8_t kFacesValid = 2;

  virtual void Transform(const D3DXMATRIX* world) = 0;
  // The first point where the segment meets the volume, with the surface normal there.
  virtual bool IntersectSegment(D3DXVECTOR3* hit, D3DXVECTOR3* normal, const D3DXVECTOR3& start,
                                const D3DXVECTOR3& end) = 0;
  virtual bool IsInFrustum() = 0;
  virtual bool Intersects(C3DBounding* /*other*/) { return true; }

  int GetKind() const { return m_kind; }
  std::uint32_t GetNumber() const { return m_number; }
  std::uint8_t GetFlags() const { return m_flags; }
  void SetFlags(std::uint8_t flags) { m_flags = flags; }

protected:
  explicit C3DBounding(int kind = kBase);
  C3DBounding(const C3DBounding&) = default;
  C3DBounding& operator=(const C3DBounding&) = default;
  ~C3DBounding() = default;

  int m_kind;
  std::uint32_t m_value = 0;
  std::uint32_t m_number;  // from a process-wide counter: 1 for the first volume, then 2, 3 ...
  std::uint8_t m_flags = 6;
};

class C3DBoundingSphere;

class C3DBoundingBox final : public C3DBounding, public CTDxEntry<C3DBoundingBox> {
public:
  C3DBoundingBox();

  // Corners from the minimum and maximum, then placed by the world matrix. Equal corners switch
  // the box off (untested, faces invalid). The tested bit is left as it is.
  void Set(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, const D3DXMATRIX* world);

  void Transform(const D3DXMATRIX* world) override;
  bool IntersectSegment(D3DXVECTOR3* hit, D3DXVECTOR3* normal, const D3DXVECTOR3& start,
                        const D3DXVECTOR3& end) override;
  bool IsInFrustum() override;
  bool Intersects(C3DBounding* other) override;
  // Whether this box meets another: the frustum test with the other box in the frustum's place.
  bool IntersectsBox(const C3DBoundingBox& other) const;
  // The point of the twelve edges nearest to `point`; the first edge wins ties.
  void NearestEdgePoint(const D3DXVECTOR3& point, D3DXVECTOR3* out) const;

  HRESULT Restore(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Invalidate(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Delete(IDirect3DDevice8*) override { return S_OK; }

  bool IsSet() const { return m_set; }
  // The world solid: corners, planes, edges and faces.
  const C3DFrustum& GetWorld() const { return m_world; }
  const D3DXVECTOR3* GetLocalCorners() const { return m_local; }

private:
  C3DFrustum m_world;
  D3DXVECTOR3 m_local[8];
  bool m_set = false;
};

class C3DBoundingSphere final : public C3DBounding, public CTDxEntry<C3DBoundingSphere> {
public:
  C3DBoundingSphere();

  // A positive radius enables the sphere and marks it tested; otherwise it is switched off.
  void Set(float radius, const D3DXVECTOR3& centre);
  // Places the sphere's centre at `point` (a pure translation of the local sphere).
  void MoveTo(const D3DXVECTOR3& point);

  void Transform(const D3DXMATRIX* world) override;
  bool IntersectSegment(D3DXVECTOR3* hit, D3DXVECTOR3* normal, const D3DXVECTOR3& start,
                        const D3DXVECTOR3& end) override;
  bool IsInFrustum() override;
  bool Intersects(C3DBounding* other) override;
  bool IntersectsBox(const C3DBoundingBox& box) const;
  bool IntersectsSphere(const C3DBoundingSphere& other) const;

  HRESULT Restore(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Invalidate(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Delete(IDirect3DDevice8*) override { return S_OK; }

  bool IsEnabled() const { return m_enabled; }
  float GetRadius() const { return m_radius; }
  const D3DXVECTOR3& GetCentre() const { return m_centre; }

private:
  float m_radius = 0.0f;
  float m_radiusSquared = 0.0f;
  D3DXVECTOR3 m_centre;
  D3DXVECTOR3 m_surface;
  D3DXVECTOR3 m_localSurface;
  D3DXVECTOR3 m_localCentre;
  D3DXVECTOR3 m_surfaceCopy;
  bool m_enabled = false;
};

// Shows a volume's outline for one frame at each frame move: a box as the 24 lines of its six
// faces, a sphere as a sphere, yellow when the box's faces are valid and green otherwise.
class C3DBoundingRenderObject final : public CTDxEntry<C3DBoundingRenderObject> {
public:
  static constexpr std::uint8_t kEnabled = 1;

  C3DBoundingRenderObject() = default;
  C3DBoundingRenderObject(C3DBounding* volume, bool enabled)
      : m_volume(volume), m_flags(enabled ? kEnabled : 0) {}

  void SetVolume(C3DBounding* volume) { m_volume = volume; }
  void SetEnabled(bool enabled) { m_flags = enabled ? kEnabled : 0; }

  HRESULT FrameMove(IDirect3DDevice8* device, float elapsedSeconds) override;
  HRESULT Restore(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Invalidate(IDirect3DDevice8*) override { return S_OK; }
  HRESULT Delete(IDirect3DDevice8*) override { return S_OK; }

private:
  C3DBounding* m_volume = nullptr;  // not owned
  std::uint8_t m_flags = 0;
};

// The line manager that volume outlines are drawn into; null draws nothing. The world sets it.
C3DLineManager* GetBoundingLineManager();
void SetBoundingLineManager(C3DLineManager* manager);

// Whether the segment crosses the quad lying in `plane`: false when both ends are strictly on one
// side, else whether the crossing point lies in the quad.
bool IntersectSegmentQuad(const D3DXVECTOR3* segment, const D3DXVECTOR3* quad, const D3DXPLANE& plane);
// Whether `point` lies in the polygon (on an edge counts), by the sum of the angles it subtends.
bool IsPointInPolygon(const D3DXVECTOR3& point, const D3DXVECTOR3* points, int count);
