/*
 * Keeps the scene's entities in keyed layers and runs the per-frame work over them. AddItem
 * creates a layer on first use and tells the entity its id and key, which later calls need to find
 * it again. Render sorts the layers by key if one was added since the last sort, then draws them;
 * FrameMove steps the pure list first and then the layers that ask for it. Layer items own their
 * entities through shared pointers, while the draw order of an ordered layer holds plain pointers
 * to the same entities, so both must change together. A failing entity ends the pass at once with
 * E_FAIL.
 */
#include "engine/render_queue.h"

#include <algorithm>

namespace {

// Strictly less, as std::stable_sort requires; answering true for equal keys would break the sort.
bool CompareLayerKeys(const std::unique_ptr<itemRenderList>& a, const std::unique_ptr<itemRenderList>& b) {
  return a->m_key < b->m_key;
}

}  // namespace

CRenderQueue::~CRenderQueue() { RemoveLayers(nullptr); }

template <class Fn>
HRESULT CRenderQueue::ForEach(itemRenderList& layer, Fn fn) {
  // An empty entry ends the walk with S_OK, so entities with later ids are not visited and the
  // caller sees no error.
  C3DVisibleEntity* entity = nullptr;
  for (bool more = layer.m_items.GetFirst(entity); more && entity != nullptr; more = layer.m_items.GetNext(entity)) {
    if (FAILED(fn(entity))) return E_FAIL;
  }
  return S_OK;
}

itemRenderList* CRenderQueue::FindLayer(std::uint32_t key) {
  for (auto& layer : m_layers) {
    if (layer->m_key == key) return layer.get();
  }
  return nullptr;
}

// Counts by walking, so the result is what ForEach reaches and may be less than the map's own
// count when an entry is empty.
std::uint32_t CRenderQueue::GetLayerItemCount(std::uint32_t key) {
  itemRenderList* layer = FindLayer(key);
  if (layer == nullptr) return 0;
  std::uint32_t count = 0;
  (void)ForEach(*layer, [&count](C3DVisibleEntity*) {
    ++count;
    return S_OK;
  });
  return count;
}

float CRenderQueue::GetFarthestDistance(const D3DXVECTOR3& point) {
  float farthest = 0.0f;
  for (auto& layer : m_layers) {
    (void)ForEach(*layer, [&](C3DVisibleEntity* entity) {
      farthest = std::max(farthest, entity->GetDistanceTo(point));
      return S_OK;
    });
  }
  return farthest;
}

// A new layer starts visible, unordered and without frame moves. It is appended at the end and
// only marked for sorting, so the layers may be out of key order until Render or SortLayers runs.
std::uint32_t CRenderQueue::AddItem(const boost::shared_ptr<C3DVisibleEntity>& entity, std::uint32_t key) {
  ++m_itemCount;
  itemRenderList* layer = FindLayer(key);
  if (layer == nullptr) {
    m_layers.push_back(std::make_unique<itemRenderList>(key));
    layer = m_layers.back().get();
    m_layersNeedSorting = true;
  }
  // The draw order must list each item of an ordered layer, since DrawOrderedLayer draws from it
  // and not from the map.
  if (layer->m_ordered) layer->m_drawOrder.push_back(entity.get());
  const std::uint32_t id = layer->m_items.AddShared(entity);
  if (entity) entity->SetQueuePlace(id, key);
  return id;
}

// Pure items are left out of m_itemCount and are not told their id, so the caller has to keep the
// returned id for RemovePureItem.
std::uint32_t CRenderQueue::AddPureItem(const boost::shared_ptr<C3DVisibleEntity>& entity) {
  if (!m_pure) {
    m_pure = std::make_unique<itemRenderList>();
    m_pure->m_frameMove = true;
  }
  return m_pure->m_items.AddShared(entity);
}

bool CRenderQueue::RemoveItem(std::uint32_t id, std::uint32_t key) {
  for (auto& layer : m_layers) {
    if (layer->m_key != key || !layer->m_items.Exists(id)) continue;
    // The plain pointer leaves the draw order before the map lets go of the entity; otherwise the
    // next draw could follow a dangling pointer. One occurrence goes per call, which suits an
    // entity added twice.
    if (layer->m_ordered) {
      C3DVisibleEntity* entity = nullptr;
      layer->m_items.Get(id, entity);
      auto at = std::find(layer->m_drawOrder.begin(), layer->m_drawOrder.end(), entity);
      if (at != layer->m_drawOrder.end()) layer->m_drawOrder.erase(at);
    }
    layer->m_items.Remove(id);
    if (m_itemCount > 0) --m_itemCount;
    return true;
  }
  return false;
}

