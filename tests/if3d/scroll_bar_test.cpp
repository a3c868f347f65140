// The list box's scroll bar: thumb geometry, range and position rules with their 0x808 reports,
// arrow auto-repeat on the injected clock, track paging and the face states.
#include "if3d/scroll_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include <boost/make_shared.hpp>

#include "if3d/dialog.h"
#include "platform/input/input.h"
#include "platform/time/time.h"

namespace {

// Each test drives a free-standing bar through its public calls and reads back positions and
// rectangles. Range, page and position determine the thumb, mouse messages change the position,
// and reports pass through the dialog's callback into m_events. The input state is reset before
// and after each test so that no held button or key carries over.
class ScrollBarTest : public testing::Test {
protected:
  void SetUp() override {
    plat::input::ResetInputState();
    m_dialog = boost::make_shared<C3DInterfaceDialog>(nullptr);
    // The callback keeps only the event code, in order of arrival, so tests can check both how
    // many reports came and which ones. It captures the fixture, which owns the dialog and so
    // outlives the test body.
    m_dialog->SetCallback(
        [this](std::int32_t event, void*, std::int32_t, C3DInterfaceControl*, std::uint32_t) {
          m_events.push_back(event);
          return 0;
        },
        0);
    m_bar = boost::make_shared<C3DScrollBarControl>(m_dialog.get());
    // 20 wide: arrows of 20, a track of 100 between them.
    m_bar->SetPosition(0, 0);
    m_bar->SetSize(20, 140);
  }
  void TearDown() override { plat::input::ResetInputState(); }

  // Walks the positions 0 to last and returns the thumb's top relative to the track's top for
  // each. The bar is left at the last position, which the ScrollBy check after its use relies on.
  std::vector<int> ThumbTops(int last) {
    std::vector<int> tops;
    for (int p = 0; p <= last; ++p) {
      m_bar->SetPosition(p);
      m_bar->UpdateThumb();
      tops.push_back(m_bar->GetThumbRect().top - m_bar->GetTrackRect().top);
    }
    return tops;
  }

