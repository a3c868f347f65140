// The generate indicators: while a quad's page is loaded or made, a small bar under the quad
// steps through the standard materials 19 to 31, so a long wait turns visibly red. The page
// records change state on the workers' threads; the indicators follow them here, once a frame,
// on the user-interface thread, which alone touches the render list.
#include <cmath>
#include <vector>

#include "city/city3d.h"
#include "city/world.h"
#include "engine/entity_object.h"

namespace {

// A new bar is given and recorded as material 19, so the update sets no material until the wanted
// id differs. Material 6 stands in when the wanted one cannot be found.
constexpr std::uint32_t kIndicatorFirstMaterial = 19;
constexpr std::uint32_t kIndicatorFallbackMaterial = 6;
constexpr D3DCOLOR kIndicatorColour = 0x00FFFFFF;

// A record in state 0, 1 or 4 can start a bar, and states 0 to 8 keep one. The starting states
// must stay inside the keeping range, or a bar made in one frame would be removed in the next.
bool StartsIndicator(int state) { return state == 0 || state == 1 || state == 4; }
bool KeepsIndicator(int state) { return state >= 0 && state <= 8; }

C3DMaterial* StandardMaterial(std::uint32_t id) {
  C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0);
  C3DMaterial* material = nullptr;
  if (!manager || !manager->Get(id, &material)) return nullptr;
  return material;
}

}  // namespace

// The bar has a fixed size whatever the quad's width, because the bottom edge is normalised first.
// An edge of zero length returns false before the division and leaves the vertices unwritten.
bool C3DCity::FillGenerateIndicatorVertices(C3DVertexNDT1* vertices, const CCityQuad& quad) {
  const CVector3& bl = quad.bottomLeft;
  const CVector3& br = quad.bottomRight;
  const CVector3& tr = quad.topRight;
  const float ex = br.x - bl.x, ey = br.y - bl.y, ez = br.z - bl.z;
  const float length = std::sqrt(ex * ex + ey * ey + ez * ez);
  if (length == 0.0f) return false;
  const float e[3] = {ex / length, ey / length, ez / length};
  const float hx = tr.x - br.x, hy = tr.y - br.y, hz = tr.z - br.z;
  // The lift grows with the quad's right edge: an edge 2 long raises the bar by 0.03072.
  const float lift = 0.01536f * std::sqrt(hx * hx + hy * hy + hz * hz);
  const float n[3] = {quad.normal.x, quad.normal.y, quad.normal.z};
  const float origin[3] = {bl.x, bl.y, bl.z};
  // P at 0.035 and Q at 0.105 along the bottom edge, each with its top 0.07 above it.
  const float along[4] = {0.035f, 0.035f, 0.105f, 0.105f};
  const float up[4] = {0.0f, 0.07f, 0.0f, 0.07f};
  const float tu[4] = {1, 1, 0, 0};
  const float tv[4] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    C3DVertexNDT1& v = vertices[i];
    // With the bottom left at the origin, the edge along x, a unit normal along z and a right edge
    // of 1, the first corner is (0.035, 0.01536, 0.006) and the one above it has y 0.08536. The
    // step along the normal keeps the bar out of the quad's plane, where the two would fight in
    // the depth test.
    v.x = origin[0] + along[i] * e[0] + 0.006f * n[0];
    v.y = origin[1] + along[i] * e[1] + lift + up[i] + 0.006f * n[1];
    v.z = origin[2] + along[i] * e[2] + 0.006f * n[2];
    v.nx = n[0];
    v.ny = n[1];
    v.nz = n[2];
    v.diffuse = kIndicatorColour;
    v.u = tu[i];
    v.v = tv[i];
  }
  return true;
}

