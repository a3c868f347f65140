// C3DSprite: a rectangle of a texture drawn onto the screen in pixels, scaled and optionally
// turned, through the utility library's sprite. The texture and the tint come from a material
// the sprite only observes. Sprites sit in the world's sprite table, whose render pass draws
// nothing, and in the render list, which draws them with the other visible entities.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/dx_manager.h"
#include "engine/entity.h"
#include "platform/d3dx/d3dx8core.h"

class C3DMaterial;

// The position's x and y are the screen translation and the scale's x and y the scaling.
class C3DSprite : public C3DEntity,
                  public C3DVisibleEntity,
                  public CTDxEntry<C3DSprite>,
                  public boost::enable_shared_from_this<C3DSprite> {
public:
  C3DSprite() = default;
  // Shares the utility sprite and observes the same material.
  C3DSprite(const C3DSprite& other);
  C3DSprite& operator=(const C3DSprite&) = delete;
  ~C3DSprite() override;

  HRESULT CreateD3DXSprite(IDirect3DDevice8* device);
  void SetVisible(bool visible);

  // ---- entity slots (the table's view shares them) ----
  HRESULT OneTimeInit() override { return S_OK; }
  HRESULT PureFrameMove(float* /*elapsed*/, float* /*nextEvent*/) override { return S_OK; }
  HRESULT FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) override { return S_OK; }
  // 0 when hidden; E_FAIL when the material has expired. The blending, alpha-test, depth and
  // filter states it sets stay set for what is drawn next.
  HRESULT Render(IDirect3DDevice8* device) override;
  void ResetStateCache() override {}
  HRESULT Restore(IDirect3DDevice8* device) override;
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  // The utility sprite lives until the destructor.
  HRESULT Delete(IDirect3DDevice8* /*device*/) override { return S_OK; }
  void SetId(std::uint32_t /*id*/) override {}
  float GetSortDistance() override { return 0.0f; }
  bool IsAvailable() override { return true; }
  float GetDistanceTo(const D3DXVECTOR3& /*point*/) override { return 0.0f; }
  boost::shared_ptr<C3DSprite> GetShared() { return shared_from_this(); }

  ID3DXSprite* GetD3DXSprite() const { return m_d3dxSprite; }

  // The owner sets these directly.
  boost::weak_ptr<C3DMaterial> m_material;
  RECT m_sourceRect{0, 0, 0, 0};
  D3DXVECTOR2 m_rotationCenter{0.0f, 0.0f};
  float m_rotation = 0.0f;

private:
  ID3DXSprite* m_d3dxSprite = nullptr;
};