  // Declared before m_bar because the bar is built on a raw pointer to it: members are destroyed
  // in reverse order, so the bar goes first.
  boost::shared_ptr<C3DInterfaceDialog> m_dialog;
  boost::shared_ptr<C3DScrollBarControl> m_bar;
  std::vector<std::int32_t> m_events;
};

TEST_F(ScrollBarTest, LayoutAndThumbGeometry) {
  EXPECT_EQ(m_bar->m_kind, 9);
  EXPECT_EQ(m_bar->GetUpRect().bottom, 20);
  EXPECT_EQ(m_bar->GetDownRect().top, 120);
  EXPECT_EQ(m_bar->GetTrackRect().top, 20);
  EXPECT_EQ(m_bar->GetTrackRect().bottom, 120);

  // A page of 4 out of 10 takes 4/10 of the 100 px track, so the thumb is 40 high. The other 60 px
  // are shared by the 10 − 4 = 6 steps, which puts the tops 10 px apart.
  m_bar->SetPage(4);
  m_bar->SetRange(0, 10);
  EXPECT_TRUE(m_bar->IsScrollable());
  EXPECT_EQ(m_bar->GetThumbRect().bottom - m_bar->GetThumbRect().top, 40);
  EXPECT_EQ(ThumbTops(6), (std::vector<int>{0, 10, 20, 30, 40, 50, 60}));
  m_bar->ScrollBy(10);
  EXPECT_EQ(m_bar->GetPosition(), 6) << "the last valid position";

  // In proportion the thumb would be 100 × 4 / 1000 = 0.4 px high, so the lower bound takes over.
  m_bar->SetRange(0, 1000);
  EXPECT_EQ(m_bar->GetThumbRect().bottom - m_bar->GetThumbRect().top, 8) << "the minimum thumb height";

  // Three entries fit in a page of 4, so nothing can scroll: the thumb collapses to zero height
  // and the position falls from 6 back to the minimum.
  m_bar->SetRange(0, 3);
  EXPECT_FALSE(m_bar->IsScrollable());
  EXPECT_EQ(m_bar->GetThumbRect().bottom, m_bar->GetThumbRect().top);
  EXPECT_EQ(m_bar->GetPosition(), 0);
}

TEST_F(ScrollBarTest, PositionRulesAndReports) {
  m_bar->SetPage(4);
  m_bar->SetRange(0, 20);
  // Setting up the page and range may already have reported, so counting starts here.
  m_events.clear();

  // A smaller count moves a position that no longer fits to count − page, with one report.
  m_bar->SetPosition(14);
  EXPECT_EQ(m_events.size(), 1u);
  m_bar->SetRange(0, 10);
  EXPECT_EQ(m_bar->GetPosition(), 6);
  EXPECT_EQ(m_events.size(), 2u);
  m_bar->SetRange(0, 10);
  EXPECT_EQ(m_events.size(), 2u) << "no change, no report";

  // ScrollBy (−1) at the minimum goes below and back: two reports.
  m_bar->SetPosition(0);
  // Drops the report of the move to 0, leaving just those of the ScrollBy call.
  m_events.clear();
  m_bar->ScrollBy(-1);
  EXPECT_EQ(m_bar->GetPosition(), 0);
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x808, 0x808}));

  // Each row gives a start position, the index to show and the resulting position, with 10 entries
  // and a page of 4. From 0 the entries 0 to 3 show, so index 3 moves nothing and index 4 needs 4
  // − 4 + 1 = 1. An index above the window becomes its first entry, and one outside the range ends
  // at the nearest valid position, 6 or 0.
  const struct {
    int from, index, to;
  } visible[] = {{0, 3, 0}, {0, 4, 1}, {5, 2, 2}, {0, 99, 6}, {3, -5, 0}};
  for (const auto& c : visible) {
    m_bar->SetPosition(c.from);
    m_bar->EnsureVisible(c.index);
    EXPECT_EQ(m_bar->GetPosition(), c.to) << c.index;
  }

  m_bar->SetPosition(9);
  m_bar->ClampPosition();
  EXPECT_EQ(m_bar->GetPosition(), 6);
  m_bar->SetPosition(-2);
  m_bar->ClampPosition();
  EXPECT_EQ(m_bar->GetPosition(), 0);
  // A page larger than the count of 10 leaves 0 as the sole valid position.
  m_bar->SetPage(12);
  EXPECT_EQ(m_bar->GetPosition(), 0);
  EXPECT_FALSE(m_bar->IsScrollable());
}