bool CRenderQueue::RemovePureItem(std::uint32_t id) {
  if (!m_pure) return false;
  return m_pure->m_items.Remove(id);
}

void CRenderQueue::ClearPureList() {
  if (m_pure) m_pure->m_items.Clear();
}

// On failure the output is null, never left as it was. The pointer carries no ownership;
// GetSharedItem is the one to use for keeping the entity.
bool CRenderQueue::GetItem(std::uint32_t id, std::uint32_t key, C3DVisibleEntity** out) {
  if (out != nullptr) *out = nullptr;
  itemRenderList* layer = FindLayer(key);
  C3DVisibleEntity* entity = nullptr;
  if (layer == nullptr || !layer->m_items.Get(id, entity)) return false;
  if (out != nullptr) *out = entity;
  return true;
}

bool CRenderQueue::GetSharedItem(std::uint32_t id, std::uint32_t key, boost::shared_ptr<C3DVisibleEntity>* out) {
  itemRenderList* layer = FindLayer(key);
  boost::shared_ptr<C3DVisibleEntity> entity;
  if (layer == nullptr || !layer->m_items.GetShared(id, entity)) {
    if (out != nullptr) out->reset();
    return false;
  }
  if (out != nullptr) *out = entity;
  return true;
}

// Settings can be made only once the layer exists, that is after the first AddItem with its key;
// before that the call changes nothing and answers false.
bool CRenderQueue::SetLayerVisible(std::uint32_t key, bool visible) {
  itemRenderList* layer = FindLayer(key);
  if (layer == nullptr) return false;
  layer->m_visible = visible;
  return true;
}

bool CRenderQueue::SetLayerFrameMove(std::uint32_t key, bool frameMove) {
  itemRenderList* layer = FindLayer(key);
  if (layer == nullptr) return false;
  layer->m_frameMove = frameMove;
  return true;
}

// Turning order on rebuilds the list from the map in id order, which also covers entities added
// while the layer was unordered.
void CRenderQueue::SetLayerOrdered(std::uint32_t key, bool ordered) {
  itemRenderList* layer = FindLayer(key);
  if (layer == nullptr) return;
  layer->m_ordered = ordered;
  layer->m_drawOrder.clear();
  if (!ordered) return;
  ForEach(*layer, [layer](C3DVisibleEntity* entity) {
    layer->m_drawOrder.push_back(entity);
    return S_OK;
  });
}

void CRenderQueue::SortLayers() {
  if (!m_layersNeedSorting) return;
  m_layersNeedSorting = false;
  std::stable_sort(m_layers.begin(), m_layers.end(), CompareLayerKeys);
}

HRESULT CRenderQueue::FrameMove(IDirect3DDevice8* device, float elapsed) {
  if (m_pure) {
    // Starts each frame without an event; the entities then share this one value through the
    // pointer they are given.
    m_nextEvent = kNoEvent;
    if (m_pure->m_frameMove) {
      // A snapshot: an entity may leave the pure list during its own step.
      CTMap<C3DVisibleEntity>& items = m_pure->m_items;
      C3DVisibleEntity* entity = nullptr;
      for (bool more = items.SnapshotFirst(entity); more && entity != nullptr; more = items.SnapshotNext(entity)) {
        // Each item spends its own copy of the frame's time.
        float own = elapsed;
        if (FAILED(entity->PureFrameMove(&own, &m_nextEvent))) {
          // The snapshot is cleared on the failing exit as well as after the loop.
          items.ClearSnapshot();
          return E_FAIL;
        }
      }
      items.ClearSnapshot();
    }
  }
  for (auto& layer : m_layers) {
    if (!layer->m_frameMove || layer->m_items.GetCount() == 0) continue;
    if (FAILED(ForEach(*layer, [&](C3DVisibleEntity* entity) { return entity->FrameMove(device, elapsed); })))
      return E_FAIL;
  }
  return S_OK;
}

