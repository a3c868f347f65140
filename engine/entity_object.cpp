#include "engine/entity_object.h"

#include <cmath>

#include "engine/bounding.h"
#include "engine/camera.h"
#include "engine/material.h"

namespace F = C3DObjectRenderFlags;

namespace {

CVector3 EntityToCore(const D3DXVECTOR3& v) { return CVector3(v.x, v.y, v.z); }
D3DXVECTOR3 EntityFromCore(const CVector3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

float DistanceSquared(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

DWORD FloatBits(float f) {
  DWORD bits;
  static_assert(sizeof(bits) == sizeof(f));
  __builtin_memcpy(&bits, &f, sizeof(bits));
  return bits;
}

}  // namespace

C3DRenderStateCache& GetRenderStateCache() {
  static C3DRenderStateCache cache;
  return cache;
}

C3DObject::C3DObject() { ResetStateCache(nullptr); }

C3DObject::~C3DObject() { ReleaseBuffers(); }

void C3DObject::ReleaseBuffers() {
  if (m_vertexBuffer != nullptr) {
    m_vertexBuffer->Release();
    m_vertexBuffer = nullptr;
  }
  if (m_secondBuffer != nullptr) {
    m_secondBuffer->Release();
    m_secondBuffer = nullptr;
  }
}

HRESULT C3DObject::Invalidate(IDirect3DDevice8* /*device*/) {
  ReleaseBuffers();
  return S_OK;
}

HRESULT C3DObject::Delete(IDirect3DDevice8* device) {
  Invalidate(device);
  return S_OK;
}

void C3DObject::ResetStateCache(IDirect3DDevice8* device) {
  GetRenderStateCache() = C3DRenderStateCache();
  C3DMaterial::ResetFilterStateCache();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTexture(1, nullptr);
  device->SetTexture(0, nullptr);
}

HRESULT C3DObject::ApplyRenderStates(IDirect3DDevice8* device) {
  C3DRenderStateCache& cache = GetRenderStateCache();
  const std::uint32_t f = m_renderFlags;
  if (f != 0 && f == cache.flags && m_fogStart == cache.fogStart) return S_OK;
  if (device == nullptr) return E_FAIL;

  cache.combineKey = 6;
  device->SetTextureStageState(0, D3DTSS_ADDRESSU, (f & F::kClampU) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
  device->SetTextureStageState(0, D3DTSS_ADDRESSV, (f & F::kClampV) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_FILLMODE, (f & F::kWireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  DWORD cull = D3DCULL_NONE;
  if (f & F::kCullClockwise) {
    cull = D3DCULL_CW;
  } else if (f & F::kCullCounterClockwise) {
    cull = D3DCULL_CCW;
  }
  device->SetRenderState(D3DRS_CULLMODE, cull);
  device->SetRenderState(D3DRS_ZBIAS, (f & F::kDepthBias) ? m_depthBias : 0);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  if (f & F::kLighting) {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
  } else {
    device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
  }
  const DWORD depth = (f & F::kDepth) ? TRUE : FALSE;
  device->SetRenderState(D3DRS_ZENABLE, depth);
  device->SetRenderState(D3DRS_ZWRITEENABLE, depth);

  if (f & F::kBlendOneMask) {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else if (f & F::kBlendOffMask) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else if (f & F::kAlphaBlend) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  } else {
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  }

  if (f & F::kFog) {
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, m_fogColour);
    device->SetRenderState(D3DRS_FOGSTART, FloatBits(m_fogStart));
    device->SetRenderState(D3DRS_FOGEND, FloatBits(m_fogEnd));
    device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fogDensity));
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
  } else {
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  }
  cache.flags = f;
  cache.fogStart = m_fogStart;
  return S_OK;
}

HRESULT C3DObject::SetWorldTransform(IDirect3DDevice8* device) {
  UpdateMatrices();
  if (device == nullptr) return E_FAIL;
  return device->SetTransform(D3DTS_WORLD, &m_world);
}

HRESULT C3DObject::SetBillboardTransform(IDirect3DDevice8* device) {
  D3DXMATRIX& billboard = GetViewGlobals().billboard;
  billboard.m[3][0] = m_position.x;
  billboard.m[3][1] = m_position.y;
  billboard.m[3][2] = m_position.z;
  if (device == nullptr) return E_FAIL;
  return device->SetTransform(D3DTS_WORLD, &billboard);
}

void C3DObject::SetAlphaBlend(bool on) {
  if (on) {
    m_renderFlags |= F::kAlphaBlend;
  } else {
    m_renderFlags &= ~F::kAlphaBlend;
  }
}

void C3DObject::SetSortBias(float bias) {
  if (bias >= 1000.0f) bias = 1000.0f;
  if (bias <= -1000.0f) bias = -1000.0f;
  m_sortBias = bias;
}

void C3DObject::SetReferencePoint(C3DObject* owner, const D3DXVECTOR3& point, std::uint32_t value) {
  m_referenceOwner = owner;
  m_referencePoint = point;
  m_referenceValue = value;
  m_hasReferencePoint = true;
}

void C3DObject::SetSecondTexture(const boost::shared_ptr<C3DMaterial>& material) {
  m_stage1 = material;
  if (material) {
    m_renderFlags |= F::kSecondStage;
  } else {
    m_renderFlags &= ~F::kSecondStage;
  }
}

float C3DObject::GetSortDistance() {
  if (m_fixedDistance) return m_fixedSortDistance;
  const D3DXVECTOR3& eye = GetViewGlobals().eye;
  if (m_hasReferencePoint) return DistanceSquared(eye, m_referencePoint) + m_sortBias;
  if (m_optMesh != nullptr || m_proMesh != nullptr) return DistanceSquared(eye, m_position) + m_sortBias;
  return 0.0f;
}

float C3DObject::GetDistanceTo(const D3DXVECTOR3& point) {
  if (m_bounding == nullptr) return 0.0f;
  if (m_bounding->GetKind() == C3DBounding::kSphere) {
    const auto* sphere = static_cast<C3DBoundingSphere*>(m_bounding);
    return std::sqrt(DistanceSquared(sphere->GetCentre(), point)) + sphere->GetRadius();
  }
  if (m_bounding->GetKind() == C3DBounding::kBox) {
    const auto* box = static_cast<C3DBoundingBox*>(m_bounding);
    const D3DXVECTOR3* corners = box->GetWorld().corners;
    D3DXVECTOR3 centre(0, 0, 0);
    for (int i = 0; i < 8; ++i) centre += corners[i];
    centre = centre / 8.0f;
    float reach = 0.0f;
    for (int i = 0; i < 8; ++i) reach = std::fmax(reach, std::sqrt(DistanceSquared(centre, corners[i])));
    return std::sqrt(DistanceSquared(centre, point)) + reach;
  }
  return 0.0f;
}

void C3DObject::UpdateHiddenFromFrustum() {
  if (IsInFrustum()) {
    m_renderFlags &= ~F::kHidden;
  } else {
    m_renderFlags |= F::kHidden;
  }
}

D3DXVECTOR3 C3DObject::ToLocal(const D3DXVECTOR3& point) const {
  D3DXMATRIX m = m_world;
  m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
  D3DXMATRIX inverse;
  if (D3DXMatrixInverse(&inverse, nullptr, &m) == nullptr) D3DXMatrixIdentity(&inverse);
  const D3DXVECTOR3 moved = point - m_position;
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &moved, &inverse);
  return out;
}

D3DXVECTOR3 C3DObject::ToWorld(const D3DXVECTOR3& local) const {
  // The world matrix's upper 3x3 is scale × rotation (the identity before any was set).
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &local, &m_world);
  return out + m_position;
}