TEST_F(ScrollBarTest, HeldArrowRepeatsOnTheClock) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  // Built anew once the manual clock is installed, so the bar never works with a time taken from
  // the real clock.
  m_bar = boost::make_shared<C3DScrollBarControl>(m_dialog.get());
  m_bar->SetSize(20, 140);
  m_bar->SetPage(4);
  m_bar->SetRange(0, 100);

  EXPECT_TRUE(m_bar->OnMouse(WM_LBUTTONDOWN, 5, 130, 0, 0));
  EXPECT_EQ(m_bar->GetPosition(), 1) << "at once";
  EXPECT_TRUE(m_bar->m_mouseCapture);
  // Milliseconds to advance, then the position expected after one rendered frame. The first repeat
  // needs more than 330 ms: 200 + 130 is not enough, one more steps. Later repeats need more than
  // 50 ms since the last step, so 50 does nothing, 50 + 1 steps, 51 steps, and 20 + 31 steps
  // again.
  const struct {
    int advance, position;
  } frames[] = {{200, 1}, {130, 1}, {1, 2}, {50, 2}, {1, 3}, {51, 4}, {20, 4}, {31, 5}};
  for (const auto& f : frames) {
    clock.AdvanceMs(static_cast<std::uint64_t>(f.advance));
    // The repeat is advanced from Render, so holding the button changes nothing until a frame is
    // drawn.
    m_bar->Render(nullptr);
    EXPECT_EQ(m_bar->GetPosition(), f.position) << f.advance;
  }
  // Off the arrow the repeat pauses; back on it, it goes on.
  m_bar->OnMouse(WM_MOUSEMOVE, 5, 60, 0, 0);
  clock.AdvanceMs(500);
  m_bar->Render(nullptr);
  EXPECT_EQ(m_bar->GetPosition(), 5);
  m_bar->OnMouse(WM_MOUSEMOVE, 5, 130, 0, 0);
  // No time passes between the return to the arrow and this frame. The 500 ms spent away already
  // exceed the repeat interval, yet they yield one step and not one for each interval missed.
  m_bar->Render(nullptr);
  EXPECT_EQ(m_bar->GetPosition(), 6);
  EXPECT_FALSE(m_bar->OnMouse(WM_LBUTTONUP, 5, 130, 0, 0));
  EXPECT_FALSE(m_bar->m_mouseCapture);
  clock.AdvanceMs(500);
  m_bar->Render(nullptr);
  EXPECT_EQ(m_bar->GetPosition(), 6) << "released";

  // The up arrow, the same way down to the minimum.
  m_bar->SetPosition(1);
  EXPECT_TRUE(m_bar->OnMouse(WM_LBUTTONDOWN, 5, 5, 0, 0));
  EXPECT_EQ(m_bar->GetPosition(), 0);
  clock.AdvanceMs(331);
  // 331 ms is just past the first delay, so a repeat is due here, and the position still has to
  // stay at the minimum.
  m_bar->Render(nullptr);
  EXPECT_EQ(m_bar->GetPosition(), 0);
  // Losing the focus ends the hold without a button-up message: both the repeat mode and the mouse
  // capture must be cleared.
  m_bar->OnLostFocus();
  EXPECT_EQ(m_bar->GetRepeatMode(), 0);
  EXPECT_FALSE(m_bar->m_mouseCapture);
}

TEST_F(ScrollBarTest, TrackPagesAndThumbDrags) {
  m_bar->SetPage(4);
  m_bar->SetRange(0, 10);
  // Thumb at 20..60: a click below it pages by page − 1.
  EXPECT_TRUE(m_bar->OnMouse(WM_LBUTTONDOWN, 5, 100, 0, 0));
  EXPECT_EQ(m_bar->GetPosition(), 3);
  m_bar->OnMouse(WM_LBUTTONUP, 5, 100, 0, 0);
  // At position 3 the thumb spans 50 to 90, so y 22 lies on the track above it and pages back by
  // 3.
  EXPECT_TRUE(m_bar->OnMouse(WM_LBUTTONDOWN, 5, 22, 0, 0));
  EXPECT_EQ(m_bar->GetPosition(), 0);
  m_bar->OnMouse(WM_LBUTTONUP, 5, 22, 0, 0);
  EXPECT_FALSE(m_bar->OnMouse(WM_LBUTTONDOWN, 25, 100, 0, 0)) << "beside the bar";
  m_bar->OnMouse(WM_LBUTTONUP, 25, 100, 0, 0);

  // Dragging the thumb rounds to the nearest step and keeps it inside the track.
  EXPECT_TRUE(m_bar->OnMouse(WM_LBUTTONDOWN, 5, 25, 0, 0));
  EXPECT_TRUE(m_bar->IsDragging());
  EXPECT_TRUE(m_bar->OnMouse(WM_MOUSEMOVE, 5, 49, 0, 0));
  EXPECT_EQ(m_bar->GetPosition(), 2) << "24 px of 60 is 2.4 steps of 6";
  EXPECT_TRUE(m_bar->OnMouse(WM_MOUSEMOVE, 5, 52, 0, 0));
  EXPECT_EQ(m_bar->GetPosition(), 3) << "2.7 steps round up";
  // Far below the bar the drag still receives moves through the capture, and the thumb stops at 80
  // to 120.
  EXPECT_TRUE(m_bar->OnMouse(WM_MOUSEMOVE, 5, 500, 0, 0));
  EXPECT_EQ(m_bar->GetThumbRect().bottom, m_bar->GetTrackRect().bottom);
  EXPECT_EQ(m_bar->GetPosition(), 6);
  EXPECT_FALSE(m_bar->OnMouse(WM_LBUTTONUP, 5, 500, 0, 0));
  EXPECT_FALSE(m_bar->IsDragging());
  EXPECT_FALSE(m_bar->m_mouseCapture) << "the drag's capture is let go";

  // With page 1 a track click moves nothing.
  m_bar->SetPage(1);
  m_bar->SetPosition(0);
  // Refreshes the thumb for the new page: a tenth of the track, 20 to 30, so the click at y 110
  // lies on the track below it and above the down arrow.
  m_bar->UpdateThumb();
  const int before = m_bar->GetPosition();
  m_bar->OnMouse(WM_LBUTTONDOWN, 5, 110, 0, 0);
  EXPECT_EQ(m_bar->GetPosition(), before);
  m_bar->OnMouse(WM_LBUTTONUP, 5, 110, 0, 0);
}

