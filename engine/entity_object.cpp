/*
 * Draws one object, either a triangle strip of its own or a mesh, through fixed-function states or
 * an effect. The typed vertex setters all end in FillStrip, which picks the render path and keeps
 * two copies in system memory: the raw records, from which Restore rebuilds the buffer, and the
 * positions, which the segment and vertex queries read. Render sets the transform and then goes to
 * DrawWithEffect or RenderPath. One state cache, shared by all objects, saves repeated device
 * calls, so code that changes device states without telling it must call ResetStateCache
 * afterwards.
 */
#include "engine/entity_object.h"

#include <cmath>
#include <cstring>

#include "engine/bounding.h"
#include "engine/camera.h"
#include "engine/material.h"
#include "engine/mesh_opt.h"
#include "engine/pmesh.h"
#include "engine/vector_d3dx.h"
#include "engine/vertex_shader.h"

namespace F = C3DObjectRenderFlags;

namespace {


// Left squared, since comparing two distances needs no root; callers that want real units take the
// root themselves.
float DistanceSquared(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// SetRenderState takes a DWORD, and float states travel as their bit pattern. A plain cast would
// convert the value instead: 1.0f has to arrive as 0x3F800000, not as 1.
DWORD FloatBits(float f) {
  DWORD bits;
  static_assert(sizeof(bits) == sizeof(f));
  __builtin_memcpy(&bits, &f, sizeof(bits));
  return bits;
}

}  // namespace

// One cache for the whole process, built on the first call. It stands for what the device was last
// told, so it fits one device at a time.
C3DRenderStateCache& GetRenderStateCache() {
  static C3DRenderStateCache cache;
  return cache;
}

// Creating an object also resets the cache that all objects share; without a device no state is
// sent.
C3DObject::C3DObject() { ResetStateCache(nullptr); }

C3DObject::~C3DObject() {
  m_effect.reset();
  ReleaseBuffers();
}

// The pointers are nulled as well as released, because Invalidate, Delete and the destructor may
// come here one after another and Restore takes a null vertex buffer as the sign to rebuild the
// strip.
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

// Runs before a device reset, which fails while buffers of the default pool are still held. The
// vertex source stays, so Restore can fill a new buffer.
HRESULT C3DObject::Invalidate(IDirect3DDevice8* device) {
  if (m_managed && m_vertexBuffer != nullptr) {
    // The managed pool keeps its contents over a reset; only the second buffer goes.
    IDirect3DVertexBuffer8* kept = m_vertexBuffer;
    m_vertexBuffer = nullptr;
    ReleaseBuffers();
    m_vertexBuffer = kept;
  } else {
    ReleaseBuffers();
  }
  if (m_effect) m_effect->Invalidate(device);
  return S_OK;
}

// Unlike Invalidate this gives up a managed strip too. The vertex source and the effect object
// remain, so a later Restore can still bring the object back.
HRESULT C3DObject::Delete(IDirect3DDevice8* device) {
  ReleaseBuffers();
  if (m_effect) {
    m_effect->Invalidate(device);
    m_effect->Delete(device);
  }
  return S_OK;
}

// Without a device only the cache is reset, which is what callers want after an effect or a mesh
// has set states of its own. With a device, full ambient, no lighting and two empty texture stages
// are sent as well.
void C3DObject::ResetStateCache(IDirect3DDevice8* device) {
  GetRenderStateCache() = C3DRenderStateCache();
  C3DMaterial::ResetFilterStateCache();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTexture(1, nullptr);
  device->SetTexture(0, nullptr);
}

// Sends the states that the render flags ask for, or nothing when the cache shows the same flags
// and fog start. Flags of 0 do not take this shortcut. The render paths call it before their own
// stage setup, because it overwrites stage 0.
HRESULT C3DObject::ApplyRenderStates(IDirect3DDevice8* device) {
  C3DRenderStateCache& cache = GetRenderStateCache();
  const std::uint32_t f = m_renderFlags;
  if (f != 0 && f == cache.flags && m_fogStart == cache.fogStart) return S_OK;
  if (device == nullptr) return E_FAIL;

  // The stage 0 states below undo the combine setup of the last path. No strip kind in TraitsOf
  // has the key 6, so the next TakeCombineKey of a strip reports a change and its setup is sent
  // again.
  cache.combineKey = 6;
  device->SetTextureStageState(0, D3DTSS_ADDRESSU, (f & F::kClampU) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
  device->SetTextureStageState(0, D3DTSS_ADDRESSV, (f & F::kClampV) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_FILLMODE, (f & F::kWireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  DWORD cull = D3DCULL_NONE;
  // Clockwise wins when both flags are set; with neither, both sides of a triangle are drawn.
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
  // Depth test and depth write go on and off together, so an object without kDepth neither is
  // hidden by others nor hides them through the depth buffer.
  const DWORD depth = (f & F::kDepth) ? TRUE : FALSE;
  device->SetRenderState(D3DRS_ZENABLE, depth);
  device->SetRenderState(D3DRS_ZWRITEENABLE, depth);

  // The first match decides, so kAlphaBlend has no effect on an object that also carries a bit of
  // one of the two masks.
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
    // With a reference of 1 and greater-or-equal, just the pixels of alpha 0 are dropped. They
    // then write no depth either and cannot cover what is drawn behind them later.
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
    // The fog is computed per vertex and runs linearly from start to end; the density counts only
    // in the exponential modes.
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
  } else {
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  }
  // Recorded only after the states have gone out, so the early return without a device leaves the
  // cache as it was.
  cache.flags = f;
  cache.fogStart = m_fogStart;
  return S_OK;
}

// The matrices are brought up to date even when there is no device, and ToLocal and ToWorld rely
// on them too.
HRESULT C3DObject::SetWorldTransform(IDirect3DDevice8* device) {
  UpdateMatrices();
  if (device == nullptr) return E_FAIL;
  return device->SetTransform(D3DTS_WORLD, &m_world);
}

// Uses the shared billboard matrix of the view, so the object's own rotation and scale play no
// part. Each billboard overwrites the translation of the one before, hence the matrix has to be
// sent right after it is filled.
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

// Held within -1000 to 1000. GetSortDistance adds the bias to a squared distance, so its effect
// shrinks with distance: at 10 units a bias of 300 gives 100 + 300 = 400 and sorts like 20 units,
// while at 100 units it shifts the object by about 1.5.
void C3DObject::SetSortBias(float bias) {
  if (bias >= 1000.0f) bias = 1000.0f;
  if (bias <= -1000.0f) bias = -1000.0f;
  m_sortBias = bias;
}

// From here on GetSortDistance measures to this point instead of the position. It also gives a
// strip a sort distance, which would otherwise be 0.
void C3DObject::SetReferencePoint(C3DObject* owner, const D3DXVECTOR3& point, std::uint32_t value) {
  m_referenceOwner = owner;
  m_referencePoint = point;
  m_referenceValue = value;
  m_hasReferencePoint = true;
}

// The flag follows the material, since render path 3 refuses to draw when the flag is set and no
// second texture can be bound. A plain pointer given to SetTexture for stage 1 still goes before
// this one.
void C3DObject::SetSecondTexture(const boost::shared_ptr<C3DMaterial>& material) {
  m_stage1 = material;
  if (material) {
    m_renderFlags |= F::kSecondStage;
  } else {
    m_renderFlags &= ~F::kSecondStage;
  }
}

// The result is a squared distance, except for a fixed one, which is returned as it was set and
// without the bias. The reference point goes before the position, and a strip with neither a fixed
// distance nor a reference point yields 0.
float C3DObject::GetSortDistance() {
  if (m_fixedDistance) return m_fixedSortDistance;
  const D3DXVECTOR3& eye = GetViewGlobals().eye;
  if (m_hasReferencePoint) return DistanceSquared(eye, m_referencePoint) + m_sortBias;
  if (m_optMesh != nullptr || m_proMesh != nullptr) return DistanceSquared(eye, m_position) + m_sortBias;
  return 0.0f;
}

// Gives the distance to the centre of the volume plus its reach, in plain units and not squared.
// No point of the volume is farther away than that: a sphere of radius 2 whose centre is 10 units
// off gives 12. Without a volume, or with one of another kind, the answer is 0.
float C3DObject::GetDistanceTo(const D3DXVECTOR3& point) {
  if (m_bounding == nullptr) return 0.0f;
  if (m_bounding->GetKind() == C3DBounding::kSphere) {
    const auto* sphere = static_cast<C3DBoundingSphere*>(m_bounding);
    return std::sqrt(DistanceSquared(sphere->GetCentre(), point)) + sphere->GetRadius();
  }
  if (m_bounding->GetKind() == C3DBounding::kBox) {
    const auto* box = static_cast<C3DBoundingBox*>(m_bounding);
    const D3DXVECTOR3* corners = box->GetWorld().corners;
    // The centre is the mean of the eight world corners, which also holds for a turned box. The
    // reach is the farthest corner from it, about 1.73 for a cube with sides of 2, so the box is
    // treated as the sphere around it.
    D3DXVECTOR3 centre(0, 0, 0);
    for (int i = 0; i < 8; ++i) centre += corners[i];
    centre = centre / 8.0f;
    float reach = 0.0f;
    for (int i = 0; i < 8; ++i) reach = std::fmax(reach, std::sqrt(DistanceSquared(centre, corners[i])));
    return std::sqrt(DistanceSquared(centre, point)) + reach;
  }
  return 0.0f;
}

// Render skips an object marked hidden. The mark stays until the next call, so it has to be
// renewed after the camera or the object has moved.
void C3DObject::UpdateHiddenFromFrustum() {
  if (IsInFrustum()) {
    m_renderFlags &= ~F::kHidden;
  } else {
    m_renderFlags |= F::kHidden;
  }
}

// The reverse of ToWorld. The position is read directly, but rotation and scale come from m_world,
// so a change to either counts only once UpdateMatrices has run.
D3DXVECTOR3 C3DObject::ToLocal(const D3DXVECTOR3& point) const {
  const D3DXVECTOR3 moved = point - m_position;
  // Neither turned nor scaled (every city quad): the focus probes ask this many times a frame,
  // and the inverse of the identity would give the point back unchanged.
  const auto& w = m_world.m;
  if (w[0][0] == 1.0f && w[1][1] == 1.0f && w[2][2] == 1.0f && w[0][1] == 0.0f && w[0][2] == 0.0f &&
      w[1][0] == 0.0f && w[1][2] == 0.0f && w[2][0] == 0.0f && w[2][1] == 0.0f && w[0][3] == 0.0f &&
      w[1][3] == 0.0f && w[2][3] == 0.0f && w[3][3] == 1.0f)
    return moved;
  D3DXMATRIX m = m_world;
  // The position was already taken off above; left in the matrix, its inverse would subtract it a
  // second time.
  m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
  D3DXMATRIX inverse;
  // A scale of 0 on an axis leaves no inverse. The identity then stands in, and only the move is
  // undone.
  if (D3DXMatrixInverse(&inverse, nullptr, &m) == nullptr) D3DXMatrixIdentity(&inverse);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &moved, &inverse);
  return out;
}

D3DXVECTOR3 C3DObject::ToWorld(const D3DXVECTOR3& local) const {
  // The world matrix's upper 3x3 is scale × rotation (the identity before any was set).
  D3DXVECTOR3 out;
  // Transforming as a normal ignores the matrix's translation row, so the position is added
  // exactly once, below.
  D3DXVec3TransformNormal(&out, &local, &m_world);
  return out + m_position;
}

// Results remembered for the old vertices are no longer valid, hence the new geometry stamp.
void C3DObject::SetVertexCopy(std::vector<D3DXVECTOR3> positions) {
  TouchGeometry();
  m_vertexCopy = std::move(positions);
  // A strip of n vertices has n - 2 triangles, so 5 positions give 3. The size is tested first
  // because the unsigned subtraction would wrap for 0 or 1.
  m_primitiveCount = m_vertexCopy.size() >= 2 ? static_cast<std::uint32_t>(m_vertexCopy.size() - 2) : 0;
}

// Paths 1 and 4 hold pretransformed vertices in screen coordinates, which cannot be compared with
// points in the world. After DropGeometry the primitive count is 0, so this answers false although
// the positions are still stored.
bool C3DObject::HasVertexCopy() const {
  return (m_renderPath == 0 || m_renderPath == 2 || m_renderPath == 3) &&
         m_vertexCopy.size() >= std::size_t{m_primitiveCount} + 2 && m_primitiveCount > 0;
}

// Moves the two ends of the segment into local space rather than all vertices into world space. On
// entry *best is the squared distance a hit must beat, and on success it is the new one, so a
// caller can pass it from object to object: starting at 100, a hit 5 units along sets it to 25,
// and a later one at 6 units, giving 36, is refused. Without a nearer hit both outputs stay
// untouched.
bool C3DObject::IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit, float* best) {
  if (!HasVertexCopy() || best == nullptr) return false;
  const CVector3 segment[2] = {FromD3DX(ToLocal(start)), FromD3DX(ToLocal(end))};
  bool found = false;
  CVector3 nearest;
  // Each vertex from the third on closes a triangle with the two before it. With 5 vertices the
  // primitive count is 3 and i runs from 2 to 4, the last index.
  for (std::uint32_t i = 2; i <= m_primitiveCount + 1; ++i) {
    const CVector3 triangle[3] = {FromD3DX(m_vertexCopy[i]), FromD3DX(m_vertexCopy[i - 1]), FromD3DX(m_vertexCopy[i - 2])};
    CVector3 at;
    if (!IntersectSegmentWithPolygon(triangle, segment, 3, at)) continue;
    const float d = GetDistanceSquared(at, segment[0]);
    if (d < *best) {
      *best = d;
      nearest = at;
      found = true;
    }
  }
  // The nearest point was found in local space and goes back to the world once, after the loop.
  if (found && hit != nullptr) *hit = ToWorld(ToD3DX(nearest));
  return found;
}

// Works like IntersectSegment but adds a test of the triangle's direction and keeps the nearest
// distance to itself, so results of several objects are not weighed against each other here.
bool C3DObject::IntersectSegmentFrontFaces(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit) {
  if (!HasVertexCopy()) return false;
  const CVector3 segment[2] = {FromD3DX(ToLocal(start)), FromD3DX(ToLocal(end))};
  CVector3 direction = segment[1] - segment[0];
  Normalize(direction);
  // This is a squared distance, so hits 10000 local units or more from the start are not reported.
  float best = 100000000.0f;
  bool found = false;
  CVector3 nearest;
  for (std::uint32_t i = 2; i <= m_primitiveCount + 1; ++i) {
    const CVector3 triangle[3] = {FromD3DX(m_vertexCopy[i]), FromD3DX(m_vertexCopy[i - 1]), FromD3DX(m_vertexCopy[i - 2])};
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
  if (found && hit != nullptr) *hit = ToWorld(ToD3DX(nearest));
  return found;
}

// The vertices go to world space here, because distances are measured to a world point and a
// scaled object would distort them in local space. *best is a squared distance that serves as
// limit and result, as in IntersectSegment; of two equally near vertices the first one stays.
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

// ---- vertex kinds and render paths ----

namespace {

// What a vertex kind settles for the object. The combine key names the texture stage setup in the
// shared cache, and the two flag sets are added to and taken from the render flags by FillStrip.
struct KindTraits {
  DWORD fvf;
  std::uint32_t stride;
  int renderPath;
  std::uint32_t combineKey;
  std::uint32_t setFlags;
  std::uint32_t clearFlags;
};

// Format and stride have to describe the same record. For 0x152 that is position 12, normal 12,
// colour 4 and one texture coordinate pair 8, together 36 bytes; 0x252 adds a second pair and
// makes 44. An unknown kind gets no render path and a stride of 0.
KindTraits TraitsOf(C3DVertexKind kind) {
  constexpr std::uint32_t depthLight = F::kDepth | F::kLighting;
  switch (kind) {
    case kVertexTransformedDiffuse:
      return {0x44, 20, 1, 1, 0, depthLight};
    case kVertexNormalDiffuse:
      return {0x52, 28, 0, 0, depthLight, 0};
    case kVertexNormalDiffuseTex1:
      return {0x152, 36, 2, 2, depthLight, 0};
    case kVertexNormalDiffuseTex2:
      return {0x252, 44, 3, 4, depthLight | F::kSecondStage, 0};
    case kVertexTransformedDiffuseTex1:
      return {0x144, 28, 4, 5, depthLight, 0};
    default:
      return {0, 0, C3DObject::kNoRenderPath, 6, 0, 0};
  }
}

// FillStrip copies the records byte for byte and measures them by the strides above, so padding in
// one of these types would shift each vertex after the first.
static_assert(sizeof(C3DVertexTD) == 20 && sizeof(C3DVertexND) == 28 && sizeof(C3DVertexNDT1) == 36 &&
              sizeof(C3DVertexNDT2) == 44 && sizeof(C3DVertexTDT1) == 28);

// For the transformed kinds this leaves out the fourth coordinate of the position.
template <class V>
D3DXVECTOR3 PositionOf(const V& v) {
  return D3DXVECTOR3(v.x, v.y, v.z);
}

}  // namespace

// Leaves the object without anything to draw. The vertex source is kept on purpose of the state:
// with a null buffer and a known kind, the next Restore tries to build the strip again.
void C3DObject::DropGeometry() {
  if (m_vertexBuffer != nullptr) {
    m_vertexBuffer->Release();
    m_vertexBuffer = nullptr;
  }
  m_renderPath = kNoRenderPath;
  m_primitiveCount = 0;
}

// Replaces the strip with count records of the given kind. The old buffer goes first, so after a
// failure the object has no strip at all rather than the old one. With restoring set, the vertices
// come from m_vertexSource itself and neither copy is written.
template <class V>
HRESULT C3DObject::FillStrip(IDirect3DDevice8* device, C3DVertexKind kind, const V* vertices, std::uint32_t count,
                             bool restoring, bool managed) {
  if (m_vertexBuffer != nullptr) {
    m_vertexBuffer->Release();
    m_vertexBuffer = nullptr;
  }
  // A strip needs three vertices; fewer would wrap the primitive count.
  if (device == nullptr || vertices == nullptr || count < 3) {
    DropGeometry();
    return E_FAIL;
  }
  const KindTraits traits = TraitsOf(kind);
  m_managed = managed;
  m_renderPath = traits.renderPath;
  m_vertexKind = kind;
  m_vertexFormat = traits.fvf;
  m_combineKey = traits.combineKey;
  m_vertexStride = traits.stride;
  // Four vertices make the two triangles of a quad.
  m_primitiveCount = count - 2;
  // The change flags make the next UpdateMatrices rebuild the matrices and move the volume;
  // kVisible lets Render draw the strip.
  m_flags |= kPositionChanged | kRotationChanged | kScaleChanged | kVisible;
  m_renderFlags = (m_renderFlags | traits.setFlags) & ~traits.clearFlags;

  const UINT bytes = count * traits.stride;
  // Direct3D does not allow dynamic usage in the managed pool, and the discard lock below is meant
  // for dynamic buffers only. Usage, pool and lock flag therefore have to be chosen together.
  const DWORD usage = managed ? D3DUSAGE_WRITEONLY : (D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
  const D3DPOOL pool = managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
  if (FAILED(device->CreateVertexBuffer(bytes, usage, traits.fvf, pool, &m_vertexBuffer))) {
    m_vertexBuffer = nullptr;
    DropGeometry();
    return E_FAIL;
  }
  BYTE* data = nullptr;
  if (const HRESULT hr = m_vertexBuffer->Lock(0, 0, &data, managed ? 0 : D3DLOCK_DISCARD); FAILED(hr)) {
    DropGeometry();
    return hr;
  }
  // While restoring, the vertices point into m_vertexSource.bytes, so assigning here would
  // overwrite the very storage being read. Otherwise the raw bytes are kept for Restore, 144 for 4
  // records of 36, and the bare positions for the queries.
  if (!restoring) {
    const auto* first = reinterpret_cast<const BYTE*>(vertices);
    m_vertexSource.kind = kind;
    m_vertexSource.count = count;
    m_vertexSource.bytes.assign(first, first + bytes);
    std::vector<D3DXVECTOR3> positions;
    positions.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) positions.push_back(PositionOf(vertices[i]));
    SetVertexCopy(std::move(positions));
  }
  // The records are laid out as the format wants them.
  std::memcpy(data, vertices, bytes);
  m_vertexBuffer->Unlock();
  return S_OK;
}

HRESULT C3DObject::SetVerticesTransformedDiffuse(IDirect3DDevice8* device, const C3DVertexTD* vertices,
                                                 std::uint32_t count, bool restoring, bool managed) {
  return FillStrip(device, kVertexTransformedDiffuse, vertices, count, restoring, managed);
}

HRESULT C3DObject::SetVerticesNormalDiffuse(IDirect3DDevice8* device, const C3DVertexND* vertices, std::uint32_t count,
                                            bool restoring, bool managed) {
  return FillStrip(device, kVertexNormalDiffuse, vertices, count, restoring, managed);
}

HRESULT C3DObject::SetVerticesNormalDiffuseTex1(IDirect3DDevice8* device, const C3DVertexNDT1* vertices,
                                                std::uint32_t count, bool restoring, bool managed) {
  return FillStrip(device, kVertexNormalDiffuseTex1, vertices, count, restoring, managed);
}

HRESULT C3DObject::SetVerticesNormalDiffuseTex2(IDirect3DDevice8* device, const C3DVertexNDT2* vertices,
                                                std::uint32_t count, bool restoring, bool managed) {
  return FillStrip(device, kVertexNormalDiffuseTex2, vertices, count, restoring, managed);
}

HRESULT C3DObject::SetVerticesTransformedDiffuseTex1(IDirect3DDevice8* device, const C3DVertexTDT1* vertices,
                                                     std::uint32_t count, bool restoring, bool managed) {
  return FillStrip(device, kVertexTransformedDiffuseTex1, vertices, count, restoring, managed);
}

// Gives the stored bytes back their record type and fills a new buffer in the same pool as before.
// Passing true for restoring keeps the source from being rewritten from itself. Without a stored
// kind it fails.
HRESULT C3DObject::RecreateVertices(IDirect3DDevice8* device) {
  const VertexSource& source = m_vertexSource;
  const BYTE* bytes = source.bytes.data();
  const std::uint32_t count = source.count;
  switch (source.kind) {
    case kVertexTransformedDiffuse:
      return SetVerticesTransformedDiffuse(device, reinterpret_cast<const C3DVertexTD*>(bytes), count, true, m_managed);
    case kVertexNormalDiffuse:
      return SetVerticesNormalDiffuse(device, reinterpret_cast<const C3DVertexND*>(bytes), count, true, m_managed);
    case kVertexNormalDiffuseTex1:
      return SetVerticesNormalDiffuseTex1(device, reinterpret_cast<const C3DVertexNDT1*>(bytes), count, true,
                                          m_managed);
    case kVertexNormalDiffuseTex2:
      return SetVerticesNormalDiffuseTex2(device, reinterpret_cast<const C3DVertexNDT2*>(bytes), count, true,
                                          m_managed);
    case kVertexTransformedDiffuseTex1:
      return SetVerticesTransformedDiffuseTex1(device, reinterpret_cast<const C3DVertexTDT1*>(bytes), count, true,
                                               m_managed);
    default:
      return E_FAIL;
  }
}

// A plain pointer goes before the shared one. The result may be null, and is null for any stage
// other than 0 and 1.
C3DMaterial* C3DObject::GetStageMaterial(int stage) const {
  if (stage == 0) return m_stage0Material != nullptr ? m_stage0Material : m_stage0.get();
  if (stage == 1) return m_stage1Material != nullptr ? m_stage1Material : m_stage1.get();
  return nullptr;
}

// The pointer is not owned, so the material has to live as long as the object may draw with it.
void C3DObject::SetMaterial(C3DMaterial* material) {
  m_stage0Material = material;
  m_stage0.reset();
}

// Stage numbers other than 0 and 1 are ignored. The pointer is not owned, and an effect in use
// gets the new texture at once.
void C3DObject::SetTexture(C3DMaterial* material, int stage) {
  if (stage != 0 && stage != 1) return;
  m_stage0.reset();
  m_stage1.reset();
  if (stage == 0) {
    m_stage0Material = material;
  } else {
    m_renderFlags |= F::kSecondStage;
    m_stage1Material = material;
  }
  if (m_effect) m_effect->SetTextureSlot(stage, material, true);
}

// Needs an effect to be present; its callers make sure of that. The second slot is left alone
// unless the object uses a second stage.
void C3DObject::AssignEffectTextures(bool apply) {
  m_effect->SetTextureSlot(0, GetStageMaterial(0), apply);
  if (m_renderFlags & F::kSecondStage) m_effect->SetTextureSlot(1, GetStageMaterial(1), apply);
}

// The object builds an effect of its own from the resource's source, so its transform and textures
// do not mix with those of other objects. The old effect is invalidated and deleted before it
// goes, and a null resource just removes it. A failed copy is reported but the effect object
// stays.
HRESULT C3DObject::SetEffect(IDirect3DDevice8* device, const C3DVertexShader* resource) {
  if (m_effect) {
    m_effect->Invalidate(device);
    m_effect->Delete(device);
    m_effect.reset();
  }
  if (resource == nullptr) return S_OK;
  m_effect = std::make_unique<C3DVertexShader>();
  const HRESULT hr = m_effect->CopySource(device, *resource);
  AssignEffectTextures(true);
  return hr;
}

// False means that nothing usable was bound: no material, no texture, no device, or a refusal by
// the device. Paths 2, 3 and 4 then give up the draw, while path 0 goes on without a texture.
bool C3DObject::BindStageTexture(IDirect3DDevice8* device, int stage) {
  C3DMaterial* material = GetStageMaterial(stage);
  if (material == nullptr || material->GetTexture() == nullptr || device == nullptr) return false;
  if (FAILED(device->SetTexture(static_cast<DWORD>(stage), material->GetTexture()))) return false;
  material->ApplyFilters(device, static_cast<DWORD>(stage));
  return true;
}

HRESULT C3DObject::Restore(IDirect3DDevice8* device) {
  // A managed buffer that survived Invalidate is not null and is left as it is; only a lost one is
  // built again.
  if (m_vertexBuffer == nullptr && m_vertexSource.kind != kVertexKindNone) {
    if (const HRESULT hr = RecreateVertices(device); FAILED(hr)) return hr;
  }
  if (m_effect) {
    if (const HRESULT hr = m_effect->Restore(device); FAILED(hr)) {
      // An effect that cannot be restored is removed for good, so from then on Render takes the
      // fixed-function path.
      m_effect->Delete(device);
      m_effect.reset();
      return hr;
    }
    AssignEffectTextures(true);
  }
  return S_OK;
}

// True means the caller must now send its combine setup, since the key is recorded here as already
// in force. For two strips with key 2 and equal flags in a row, the first finds another key and
// sends the setup; the second skips ApplyRenderStates' work, finds 2 and sends nothing.
bool C3DObject::TakeCombineKey() {
  C3DRenderStateCache& cache = GetRenderStateCache();
  if (cache.combineKey == m_combineKey) return false;
  cache.combineKey = m_combineKey;
  return true;
}

// Expects the caller to have set the vertex format. Does nothing after DropGeometry, when there is
// neither a buffer nor a primitive.
void C3DObject::DrawStrip(IDirect3DDevice8* device) {
  if (m_vertexBuffer == nullptr || m_primitiveCount == 0) return;
  device->SetStreamSource(0, m_vertexBuffer, m_vertexStride);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, m_primitiveCount);
}

// Draws the geometry once per pass of the effect. The transform and the other parameters are set
// before Begin, so all passes work with the same values.
void C3DObject::DrawWithEffect(IDirect3DDevice8* device) {
  C3DVertexShader& effect = *m_effect;
  effect.SetObject(&m_world, &m_rotationWorld, m_position);
  effect.SetParameters();
  // A pass without a vertex shader of its own draws with the format in use; make that the strip's
  // rather than what the previous object left.
  if (m_renderPath != 5 && m_renderPath != 6 && m_vertexFormat != 0) device->SetVertexShader(m_vertexFormat);
  UINT passes = 0;
  if (FAILED(effect.GetEffect()->Begin(&passes, 0))) return;
  m_effectPasses = passes;
  for (UINT i = 0; i < passes; ++i) {
    // A pass that cannot be set up is skipped; the others still draw, and End is reached to close
    // the Begin.
    if (FAILED(effect.GetEffect()->Pass(i))) continue;
    if (m_renderPath == 5) {
      if (m_optMesh != nullptr) m_optMesh->RenderSubsetDithered(device, 0);
    } else if (m_renderPath == 6) {
      if (m_proMesh != nullptr) {
        m_proMesh->SetPosition(m_position);
        m_proMesh->DrawSubset(device, 0);
      }
    } else {
      DrawStrip(device);
    }
  }
  effect.GetEffect()->End();
  // The passes set device states the cache knows nothing about, so what it holds can no longer be
  // relied on.
  ResetStateCache(nullptr);
}

// Answers S_OK even when nothing is drawn, be it for lack of a device or because the object is
// invisible or hidden. A billboard takes the view's matrix, and pretransformed vertices need no
// world matrix because they are already in screen coordinates. An effect that holds no D3DX effect
// is passed over in favour of the fixed path.
HRESULT C3DObject::Render(IDirect3DDevice8* device) {
  if (device == nullptr || !(m_flags & kVisible) || (m_renderFlags & F::kHidden)) return S_OK;
  if (m_renderFlags & F::kBillboard) {
    SetBillboardTransform(device);
  } else if (!(m_renderFlags & F::kPretransformed)) {
    SetWorldTransform(device);
  }
  if (m_effect && m_effect->GetEffect() != nullptr) {
    DrawWithEffect(device);
  } else {
    RenderPath(device);
  }
  return S_OK;
}

// The order within a strip's path matters: ApplyRenderStates comes first because it overwrites
// stage 0, then the path's own combine setup, then the draw. Stage 0 is unbound afterwards so that
// the texture does not reach the next object.
void C3DObject::RenderPath(IDirect3DDevice8* device) {
  switch (m_renderPath) {
    case 0: {
      device->SetVertexShader(m_vertexFormat);
      ApplyRenderStates(device);
      if (TakeCombineKey()) {
        device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // The output is the vertex colour alone, drawn opaque.
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      }
      // A missing texture does not stop this path, since stage 0 takes its colour from the
      // vertices.
      if (!BindStageTexture(device, 0)) device->SetTexture(0, nullptr);
      DrawStrip(device);
      device->SetTexture(0, nullptr);
      return;
    }
    case 1:
      device->SetVertexShader(m_vertexFormat);
      ApplyRenderStates(device);
      DrawStrip(device);
      device->SetTexture(0, nullptr);
      return;
    case 2: {
      device->SetVertexShader(m_vertexFormat);
      ApplyRenderStates(device);
      // Leaving before TakeCombineKey matters: the key must not be recorded for a setup that was
      // never sent.
      if (!BindStageTexture(device, 0)) return;
      if (TakeCombineKey()) {
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Colour and alpha both come straight from the texture; the vertex colour is not used.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      }
      // The stage 0 material cannot be null here, because BindStageTexture has just succeeded with
      // it.
      device->SetMaterial(&GetStageMaterial(0)->GetMaterial());
      DrawStrip(device);
      device->SetTexture(0, nullptr);
      return;
    }
    case 3: {
      device->SetVertexShader(m_vertexFormat);
      ApplyRenderStates(device);
      if (!BindStageTexture(device, 0)) return;
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      if (m_renderFlags & F::kSecondStage) {
        if (!BindStageTexture(device, 1)) {
          // The first texture is already bound at this point and has to be released before giving
          // up.
          device->SetTexture(0, nullptr);
          return;
        }
        device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      }
      device->SetMaterial(&GetStageMaterial(0)->GetMaterial());
      // The setup below goes out on each draw without asking the cache, because the end of this
      // path switches the stages off again. Recording the key still lets a following strip of
      // another kind notice the change.
      GetRenderStateCache().combineKey = m_combineKey;
      device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
      device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
      device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
      // Stage 0 multiplies its texture by the vertex colour and stage 1 adds the second texture:
      // 0.5 times 0.8 plus 0.3 gives 0.7. Sums above 1 are clamped.
      device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
      device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      DrawStrip(device);
      device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      device->SetTexture(1, nullptr);
      // Paths 2 and 4 do not touch stage 1, so left on it would still take part in their draws.
      device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      device->SetTexture(0, nullptr);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      return;
    }
    // The textured strip in screen coordinates. It combines like path 2 but sets no device
    // material, as pretransformed vertices are not lit by the pipeline.
    case 4: {
      device->SetVertexShader(m_vertexFormat);
      ApplyRenderStates(device);
      if (!BindStageTexture(device, 0)) return;
      if (TakeCombineKey()) {
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      }
      DrawStrip(device);
      device->SetTexture(0, nullptr);
      return;
    }
    case 5: {
      C3DMaterial* material = GetStageMaterial(0);
      if (material == nullptr || m_optMesh == nullptr) return;
      ApplyRenderStates(device);
      // These two states go past the cache, and the mesh may set more, hence the reset after the
      // draw.
      device->SetRenderState(D3DRS_AMBIENT, 0x11111111u);
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
      m_optMesh->RenderSubset(device, material, 0);
      ResetStateCache(nullptr);
      return;
    }
    // Follows path 5, including the reset; the mesh gets the object's current position before each
    // draw.
    case 6: {
      C3DMaterial* material = GetStageMaterial(0);
      if (material == nullptr || m_proMesh == nullptr) return;
      ApplyRenderStates(device);
      device->SetRenderState(D3DRS_AMBIENT, 0x11111111u);
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
      m_proMesh->SetPosition(m_position);
      m_proMesh->RenderSubset(device, material, 0);
      ResetStateCache(nullptr);
      return;
    }
    // Objects without geometry, such as after a failed fill, end here and draw nothing.
    default:
      return;
  }
}