void C3DObject::SetVertexCopy(std::vector<D3DXVECTOR3> positions) {
  m_vertexCopy = std::move(positions);
  m_primitiveCount = m_vertexCopy.size() >= 2 ? static_cast<std::uint32_t>(m_vertexCopy.size() - 2) : 0;
}

bool C3DObject::HasVertexCopy() const {
  return (m_renderPath == 0 || m_renderPath == 2 || m_renderPath == 3) &&
         m_vertexCopy.size() >= std::size_t{m_primitiveCount} + 2 && m_primitiveCount > 0;
}

bool C3DObject::IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit, float* best) {
  if (!HasVertexCopy() || best == nullptr) return false;
  const CVector3 segment[2] = {EntityToCore(ToLocal(start)), EntityToCore(ToLocal(end))};
  bool found = false;
  CVector3 nearest;
  for (std::uint32_t i = 2; i <= m_primitiveCount + 1; ++i) {
    const CVector3 triangle[3] = {EntityToCore(m_vertexCopy[i]), EntityToCore(m_vertexCopy[i - 1]), EntityToCore(m_vertexCopy[i - 2])};
    CVector3 at;
    if (!IntersectSegmentWithPolygon(triangle, segment, 3, at)) continue;
    const float d = GetDistanceSquared(at, segment[0]);
    if (d < *best) {
      *best = d;
      nearest = at;
      found = true;
    }
  }
  if (found && hit != nullptr) *hit = ToWorld(EntityFromCore(nearest));
  return found;
}

bool C3DObject::IntersectSegmentFrontFaces(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit) {
  if (!HasVertexCopy()) return false;
  const CVector3 segment[2] = {EntityToCore(ToLocal(start)), EntityToCore(ToLocal(end))};
  CVector3 direction = segment[1] - segment[0];
  Normalize(direction);
  float best = 100000000.0f;
  bool found = false;
  CVector3 nearest;
  for (std::uint32_t i = 2; i <= m_primitiveCount + 1; ++i) {
    const CVector3 triangle[3] = {EntityToCore(m_vertexCopy[i]), EntityToCore(m_vertexCopy[i - 1]), EntityToCore(m_vertexCopy[i - 2])};
    if (DotProduct(GetTriangleNormal(triangle), direction) < 0.0f) continue;
    CVector3 at;
    if (!IntersectSegmentWithPolygon(triangle, segment, 3, at)) continue;
    const float d = GetDistanceSquared(at, segment[0]);
    if (d < best) {
      best = d;
      nearest = at;
      found = true;
    }
  }
  if (found && hit != nullptr) *hit = ToWorld(EntityFromCore(nearest));
  return found;
}

bool C3DObject::FindNearestVertex(const D3DXVECTOR3& point, D3DXVECTOR3* vertex, float* best) {
  if (!HasVertexCopy() || best == nullptr) return false;
  bool found = false;
  for (std::uint32_t i = 0; i < m_primitiveCount + 2; ++i) {
    const D3DXVECTOR3 world = ToWorld(m_vertexCopy[i]);
    const float d = DistanceSquared(world, point);
    if (d < *best) {
      *best = d;
      if (vertex != nullptr) *vertex = world;
      found = true;
    }
  }
  return found;
}
