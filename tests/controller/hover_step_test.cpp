// The hover pick's rest rule: within 50 px the rested pick comes only after more than 250 ms, a
// larger move picks at once, and a rest over nothing hands the highlight to the focus quad.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "city/city.h"
#include "controller/main_controller.h"
#include "tests/controller/controller_test_host.h"

namespace {

CCityQuad* HoverFakeQuad(int n) {
  static CCityQuad storage[4];
  return &storage[n];
}

class HoverStepTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    controller = std::make_unique<CMainController>();
    vektest::TestControllerHost().hoverPick = [this](int, int, bool* hit, CCityQuad** quad, bool* clickable, int* kind) {
      ++picks;
      *hit = pickHits;
      *quad = HoverFakeQuad(0);
      *clickable = true;
      *kind = pickKind;
      return true;
    };
    vektest::TestControllerHost().highlightQuad = [this](CCityQuad* quad, int) { highlighted.push_back(quad); };
  }
  void TearDown() override {
    controller.reset();
    ResetControllerProcessState();
  }
  std::unique_ptr<CMainController> controller;
  std::vector<CCityQuad*> highlighted;
  int picks = 0;
  bool pickHits = true;
  int pickKind = 0;
};

TEST_F(HoverStepTest, RestedPickOnlyAfterMoreThan250Ms) {
  controller->DoHoverStep(100, 100, 1, 1000);  // stores the position
  controller->DoHoverStep(130, 130, 1, 1100);  // 42 px: inside the rest circle
  controller->DoHoverStep(130, 130, 1, 1250);  // exactly 250 ms
  EXPECT_EQ(picks, 0);
  controller->DoHoverStep(130, 130, 1, 1251);
  EXPECT_EQ(picks, 1);
  ASSERT_EQ(highlighted.size(), 1u);
  EXPECT_EQ(highlighted[0], HoverFakeQuad(0));
  // The rest starts again from that time.
  controller->DoHoverStep(130, 130, 1, 1400);
  EXPECT_EQ(picks, 1);
}

TEST_F(HoverStepTest, MoveBeyond50PxPicksAtOnce) {
  controller->DoHoverStep(100, 100, 1, 1000);
  controller->DoHoverStep(151, 100, 1, 1001);
  EXPECT_EQ(picks, 1);
  controller->DoHoverStep(150, 100, 1, 1002);  // 1 px from the new place: resting again
  EXPECT_EQ(picks, 1);
}

TEST_F(HoverStepTest, RestOverNothingGoesToTheFocusQuad) {
  FocusQuad = HoverFakeQuad(1);
  pickHits = false;
  controller->DoHoverStep(10, 10, 1, 0);
  controller->DoHoverStep(10, 10, 1, 300);
  ASSERT_EQ(highlighted.size(), 1u);
  EXPECT_EQ(highlighted[0], HoverFakeQuad(1));
  // The next frame begins a new rest from there: no pick.
  controller->DoHoverStep(12, 12, 1, 310);
  EXPECT_EQ(picks, 1);
  // A rested tooltip quad (kind 2) also hands over to the focus quad; a moving pick shows it.
  pickHits = true;
  pickKind = 2;
  controller->DoHoverStep(12, 12, 1, 700);
  controller->DoHoverStep(12, 12, 1, 1000);
  EXPECT_EQ(highlighted.back(), HoverFakeQuad(1));
  controller->DoHoverStep(200, 200, 1, 1010);
  EXPECT_EQ(highlighted.back(), HoverFakeQuad(0));
}

TEST_F(HoverStepTest, MovementKeysHandTheHighlightToTheFocusQuad) {
  FocusQuad = HoverFakeQuad(1);
  MovementKeyDown = true;
  controller->DoHoverStep(10, 10, 1, 0);
  EXPECT_EQ(picks, 0);
  ASSERT_EQ(highlighted.size(), 1u);
  EXPECT_EQ(highlighted[0], HoverFakeQuad(1));
}

}  // namespace
