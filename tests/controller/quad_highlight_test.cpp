/*
 * Drives a hover frame through its life and checks which quad a ray or the cursor finds. The first
 * fixture feeds quads to a CQuadHighlight whose test host counts frames shown, hidden and removed,
 * while a listener collects the highlight events once Deliver has run the queue. The second
 * fixture puts a real wall into the world's octree and sends rays at it through the controller.
 * Both write process-wide state such as InCity, FocusQuad, FocusLinks and the octree, so SetUp and
 * TearDown must put it in order around each test.
 */
#include "city/city.h"
#include "controller/quad_highlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "city/world.h"
#include "controller/controller_state.h"
#include "controller/focus_detection.h"
#include "controller/main_controller.h"
#include "tests/controller/octree_wall.h"
#include "tests/controller/quad_highlight_test_host.h"
#include "engine/entity_object.h"
#include "engine/octree.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"

namespace {

// The static array gives the same address for the same n throughout the run, which lets the tests
// compare quads by pointer. n must lie in 0 to 7.
CCityQuad* HighlightFakeQuad(int n) {
  static CCityQuad storage[8];
  return &storage[n];
}

struct PostedHighlight {
  std::int32_t quad = -1;
  std::int32_t state = -1;
};
// At namespace scope because the listener is a plain function and cannot reach the fixture's
// members.
std::vector<PostedHighlight> g_posted;

void HighlightListener(Vekra::CHLEvent* event) {
  PostedHighlight seen;
  event->GetParamInt(L"QuadId", &seen.quad);
  event->GetParamInt(L"UIState", &seen.state);
  g_posted.push_back(seen);
}

class QuadHighlightTest : public ::testing::Test {
protected:
  void SetUp() override {
    InCity = true;
    FocusQuad = nullptr;
    g_posted.clear();
    Vekra::CHLEventsMgr::GetInstance()->AddListener(HighlightListener, Vekra::HLE_HighlightQuad);
    // Quad n: id 100 + n, a 4 x 2 wall in the z = 0 plane facing +z, of kind 0 unless a test
    // chooses another.
    for (int n = 0; n < 8; ++n) {
      CCityQuad& quad = *HighlightFakeQuad(n);
      // The quads outlive a test, so a kind that an earlier test changed has to be set back here
      // along with the corners.
      quad.quadId = 100 + n;
      quad.kind = 0;
      quad.topLeft = CVector3(0, 2, 0);
      quad.topRight = CVector3(4, 2, 0);
      quad.bottomLeft = CVector3(0, 0, 0);
      quad.bottomRight = CVector3(4, 0, 0);
      quad.normal = CVector3(0, 0, 1);
    }
    vektest::QuadHighlightTestHost& host = vektest::TestQuadHighlightHost();
    // The lambda reads the member at the time of the call, so a test moves the eye simply by
    // assigning to it.
    host.eye = [this] { return eye; };
    host.showFrame = [this](const std::array<CHighlightVertex, 10>&) { ++shown; };
    host.hideFrame = [this] { ++hidden; };
    host.removeFrame = [this] { ++removed; };
  }
  void TearDown() override {
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(HighlightListener);
    FocusQuad = nullptr;
    InCity = false;
  }
  void Deliver() {
    Vekra::CHLEventsMgr::GetInstance()->ProcessDueEventsOfId(Vekra::HLE_FILTER_NORMAL, true, Vekra::HLE_HighlightQuad);
  }

