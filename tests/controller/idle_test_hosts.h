// The inactivity check's, the quad tooltip's and the demo questions' hosts in tests. Each method calls the member of
// the same name when the test set it; otherwise the clocks and the login state are the
// controller's own (the events' clock, a steady clock, the login manager), the position interval
// is the 250 ms default, a question answers no, 0 or null, and the stop reaction does nothing; the
// demo's end question answers "Stay here" and its interruption question "Continue". All are
// installed fresh before each test.
#pragma once

#include <cstdint>
#include <functional>

#include "controller/demo_handover.h"
#include "controller/inactivity.h"
#include "controller/quad_tooltip.h"

namespace vektest {

class InactivityTestHost final : public controller::InactivityHost {
public:
  std::function<std::int64_t()> clockMs;
  std::function<std::int32_t()> loginState;
  std::function<bool()> loadActive;
  std::function<bool()> followerOrCatchup;
  std::function<bool()> modalInterfaceWindowOpen;
  std::function<std::int32_t()> userPositionIntervalMs;
  std::function<void(const CVector3&, const CVector3&)> reactOnStop;

  std::int64_t ClockMs() override { return clockMs ? clockMs() : controller::InactivityOwn::ClockMs(); }
  std::int32_t LoginState() override { return loginState ? loginState() : controller::InactivityOwn::LoginState(); }
  bool LoadActive() override { return loadActive && loadActive(); }
  bool FollowerOrCatchup() override { return followerOrCatchup && followerOrCatchup(); }
  bool ModalInterfaceWindowOpen() override { return modalInterfaceWindowOpen && modalInterfaceWindowOpen(); }
  std::int32_t UserPositionIntervalMs() override {
    return userPositionIntervalMs ? userPositionIntervalMs() : controller::InactivityOwn::kDefaultPositionIntervalMs;
  }
  void ReactOnStop(const CVector3& eye, const CVector3& target) override {
    if (reactOnStop) reactOnStop(eye, target);
  }

  void Reset() { *this = InactivityTestHost(); }
};

class QuadTooltipTestHost final : public controller::QuadTooltipHost {
public:
  std::function<std::int64_t()> clockMs;
  std::function<bool()> blockingWindowOpen;
  std::function<CCityQuad*()> highlightedQuad;
  std::function<bool(int)> mouseOverInterface;
  std::function<bool(POINT*, POINT*)> cursor;
  std::function<int()> viewingState;
  std::function<bool(int, int)> cursorOverFocusQuad;
  std::function<bool(std::int32_t, bool*, bool*)> quadArea;

  std::int64_t ClockMs() override { return clockMs ? clockMs() : controller::QuadTooltipOwn::ClockMs(); }
  bool BlockingWindowOpen() override { return blockingWindowOpen && blockingWindowOpen(); }
  CCityQuad* HighlightedQuad() override { return highlightedQuad ? highlightedQuad() : nullptr; }
  bool MouseOverInterface(int kind) override { return mouseOverInterface && mouseOverInterface(kind); }
  bool Cursor(POINT* screen, POINT* client) override { return cursor && cursor(screen, client); }
  int ViewingState() override { return viewingState ? viewingState() : 0; }
  bool CursorOverFocusQuad(int x, int y) override { return cursorOverFocusQuad && cursorOverFocusQuad(x, y); }
  bool QuadArea(std::int32_t areaId, bool* hasMediaLink, bool* mediaModeSet) override {
    return quadArea && quadArea(areaId, hasMediaLink, mediaModeSet);
  }

  void Reset() { *this = QuadTooltipTestHost(); }
};

class DemoQuestionTestHost final : public controller::DemoQuestionHost {
public:
  std::function<int()> askEndQuestion;
  std::function<int()> askStopQuestion;

  int AskEndQuestion() override { return askEndQuestion ? askEndQuestion() : kDemoEndStayHere; }
  int AskStopQuestion() override { return askStopQuestion ? askStopQuestion() : kDemoStopContinue; }

  void Reset() { *this = DemoQuestionTestHost(); }
};

inline DemoQuestionTestHost& TestDemoQuestionHost() {
  static DemoQuestionTestHost host;
  return host;
}

inline InactivityTestHost& TestInactivityHost() {
  static InactivityTestHost host;
  return host;
}

inline QuadTooltipTestHost& TestQuadTooltipHost() {
  static QuadTooltipTestHost host;
  return host;
}

}  // namespace vektest
