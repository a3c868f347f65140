// The focus the video quads follow: only a user standing still at the focus quad.
#include "controller/city_scene_links.h"

#include <gtest/gtest.h>

#include "city/city.h"
#include "city/video_quad_manager.h"

namespace {

// Calls VideoFocusOf once with the settled arguments, then with four rows that each break that
// state, so no single condition can be dropped unnoticed.
TEST(VideoServices, TheVideoQuadsFollowOnlyASettledFocus) {
  CCityQuad focus, other;
  const CVideoFocusState settled = VideoFocusOf(&focus, &focus, false, 0.0f);
  EXPECT_EQ(settled.settledQuad, &focus);
  EXPECT_FALSE(settled.moving);
  EXPECT_EQ(settled.movementMode, 6);

  struct Case {
    const char* what;
    const CCityQuad* focus;
    const CCityQuad* previous;
    bool riding;
    float activeTime;
    bool moving;
  };
  // The first three rows each change one argument of the settled call. The last has equal quads,
  // both null, so equality alone must not count as settled. The third expects no settled quad
  // although moving is false, so callers can't infer one from the other.
  const Case unsettled[] = {
      {"riding", &focus, &focus, true, 0.0f, true},
      {"a glide still running", &focus, &focus, false, 0.4f, true},
      {"a new focus not reached yet", &focus, &other, false, 0.0f, false},
      {"no focus", nullptr, nullptr, false, 0.0f, false},
  };
  for (const Case& c : unsettled) {
    const CVideoFocusState state = VideoFocusOf(c.focus, c.previous, c.riding, c.activeTime);
    EXPECT_EQ(state.settledQuad, nullptr) << c.what;
    EXPECT_EQ(state.moving, c.moving) << c.what;
    EXPECT_NE(state.movementMode, 6) << c.what;
  }
}

}  // namespace
