/*
 * Draws a textured 2D quad through a D3DX utility sprite, using position, scale and rotation from
 * the object and texture and colour from a material it holds only weakly. CreateD3DXSprite has to
 * succeed before Render can draw, and Invalidate and Restore bracket a device reset so that the
 * same utility sprite survives it. Copies share one utility sprite by COM reference count.
 */
#include "engine/sprite.h"

#include "engine/material.h"

C3DSprite::C3DSprite(const C3DSprite& other)
    : C3DEntity(other),
      C3DVisibleEntity(other),
      CTDxEntry<C3DSprite>(other),
      boost::enable_shared_from_this<C3DSprite>(),
      m_material(other.m_material),
      m_sourceRect(other.m_sourceRect),
      m_rotationCenter(other.m_rotationCenter),
      m_rotation(other.m_rotation),
      m_d3dxSprite(other.m_d3dxSprite) {
  // The copy holds the same raw pointer, so it takes its own reference to balance the Release in
  // its destructor.
  if (m_d3dxSprite != nullptr) m_d3dxSprite->AddRef();
}

C3DSprite::~C3DSprite() {
  if (m_d3dxSprite != nullptr) m_d3dxSprite->Release();
}

HRESULT C3DSprite::CreateD3DXSprite(IDirect3DDevice8* device) {
  if (m_d3dxSprite != nullptr) {
    // Clearing the pointer after the release keeps a failed creation from leaving a stale one for
    // Render or the destructor.
    m_d3dxSprite->Release();
    m_d3dxSprite = nullptr;
  }
  return D3DXCreateSprite(device, &m_d3dxSprite);
}

void C3DSprite::SetVisible(bool visible) {
  if (visible) {
    m_flags |= kVisible;
  } else {
    m_flags &= ~static_cast<std::uint32_t>(kVisible);
  }
}

HRESULT C3DSprite::Render(IDirect3DDevice8* device) {
  if ((m_flags & kVisible) == 0) return S_OK;
  // The lock keeps the material alive until the draw ends; if its owner has already dropped it,
  // the call fails. A hidden sprite returns S_OK before this check.
  const boost::shared_ptr<C3DMaterial> material = m_material.lock();
  if (!material) return E_FAIL;
  // The owners make the utility sprite before they show the sprite; without one there is
  // nothing to draw with.
  if (m_d3dxSprite == nullptr || device == nullptr) return S_OK;

  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // With reference 1 and greater-or-equal, alpha 0 is rejected while alpha 1 of 255 still blends.
  device->SetRenderState(D3DRS_ALPHAREF, 1);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);

  const D3DXVECTOR2 scaling(m_scale.x, m_scale.y);
  const D3DXVECTOR2 translation(m_position.x, m_position.y);
  m_d3dxSprite->Begin();
  m_d3dxSprite->Draw(material->GetTexture(), &m_sourceRect, &scaling, &m_rotationCenter, m_rotation, &translation,
                     material->GetDiffuseColor());
  m_d3dxSprite->End();
  return S_OK;
}

HRESULT C3DSprite::Restore(IDirect3DDevice8* /*device*/) {
  if (m_d3dxSprite != nullptr) m_d3dxSprite->OnResetDevice();
  return S_OK;
}

HRESULT C3DSprite::Invalidate(IDirect3DDevice8* /*device*/) {
  if (m_d3dxSprite != nullptr) m_d3dxSprite->OnLostDevice();
  return S_OK;
}
