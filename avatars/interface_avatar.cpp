/*
 * Shows one avatar as a figure in a screen rectangle and lets its parts be restyled. Load replaces
 * the figure through C3DAvatarManager, places it with DoPlaceCamera and queues a depth clear one
 * layer below it. The setters for the rectangle and the layer key only store values: a new
 * rectangle takes effect at the next DoPlaceCamera, a new layer key at the next Load. Part edits
 * change the avatar's choice data and then dress it again with ApplyAppearance.
 */
#include "avatars/interface_avatar.h"

#include <algorithm>
#include <cmath>

#include <boost/make_shared.hpp>

#include "avatars/avatar_manager.h"
#include "city/world.h"
#include "engine/camera.h"
#include "engine/vector_d3dx.h"

namespace {


// The point at the camera's distance beyond its target along the view direction.
CVector3 ForwardPoint(const C3DCamera& camera) {
  CVector3 look = FromD3DX(camera.m_target) - FromD3DX(camera.m_eye);
  // When eye and target coincide there is no direction to normalise; look stays zero and the
  // target itself is returned.
  if (!look.IsZero()) Normalize(look);
  return FromD3DX(camera.m_target) + look * camera.m_distance;
}

// Clears the depth of what was drawn before it, so that the figure drawn after it is not hidden
// by the scene behind the window.
class CDepthClear : public C3DVisibleEntity {
public:
  HRESULT Render(IDirect3DDevice8* device) override {
    // Passing no rectangles clears the whole viewport. 1.0 is the far end of the depth range, and
    // the colours already drawn are kept.
    if (device != nullptr) (void)device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    return S_OK;
  }
};

}  // namespace

CInterfaceAvatar::CInterfaceAvatar() : m_avatar(new C3DAvatar) {}

CInterfaceAvatar::~CInterfaceAvatar() { DoReleaseAvatar(); }

void CInterfaceAvatar::SetScreenRect(int x, int y, int width, int height) {
  m_rect.corner1 = CVector2(static_cast<float>(x), static_cast<float>(y));
  m_rect.corner2 = CVector2(static_cast<float>(x + width), static_cast<float>(y + height));
}

void CInterfaceAvatar::Load(ResMan* resMan, int avatarId, int baseMeshId, const CString& appearanceText,
                            const AVD::CLimitManager& limits, IFD::CInterfaceMgr* interfaceMgr,
                            bool applyAppearance) {
  m_avatarId = avatarId;
  m_baseMeshId = baseMeshId;
  CString chosen;
  // The text counts only when both ids in it match the requested ones. On a switch from avatar 1
  // to avatar 2, a text written for 1 is dropped and the new figure starts from its defaults.
  if (!appearanceText.IsEmpty() && m_avatar && m_avatar->GetChoiceData()) {
    if (CAvatarChoiceData::ReadAvatarId(appearanceText) == avatarId &&
        CAvatarChoiceData::ReadBaseMeshId(appearanceText) == baseMeshId)
      chosen = appearanceText;
  }
  if (m_avatar) {
    // GetAvatar lets others copy the shared pointer, and then reset() alone would not end the old
    // figure; DoReset is called on it in either case.
    m_avatar->DoReset();
    m_avatar.reset();
  }
  m_avatar = C3DAvatarManager::GetInstance()->GetOrCreateAvatar(resMan, 0, m_avatarId, m_baseMeshId, chosen, limits,
                                                                interfaceMgr, m_layerKey, true, true, true,
                                                                applyAppearance);
  DoPlaceCamera();
  if (m_avatar) {
    m_avatar->SetMode(0);
    AddDepthClear();
  }
}

void CInterfaceAvatar::AddDepthClear() {
  // Below the figure's own layer; a figure on layer 0 has nothing below it to clear for.
  if (m_layerKey == 0) return;
  // Loading again on the same layer keeps the queued clear, while a new layer removes the old one
  // first. A figure on layer 901 has its clear on layer 900.
  if (m_depthClear && m_depthClearKey == m_layerKey - 1) return;
  RemoveDepthClear();
  m_depthClear = boost::make_shared<CDepthClear>();
  m_depthClearKey = m_layerKey - 1;
  m_depthClearId = C3DWorld::GetInstance()->GetRenderQueue().AddItem(m_depthClear, m_depthClearKey);
}