TEST_F(ScrollBarTest, FaceStates) {
  C3DInterfaceFace face;
  m_bar->SetUpArrowFace(face);
  m_bar->SetDownArrowFace(face);
  m_bar->SetTrackFace(face);
  m_bar->SetThumbFace(face);
  // Renders before reading, so that changes to the range, the mouse and the plain fields m_focused
  // and m_visible show in the faces. The order is up arrow, down arrow, track, thumb.
  const auto states = [this] {
    m_bar->Render(nullptr);
    return std::vector<FaceState>{m_bar->GetUpArrowFace()->GetState(), m_bar->GetDownArrowFace()->GetState(),
                                  m_bar->GetTrackFace()->GetState(), m_bar->GetThumbFace()->GetState()};
  };
  const auto all = [](FaceState s) { return std::vector<FaceState>{s, s, s, s}; };

  // Count 3 with page 4 cannot scroll: all Disabled, and the down arrow does nothing.
  m_bar->SetPage(4);
  m_bar->SetRange(0, 3);
  EXPECT_EQ(states(), all(FaceState::Disabled));
  m_bar->OnMouse(WM_LBUTTONDOWN, 5, 130, 0, 0);
  EXPECT_EQ(m_bar->GetPosition(), 0);
  m_bar->OnMouse(WM_LBUTTONUP, 5, 130, 0, 0);

  m_bar->SetRange(0, 10);
  EXPECT_EQ(states(), all(FaceState::Normal));
  // The pointer is moved to the up arrow, then the button goes down over the other arrow with no
  // move between. The up arrow therefore stays MouseOver while the down arrow is Pressed.
  m_bar->OnMouse(WM_MOUSEMOVE, 5, 5, 0, 0);
  m_bar->OnMouse(WM_LBUTTONDOWN, 5, 130, 0, 0);
  EXPECT_EQ(states(), (std::vector<FaceState>{FaceState::MouseOver, FaceState::Pressed, FaceState::Normal,
                                              FaceState::Normal}));
  m_bar->OnMouse(WM_LBUTTONUP, 5, 130, 0, 0);
  m_bar->OnMouse(WM_MOUSEMOVE, 5, 100, 0, 0);
  EXPECT_EQ(states(), (std::vector<FaceState>{FaceState::Normal, FaceState::Normal, FaceState::MouseOver,
                                              FaceState::Normal}));
  // Focus outranks the hover still on the track, and hiding in turn outranks the focus, which
  // stays set below.
  m_bar->m_focused = true;
  EXPECT_EQ(states(), all(FaceState::Focused));
  m_bar->m_visible = false;
  EXPECT_EQ(states(), all(FaceState::Hidden));
}

}  // namespace
