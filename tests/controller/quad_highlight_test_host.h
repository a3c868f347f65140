// The quad highlight's host in tests. Each method calls the member of the same name when the test
// set it; otherwise the eye is the origin, no quad lies under any point, and the frame is neither
// shown, hidden nor removed. Installed fresh before each test.
#pragma once

#include <array>
#include <functional>

#include "controller/quad_highlight.h"

namespace vektest {

class QuadHighlightTestHost final : public controller::QuadHighlightHost {
public:
  std::function<CVector3()> eye;
  std::function<CCityQuad*(int, int)> quadUnderPoint;
  std::function<void(const std::array<CHighlightVertex, 10>&)> showFrame;
  std::function<void()> hideFrame;
  std::function<void()> removeFrame;

  CVector3 Eye() override { return eye ? eye() : CVector3(); }
  CCityQuad* QuadUnderPoint(int x, int y) override { return quadUnderPoint ? quadUnderPoint(x, y) : nullptr; }
  void ShowFrame(const std::array<CHighlightVertex, 10>& strip) override {
    if (showFrame) showFrame(strip);
  }
  void HideFrame() override {
    if (hideFrame) hideFrame();
  }
  void RemoveFrame() override {
    if (removeFrame) removeFrame();
  }

  void Reset() { *this = QuadHighlightTestHost(); }
};

inline QuadHighlightTestHost& TestQuadHighlightHost() {
  static QuadHighlightTestHost host;
  return host;
}

}  // namespace vektest