void CInterfaceAvatar::RemoveDepthClear() {
  if (!m_depthClear) return;
  // The world may already be gone when this object is destroyed, hence the check. Removal needs
  // the id and the key of the insertion, which is why both are stored.
  if (C3DWorld::HasInstance()) (void)C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(m_depthClearId, m_depthClearKey);
  m_depthClear.reset();
  m_depthClearId = m_depthClearKey = 0;
}

// Works out an approximate place p and passes it to ScreenPointAtScale as the fallback, so p is
// used only when the screen size or the camera's matrices are unusable.
void CInterfaceAvatar::DoPlaceCamera() {
  if (!m_avatar) return;
  C3DWorld* world = C3DWorld::GetInstance();
  const C3DCamera& camera = world->GetCamera();
  const CVector3 forward = ForwardPoint(camera);
  const CVector3 eye = FromD3DX(camera.m_eye);
  CVector3 toEye = eye - forward;
  if (!toEye.IsZero()) Normalize(toEye);
  const CVector3 p0 = forward + toEye * kCameraDistance;
  const CVector2& a = m_rect.corner1;
  const CVector2& b = m_rect.corner2;
  // The anchor is the middle of the bottom edge, whichever corner is which: a rectangle at (100,
  // 50) of 200 x 400 gives cx = 200 and y = 450.
  const float cx = std::min(a.x, b.x) + std::abs(b.x - a.x) / 2.0f;
  const float y = std::max(a.y, b.y);
  // Without a device or a viewport both sizes stay 0, which makes ScreenPointAtScale return the
  // fallback.
  float screenWidth = 0.0f, screenHeight = 0.0f;
  D3DVIEWPORT8 viewport{};
  if (world->GetDevice() != nullptr && SUCCEEDED(world->GetDevice()->GetViewport(&viewport))) {
    screenWidth = static_cast<float>(viewport.Width);
    screenHeight = static_cast<float>(viewport.Height);
  }
  D3DXVECTOR3 sideD3D;
  camera.GetSideVector(&sideD3D);
  const CVector3 side = FromD3DX(sideD3D);
  CVector3 up = FromD3DX(camera.m_up);
  if (!up.IsZero()) Normalize(up);
  // Pixel offsets from the screen centre become world units; the vertical one is reversed because
  // pixels count downwards. On 800 x 600 with cx = 200 and y = 450 the shifts are -200 / 1150 =
  // -0.17 along side and -150 / 1150 = -0.13 along up.
  const CVector3 p = p0 + side * ((cx - screenWidth / 2.0f) / kPixelsPerUnit) +
                     up * ((screenHeight / 2.0f - y) / kPixelsPerUnit);
  m_avatar->MoveTo(ScreenPointAtScale(camera, p, cx, y, screenWidth, screenHeight), CVector3(0, 0, 0), true, false,
                   true);
}

CVector3 CInterfaceAvatar::ScreenPointAtScale(const C3DCamera& camera, const CVector3& fallback, float x, float y,
                                              float screenWidth, float screenHeight) {
  // The figure stands where the camera shows 1150 pixels a unit, its feet where it shows the
  // rectangle's bottom centre. A point 0.6 before the camera's forward point did that for one
  // eye-to-target distance and field of view only: with the view's own it stood off the screen,
  // left of the window, and three times too large.
  D3DXMATRIX inverseView;
  const float yScale = camera.m_projection._22;
  const float xScale = camera.m_projection._11;
  // Both scales are divisors below, so a projection that is not set has to be caught here.
  if (screenWidth <= 0.0f || screenHeight <= 0.0f || xScale <= 0.0f || yScale <= 0.0f ||
      D3DXMatrixInverse(&inverseView, nullptr, &camera.m_view) == nullptr) {
    return fallback;
  }
  // A perspective view shows yScale * height / (2 * depth) pixels a unit, solved here for the
  // depth. With yScale 2 and height 600 it is 1200 / 2300 = 0.52.
  const float depth = yScale * screenHeight / (2.0f * kPixelsPerUnit);
  // Maps pixels to the projection's -1 to 1 range with y pointing up: (200, 450) on 800 x 600
  // becomes (-0.5, -0.5).
  const float ndcX = x / screenWidth * 2.0f - 1.0f;
  const float ndcY = 1.0f - y / screenHeight * 2.0f;
  // Undoes the perspective divide and the projection scales. At depth 0.52 and xScale 1.5, x is
  // -0.5 * 0.52 / 1.5 = -0.17; the inverse view matrix then takes the point into the world.
  const D3DXVECTOR3 inView(ndcX * depth / xScale, ndcY * depth / yScale, depth);
  D3DXVECTOR3 placed;
  D3DXVec3TransformCoord(&placed, &inView, &inverseView);
  return FromD3DX(placed);
}

