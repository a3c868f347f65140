// CRenderQueue: every visible entity of the scene in layers, one layer key per owner. Once per
// frame it moves the entities of the layers that ask for it and draws the visible layers in key
// order; ordered layers draw far entities before near ones. A separate pure list carries
// entities that only need a per-frame step with a shared next-event time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/tmap.h"
#include "engine/entity.h"

class itemRenderList {
public:
  itemRenderList() = default;
  explicit itemRenderList(std::uint32_t key) : m_key(key) {}
  virtual ~itemRenderList() = default;

  std::uint32_t m_key = 0;
  bool m_visible = true;
  bool m_ordered = false;
  bool m_frameMove = false;
  CTMap<C3DVisibleEntity> m_items;
  std::vector<C3DVisibleEntity*> m_drawOrder;
};

class CRenderQueue {
public:
  static constexpr float kNoEvent = 1000000.0f;

  CRenderQueue() = default;
  ~CRenderQueue();
  CRenderQueue(const CRenderQueue&) = delete;
  CRenderQueue& operator=(const CRenderQueue&) = delete;

  std::uint32_t AddItem(const boost::shared_ptr<C3DVisibleEntity>& entity, std::uint32_t key);
  std::uint32_t AddPureItem(const boost::shared_ptr<C3DVisibleEntity>& entity);
  bool RemoveItem(std::uint32_t id, std::uint32_t key);
  bool RemovePureItem(std::uint32_t id);
  void ClearPureList();
  bool GetItem(std::uint32_t id, std::uint32_t key, C3DVisibleEntity** out);
  bool GetSharedItem(std::uint32_t id, std::uint32_t key, boost::shared_ptr<C3DVisibleEntity>* out);
  bool SetLayerVisible(std::uint32_t key, bool visible);
  bool SetLayerFrameMove(std::uint32_t key, bool frameMove);
  void SetLayerOrdered(std::uint32_t key, bool ordered);
  void SortLayers();
  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed);
  HRESULT Render(IDirect3DDevice8* device);
  HRESULT InitAll();
  HRESULT RestoreAll(IDirect3DDevice8* device);
  void ResetStateCaches();
  HRESULT InvalidateAll(IDirect3DDevice8* device, const std::uint32_t* key);
  HRESULT DeleteLayers(IDirect3DDevice8* device, const std::uint32_t* key);
  HRESULT ReleaseLayers(IDirect3DDevice8* device, const std::uint32_t* key);
  void RemoveLayers(const std::uint32_t* key);
  bool NextPureEventBefore(float limit, float* seconds) const;

  std::uint32_t GetItemCount() const { return m_itemCount; }
  // The number of entities of one layer (0 for a layer that does not exist).
  std::uint32_t GetLayerItemCount(std::uint32_t key);
  // The largest distance from the point to any entity of the layers (0 when there are none).
  float GetFarthestDistance(const D3DXVECTOR3& point);
  std::uint32_t GetLayerCount() const { return static_cast<std::uint32_t>(m_layers.size()); }
  itemRenderList* GetPureList() { return m_pure.get(); }

private:
  itemRenderList* FindLayer(std::uint32_t key);
  HRESULT DrawLayer(IDirect3DDevice8* device, itemRenderList& layer, bool forced);
  HRESULT DrawOrderedLayer(IDirect3DDevice8* device, itemRenderList& layer);
  // Calls `fn` on each entity of the layer in id order, stopping at an empty entry or a failure.
  template <class Fn>
  static HRESULT ForEach(itemRenderList& layer, Fn fn);

  std::unique_ptr<itemRenderList> m_pure;
  std::vector<std::unique_ptr<itemRenderList>> m_layers;
  std::uint32_t m_itemCount = 0;
  bool m_layersNeedSorting = false;
  float m_nextEvent = kNoEvent;
};
