#include "avatars/interface_avatar.h"

#include <algorithm>
#include <cmath>

#include "avatars/avatar_manager.h"
#include "city/world.h"
#include "engine/camera.h"
#include "engine/vector_d3dx.h"

namespace {


// The point at the camera's distance beyond its target along the view direction.
CVector3 ForwardPoint(const C3DCamera& camera) {
  CVector3 look = FromD3DX(camera.m_target) - FromD3DX(camera.m_eye);
  if (!look.IsZero()) Normalize(look);
  return FromD3DX(camera.m_target) + look * camera.m_distance;
}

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
  if (!appearanceText.IsEmpty() && m_avatar && m_avatar->GetChoiceData()) {
    if (CAvatarChoiceData::ReadAvatarId(appearanceText) == avatarId &&
        CAvatarChoiceData::ReadBaseMeshId(appearanceText) == baseMeshId)
      chosen = appearanceText;
  }
  if (m_avatar) {
    m_avatar->DoReset();
    m_avatar.reset();
  }
  m_avatar = C3DAvatarManager::GetInstance()->GetOrCreateAvatar(resMan, 0, m_avatarId, m_baseMeshId, chosen, limits,
                                                                interfaceMgr, m_layerKey, true, true, true,
                                                                applyAppearance);
  DoPlaceCamera();
  if (m_avatar) m_avatar->SetMode(0);
}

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
  const float cx = std::min(a.x, b.x) + std::abs(b.x - a.x) / 2.0f;
  const float y = std::max(a.y, b.y);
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
  const CVector3 p = p0 + side * ((cx - screenWidth / 2.0f) / kPixelsPerUnit) +
                     up * ((screenHeight / 2.0f - y) / kPixelsPerUnit);
  m_avatar->MoveTo(p, CVector3(0, 0, 0), true, false, true);
}

void CInterfaceAvatar::SetAnimationActive(bool shown) {
  if (m_avatar) m_avatar->SetAnimationActive(shown, true);
}

void CInterfaceAvatar::DoReleaseAvatar() {
  if (!m_avatar) return;
  m_avatar->DoReset();
  m_avatar.reset();
}

void CInterfaceAvatar::SetPartColour(int part, int colourValue, IFD::CInterfaceMgr* interfaceMgr,
                                     const AVD::CLimitManager& limits) {
  if (!m_avatar || !m_avatar->GetChoiceData()) return;
  CAvatarChoiceData& choice = *m_avatar->GetChoiceData();
  boost::shared_ptr<CAvatarItemData> record = choice.FindPart(part);
  if (!record) {
    record.reset(new CAvatarItemData);
    record->SetPartNumber(part);
    choice.AddPart(record);
  }
  record->SetColourValue(colourValue, false);
  m_avatar->ApplyAppearance(true, interfaceMgr, limits);
}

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
  if (m_avatar->GetTexturePaletteId(part, t) != m_avatar->GetTexturePaletteId(part, t0))
    record->SetColourValue(m_avatar->GetTextureDefaultColor(part, t), false);
  m_avatar->ApplyAppearance(true, interfaceMgr, limits);
}
