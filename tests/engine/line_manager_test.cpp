/*
 * Runs two line tables against a recording device: one for world lines and spheres, one for screen
 * lines. Frame empties the recorder's log, runs a draw callback inside a scene and returns what
 * was logged; Draws and Contains then pick out draw calls or state changes. Both tables need a
 * restore before they can draw. FrameMove drops one-frame entries of the world table, while
 * FrameMoveAll refills the screen table's buffer when it is dirty.
 */
#include "engine/line_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/interface_lines.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

std::vector<std::string> Draws(const std::vector<std::string>& log) {
  std::vector<std::string> draws;
  // Searching backwards from position 0 can match only at the start of the entry, so this is a
  // prefix test.
  std::copy_if(log.begin(), log.end(), std::back_inserter(draws),
               [](const std::string& line) { return line.rfind("Draw", 0) == 0; });
  return draws;
}

bool Contains(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

CColorARGB LineColour(int a, int r, int g, int b) {
  CColorARGB c;
  c.Set(a, r, g, b);
  return c;
}

class LinesTest : public d3d8test::DeviceTest {
protected:
  // A Direct3D 8 device holds references to its bound stream and index buffers. Unbinding them
  // first lets them go before the base class takes the device down; the null check covers a setup
  // that got no device.
  void TearDown() override {
    if (device != nullptr) {
      device->SetStreamSource(0, nullptr, 0);
      device->SetIndices(nullptr, 0);
    }
    d3d8test::DeviceTest::TearDown();
  }

  // One frame's drawing: the draw calls the frame made.
  template <class DrawFn>
  std::vector<std::string> Frame(DrawFn draw) {
    // This first call discards what setup or earlier frames logged, so the returned log covers one
    // frame only.
    recorder->TakeLog();
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    draw();
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return recorder->TakeLog();
  }
};

TEST_F(LinesTest, OneFrameLinesFillThePoolAndVanish) {
  C3DLineManager lines;
  ASSERT_EQ(lines.Restore(device), S_OK);
  // Each line's z is its index, which tells the slots apart afterwards. The pool holds 500, and
  // the 501st call still returns S_OK although its line is dropped.
  for (int i = 0; i < 501; ++i) {
    EXPECT_EQ(lines.AddLine(0, 0, float(i), 1, 1, float(i), 0xFFFF0000u, i, true, 0), S_OK);
  }
  EXPECT_EQ(lines.GetActiveLines(), 500u);
  EXPECT_EQ(lines.GetLines()[499].start[2], 499.0f) << "the 501st line was dropped, not the 500th overwritten";
  auto log = Frame([&] { lines.Render(device); });
  EXPECT_EQ(Draws(log), std::vector<std::string>{"DrawPrimitive(D3DPT_LINELIST, 0, 500)"});
  EXPECT_TRUE(Contains(log, "SetVertexShader(0x42)"));
  EXPECT_EQ(lines.GetLineCount(), 500u);

  lines.FrameMove();
  log = Frame([&] { lines.Render(device); });
  EXPECT_TRUE(Draws(log).empty());
  EXPECT_TRUE(lines.HasNoLines());  // the next frames skip the line pass until a line comes
  lines.AddLine(0, 0, 0, 1, 1, 1, 0xFF00FF00u, 0, true, 0);
  EXPECT_FALSE(lines.HasNoLines());
}

TEST_F(LinesTest, LastingLinesStayUntilReset) {
  C3DLineManager lines;
  ASSERT_EQ(lines.Restore(device), S_OK);
  // The ninth argument decides the lifetime: false keeps the line, true drops it at the next
  // FrameMove. Three moves therefore leave one of these two lines.
  lines.AddLine(0, 0, 0, 1, 0, 0, 0xFFFFFFFFu, 0, false, 0);
  lines.AddLine(0, 0, 0, 0, 1, 0, 0xFFFFFFFFu, 0, true, 0);
  for (int frame = 0; frame < 3; ++frame) lines.FrameMove();
  EXPECT_EQ(Draws(Frame([&] { lines.Render(device); })),
            std::vector<std::string>{"DrawPrimitive(D3DPT_LINELIST, 0, 1)"});
  // False empties the table but keeps its storage, so the manager accepts lines again below. True
  // also frees the array, after which GetLines returns null.
  lines.Reset(false);
  EXPECT_EQ(lines.GetActiveLines(), 0u);
  EXPECT_TRUE(Draws(Frame([&] { lines.Render(device); })).empty());

  // Without a vertex buffer nothing is drawn; after a final reset nothing is kept either.
  lines.AddLine(0, 0, 0, 1, 0, 0, 0xFFFFFFFFu, 0, false, 0);
  ASSERT_EQ(lines.Invalidate(), S_OK);
  EXPECT_TRUE(Draws(Frame([&] { lines.Render(device); })).empty());
  lines.Reset(true);
  EXPECT_EQ(lines.GetLines(), nullptr);
  // With the array gone, additions are quiet no-ops that still return S_OK, and FrameMove has to
  // cope with the missing storage.
  EXPECT_EQ(lines.AddLine(0, 0, 0, 1, 0, 0, 0, 0, false, 0), S_OK);
  EXPECT_EQ(lines.AddSphere({0, 0, 0}, 1, 0, 0, false, false, false), S_OK);
  lines.FrameMove();
}

TEST_F(LinesTest, Spheres) {
  C3DLineManager lines;
  ASSERT_EQ(lines.Restore(device), S_OK);
  // The two spheres have opposite values in all three flags, so together they cover both detail
  // levels, both fill modes and both lifetimes.
  lines.AddSphere({1, 2, 3}, 2, 0x80FF0000u, 0, true, false, true);
  lines.AddSphere({0, 0, 0}, 1, 0xFF0000FFu, 0, false, true, false);
  const auto log = Frame([&] { lines.Render(device); });
  const auto draws = Draws(log);
  ASSERT_EQ(draws.size(), 2u);
  // 8 × 8 sphere: 2·8 pole triangles and 2·8 for each of the 6 middle bands; 32 × 32 likewise.
  EXPECT_NE(draws[0].find(", 112)"), std::string::npos) << draws[0];
  // 32 × 32 gives 2·32 pole triangles plus 2·32 for each of 30 middle bands: 64 + 1920 = 1984.
  EXPECT_NE(draws[1].find(", 1984)"), std::string::npos) << draws[1];
  EXPECT_TRUE(Contains(log, "SetRenderState(D3DRS_FILLMODE, 2)"));  // wireframe, then solid
  EXPECT_TRUE(Contains(log, "SetRenderState(D3DRS_FILLMODE, 3)"));
  EXPECT_TRUE(Contains(log, "SetVertexShader(0x12)"));

  lines.FrameMove();
  EXPECT_EQ(lines.GetActiveSpheres(), 1u);
}

TEST_F(LinesTest, ScreenLinesCapAndRedraw) {
  C2DInterfaceLineManager screen;
  EXPECT_EQ(screen.FillVertexBuffer(), S_OK);  // no buffer yet: nothing, still dirty
  EXPECT_TRUE(screen.IsDirty());
  ASSERT_EQ(screen.RestoreAll(device), S_OK);

  std::uint32_t last = 0;
  for (int i = 0; i < 999; ++i) {
    // Ids start above 0, because 0 is the answer for a refused line. The newest id is kept for the
    // removals below.
    last = screen.AddLine(CVector2(0, float(i)), CVector2(10, float(i)), LineColour(255, 255, 0, 0));
    ASSERT_NE(last, 0u) << i;
  }
  EXPECT_EQ(screen.AddLine(CVector2(0, 0), CVector2(1, 1), LineColour(255, 0, 0, 0)), 0u) << "the 1000th is refused";
  ASSERT_EQ(screen.FrameMoveAll(device, 0.1f), S_OK);
  EXPECT_FALSE(screen.IsDirty());
  auto log = Frame([&] { screen.RenderAll(device); });
  EXPECT_EQ(Draws(log), std::vector<std::string>{"DrawPrimitive(D3DPT_LINELIST, 0, 999)"});
  EXPECT_TRUE(Contains(log, "SetVertexShader(0x44)"));

  // A removed line stays in the buffer until the next addition.
  ASSERT_TRUE(screen.Remove(last));
  ASSERT_TRUE(screen.Remove(last - 1));
  screen.FrameMoveAll(device, 0.1f);
  EXPECT_EQ(screen.GetLineCount(), 999u);
  ASSERT_NE(screen.AddLine(CVector2(0, 0), CVector2(5, 5), LineColour(255, 0, 255, 0)), 0u);
  screen.FrameMoveAll(device, 0.1f);
  // 999 lines less two removed plus one added make 998; the addition marked the table dirty, which
  // the removals had not done.
  EXPECT_EQ(screen.GetLineCount(), 998u);

  // Hidden lines are skipped; a restore makes the table dirty again.
  C2DInterfaceLine* line = nullptr;
  ASSERT_TRUE(screen.Get(1, &line));
  // Writing the field directly does not mark the table dirty, so the next FrameMoveAll keeps the
  // old buffer and its 998 lines. Only the rebuild after the restore leaves this line out.
  line->visible = false;
  screen.FrameMoveAll(device, 0.1f);
  EXPECT_EQ(screen.GetLineCount(), 998u);
  ASSERT_EQ(screen.InvalidateAll(device), S_OK);
  ASSERT_EQ(screen.RestoreAll(device), S_OK);
  screen.FrameMoveAll(device, 0.1f);
  EXPECT_EQ(screen.GetLineCount(), 997u);

  screen.Clear();
  EXPECT_TRUE(Draws(Frame([&] { screen.RenderAll(device); })).empty()) << "an empty table draws nothing";
}

TEST(InterfaceLine, SetAndCopy) {
  // A default line is hidden and has colour 0; the constructor that takes both ends and a colour
  // makes it visible.
  C2DInterfaceLine blank;
  EXPECT_FALSE(blank.visible);
  EXPECT_EQ(blank.colour.argb, 0u);
  const CColorARGB colour = LineColour(0x80, 1, 2, 3);
  C2DInterfaceLine line(CVector2(1, 2), CVector2(3, 4), colour);
  EXPECT_TRUE(line.visible);
  EXPECT_TRUE(line.line.flag);
  EXPECT_EQ(line.colour.argb, 0x80010203u);
  CTDxManager<C2DInterfaceLine> table;
  C2DInterfaceLine* copy = new C2DInterfaceLine(line);
  ASSERT_EQ(table.AddCopy(&copy), 1u);
  EXPECT_EQ(copy->line.b.y, 4.0f);
  EXPECT_EQ(copy->colour.argb, 0x80010203u);
  EXPECT_TRUE(copy->visible);
}

}  // namespace
