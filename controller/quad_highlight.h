// The light frame around the quad the mouse rests on. The frame's strip is built here; putting it
// into the world's render list is the program's part, reached through QuadHighlightHost.
#pragma once

#include <array>
#include <cstdint>

#include "controller/picking.h"
#include "core/geometry.h"
#include "core/host_slot.h"

struct CCityQuad;

// What the frame reads of a quad: its id, kind (3 hides the frame, 2 shows none), the corners c0
// to c3 and the unit vector out of its front.
struct CHighlightQuadFacts {
  std::int32_t id = 0;
  int kind = 0;
  CVector3 corners[4];
  CVector3 facing;
};

CHighlightQuadFacts HighlightFactsOf(const CCityQuad& quad);

namespace controller {

// What the frame reads of the view and where it is drawn. The program answers every method
// (program/highlight_frame.h).
class QuadHighlightHost {
public:
  // The user's eye.
  virtual CVector3 Eye() = 0;
  // The quad owning the item under view client point (x, y); null when nothing or no quad is hit.
  virtual CCityQuad* QuadUnderPoint(int x, int y) = 0;
  // The frame object: show the strip (creating the object on first use), hide it, and drop it
  // from the render list with its device objects.
  virtual void ShowFrame(const std::array<CHighlightVertex, 10>& strip) = 0;
  virtual void HideFrame() = 0;
  virtual void RemoveFrame() = 0;

protected:
  ~QuadHighlightHost() = default;
};

inline QuadHighlightHost* InstallQuadHighlightHost(QuadHighlightHost& host) {
  return HostSlot<QuadHighlightHost>::Install(host);
}
inline QuadHighlightHost& TheQuadHighlightHost() { return HostSlot<QuadHighlightHost>::Get("the quad highlight"); }

// The controller's own answers: its viewpoint's eye and its pick under the point.
namespace QuadHighlightOwn {
CVector3 Eye();
CCityQuad* QuadUnderPoint(int x, int y);
}  // namespace QuadHighlightOwn

}  // namespace controller

class CQuadHighlight {
public:
  CQuadHighlight();

  // `removeFromScene`: the frame object is released (device or city change).
  void Reset(bool removeFromScene);
  // `state`: 1 while the user rests, 0 while moving (2 after a reset).
  void DoHighlightQuad(CCityQuad* quad, int state);
  // Whether the item under (x, y) belongs to the focus quad.
  static bool IsCursorOverFocusQuad(int x, int y);

  CCityQuad* GetQuad() const { return m_quad; }
  int GetState() const { return m_state; }
  bool HasFrame() const { return m_hasFrame; }
  const std::array<CHighlightVertex, 10>& GetStrip() const { return m_strip; }

  // Hover timing, driven by the hover step.
  std::uint16_t m_hoverX = 0;
  std::uint16_t m_hoverY = 0;
  bool m_hoverFlagA = true;
  bool m_hoverFlagB = true;
  std::int64_t m_hoverClockA = 0;
  std::int64_t m_hoverClockB = 0;

private:
  void HideFrame();

  CCityQuad* m_quad = nullptr;
  int m_state = 2;
  CVector3 m_builtAt;
  bool m_hasFrame = false;
  std::array<CHighlightVertex, 10> m_strip{};
};