// Distances are read once per entity, so the comparisons stay consistent during the sort.
// Distances 4, 25 and 9 draw as 25, 9, 4. The result is written back, so ties keep last frame's
// order.
HRESULT CRenderQueue::DrawOrderedLayer(IDirect3DDevice8* device, itemRenderList& layer) {
  std::vector<std::pair<float, C3DVisibleEntity*>> sorted;
  sorted.reserve(layer.m_drawOrder.size());
  for (C3DVisibleEntity* entity : layer.m_drawOrder) sorted.emplace_back(entity->GetSortDistance(), entity);
  // Far entities first; equal distances keep their order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < sorted.size(); ++i) layer.m_drawOrder[i] = sorted[i].second;
  for (C3DVisibleEntity* entity : layer.m_drawOrder) {
    if (FAILED(entity->Render(device))) return E_FAIL;
  }
  return S_OK;
}

// With `forced` a hidden layer is drawn too. The state cache is reset through the first entity
// before anything in the layer draws.
HRESULT CRenderQueue::DrawLayer(IDirect3DDevice8* device, itemRenderList& layer, bool forced) {
  if ((!layer.m_visible && !forced) || layer.m_items.GetCount() == 0) return S_OK;
  C3DVisibleEntity* first = nullptr;
  if (!layer.m_items.GetFirst(first) || first == nullptr) return S_OK;
  first->ResetStateCache();
  if (layer.m_ordered) return DrawOrderedLayer(device, layer);
  return ForEach(layer, [device](C3DVisibleEntity* entity) { return entity->Render(device); });
}

HRESULT CRenderQueue::Render(IDirect3DDevice8* device) {
  SortLayers();
  for (auto& layer : m_layers) {
    if (FAILED(DrawLayer(device, *layer, false))) return E_FAIL;
  }
  return S_OK;
}

// Like RestoreAll, InvalidateAll and DeleteLayers, this visits the layers but not the pure list.
HRESULT CRenderQueue::InitAll() {
  for (auto& layer : m_layers) {
    if (FAILED(ForEach(*layer, [](C3DVisibleEntity* entity) { return entity->OneTimeInit(); }))) return E_FAIL;
  }
  return S_OK;
}

HRESULT CRenderQueue::RestoreAll(IDirect3DDevice8* device) {
  for (auto& layer : m_layers) {
    if (FAILED(ForEach(*layer, [device](C3DVisibleEntity* entity) { return entity->Restore(device); })))
      return E_FAIL;
  }
  return S_OK;
}

void CRenderQueue::ResetStateCaches() {
  for (auto& layer : m_layers) {
    C3DVisibleEntity* first = nullptr;
    if (layer->m_items.GetFirst(first) && first != nullptr) first->ResetStateCache();
  }
}

// A null key means all layers. The caches are reset in each layer even when a key limits the
// invalidation to one.
HRESULT CRenderQueue::InvalidateAll(IDirect3DDevice8* device, const std::uint32_t* key) {
  ResetStateCaches();
  for (auto& layer : m_layers) {
    if (key != nullptr && layer->m_key != *key) continue;
    if (FAILED(ForEach(*layer, [device](C3DVisibleEntity* entity) { return entity->Invalidate(device); })))
      return E_FAIL;
  }
  return S_OK;
}

HRESULT CRenderQueue::DeleteLayers(IDirect3DDevice8* device, const std::uint32_t* key) {
  for (auto& layer : m_layers) {
    if (key != nullptr && layer->m_key != *key) continue;
    if (FAILED(ForEach(*layer, [device](C3DVisibleEntity* entity) { return entity->Delete(device); })))
      return E_FAIL;
  }
  // The layers go only after each Delete succeeded, because the entities must still be held while
  // they delete their device objects. After a failure the layers stay in place.
  RemoveLayers(key);
  return S_OK;
}

HRESULT CRenderQueue::ReleaseLayers(IDirect3DDevice8* device, const std::uint32_t* key) {
  if (FAILED(InvalidateAll(device, key))) return E_FAIL;
  return DeleteLayers(device, key);
}

void CRenderQueue::RemoveLayers(const std::uint32_t* key) {
  for (auto it = m_layers.begin(); it != m_layers.end();) {
    if (key == nullptr || (*it)->m_key == *key) {
      const std::uint32_t count = (*it)->m_items.GetCount();
      // Held at 0, since the unsigned count would otherwise wrap to a huge number.
      m_itemCount = count > m_itemCount ? 0 : m_itemCount - count;
      it = m_layers.erase(it);
    } else {
      ++it;
    }
  }
  if (key == nullptr) m_pure.reset();
}

// With the next event at 0.2, a limit of 0.5 answers true and a limit of 0.2 answers false. The
// time is written in both cases.
bool CRenderQueue::NextPureEventBefore(float limit, float* seconds) const {
  if (seconds != nullptr) *seconds = m_nextEvent;
  return limit > m_nextEvent;
}