  CVector3 eye{2, 0.32f, 3};
  int shown = 0, hidden = 0, removed = 0;
};

TEST_F(QuadHighlightTest, BuildsOncePerQuadUntilTheEyeMovesAQuarterUnit) {
  CQuadHighlight highlight;
  EXPECT_EQ(highlight.GetState(), 2);
  highlight.DoHighlightQuad(HighlightFakeQuad(0), 0);
  EXPECT_EQ(highlight.GetQuad(), HighlightFakeQuad(0));
  EXPECT_EQ(shown, 1);
  // The eye is 3 units out: F = 2.5, so the outer c3 sits 0.025 beyond the corner, lifted 0.004.
  const CVector3 outerC3 = highlight.GetStrip()[1].position;
  // The middle of the corners is ((0 + 4) / 2, (0 + 2) / 2). From it the corner (4, 0) lies along
  // (2, -1), of length 2.236, so the expected x is 4 + 2 / 2.236 × 0.025, about 4.0224.
  const CVector3 centre(2, 1, 0);
  const CVector3 out = CVector3(4, 0, 0) - centre;
  const float length = std::sqrt(out.x * out.x + out.y * out.y);
  EXPECT_NEAR(outerC3.x, 4 + out.x / length * 0.025f, 1e-5);
  EXPECT_NEAR(outerC3.z, 0.004f, 1e-6);

  eye.x += 0.2f;  // under 0.25: the frame stays
  highlight.DoHighlightQuad(HighlightFakeQuad(0), 0);
  EXPECT_EQ(shown, 1);
  // This step is only 0.1, yet it rebuilds the frame: the distance counts from the eye the frame
  // was built for, now 0.3 away, and not from the eye of the previous call.
  eye.x += 0.1f;
  highlight.DoHighlightQuad(HighlightFakeQuad(0), 0);
  EXPECT_EQ(shown, 2);

  Deliver();
  ASSERT_EQ(g_posted.size(), 1u);  // only the change was signalled
  EXPECT_EQ(g_posted[0].quad, 100);
  EXPECT_EQ(g_posted[0].state, 0);
}

TEST_F(QuadHighlightTest, KindsFocusAndNoQuadHideTheFrame) {
  HighlightFakeQuad(1)->kind = 3;
  HighlightFakeQuad(2)->kind = 2;
  CQuadHighlight highlight;
  highlight.DoHighlightQuad(HighlightFakeQuad(0), 0);
  ASSERT_EQ(shown, 1);

  highlight.DoHighlightQuad(HighlightFakeQuad(1), 0);  // kind 3: hidden, yet current
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(highlight.GetQuad(), HighlightFakeQuad(1));

  highlight.DoHighlightQuad(HighlightFakeQuad(2), 0);  // kind 2: hidden, none current
  EXPECT_EQ(hidden, 2);
  EXPECT_EQ(highlight.GetQuad(), nullptr);

  FocusQuad = HighlightFakeQuad(0);
  highlight.DoHighlightQuad(HighlightFakeQuad(0), 1);  // resting before the focus quad
  EXPECT_EQ(hidden, 3);
  EXPECT_EQ(highlight.GetQuad(), nullptr);
  highlight.DoHighlightQuad(HighlightFakeQuad(0), 0);  // moving: framed again
  EXPECT_EQ(shown, 2);

  highlight.DoHighlightQuad(nullptr, 0);
  EXPECT_EQ(hidden, 4);
  EXPECT_EQ(shown, 2);

  Deliver();
  // Six calls, each changing the quad or the state, give six events. Index 3 is the fourth call,
  // signalled as quad 100 in state 1 although its frame was hidden, and index 5 is the null quad,
  // sent as id 0.
  ASSERT_EQ(g_posted.size(), 6u);
  EXPECT_EQ(g_posted[3].quad, 100);
  EXPECT_EQ(g_posted[3].state, 1);
  EXPECT_EQ(g_posted[5].quad, 0);
}

TEST_F(QuadHighlightTest, OutsideACityOrFollowingNothingHappens) {
  CQuadHighlight highlight;
  InCity = false;
  highlight.DoHighlightQuad(HighlightFakeQuad(0), 0);
  EXPECT_EQ(highlight.GetQuad(), nullptr);
  EXPECT_EQ(highlight.GetState(), 2);
  EXPECT_EQ(shown, 0);
  Deliver();
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(QuadHighlightTest, ResetDropsTheFrameOnlyWhenAsked) {
  CQuadHighlight highlight;
  highlight.Reset(true);  // no frame yet: nothing to remove
  EXPECT_EQ(removed, 0);
  highlight.DoHighlightQuad(HighlightFakeQuad(0), 1);
  // Both hover fields get values that differ from the reset ones, so the checks below can see that
  // Reset wrote them.
  highlight.m_hoverX = 12;
  highlight.m_hoverFlagA = false;
  // Reset(false) forgets the quad, the state and the hover fields but keeps the frame, which the
  // later Reset(true) can still remove.
  highlight.Reset(false);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(highlight.GetQuad(), nullptr);
  EXPECT_EQ(highlight.GetState(), 2);
  EXPECT_EQ(highlight.m_hoverX, 0);
  EXPECT_TRUE(highlight.m_hoverFlagA);
  EXPECT_TRUE(highlight.HasFrame());
  highlight.Reset(true);
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(highlight.HasFrame());
  // Empties the queue while this test's listener is installed, so the highlight event does not
  // turn up in a later test's list.
  Deliver();
}

TEST_F(QuadHighlightTest, CursorOverFocusQuadComparesThePickedOwner) {
  CCityQuad* under = nullptr;
  // Captured by reference, so each assignment to under changes what the next call finds.
  vektest::TestQuadHighlightHost().quadUnderPoint = [&](int, int) { return under; };
  FocusQuad = HighlightFakeQuad(3);
  EXPECT_FALSE(CQuadHighlight::IsCursorOverFocusQuad(10, 10));
  under = HighlightFakeQuad(4);
  EXPECT_FALSE(CQuadHighlight::IsCursorOverFocusQuad(10, 10));
  under = HighlightFakeQuad(3);
  EXPECT_TRUE(CQuadHighlight::IsCursorOverFocusQuad(10, 10));
}

}  // namespace

namespace {

// A wall in the plane z = 10 (x 8 to 12, height 0 to 2) in the world's real octree.
class QuadPickTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    FocusLinks = CFocusLinks{};
    CMainController::DestroyInstance();
    controller = CMainController::GetInstance();
    InsertOctreeWall(wall);
    FocusLinks.quadOfObject = [this](C3DObject* object) {
      return object == &wall && wallIsQuad ? HighlightFakeQuad(6) : nullptr;
    };
  }
  void TearDown() override {
    CMainController::DestroyInstance();
    FocusLinks = CFocusLinks{};
    // The octree refers to the wall, a member of this fixture, so it has to be emptied before the
    // fixture is destroyed.
    C3DWorld::GetInstance()->GetOctree().Destroy();
    ResetControllerProcessState();
  }

