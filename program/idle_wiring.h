// What the idle user's checks read of the rest of the program: the attract demo's offer and
// questions, the position signals' interval and the wall tooltip's tests.
#pragma once

#include "controller/demo_handover.h"
#include "controller/inactivity.h"
#include "controller/quad_tooltip.h"

namespace controller {

class ProgramInactivityHost final : public InactivityHost {
public:
  std::int64_t ClockMs() override;
  std::int32_t LoginState() override;
  bool LoadActive() override;
  bool FollowerOrCatchup() override;
  bool ModalInterfaceWindowOpen() override;
  std::int32_t UserPositionIntervalMs() override;
  void ReactOnStop(const CVector3& eye, const CVector3& target) override;
};

// The demo's questions are the program's dialogs.
class ProgramDemoQuestionHost final : public DemoQuestionHost {
public:
  int AskEndQuestion() override;
  int AskStopQuestion() override;
};

class ProgramQuadTooltipHost final : public QuadTooltipHost {
public:
  std::int64_t ClockMs() override;
  bool BlockingWindowOpen() override;
  CCityQuad* HighlightedQuad() override;
  bool MouseOverInterface(int kind) override;
  bool Cursor(POINT* screen, POINT* client) override;
  int ViewingState() override;
  bool CursorOverFocusQuad(int x, int y) override;
  bool QuadArea(std::int32_t areaId, bool* hasMediaLink, bool* mediaModeSet) override;
};

ProgramInactivityHost& TheProgramInactivityHost();
ProgramQuadTooltipHost& TheProgramQuadTooltipHost();
ProgramDemoQuestionHost& TheProgramDemoQuestionHost();

}  // namespace controller

// Once at start-up, with the other wiring: installs the three hosts above. The singletons asked are
// made when first needed.
void InstallIdleWiring();

// The view's demo check: the default demo's availability goes to the inactivity check, and the
// view allows the offer from then on.
void CheckDefaultDemoForView();
