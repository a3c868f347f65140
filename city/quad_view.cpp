/*
 * Chooses the part of a page texture that a quad shows, and builds the frame geometry and the
 * event for a highlighted quad. QuadTextureCoordinates makes the choice; the corner list and the
 * gateway rectangle both start from its result and so follow its rules. Nothing is kept between
 * calls.
 */
#include "city/quad_view.h"

#include <cmath>
#include <memory>

#include "city/quad_schedule.h"
#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"

CQuadTexWindow QuadTextureCoordinates(const CQuadTexSource& quad, bool alternativeMode) {
  if (quad.kind == 2 && quad.ownContent) return quad.stored;
  const CQuadTexWindow& s = quad.stored;
  // Only four zeros count as no window; a default CQuadTexWindow (0, 0, 1, 1) counts as a stored
  // one.
  const bool noStored = s.u0 == 0 && s.v0 == 0 && s.u1 == 0 && s.v1 == 0;
  const bool mapFile = static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_LoadAMapFile)) == 1;
  if (mapFile && !noStored) return quad.stored;
  CQuadTexWindow w;
  PageTextureCoordinates(quad.pageWidth, quad.pageHeight, alternativeMode || noStored, w.u0, w.v0, w.u1, w.v1);
  return w;
}

std::array<std::array<float, 2>, 4> QuadCornerCoordinates(const CQuadTexSource& quad, bool alternativeMode) {
  const CQuadTexWindow w = QuadTextureCoordinates(quad, alternativeMode);
  return {{{w.u0, w.v0}, {w.u1, w.v0}, {w.u0, w.v1}, {w.u1, w.v1}}};
}

bool PageRectAround(const CQuadTexSource& quad, bool alternativeMode, int textureWidth, int textureHeight,
                    CQuadTexWindow& rect) {
  if (quad.kind != 1 || textureWidth <= 0 || textureHeight <= 0) return false;
  const CQuadTexWindow w = QuadTextureCoordinates(quad, alternativeMode);
  const float cu = (w.u0 + w.u1) * 0.5f;
  const float cv = (w.v0 + w.v1) * 0.5f;
  // A 2048 x 1024 texture gives half-sizes of 0.25, so a centre of 0.5 yields 0.25 to 0.75.
  // Nothing is clamped: a width of 512 gives -0.5 to 1.5.
  const float hu = 1024.0f / static_cast<float>(textureWidth) / 2.0f;
  const float hv = 512.0f / static_cast<float>(textureHeight) / 2.0f;
  rect = {cu - hu, cv - hv, cu + hu, cv + hv};
  return true;
}

CVector3 QuadHighlightCentre(const CVector3& first, const CVector3& second) {
  if (first.x == second.x && first.y == second.y && first.z == second.z) return first;
  return CVector3((first.x + second.x) * 0.5f, (first.y + second.y) * 0.5f, (first.z + second.z) * 0.5f);
}

void OffsetHighlightCorners(std::array<CVector3, 4>& corners, const CVector3& centre, float distance) {
  for (CVector3& c : corners) {
    const float dx = c.x - centre.x, dy = c.y - centre.y, dz = c.z - centre.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero length has no direction and would turn the division into NaN coordinates. Otherwise,
    // with the centre at the origin and distance 10, corner (3, 4, 0) has length 5, k is 2, and it
    // moves to (9, 12, 0).
    if (length == 0) continue;
    const float k = distance / length;
    c = CVector3(c.x + dx * k, c.y + dy * k, c.z + dz * k);
  }
}

void DoHLSignalHighlightOnQuad(std::int32_t quadId, std::int32_t uiState) {
  auto event = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_HighlightQuad);
  event->AddParamInt(L"QuadId", quadId);
  event->AddParamInt(L"UIState", uiState);
  Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}