  CMainController* controller = nullptr;
  C3DObject wall;
  bool wallIsQuad = true;
};

TEST_F(QuadPickTest, TheRayFindsTheWallsQuadAndTellsAnItemWithoutOne) {
  bool hit = false;
  // The direction is not normalised: 0.02 × 1000 reaches 20 units, past the wall at 5.
  EXPECT_EQ(controller->QuadUnderRay(CVector3(10, 1, 5), CVector3(0, 0, 0.02f), &hit), HighlightFakeQuad(6));
  EXPECT_TRUE(hit);
  // Beside the wall, and short of it (0.004 × 1000 = 4 units).
  EXPECT_EQ(controller->QuadUnderRay(CVector3(15, 1, 5), CVector3(0, 0, 0.02f), &hit), nullptr);
  // hit was left true by the call before, so this also shows that a miss writes false.
  EXPECT_FALSE(hit);
  EXPECT_EQ(controller->QuadUnderRay(CVector3(10, 1, 5), CVector3(0, 0, 0.004f), &hit), nullptr);
  EXPECT_FALSE(hit);
  // The wall is still struck but belongs to no quad: a null result with hit true tells this apart
  // from a ray that met nothing.
  wallIsQuad = false;
  EXPECT_EQ(controller->QuadUnderRay(CVector3(10, 1, 5), CVector3(0, 0, 1), &hit), nullptr);
  EXPECT_TRUE(hit);
}

}  // namespace
