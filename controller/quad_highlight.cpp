#include "controller/quad_highlight.h"

#include "city/quad_view.h"
#include "controller/controller_state.h"
#include "groups/groups.h"

CQuadHighlightLinks QuadHighlightLinks;

CQuadHighlight::CQuadHighlight() { Reset(false); }

void CQuadHighlight::Reset(bool removeFromScene) {
  m_quad = nullptr;
  m_state = 2;
  if (removeFromScene && m_hasFrame) {
    if (QuadHighlightLinks.removeFrame) QuadHighlightLinks.removeFrame();
    m_hasFrame = false;
  }
  m_hoverX = 0;
  m_hoverY = 0;
  m_hoverFlagA = true;
  m_hoverFlagB = true;
}

void CQuadHighlight::HideFrame() {
  if (m_hasFrame && QuadHighlightLinks.hideFrame) QuadHighlightLinks.hideFrame();
}

void CQuadHighlight::DoHighlightQuad(QuadRecord* quad, int state) {
  const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  if (groups->IsFollowerMode() || groups->IsCatchupMode() || !InCity) return;
  CHighlightQuadFacts facts;
  const bool known = quad && QuadHighlightLinks.quadFacts && QuadHighlightLinks.quadFacts(quad, &facts);
  if (quad != m_quad || state != m_state) DoHLSignalHighlightOnQuad(known ? facts.id : 0, state);
  m_state = state;

  if (known && !(state == 1 && quad == FocusQuad) && facts.kind != 2) {
    const CVector3 eye = QuadHighlightLinks.eye ? QuadHighlightLinks.eye() : CVector3();
    if (quad == m_quad && !HighlightNeedsRebuild(m_builtAt, eye)) return;
    if (facts.kind == 3) {
      HideFrame();
      m_quad = quad;
      return;
    }
    m_strip = BuildHighlightFrame(facts.corners, facts.facing, eye);
    m_builtAt = eye;
    if (QuadHighlightLinks.showFrame) {
      QuadHighlightLinks.showFrame(m_strip);
      m_hasFrame = true;
    }
    m_quad = quad;
    return;
  }
  HideFrame();
  m_quad = nullptr;
}

bool CQuadHighlight::IsCursorOverFocusQuad(int x, int y) {
  if (!QuadHighlightLinks.quadUnderPoint) return false;
  QuadRecord* quad = QuadHighlightLinks.quadUnderPoint(x & 0xFFFF, y & 0xFFFF);
  return quad != nullptr && quad == FocusQuad;
}
