// The highlight frame the program puts into the world's render list: the links add, hide and
// drop it, and on a headless GL device it draws a ring around the quad and nothing inside it.
#include "program/highlight_frame.h"

#include <gtest/gtest.h>

#include "city/world.h"
#include "controller/quad_highlight.h"
#include "platform/d3dx/d3dx8math.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

// A 1 x 1 quad facing -z at depth 0.5, seen from far enough that the frame is at its widest.
std::array<CHighlightVertex, 10> UnitQuadFrame() {
  const CVector3 corners[4] = {CVector3(-0.5f, 0.5f, 0.5f), CVector3(0.5f, 0.5f, 0.5f), CVector3(-0.5f, -0.5f, 0.5f),
                               CVector3(0.5f, -0.5f, 0.5f)};
  return BuildHighlightFrame(corners, CVector3(0.0f, 0.0f, -1.0f), CVector3(0.0f, 0.0f, -20.0f));
}

TEST(HighlightFrame, TheHostAddsHidesAndDropsTheFrame) {
  InstallHighlightFrame();
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  ASSERT_EQ(queue.GetLayerItemCount(kHighlightFrameLayer), 0u);
  controller::QuadHighlightHost& host = controller::TheQuadHighlightHost();
  host.ShowFrame(UnitQuadFrame());
  host.ShowFrame(UnitQuadFrame());  // one frame object however often shown
  EXPECT_EQ(queue.GetLayerItemCount(kHighlightFrameLayer), 1u);
  host.HideFrame();
  EXPECT_EQ(queue.GetLayerItemCount(kHighlightFrameLayer), 1u);  // hidden, kept for the next quad
  host.RemoveFrame();
  EXPECT_EQ(queue.GetLayerItemCount(kHighlightFrameLayer), 0u);
  host.HideFrame();  // nothing left to hide or drop
  host.RemoveFrame();
}

class HighlightFrameGl : public d3d8gltest::GlDeviceTest {};

TEST_F(HighlightFrameGl, DrawsARingAroundTheQuad) {
  CHighlightFrame frame;
  frame.SetStrip(UnitQuadFrame());
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  BeginFrame();
  ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &identity), D3D_OK);
  ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &identity), D3D_OK);
  ASSERT_EQ(frame.Render(device), D3D_OK);
  const plat::d3d8::RgbaImage shown = EndFrame();
  // The quad's edge at x -0.5 lies at pixel 16; the frame reaches beyond it and into the quad.
  const auto white = [](const d3d8gltest::Rgba& p) { return p.r > 240 && p.g > 240 && p.b > 240; };
  const auto black = [](const d3d8gltest::Rgba& p) { return p.r < 16 && p.g < 16 && p.b < 16; };
  EXPECT_TRUE(white(d3d8gltest::PixelAt(shown, 17, 32)));  // left edge
  EXPECT_TRUE(white(d3d8gltest::PixelAt(shown, 47, 32)));  // right edge
  EXPECT_TRUE(white(d3d8gltest::PixelAt(shown, 32, 17)));  // top edge
  EXPECT_TRUE(white(d3d8gltest::PixelAt(shown, 32, 47)));  // bottom edge
  EXPECT_TRUE(black(d3d8gltest::PixelAt(shown, 32, 32)));  // the page itself stays uncovered
  EXPECT_TRUE(black(d3d8gltest::PixelAt(shown, 4, 32)));   // and the world around it
  EXPECT_TRUE(black(d3d8gltest::PixelAt(shown, 4, 4)));

  // Hidden, it draws nothing.
  frame.Hide();
  BeginFrame();
  ASSERT_EQ(frame.Render(device), D3D_OK);
  const plat::d3d8::RgbaImage hidden = EndFrame();
  EXPECT_TRUE(black(d3d8gltest::PixelAt(hidden, 17, 32)));
}

}  // namespace