void CInterfaceAvatar::SetAnimationActive(bool shown) {
  if (m_avatar) m_avatar->SetAnimationActive(shown, true);
}

// May be called more than once, for instance by the release hook and then by the destructor: the
// second call finds neither a depth clear nor an avatar.
void CInterfaceAvatar::DoReleaseAvatar() {
  RemoveDepthClear();
  if (!m_avatar) return;
  m_avatar->DoReset();
  m_avatar.reset();
}

void CInterfaceAvatar::SetPartColour(int part, int colourValue, IFD::CInterfaceMgr* interfaceMgr,
                                     const AVD::CLimitManager& limits) {
  if (!m_avatar || !m_avatar->GetChoiceData()) return;
  CAvatarChoiceData& choice = *m_avatar->GetChoiceData();
  boost::shared_ptr<CAvatarItemData> record = choice.FindPart(part);
  // A part without a record gets one holding its number, so a colour can be set before any style
  // was chosen.
  if (!record) {
    record.reset(new CAvatarItemData);
    record->SetPartNumber(part);
    choice.AddPart(record);
  }
  record->SetColourValue(colourValue, false);
  m_avatar->ApplyAppearance(true, interfaceMgr, limits);
}

// Steps to the next or previous allowed texture of the part's mesh and, past the end, on to the
// neighbouring mesh. The same number serves as the part number in the choice data and as the
// item's sort order in the base mesh.
void CInterfaceAvatar::ChangePartStyle(int part, bool next, IFD::CInterfaceMgr* interfaceMgr,
                                       const AVD::CLimitManager& limits) {
  if (!m_avatar || !m_avatar->GetChoiceData()) return;
  CAvatarChoiceData& choice = *m_avatar->GetChoiceData();
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  boost::shared_ptr<AVD::CAvatar> definition;
  boost::shared_ptr<AVD::CBaseMesh> baseMesh;
  boost::shared_ptr<AVD::CAVItem> item;
  if (!registry || !registry->GetAvatar(choice.GetAvatarId(), definition) ||
      !definition->GetBaseMesh(choice.GetBaseMeshId(), baseMesh) || !baseMesh->GetItemBySortOrder(part, item))
    return;
  boost::shared_ptr<CAvatarItemData> record = choice.FindPart(part);
  if (!record) {
    record.reset(new CAvatarItemData);
    record->SetPartNumber(part);
    choice.AddPart(record);
  }
  int m = record->GetMeshId();
  const int t0 = record->GetTextureId();
  if (item->GetTextureCount(m) == 0) return;
  int t = next ? item->GetNextTexture(m, t0, limits) : item->GetPreviousTexture(m, t0, limits);
  // 0 means the mesh has no further texture in this direction. Stepping forward then enters the
  // next mesh at its lowest allowed texture, stepping back enters the previous mesh at its
  // highest.
  const bool wrapped = t == 0;
  bool isPrivate = false;
  bool force = false;
  boost::shared_ptr<AVD::CMesh> mesh;
  (void)item->GetMesh(m, mesh);
  if (mesh && wrapped) {
    m = next ? item->GetNextMesh(mesh->SortOrder, limits) : item->GetPreviousMesh(mesh->SortOrder, limits);
    boost::shared_ptr<AVD::CMesh> neighbour;
    (void)item->GetMesh(m, neighbour);
    if (neighbour) {
      t = next ? neighbour->GetLowestAllowedTexture(isPrivate, limits)
               : neighbour->GetHighestAllowedTexture(isPrivate, limits);
      force = true;
    }
  }
  record->SetTextureId(t, force);
  record->SetOwnTexture(isPrivate);
  record->SetMeshId(m);
  // The colour is kept between textures of the same palette; with another palette it is replaced
  // by the new texture's default.
  if (m_avatar->GetTexturePaletteId(part, t) != m_avatar->GetTexturePaletteId(part, t0))
    record->SetColourValue(m_avatar->GetTextureDefaultColor(part, t), false);
  m_avatar->ApplyAppearance(true, interfaceMgr, limits);
}