// The old bar goes first, so a slot has at most one render item. If the material or the quad is
// missing no entry is made, and the update tries again next frame while the record is in a
// starting state.
void C3DCity::CreateGenerateIndicator(int slotId, int quadId, int state) {
  RemoveGenerateIndicator(slotId);
  C3DMaterial* first = StandardMaterial(kIndicatorFirstMaterial);
  const CCityQuad* quad = FindQuad(quadId);
  if (!first || !quad) return;
  GenerateIndicator& indicator = m_indicators[slotId];
  indicator.object.reset(new C3DObject());
  indicator.quadId = quadId;
  indicator.state = state;
  C3DVertexNDT1 vertices[4];
  // A quad without a bottom edge keeps an empty indicator that is never drawn.
  if (!FillGenerateIndicatorVertices(vertices, *quad)) return;
  C3DObject& object = *indicator.object;
  IDirect3DDevice8* device = m_device ? m_device : C3DWorld::GetInstance()->GetDevice();
  (void)object.SetVerticesNormalDiffuseTex1(device, vertices, 4, false, true);
  indicator.itemId = C3DWorld::GetInstance()->GetRenderQueue().AddItem(indicator.object,
                                                                        CitySceneLayers::kGenerateIndicators);
  object.SetMaterial(first);
  indicator.material = kIndicatorFirstMaterial;
  namespace F = C3DObjectRenderFlags;
  std::uint32_t& flags = object.m_renderFlags;
  flags &= ~(F::kLighting | 0x80u | F::kCullCounterClockwise);
  flags |= F::kAlphaBlend | F::kCullClockwise | F::kDepth | F::kClampU | F::kClampV;
}

// The render item is removed before the map entry that holds its id. An item id of 0 marks a bar
// that was not listed, and an unknown slot is ignored.
void C3DCity::RemoveGenerateIndicator(int slotId) {
  auto found = m_indicators.find(slotId);
  if (found == m_indicators.end()) return;
  if (found->second.itemId != 0)
    (void)C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(found->second.itemId,
                                                               CitySceneLayers::kGenerateIndicators);
  m_indicators.erase(found);
}

void C3DCity::RemoveAllGenerateIndicators() {
  while (!m_indicators.empty()) RemoveGenerateIndicator(m_indicators.begin()->first);
}

// The records are copied under the item lock, and the render list is changed after the lock is
// released.
void C3DCity::UpdateGenerateIndicators(float elapsed) {
  struct Seen {
    int id;
    int state;
    int quadId;
    float time;
  };
  std::vector<Seen> records;
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
    // Times advance before the reset below, so a fresh bar begins at exactly 0 and not at this
    // frame's elapsed time.
    pool.AdvanceIndicators(elapsed);
    pool.ForEach([&](CGenerateQuadSlot& slot) {
      const int quadId = slot.quad ? slot.quad->id : 0;
      auto shown = m_indicators.find(slot.id);
      const bool fresh = quadId != 0 && StartsIndicator(slot.state) &&
                         (shown == m_indicators.end() || shown->second.state != slot.state ||
                          shown->second.quadId != quadId);
      if (fresh) slot.indicatorTime = 0;
      slot.hasIndicator = quadId != 0 && KeepsIndicator(slot.state) && (fresh || shown != m_indicators.end());
      records.push_back({slot.id, slot.state, quadId, slot.indicatorTime});
    });
  }
  // Starts as all shown bars; those that stay are struck out below. A bar whose record has left
  // the pool is thus removed too.
  std::vector<int> gone;
  for (const auto& [id, indicator] : m_indicators) gone.push_back(id);
  for (const Seen& seen : records) {
    auto shown = m_indicators.find(seen.id);
    const bool have = shown != m_indicators.end();
    if (seen.quadId != 0 && StartsIndicator(seen.state) &&
        (!have || shown->second.state != seen.state || shown->second.quadId != seen.quadId)) {
      CreateGenerateIndicator(seen.id, seen.quadId, seen.state);
    } else if (have && (!KeepsIndicator(seen.state) || shown->second.quadId != seen.quadId)) {
      continue;  // left in `gone`
    } else if (have) {
      // Keeping the state current lets a return restart the bar: going 1, 2, 1 stores 2 on the
      // way, so the second 1 differs and counts as fresh.
      shown->second.state = seen.state;
    }
    std::erase(gone, seen.id);
    // Looked up again because the creation above may have replaced the entry or made none.
    auto indicator = m_indicators.find(seen.id);
    if (indicator == m_indicators.end() || indicator->second.itemId == 0) continue;
    const std::uint32_t wanted = GenerateIndicatorMaterial(seen.time);
    if (wanted == indicator->second.material) continue;
    C3DMaterial* material = StandardMaterial(wanted);
    if (!material) material = StandardMaterial(kIndicatorFallbackMaterial);
    indicator->second.object->SetMaterial(material);
    // The wanted id is recorded even when the fallback was set, so a missing material is not
    // looked up again each frame.
    indicator->second.material = wanted;
  }
  for (int id : gone) RemoveGenerateIndicator(id);
}
